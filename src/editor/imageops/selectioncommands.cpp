/*
 * Implements the Edit commands on the active view's image: selection changes, crop, blur, fill,
 * border, blend and the clipboard commands cut, copy, paste and clear. install registers each
 * handler with the command registry. Every handler then fetches the active VersionView and returns
 * when there is none. Pixel changes go through Version::edit with a caption, while selection-only
 * changes are made on the image directly and announced by selectionChanged. The helpers in the
 * anonymous namespace work on the current image layer in layer coordinates, shifting the
 * canvas-space selection by the layer's rounded position.
 */
#include "editor/imageops/selectioncommands.h"

#include "editor/document/versionview.h"
#include "editor/imageops/rasterize.h"
#include "editor/imageops/selectiondialogs.h"
#include "editor/services/commands.h"
#include "editor/services/editorcontext.h"
#include "editor/services/prompts.h"
#include "editor/services/translation.h"
#include "editor/tools/brushsettings.h"
#include "imaging/document/version.h"
#include "imaging/image.h"
#include "imaging/io/imageio.h"
#include "imaging/layers/layerops.h"
#include "imaging/limits.h"
#include "imaging/render/compositor.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QImageReader>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <cmath>

namespace kv::editor {

using namespace imaging;

namespace {

QString tr(const char* english) { return translate(QString::fromLatin1(english)); }

// Yields null for no current layer, a layer that is not an ImageLayer, or an image layer with an
// empty bitmap.
ImageLayer* currentImageLayer(Image& img) {
    auto* l = img.layers.current() ? dynamic_cast<ImageLayer*>(img.layers.current()) : nullptr;
    return l && !l->bitmap.isNull() ? l : nullptr;
}

// Layer positions are fractional and rounded to the nearest pixel: posX 10.6, posY -2.4 give (11,
// -2).
QPoint origin(const Layer& l) { return {int(std::lround(l.posX)), int(std::lround(l.posY))}; }

// Selected pixels of the current image layer become transparent in proportion to the selection.
bool clearSelectedPixels(Image& img) {
    ImageLayer* l = currentImageLayer(img);
    if (!l || img.selection.isEmpty()) return false;
    // The selection bounds are in canvas coordinates. They are shifted into the layer by -origin
    // and clipped to the bitmap, so a selection entirely outside the layer changes nothing and
    // returns false.
    const QPoint o = origin(*l);
    const QRect area = img.selection.bounds().translated(-o) & l->bitmap.rect();
    if (area.isEmpty()) return false;
    Bitmap& a = l->bitmap.alpha();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        uint8_t* row = a.scanline(y);
        for (int x = area.left(); x <= area.right(); ++x) {
            const int k = img.selection.value(x + o.x(), y + o.y());
            // Alpha is scaled by the remaining unselected fraction with integer division. A full
            // selection (k = 255) gives 0, and alpha 200 under k = 128 gives 200*127/255 = 99.
            row[x] = uint8_t(row[x] * (255 - k) / 255);
        }
    }
    l->bitmap.updateAlphaFull();
    img.modified = true;
    return true;
}

// The keyboard is on an image view or the layer list.
bool focusOnImageOrLayerList() {
    // Walks from the focus widget up through its parents, so a child of the view or of the list
    // also counts.
    for (const QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (qobject_cast<const widgets::ImageView*>(w) || w->objectName() == QLatin1String("ImageEnLayerMView1")) return true;
    return false;
}

// The current layer merged with `other` (stretched to the layer) at `percent`.
void mergeInto(Image& img, const Bitmap& other, int percent) {
    // The other bitmap is stretched to the layer's size, ignoring aspect ratio, and each colour
    // channel moves from the layer's value toward the other's by percent. For example, 100 and 200
    // at 50 give 150; 0 keeps the layer and 100 takes the other image. The layer's alpha is kept.
    ImageLayer* l = currentImageLayer(img);
    if (!l) return;
    Bitmap& dst = l->bitmap;
    if (dst.format() != PixelFormat::ie24RGB) dst.convertTo(PixelFormat::ie24RGB);
    const QImage src = other.toQImage().scaled(dst.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                           .convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < dst.height(); ++y) {
        const uint8_t* s = src.constScanLine(y);
        for (int x = 0; x < dst.width(); ++x) {
            const QRgb d = dst.pixel(x, y);
            auto mix = [percent](int a, int b) { return int(std::lround(a + (b - a) * percent / 100.0)); };
            dst.setPixel(x, y, qRgba(mix(qRed(d), s[3 * x]), mix(qGreen(d), s[3 * x + 1]), mix(qBlue(d), s[3 * x + 2]), qAlpha(d)));
        }
    }
    img.modified = true;
}

} // namespace

// ---- brush settings ------------------------------------------------------------------------------

BrushSettingsGuard::BrushSettingsGuard(ToolSettings& s)
    : m_settings(s), m_color(s.fCurrentBrushColor), m_type(s.fCurrentBrushType), m_step(s.fCurrentBrushTexture_Step),
      m_width(s.fCurrentBrushWidth), m_height(s.fCurrentBrushHeight), m_feather(s.fCurrentBrushFeather),
      m_opacity(s.fCurrentBrushOpacity), m_operation(s.fCurrentBrushOperation) {}

BrushSettingsGuard::~BrushSettingsGuard() {
    // Restores all eight saved brush fields. This also happens when the stroke throws, since a
    // destructor runs during unwinding.
    m_settings.fCurrentBrushColor = m_color;
    m_settings.fCurrentBrushType = m_type;
    m_settings.fCurrentBrushTexture_Step = m_step;
    m_settings.fCurrentBrushWidth = m_width;
    m_settings.fCurrentBrushHeight = m_height;
    m_settings.fCurrentBrushFeather = m_feather;
    m_settings.fCurrentBrushOpacity = m_opacity;
    m_settings.fCurrentBrushOperation = m_operation;
}

// ---- clipboard data ------------------------------------------------------------------------------

QMimeData* imageMimeData(const QImage& image) {
    // The image is offered both as PNG bytes and as Qt image data. The caller owns the returned
    // object until it is handed to QClipboard::setMimeData, which takes it over.
    auto* m = new QMimeData;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    m->setData(QStringLiteral("image/png"), png);
    m->setImageData(image);
    return m;
}

// Tries PNG, then BMP, then JPEG bytes, and falls back to the clipboard's generic image. The first
// one that decodes is returned; a failure returns a null image and sets *error when it is given.
QImage clipboardImage(const QMimeData* data, QString* error, qint64 maxPixels) {
    auto fail = [error](const QString& e) {
        if (error) *error = e;
        return QImage();
    };
    if (!data) return fail(tr("The clipboard holds no image"));
    auto tooLarge = [&](QSize s) {
        // The area is computed in 64 bits: 50000 x 50000 is 2.5e9, which would overflow int.
        // tooLarge is only called once the limit is exceeded, so it always returns through fail.
        return qint64(s.width()) * s.height() > maxPixels
                   ? fail(formatS(tr("The image on the clipboard is too large to paste (%s x %s pixels)"),
                                  {QString::number(s.width()), QString::number(s.height())}))
                   : QImage();
    };
    for (const char* type : {"image/png", "image/bmp", "image/jpeg"}) {
        if (!data->hasFormat(QLatin1String(type))) continue;
        QByteArray bytes = data->data(QLatin1String(type));
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer);
        // The size first: a huge image is refused before its pixels are allocated.
        const QSize s = reader.size();
        // An invalid size, meaning the reader could not tell, falls through to decoding.
        if (s.isValid() && qint64(s.width()) * s.height() > maxPixels) return tooLarge(s);
        QImage img = reader.read();
        if (!img.isNull()) return img;
    }
    if (data->hasImage()) {
        QImage img = qvariant_cast<QImage>(data->imageData());
        if (!img.isNull()) {
            if (qint64(img.width()) * img.height() > maxPixels) return tooLarge(img.size());
            return img;
        }
    }
    return fail(tr("The clipboard holds no image"));
}

