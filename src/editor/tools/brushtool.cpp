/*
 * Provides the brush tool's option card. buildCard creates its rows: the kind, shape and operation
 * lists, the two folder buttons, the numeric edits with their adjuster pop-ups, and a stacked page
 * per brush kind. Each change handler first checks handlersMuted, then writes its value into
 * ToolSettings and calls ApplyBrushSettings. That rebuilds the engine brush with
 * brushFromToolSettings and keeps the old brush when no brush can be built. fillCard copies the
 * settings into the widgets and applyCard pushes them to the brush; both do nothing until
 * buildCard has run. List pictures of brush files are read only when a list first draws them.
 */
#include "editor/tools/brushtool.h"

#include "editor/services/editorcontext.h"
#include "editor/services/svgicon.h"
#include "editor/services/translation.h"
#include "editor/tools/adjusterpopups.h"
#include "editor/tools/brushsettings.h"
#include "editor/tools/optioncontrols.h"
#include "editor/tools/paintcard.h"
#include "imaging/io/imageio.h"
#include "imaging/paint/brush.h"
#include "imaging/render/shapes.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QIconEngine>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>

namespace kv::editor {

using imaging::Bitmap;
using imaging::BrushSettings;

namespace {
// The edits' own ranges.
constexpr qint64 kSizeMax = 100000, kFeatherMax = 10000, kAngleMax = 10000, kDensityMax = 10000, kStepMax = 10000;
// Side in pixels of every shape and texture picture in the lists; the gradient swatches use it as
// their width.
constexpr int kListPicture = 24;

// The index of each caption is the stored brush kind: 0 solid, 1 gradient, 2 spray, 3 textured.
// The stacked kind pages follow the same order.
const QStringList kKinds = {"Solid", "Gradient", "Spray", "Textured"};
// A caption's index is the gradient kind value, used both for the swatches and for
// fCurrentBrushGradient_Kind.
const QStringList kDirections = {"None", "Horizontal", "Vertical", "Horizontal Center", "Vertical Center",
                                 "Diagonal", "Diagonal 2", "Diagonal Center", "Diagonal Center 2", "Left",
                                 "Right", "Top", "Bottom", "Top Left", "Top Right", "Bottom Left", "Bottom Right"};

// Each picture is stretched into a transparent 24 x 24 pixmap, so all list icons share one size.
QIcon listPicture(const QImage& img) {
    QPixmap pm(kListPicture, kListPicture);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.drawImage(QRect(0, 0, kListPicture, kListPicture), img);
    return QIcon(pm);
}

// A brush file's picture, read when the list first shows it: the lists are built with the
// window, and shown only once the brush tool is. Read through the engine's own readers: Qt's
// would load its image format plugins too.
class FilePicture : public QIconEngine {
public:
    // The file is read at most once per copy. m_read is set before the attempt, so an unreadable
    // file is not retried on every repaint.
    explicit FilePicture(QString path) : m_path(std::move(path)) {}
    void paint(QPainter* p, const QRect& rect, QIcon::Mode, QIcon::State) override {
        if (!m_read) {
            m_read = true;
            try {
                // Any std::exception from the reader is swallowed here, so the picture stays null
                // and nothing is drawn.
                m_image = imaging::ImageIO::load(m_path).toQImage();
            } catch (const std::exception&) {
                // An unreadable brush keeps its place in the list, without a picture.
            }
        }
        // The picture is stretched to whatever rectangle the list asks for.
        if (!m_image.isNull()) p->drawImage(rect, m_image);
    }
    // QIcon asks engines for pixmaps as well as paints, so both paths go through paint() and its
    // one-time read.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pm(size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }
    // The copy carries the read flag and the picture, so a clone made after the first paint does
    // not read the file again.
    QIconEngine* clone() const override { return new FilePicture(*this); }

private:
    QString m_path;
    QImage m_image;
    bool m_read = false;
};

// QIcon takes ownership of the engine it is given.
QIcon filePicture(const QString& path) { return QIcon(new FilePicture(path)); }

// The index is cast to Shape in the same way brushFromToolSettings does.
QImage builtInPicture(int index) {
    const Bitmap m = imaging::builtInShapeMask(BrushSettings::Shape(index), kListPicture, kListPicture);
    return m.toQImage();
}

// The icon-only style means the "..." text is never drawn.
QToolButton* folderButton(const char* name, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    // Drawn when first shown; the style's own folder icon would be read from a file now.
    b->setIcon(svgIcon(QStringLiteral(":/icons/tools/folder.svg")));
    b->setText(QStringLiteral("..."));
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    b->setAutoRaise(true);
    return b;
}
} // namespace

BrushTool::BrushTool(EditorContext& context)
    : PaintingTool(context, {"btnBrushTool", "TabCardBrushTool", "Brush", "Paint the image"}, widgets::PaintTool::Mode::Brush,
                   "Brush") {}

// Forwards to the shared list, so the card and brushFromToolSettings agree on which names are
// built-in.
const QStringList& BrushTool::builtInShapes() { return builtInBrushShapes(); }

ToolActivation BrushTool::activation() const {
    return {widgets::MouseInteractItems(widgets::miBrushTool), std::nullopt, ToolCursor::Default, true,
            ToolActivation::Hint::Off, {}, 10};
}

QStringList BrushTool::settingKeys() const {
    return {QStringLiteral("CurrentBrushType"), QStringLiteral("CurrentBrushColor"),
            QStringLiteral("CurrentBrushGradient_Color1"), QStringLiteral("CurrentBrushGradient_Color2"),
            QStringLiteral("CurrentBrushTexture_Name"), QStringLiteral("CurrentBrushTexture_Step"),
            QStringLiteral("CurrentBrushSpray_Density"), QStringLiteral("CurrentBrushShape_Name"),
            QStringLiteral("CurrentBrushWidth"), QStringLiteral("CurrentBrushHeight"), QStringLiteral("CurrentBrushFeather"),
            QStringLiteral("CurrentBrushTransparency"), QStringLiteral("CurrentBrushOperation"),
            QStringLiteral("CurrentBrushAngle")};
}

// The folder buttons open these two folders, and the two Populate functions list their ".jpg"
// files.
QString BrushTool::shapesFolder() const { return context().appFolders().sub(QStringLiteral("brushes_shapes")); }
QString BrushTool::texturesFolder() const { return context().appFolders().sub(QStringLiteral("brushes_textures")); }

void BrushTool::buildCard(CardBuilder& card) {
    cmbBrushType = card.combo(QStringLiteral("Brush:"), "cmbBrushType", kKinds, [this] { cmbBrushTypeChange(); });

    // The label is kept so showKindCard can disable it along with the list.
    _cmbBrushShape = card.combo(QStringLiteral("Shape:"), "_cmbBrushShape", {}, [this] { cmbBrushShapeChange(); });
    _cmbBrushShape->setIconSize(QSize(kListPicture, kListPicture));
    lblBrushShape = card.lastLabel();
    auto* folders = new QWidget(this->card());
    auto* fl = new QHBoxLayout(folders);
    fl->setContentsMargins(0, 0, 0, 0);
    SpeedButton59 = folderButton("SpeedButton59", folders);
    SpeedButton60 = folderButton("SpeedButton60", folders);
    context().bindToolTip(SpeedButton59, QStringLiteral("Brush textures folder"));
    context().bindToolTip(SpeedButton60, QStringLiteral("Brush shapes folder"));
    fl->addWidget(SpeedButton59);
    fl->addWidget(SpeedButton60);
    fl->addStretch(1);
    card.widget(folders);
    // Opening a local folder URL shows it in the system's file manager.
    QObject::connect(SpeedButton59, &QToolButton::clicked, SpeedButton59,
                     [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(texturesFolder())); });
    QObject::connect(SpeedButton60, &QToolButton::clicked, SpeedButton60,
                     [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(shapesFolder())); });

    // One callback serves both edits, so a change to either re-checks and stores both the width
    // and the height.
    const auto size = card.size(QStringLiteral("Size: "), "edtBrushWidth", "edtBrushHeight", "SpeedButton40", [this] {
        edtBrushWidthChange();
        edtBrushHeightChange();
    });
    edtBrushWidth = size.edit;
    edtBrushHeight = size.second;
    SpeedButton40 = size.dropDown;
    // The pop-up opens on press and gets dabPreview, so it shows the real dab at each trial size.
    // It keeps this callback until its next Display call.
    QObject::connect(SpeedButton40, &QToolButton::pressed, SpeedButton40,
                     [this] { TFormToolSizeAdjustment::instance().Display(edtBrushWidth, edtBrushHeight, [this](int w, int h) {
                         return dabPreview(w, h);
                     }); });

    const auto feather = card.numeric(QStringLiteral("Feathering: "), "edtBrushFeather", "SpeedButton9", [this] { edtBrushFeatherChange(); });
    lblBrushFeather = feather.label;
    edtBrushFeather = feather.edit;
    SpeedButton9 = feather.dropDown;
    // The slider covers 0..50, though the edit accepts up to kFeatherMax. A larger value shows
    // with the slider at its right end.
    QObject::connect(SpeedButton9, &QToolButton::pressed, SpeedButton9,
                     [this] { TFormTrackBar::instance().Display(lblBrushFeather, SpeedButton9, edtBrushFeather, 0, 50); });

    const auto opacity = card.numeric(QStringLiteral("Opacity: "), "edtBrushTransparency", "SpeedButton6", [this] { edtBrushTransparencyChange(); });
    lblBrushTransparency = opacity.label;
    edtBrushTransparency = opacity.edit;
    SpeedButton6 = opacity.dropDown;
    // The slider range is the same 0..100 as the edit's own range.
    QObject::connect(SpeedButton6, &QToolButton::pressed, SpeedButton6,
                     [this] { TFormTrackBar::instance().Display(lblBrushTransparency, SpeedButton6, edtBrushTransparency, 0, 100); });

    cmbBrushOperation = card.combo(QStringLiteral("Operation:"), "cmbBrushOperation", brushOperationCaptions(), [this] { cmbBrushOperationChange(); });

    const auto angle = card.numeric(QStringLiteral("Angle"), "edtBrushAngle", "SpeedButton61", [this] { edtBrushAngleChange(); });
    lblBrushAngle = angle.label;
    edtBrushAngle = angle.edit;
    SpeedButton61 = angle.dropDown;
    QObject::connect(SpeedButton61, &QToolButton::pressed, SpeedButton61,
                     [this] { TFormToolAngleAdjustment::instance().Display(edtBrushAngle); });

    // The kind's own card; the solid colour also serves the spray.
    btnBrushSolidColor = new ColorButton("btnBrushSolidColor", this->card());
    btnBrushSolidColor->changed = [this] {
        if (handlersMuted()) return;
        settings().fCurrentBrushColor = btnBrushSolidColor->color();
        ApplyBrushSettings();
    };
    card.widget(btnBrushSolidColor);
    kindCards = new QStackedWidget(this->card());
    kindCards->setObjectName(QStringLiteral("cpBrushKind"));
    // Page 0 is empty for the solid kind. The pages are added in kKinds order: empty, gradient,
    // spray, texture.
    kindCards->addWidget(new QWidget(kindCards));

    auto* gradient = new QWidget(kindCards);
    // A second builder lays out the rows inside the gradient page. finish() is called once its
    // rows are added.
    CardBuilder g(context(), gradient);
    auto* colors = new QWidget(gradient);
    auto* cl = new QHBoxLayout(colors);
    cl->setContentsMargins(0, 0, 0, 0);
    btnBrushGradientColor1 = new ColorButton("btnBrushGradientColor1", colors);
    btnBrushGradientColor2 = new ColorButton("btnBrushGradientColor2", colors);
    cl->addWidget(btnBrushGradientColor1);
    cl->addWidget(btnBrushGradientColor2);
    g.label(QStringLiteral("Colors:"));
    g.widget(colors);
    // Both swatch colours come from the settings, so either colour change redraws every swatch
    // before the brush is rebuilt.
    btnBrushGradientColor1->changed = [this] {
        if (handlersMuted()) return;
        settings().fCurrentBrushGradient_Color1 = btnBrushGradientColor1->color();
        drawGradientSwatches();
        ApplyBrushSettings();
    };
    btnBrushGradientColor2->changed = [this] {
        if (handlersMuted()) return;
        settings().fCurrentBrushGradient_Color2 = btnBrushGradientColor2->color();
        drawGradientSwatches();
        ApplyBrushSettings();
    };
    cmbBrushGradientType = g.combo(QStringLiteral("Direction:"), "cmbBrushGradientType", kDirections, [this] { cmbBrushGradientTypeChange(); });
    cmbBrushGradientType->setIconSize(QSize(kListPicture, 14));
    g.finish();
    kindCards->addWidget(gradient);

    auto* spray = new QWidget(kindCards);
    CardBuilder s(context(), spray);
    const auto density = s.numeric(QStringLiteral("Dencity:"), "edtBrushSprayDensity", "SpeedButton8", [this] { edtBrushSprayDensityChange(); });
    lblBrushSprayDensity = density.label;
    edtBrushSprayDensity = density.edit;
    SpeedButton8 = density.dropDown;
    QObject::connect(SpeedButton8, &QToolButton::pressed, SpeedButton8,
                     [this] { TFormTrackBar::instance().Display(lblBrushSprayDensity, SpeedButton8, edtBrushSprayDensity, 0, 100); });
    s.finish();
    kindCards->addWidget(spray);

    auto* texture = new QWidget(kindCards);
    CardBuilder t(context(), texture);
    // The item data holds the file's base name, which brushFromToolSettings turns back into a file
    // name by adding ".jpg".
    cmbexBrushTexture = t.combo(QStringLiteral("Image:"), "cmbexBrushTexture", {}, [this] { cmbexBrushTextureChange(); });
    cmbexBrushTexture->setIconSize(QSize(kListPicture, kListPicture));
    const auto step = t.numeric(QStringLiteral("Step: "), "edtBrushTextureStep", "SpeedButton4", [this] { edtBrushTextureStepChange(); });
    lblBrushTextureStep = step.label;
    edtBrushTextureStep = step.edit;
    SpeedButton4 = step.dropDown;
    QObject::connect(SpeedButton4, &QToolButton::pressed, SpeedButton4,
                     [this] { TFormTrackBar::instance().Display(lblBrushTextureStep, SpeedButton4, edtBrushTextureStep, 0, 100); });
    t.finish();
    kindCards->addWidget(texture);
    card.widget(kindCards);

    // The direction list exists only from here on, so this is the first call that draws its
    // swatches.
    drawGradientSwatches();
}