// Chooses what the clipboard gets. For an image layer with a selection that meets it, the selected
// part is copied with alpha scaled by the selection value. An image layer without such a selection
// gives its whole bitmap. Any other current layer is rendered alone. With no current layer, the
// flattened stack is used, or a null image when there are no layers.
QImage copySource(const Image& img) {
    const auto* l = img.layers.current() ? dynamic_cast<const ImageLayer*>(img.layers.current()) : nullptr;
    if (l && !l->bitmap.isNull()) {
        if (!img.selection.isEmpty()) {
            const QPoint o = origin(*l);
            const QRect area = img.selection.bounds().translated(-o) & l->bitmap.rect();
            if (!area.isEmpty()) {
                QImage out = l->bitmap.copy(area).toQImage().convertToFormat(QImage::Format_ARGB32);
                for (int y = 0; y < out.height(); ++y) {
                    auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
                    for (int x = 0; x < out.width(); ++x) {
                        const int k = img.selection.value(area.x() + x + o.x(), area.y() + y + o.y());
                        // Alpha is scaled by the selection value: alpha 255 under k = 128 becomes
                        // 128.
                        row[x] = qRgba(qRed(row[x]), qGreen(row[x]), qBlue(row[x]), qAlpha(row[x]) * k / 255);
                    }
                }
                return out;
            }
        }
        return l->bitmap.toQImage();
    }
    if (img.layers.current()) {
        QPoint at;
        const QImage layer = renderLayer(img.layers, img.layers.currentIndex(), &at, false);
        if (!layer.isNull()) return layer.convertToFormat(QImage::Format_ARGB32);
    }
    return img.layers.isEmpty() ? QImage() : flatten(img.layers).toQImage();
}