// Signals are blocked so the clear and refill do not run cmbexBrushTextureChange and overwrite the
// remembered name; the earlier blocked state is restored afterwards. Files are sorted by name.
// completeBaseName drops only the last suffix, so "a.b.jpg" becomes "a.b".
void BrushTool::PopulateComboboxWithBrushTextures() {
    const bool was = cmbexBrushTexture->blockSignals(true);
    cmbexBrushTexture->clear();
    const QFileInfoList files = QDir(texturesFolder()).entryInfoList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    for (const QFileInfo& f : files) cmbexBrushTexture->addItem(filePicture(f.filePath()), f.completeBaseName(), f.completeBaseName());
    cmbexBrushTexture->blockSignals(was);
}

// Built-in shapes come first, so findData finds a built-in name before a file that has the same
// base name, e.g. "Circle.jpg".
void BrushTool::PopulateComboboxWithBrushShapes() {
    const bool was = _cmbBrushShape->blockSignals(true);
    _cmbBrushShape->clear();
    for (int i = 0; i < builtInShapes().size(); ++i)
        _cmbBrushShape->addItem(listPicture(builtInPicture(i)), builtInShapes()[i], builtInShapes()[i]);
    const QFileInfoList files = QDir(shapesFolder()).entryInfoList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    for (const QFileInfo& f : files) _cmbBrushShape->addItem(filePicture(f.filePath()), f.completeBaseName(), f.completeBaseName());
    _cmbBrushShape->blockSignals(was);
}