// ---- the commands --------------------------------------------------------------------------------

TSelectionCommands::TSelectionCommands(EditorContext& context, QObject* parent)
    : QObject(parent), m_context(context) {
    focusOnViewOrLayers = focusOnImageOrLayerList;
}

TSelectionCommands::~TSelectionCommands() = default;

// Registers each command under the "Edit" category. The three blur commands differ only in radius:
// 2, 8 and 20.
void TSelectionCommands::install() {
    CommandRegistry& c = m_context.commands();
    const QString edit = QStringLiteral("Edit");
    auto add = [&](const char* name, const char* caption, std::function<void()> handler) {
        c.add(QString::fromLatin1(name), edit, QString::fromLatin1(caption), std::move(handler));
    };
    add("ActionSelectAll", "Select All", [this] { ActionSelectAllExecute(); });
    add("ActionDeselect", "Deselect", [this] { ActionDeselectExecute(); });
    add("ActionInvertSelection", "Invert Selection", [this] { ActionInvertSelectionExecute(); });
    add("ActionCropToSelection", "Crop To Selection", [this] { ActionCropToSelectionExecute(); });
    add("ActionDetectObject", "Detect Object", [this] { ActionDetectObjectExecute(); });
    add("ActionBlurOutsideSelection_Low", "Low", [this] { ActionBlurOutsideSelectionExecute(2); });
    add("ActionBlurOutsideSelection_Medium", "Medium", [this] { ActionBlurOutsideSelectionExecute(8); });
    add("ActionBlurOutsideSelection_High", "High", [this] { ActionBlurOutsideSelectionExecute(20); });
    add("ActionFill", "Fill", [this] { ActionFillExecute(); });
    add("ActionBorder", "Border", [this] { ActionBorderExecute(); });
    add("ActionBlend", "Blend", [this] { ActionBlendExecute(); });
    add("ActionCut", "Cut", [this] { ActionCutExecute(); });
    add("ActionCopy", "Copy", [this] { ActionCopyExecute(); });
    add("ActionPaste", "Paste", [this] { ActionPasteExecute(); });
    add("ActionClear", "Clear", [this] { ActionClearExecute(); });
}

VersionView* TSelectionCommands::view() const { return m_context.ActiveImageEnView(); }

// Repaints the view, tells the version its selection changed, and refreshes the enabled state of
// commands. Selection-only commands call it after changing the selection directly.
void TSelectionCommands::selectionChanged(VersionView* v) {
    v->viewport()->update();
    v->version()->notifySelection();
    m_context.UpdateButtonStatus();
}

void TSelectionCommands::activateTool(const char* button) {
    // Does nothing when no action is registered under that name.
    if (QAction* a = m_context.commands().action(QString::fromLatin1(button))) a->trigger();
}