// The guard lets colour handlers call this before the list exists. Item i is drawn as gradient
// kind i across 24 x 14 in the current two colours.
void BrushTool::drawGradientSwatches() {
    if (!cmbBrushGradientType) return;
    const ToolSettings& s = settings();
    for (int i = 0; i < cmbBrushGradientType->count(); ++i) {
        QPixmap pm(kListPicture, 14);
        QPainter p(&pm);
        p.fillRect(pm.rect(), imaging::gradientBrush(imaging::TIEGDIPlusGradient(i), QRectF(pm.rect()),
                                                      s.fCurrentBrushGradient_Color1, s.fCurrentBrushGradient_Color2));
        p.end();
        cmbBrushGradientType->setItemIcon(i, QIcon(pm));
    }
}

// The kind and indices are clamped to their lists. A texture name not found in an empty list
// leaves index -1, which clears the selection.
void BrushTool::fillCard(VersionView*) {
    if (!edtBrushWidth) return;
    ToolSettings& s = settings();
    cmbBrushType->setCurrentIndex(qBound(0, s.fCurrentBrushType, 3));
    // A remembered name no longer in its list picks the first item and keeps its caption.
    int shape = _cmbBrushShape->findData(s.fCurrentBrushShape_Name);
    if (shape < 0) {
        shape = 0;
        s.fCurrentBrushShape_Name = _cmbBrushShape->itemText(0);
    }
    _cmbBrushShape->setCurrentIndex(shape);
    int texture = cmbexBrushTexture->findData(s.fCurrentBrushTexture_Name);
    if (texture < 0 && cmbexBrushTexture->count() > 0) {
        texture = 0;
        s.fCurrentBrushTexture_Name = cmbexBrushTexture->itemText(0);
    }
    cmbexBrushTexture->setCurrentIndex(texture);
    edtBrushWidth->setText(QString::number(s.fCurrentBrushWidth));
    edtBrushHeight->setText(QString::number(s.fCurrentBrushHeight));
    edtBrushFeather->setText(QString::number(s.fCurrentBrushFeather));
    edtBrushTransparency->setText(QString::number(s.fCurrentBrushOpacity));
    cmbBrushOperation->setCurrentIndex(qBound(0, s.fCurrentBrushOperation, int(brushOperationCaptions().size()) - 1));
    edtBrushAngle->setText(QString::number(s.fCurrentBrushAngle));
    btnBrushSolidColor->setColor(s.fCurrentBrushColor);
    btnBrushGradientColor1->setColor(s.fCurrentBrushGradient_Color1);
    btnBrushGradientColor2->setColor(s.fCurrentBrushGradient_Color2);
    cmbBrushGradientType->setCurrentIndex(qBound(0, s.fCurrentBrushGradient_Kind, imaging::kGradientCount - 1));
    edtBrushSprayDensity->setText(QString::number(s.fCurrentBrushSpray_Density));
    edtBrushTextureStep->setText(QString::number(s.fCurrentBrushTexture_Step));
    drawGradientSwatches();
}