// Checks only the selected layers and prompts with Yes / Cancel; a refusal stops the command.
bool TSelectionCommands::rasterizeCheck(VersionView* v) { return CheckNonImageLayersAndAskToRasterize(v->version(), true, rdYesCancel); }

void TSelectionCommands::ActionSelectAllExecute() {
    VersionView* v = view();
    if (!v) return;
    Image& img = v->image();
    const Layer* current = img.layers.current();
    // An existing selection, or a current image layer, means select the area by rectangle with the
    // select tool. Otherwise every layer is selected and the cursor tool is activated.
    if (!img.selection.isEmpty() || (current && current->isImage())) {
        activateTool("btnSelectTool");
        img.selection.selectRect(img.layers.canvasSize(), v->clientSelectionRect());
        selectionChanged(v);
    } else {
        activateTool("btnCursorTool");
        img.layers.selectAll();
        v->version()->notifyLayers();
    }
    m_context.UpdateButtonStatus();
}

void TSelectionCommands::ActionDeselectExecute() {
    // Full screen is left first, even when no view is active.
    if (isFullScreen()) leaveFullScreen();
    VersionView* v = view();
    if (!v) return;
    Image& img = v->image();
    if (!img.selection.isEmpty()) {
        img.selection.clear();
        selectionChanged(v);
    } else if (!img.layers.isEmpty()) {
        img.layers.deselectAll();
        img.layers.selectOnly(0);
        v->version()->notifyLayers();
    }
    m_context.UpdateButtonStatus();
    hideViewHint();
}

void TSelectionCommands::ActionInvertSelectionExecute() {
    VersionView* v = view();
    if (!v || v->image().selection.isEmpty()) return;
    // Inversion is taken against the canvas size, so it needs an existing selection.
    v->image().selection.invert(v->image().layers.canvasSize());
    selectionChanged(v);
}

void TSelectionCommands::ActionCropToSelectionExecute() {
    VersionView* v = view();
    if (!v || v->image().selection.isEmpty()) return;
    v->version()->edit(tr("Crop To Selection"), [](Image& img) { cropToSelection(img); });
    selectionChanged(v);
}

void TSelectionCommands::ActionBlurOutsideSelectionExecute(int radius) {
    VersionView* v = view();
    if (!v || v->image().selection.isEmpty() || !currentImageLayer(v->image())) return;
    v->version()->edit(tr("Blur Outside Selection"), [radius](Image& img) { blurOutsideSelection(img, radius); });
}

void TSelectionCommands::ActionDetectObjectExecute() {
    VersionView* v = view();
    if (!v || v->image().selection.isEmpty()) return;
    // The local struct restores the cursor when it goes out of scope, on a normal return and on an
    // exception alike. The detection changes the selection directly, not through edit.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct Restore {
        ~Restore() { QApplication::restoreOverrideCursor(); }
    } restore;
    detectObject(v->image());
    selectionChanged(v);
}

TFormFillSelection& TSelectionCommands::fillDialog() {
    // Created on first use and kept for later calls.
    if (!m_fill) m_fill = std::make_unique<TFormFillSelection>(m_context.dialogParent());
    return *m_fill;
}

TFormSelectionBorder& TSelectionCommands::borderDialog() {
    if (!m_border) m_border = std::make_unique<TFormSelectionBorder>(m_context.dialogParent());
    return *m_border;
}