void BrushTool::applyCard(VersionView*) {
    if (!edtBrushWidth) return;
    // The size from the fields, then the kind (which shows its card) pushes everything.
    m_paint.brush().width = settings().fCurrentBrushWidth;
    m_paint.brush().height = settings().fCurrentBrushHeight;
    cmbBrushTypeChange();
}

// Works on a copy of the settings, so trial sizes from the pop-up never change the remembered
// ones. The size is set again after the build because the fallback brush still has the old size.
// For example, a 40 x 10 trial with a missing shape file shows the current brush at 40 x 10.
QImage BrushTool::dabPreview(int width, int height) const {
    ToolSettings s = settings();
    s.fCurrentBrushWidth = width;
    s.fCurrentBrushHeight = height;
    // Without its shape or texture file the brush paints as it was: that is what is shown.
    imaging::BrushSettings b = brushFromToolSettings(s, context().appFolders(), m_paint.brush()).value_or(m_paint.brush());
    b.width = width;
    b.height = height;
    return brushDabPreview(b);
}

// The page index is clamped to the four pages, and the solid colour button shows for kinds 0 and
// 2.
void BrushTool::showKindCard() {
    const int kind = settings().fCurrentBrushType;
    kindCards->setCurrentIndex(qBound(0, kind, 3));
    btnBrushSolidColor->setVisible(kind == 0 || kind == 2);
    // A spray is always round and has no angle.
    const bool shaped = kind != 2;
    for (QWidget* w : {static_cast<QWidget*>(lblBrushShape), static_cast<QWidget*>(_cmbBrushShape),
                       static_cast<QWidget*>(SpeedButton60), static_cast<QWidget*>(lblBrushAngle),
                       static_cast<QWidget*>(edtBrushAngle), static_cast<QWidget*>(SpeedButton61)})
        if (w) w->setEnabled(shaped);
}