void TSelectionCommands::ActionFillExecute() {
    VersionView* v = view();
    // The rasterize prompt runs before the dialog opens.
    if (!v || !rasterizeCheck(v)) return;
    TFormFillSelection& d = fillDialog();
    d.prepare();
    const int result = Prompts::instance().execDialog(d);
    QString message;
    if (result != QDialog::Accepted) return;
    if (!d.valuesValid(&message)) {
        ShowMessage(message);
        return;
    }
    FillParams p;
    switch (d.ComboBox1->currentIndex()) {
    case 1:
        p.kind = FillParams::Gradient;
        p.startColor = d.GrColor1->color();
        p.endColor = d.GrColor2->color();
        // The gradient is the combo index plus one, clamped to [1, kGradientCount - 1].
        p.gradient = TIEGDIPlusGradient(std::clamp(d.combobox3->currentIndex() + 1, 1, kGradientCount - 1));
        break;
    case 2: {
        // Percentages become 0..255 alpha: 50 gives lround(127.5) = 128.
        const int start = int(std::lround(d.Edit1->text().trimmed().toInt() * 255 / 100.0));
        const int end = int(std::lround(d.Edit2->text().trimmed().toInt() * 255 / 100.0));
        p.kind = d.ComboBox2->currentIndex() == 0 ? FillParams::Alpha : FillParams::AlphaGradient;
        p.startAlpha = start;
        p.endAlpha = end;
        // ComboBox2 index 0 is plain alpha, index 1 a horizontal alpha gradient, and index 2 a
        // vertical one.
        p.vertical = d.ComboBox2->currentIndex() - 1 == 1;
        break;
    }
    default: p.color = d.IEColorButton1->color(); break;
    }
    // Checked only after the dialog closes; without a current image layer nothing is filled.
    if (!currentImageLayer(v->image())) return;
    v->version()->edit(tr("Fill"), [p](Image& img) { fillSelection(img, p); });
}

void TSelectionCommands::ActionBorderExecute() {
    VersionView* v = view();
    if (!v || !rasterizeCheck(v)) return;
    TFormSelectionBorder& d = borderDialog();
    d.prepare();
    if (Prompts::instance().execDialog(d) != QDialog::Accepted) return;
    QString message;
    if (!d.valuesValid(&message)) {
        ShowMessage(message);
        return;
    }
    Image& img = v->image();
    // With no selection, the view's selection rectangle is selected first, so the border has an
    // outline to follow.
    if (img.selection.isEmpty()) {
        img.selection.selectRect(img.layers.canvasSize(), v->clientSelectionRect());
        selectionChanged(v);
    }
    if (img.selection.isEmpty() || !currentImageLayer(img)) return;
    ToolSettings& brush = m_context.fields().tools;
    const auto stroke = [&] {
        const auto b = brushFromToolSettings(brush, m_context.appFolders());
        if (b) strokeSelectionBorder(*v->version(), tr("Border"), selectionOutlinePolygons(img.selection), *b);
    };
    // Index 1 strokes with the brush settings as they stand.
    if (d.ComboBox1->currentIndex() == 1) {
        stroke();
        return;
    }
    // The custom values stand in for the brush settings for the one stroke, then go.
    BrushSettingsGuard keep(brush);
    brush.fCurrentBrushType = 0; // solid
    brush.fCurrentBrushTexture_Step = 0;
    brush.fCurrentBrushColor = d.btnBrushSolidColor->color();
    // Width and height both come from the one height field, so the brush is square.
    brush.fCurrentBrushWidth = brush.fCurrentBrushHeight = d.edtBrushHeight->text().trimmed().toInt();
    brush.fCurrentBrushFeather = d.edtBrushFeathering->text().trimmed().toInt();
    brush.fCurrentBrushOpacity = d.edtBrushTransparency->text().trimmed().toInt();
    // An empty operation combo (index -1) falls back to operation 0.
    brush.fCurrentBrushOperation = std::max(0, d.cmbBrushOperation->currentIndex());
    stroke();
}

void TSelectionCommands::ActionBlendExecute() {
    VersionView* v = view();
    if (!v || !rasterizeCheck(v)) return;
    const QStringList files = Prompts::instance().openFileNames(
        tr("Open"), m_context.fields().fOpenFile_RecentFolder,
        QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp *.tif *.tiff *.webp *.gif *.jxr *.jp2);;All files (*)"));
    if (files.isEmpty()) return;
    QString value = QStringLiteral("50");
    if (!Prompts::instance().inputQuery(tr("Blending"), tr("Specify blending value (0 - 100):"), value)) return;
    bool ok = false;
    const int percent = value.trimmed().toInt(&ok);
    // Only the first chosen file is used. A bad percent or no current image layer skips the merge,
    // but the pixel-format correction and the switch to the cursor tool below still run.
    if (ok && percent >= 0 && percent <= 100 && currentImageLayer(v->image())) {
        try {
            const Bitmap other = ImageIO::load(files.first());
            if (!other.isNull())
                v->version()->edit(tr("Blend"), [&other, percent](Image& img) { mergeInto(img, other, percent); });
        } catch (const std::exception&) {
            // An unreadable file merges nothing.
        }
    }
    Version* version = v->version();
    const int current = version->image().layers.currentIndex();
    if (current >= 0 && correctPixelFormat(version->image().layers, current)) version->notifyLayers();
    activateTool("btnCursorTool");
}