// The current brush is passed as the base, so fields the options do not set survive. When no brush
// can be built, the current brush is left as it was.
void BrushTool::ApplyBrushSettings() {
    if (handlersMuted()) return;
    if (auto b = brushFromToolSettings(settings(), context().appFolders(), m_paint.brush())) m_paint.brush() = std::move(*b);
}

// The kind is stored before the card is shown, since showKindCard reads the stored kind rather
// than the list.
void BrushTool::cmbBrushTypeChange() {
    if (handlersMuted()) return;
    settings().fCurrentBrushType = cmbBrushType->currentIndex();
    showKindCard();
    ApplyBrushSettings();
}

void BrushTool::cmbBrushShapeChange() {
    // An index of -1 occurs while the list is cleared or empty, and is ignored.
    if (handlersMuted() || _cmbBrushShape->currentIndex() < 0) return;
    settings().fCurrentBrushShape_Name = _cmbBrushShape->currentData().toString();
    ApplyBrushSettings();
}

void BrushTool::cmbexBrushTextureChange() {
    if (handlersMuted() || cmbexBrushTexture->currentIndex() < 0) return;
    settings().fCurrentBrushTexture_Name = cmbexBrushTexture->currentData().toString();
    ApplyBrushSettings();
}

void BrushTool::cmbBrushOperationChange() {
    if (handlersMuted()) return;
    settings().fCurrentBrushOperation = cmbBrushOperation->currentIndex();
    ApplyBrushSettings();
}

void BrushTool::cmbBrushGradientTypeChange() {
    if (handlersMuted()) return;
    settings().fCurrentBrushGradient_Kind = cmbBrushGradientType->currentIndex();
    ApplyBrushSettings();
}

// The brush is rebuilt only when storeValid returns true for a value in 1..kSizeMax.
void BrushTool::edtBrushWidthChange() {
    if (!handlersMuted() && storeValid(edtBrushWidth, 1, kSizeMax, settings().fCurrentBrushWidth)) ApplyBrushSettings();
}

void BrushTool::edtBrushHeightChange() {
    if (!handlersMuted() && storeValid(edtBrushHeight, 1, kSizeMax, settings().fCurrentBrushHeight)) ApplyBrushSettings();
}

void BrushTool::edtBrushFeatherChange() {
    if (!handlersMuted() && storeValid(edtBrushFeather, 0, kFeatherMax, settings().fCurrentBrushFeather)) ApplyBrushSettings();
}

void BrushTool::edtBrushTransparencyChange() {
    if (!handlersMuted() && storeValid(edtBrushTransparency, 0, 100, settings().fCurrentBrushOpacity)) ApplyBrushSettings();
}

void BrushTool::edtBrushAngleChange() {
    if (!handlersMuted() && storeValid(edtBrushAngle, 0, kAngleMax, settings().fCurrentBrushAngle)) ApplyBrushSettings();
}

void BrushTool::edtBrushSprayDensityChange() {
    if (!handlersMuted() && storeValid(edtBrushSprayDensity, 0, kDensityMax, settings().fCurrentBrushSpray_Density))
        ApplyBrushSettings();
}

void BrushTool::edtBrushTextureStepChange() {
    // The step is stored only while the textured kind (3) is selected; edits made under other
    // kinds are dropped.
    if (handlersMuted() || settings().fCurrentBrushType != 3) return;
    if (storeValid(edtBrushTextureStep, 0, kStepMax, settings().fCurrentBrushTexture_Step)) ApplyBrushSettings();
}

} // namespace kv::editor