void TSelectionCommands::ActionCopyExecute() {
    VersionView* v = view();
    // Returns when the keyboard is elsewhere, leaving the clipboard untouched.
    if (!v || !focusOnViewOrLayers()) return;
    const QImage image = copySource(v->image());
    if (!image.isNull()) QApplication::clipboard()->setMimeData(imageMimeData(image));
    m_context.UpdateButtonStatus();
}

void TSelectionCommands::ActionCutExecute() {
    VersionView* v = view();
    if (!v || !focusOnViewOrLayers()) return;
    const QImage image = copySource(v->image());
    if (image.isNull()) return;
    QApplication::clipboard()->setMimeData(imageMimeData(image));
    Image& img = v->image();
    // With a selection on an image layer, the selected pixels are cleared. Otherwise the current
    // layer is removed, but only above the background at index 0, and the new current layer
    // becomes the only selected one.
    if (!img.selection.isEmpty() && currentImageLayer(img)) {
        v->version()->edit(tr("Cut"), [](Image& i) { clearSelectedPixels(i); });
    } else if (img.layers.currentIndex() > 0) {
        v->version()->edit(tr("Cut"), [](Image& i) { i.layers.remove(i.layers.currentIndex()); i.layers.selectOnly(i.layers.currentIndex()); });
    }
    m_context.UpdateButtonStatus();
}

void TSelectionCommands::ActionClearExecute() {
    VersionView* v = view();
    if (!v || !focusOnViewOrLayers()) return;
    Image& img = v->image();
    // With a selection, it is cleared together with the selected pixels in one edit. With no
    // current image layer, only the selection is cleared, directly.
    if (!img.selection.isEmpty()) {
        if (currentImageLayer(img))
            v->version()->edit(tr("Clear"), [](Image& i) {
                clearSelectedPixels(i);
                i.selection.clear();
            });
        else img.selection.clear();
        selectionChanged(v);
        return;
    }
    m_context.UpdateButtonStatus();
    // Without a selection, Clear acts as the Remove Layer command.
    m_context.commands().trigger(QStringLiteral("btnLayerRemove"));
}

void TSelectionCommands::ActionPasteExecute() {
    VersionView* v = view();
    if (!v || !focusOnViewOrLayers()) return;
    QString error;
    // Paste is limited to kMaxPastePixels, and a refusal shows the reader's error text.
    const QImage pasted = clipboardImage(QApplication::clipboard()->mimeData(), &error, kMaxPastePixels);
    if (pasted.isNull()) {
        ShowMessage(error);
        return;
    }
    Bitmap bitmap;
    try {
        bitmap = Bitmap::fromQImage(pasted);
    } catch (const std::exception& e) {
        ShowMessage(QString::fromUtf8(e.what()));
        return;
    }
    v->image().selection.clear();
    v->version()->edit(tr("Paste"), [&bitmap](Image& img) {
        // Existing layers are tagged 1000 before the add, so the one untagged layer afterwards is
        // the pasted one. It becomes selected and current and gets its pixel format corrected.
        // Every existing layer's tag ends at 0.
        for (int i = 0; i < img.layers.count(); ++i) img.layers.layer(i).tag = 1000;
        auto layer = std::make_unique<ImageLayer>(bitmap);
        img.layers.add(std::move(layer));
        img.layers.deselectAll();
        for (int i = 0; i < img.layers.count(); ++i) {
            Layer& l = img.layers.layer(i);
            if (l.tag == 1000) {
                l.tag = 0;
            } else {
                l.selected = true;
                img.layers.setCurrentIndex(i);
                correctPixelFormat(img.layers, i);
            }
        }
    });
    selectionChanged(v);
}

} // namespace kv::editor
