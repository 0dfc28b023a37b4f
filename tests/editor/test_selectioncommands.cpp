// The Edit menu's selection and clipboard commands and the select tool, in the main window
// offscreen.
#include "editor/app/documenttabs.h"
#include "editor/app/mainform.h"
#include "editor/document/versionview.h"
#include "editor/imageops/selectioncommands.h"
#include "editor/imageops/selectiondialogs.h"
#include "editor/services/commands.h"
#include "editor/tools/selecttool.h"
#include "editor/tools/toolregistry.h"
#include "editorform.h"
#include "imaging/document/version.h"
#include "imaging/layers/layer.h"
#include "scriptedprompts.h"
#include "testutil.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

using namespace kv::editor;
using namespace kv::imaging;
using kv::test::solid;

namespace {

// Each test gets a fresh shown main window built in its own temporary folder. TearDown sets the
// clipboard to empty text so image data from one test cannot reach the next, then destroys the
// form before the folder and the prompt script go.
class SelectionCommands : public ::testing::Test {
public:
    void SetUp() override { form = kv::test::makeShownEditorForm(dir); }
    void TearDown() override {
        QApplication::clipboard()->setText(QString());
        form.reset();
    }

    VersionView* newImage(int w = 80, int h = 60) {
        // Opens an untitled w x h document in a new tab and lets pending events run before the
        // tests read the active view.
        VersionView* v = form->tabs().CreateEditorTab("Untitled", 0, true, w, h);
        QCoreApplication::processEvents();
        return v;
    }
    VersionView* view() { return form->ActiveImageEnView(); }
    Image& image() { return view()->image(); }
    LayerStack& stack() { return image().layers; }
    Bitmap& background() { return stack().layerAs<ImageLayer>(0)->bitmap; }
    // UpdateButtonStatus runs first so the actions' enabled states match the document as the test
    // just changed it. The tests assert on trigger's result.
    bool run(const char* command) {
        form->UpdateButtonStatus();
        return form->commands().trigger(QLatin1String(command));
    }
    bool enabled(const char* command) {
        form->UpdateButtonStatus();
        return form->commands().action(QLatin1String(command))->isEnabled();
    }
    void focusView() {
        form->activateWindow();
        view()->setFocus();
        QCoreApplication::processEvents();
    }
    bool toolActive(const char* name) { return form->toolRegistry->isActive(QLatin1String(name)); }
    // Adds the layer on top, makes it current and notifies the version so the window sees the new
    // stack.
    Layer& addLayer(std::unique_ptr<Layer> l) {
        Layer& added = stack().layer(stack().add(std::move(l)));
        stack().setCurrentIndex(stack().count() - 1);
        view()->version()->notifyLayers();
        return added;
    }

    QTemporaryDir dir;
    kv::test::ScriptedPrompts prompts;
    std::unique_ptr<TQuintelMainForm> form;
};

// With no selection the five selection commands are off and Select All is on. After
// notifySelection they turn on without another UpdateButtonStatus, so the signal alone refreshes
// them.
TEST_F(SelectionCommands, SelectionCommandsFollowTheSelection) {
    newImage();
    for (const char* c : {"ActionDeselect", "ActionInvertSelection", "ActionCropToSelection", "ActionDetectObject",
                          "ActionBlurOutsideSelection0"})
        EXPECT_FALSE(enabled(c)) << c;
    EXPECT_TRUE(enabled("ActionSelectAll"));
    image().selection.selectRect(stack().canvasSize(), QRect(5, 5, 10, 10));
    view()->version()->notifySelection();
    for (const char* c : {"ActionDeselect", "ActionInvertSelection", "ActionCropToSelection", "ActionDetectObject",
                          "ActionBlurOutsideSelection0"})
        EXPECT_TRUE(form->commands().action(QLatin1String(c))->isEnabled()) << c; // refreshed by the signal
}

// At zoom 100, scrolled to (50, 40), Select All takes the visible canvas part clipped to the
// 400x300 image and switches to the select tool. In image coordinates the viewport size is taken
// from the image's corner instead: a 300x200 viewport would select (0, 0, 300, 200).
TEST_F(SelectionCommands, SelectAllTakesTheShownPartInWindowCoordinates) {
    newImage(400, 300);
    view()->setZoom(100);
    view()->setViewXY(50, 40);
    QCoreApplication::processEvents();
    const QRect shown = view()->visibleCanvasRect().toAlignedRect() & QRect(0, 0, 400, 300);
    ASSERT_TRUE(run("ActionSelectAll"));
    EXPECT_TRUE(toolActive("btnSelectTool"));
    EXPECT_EQ(image().selection.bounds(), shown);
    // In image coordinates the same numbers start at the image's corner.
    view()->setSelectionImageCoordinates();
    ASSERT_TRUE(run("ActionSelectAll"));
    const QSize client = view()->viewport()->size();
    EXPECT_EQ(image().selection.bounds(), QRect(QPoint(0, 0), client) & QRect(0, 0, 400, 300));
}

// With the text layer current, Select All selects all three layers rather than pixels, leaves the
// pixel selection empty and switches to the cursor tool.
TEST_F(SelectionCommands, SelectAllWithATextLayerCurrentSelectsAllLayers) {
    newImage();
    addLayer(std::make_unique<ImageLayer>(solid(10, 10, qRgb(1, 2, 3))));
    auto text = std::make_unique<TextLayer>();
    text->width = 30;
    text->height = 10;
    text->text = QStringLiteral("Hi");
    addLayer(std::move(text));
    stack().selectOnly(2);
    ASSERT_TRUE(run("ActionSelectAll"));
    EXPECT_TRUE(image().selection.isEmpty());
    EXPECT_EQ(stack().selectedIndexes(), (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(toolActive("btnCursorTool"));
}

// Deselect clears the pixel selection and keeps layer 1 selected. Called directly with no
// selection, as the Esc handler does, it selects only the background layer.
TEST_F(SelectionCommands, DeselectRemovesTheSelectionElseSelectsTheBackground) {
    newImage();
    addLayer(std::make_unique<ImageLayer>(solid(10, 10, qRgb(1, 2, 3))));
    stack().selectOnly(1);
    image().selection.selectRect(stack().canvasSize(), QRect(1, 1, 5, 5));
    ASSERT_TRUE(run("ActionDeselect"));
    EXPECT_TRUE(image().selection.isEmpty());
    EXPECT_EQ(stack().selectedIndexes(), std::vector<int>{1}); // layers untouched
    // No selection: the command is disabled in the menu, but its Esc handler still runs it.
    form->selectionCommands->ActionDeselectExecute();
    EXPECT_EQ(stack().selectedIndexes(), std::vector<int>{0});
}

// The checkerboard is black where x + y is even, so inside the square (15, 15) is black and (16,
// 15) white. Outside, blurring averages black and white to about 128, and the selection is kept
// for Invert, which makes outside 255 and inside 0.
TEST_F(SelectionCommands, InvertAndBlurOutsideKeepTheInsideSharp) {
    newImage(40, 40);
    Bitmap& b = background();
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) b.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    image().selection.selectRect(QSize(40, 40), QRect(10, 10, 20, 20));
    ASSERT_TRUE(run("ActionBlurOutsideSelection_High"));
    const Bitmap& after = background();
    EXPECT_EQ(after.pixel(15, 15), qRgb(0, 0, 0));
    EXPECT_EQ(after.pixel(16, 15), qRgb(255, 255, 255));
    EXPECT_NEAR(qRed(after.pixel(3, 3)), 128, 30);
    EXPECT_EQ(image().selection.bounds(), QRect(10, 10, 20, 20));
    EXPECT_EQ(image().history.undoCaption(0), "Blur Outside Selection");
    ASSERT_TRUE(run("ActionInvertSelection"));
    EXPECT_EQ(image().selection.value(0, 0), 255);
    EXPECT_EQ(image().selection.value(15, 15), 0);
}

// The ellipse's bounds are 30x20 and become the canvas. The corner (0, 0) lies outside the ellipse
// and turns transparent, and a single undo brings back 60x40.
TEST_F(SelectionCommands, CropToSelectionIsOneUndoStep) {
    newImage(60, 40);
    image().selection.selectEllipse(QSize(60, 40), QRect(10, 5, 30, 20));
    ASSERT_TRUE(run("ActionCropToSelection"));
    EXPECT_EQ(stack().canvasSize(), QSize(30, 20));
    EXPECT_EQ(qAlpha(background().pixel(0, 0)), 0);
    view()->version()->undo();
    EXPECT_EQ(stack().canvasSize(), QSize(60, 40));
}

// ---- fill and border ---------------------------------------------------------------------------

TEST_F(SelectionCommands, BorderWithCustomValuesLeavesTheBrushAsItWas) {
    // The brush fields get values the dialog does not use, so comparing them afterwards shows the
    // border used the dialog's settings and left the brush as it was.
    newImage(60, 60);
    background().fill(qRgb(255, 255, 255));
    image().selection.selectRect(QSize(60, 60), QRect(10, 10, 40, 40));
    ToolSettings& brush = form->fields().tools;
    brush.fCurrentBrushColor = QColor(1, 2, 3);
    brush.fCurrentBrushWidth = 33;
    brush.fCurrentBrushHeight = 44;
    brush.fCurrentBrushFeather = 5;
    brush.fCurrentBrushOpacity = 70;
    brush.fCurrentBrushOperation = 4;
    const ToolSettings before = brush;
    prompts.dialogs.push_back([](QDialog& d) {
        auto& b = dynamic_cast<TFormSelectionBorder&>(d);
        EXPECT_EQ(b.Tag, 0);
        // Index 0 takes this dialog's own values: red, height 4, feathering 0, transparency 100,
        // the first operation.
        b.ComboBox1->setCurrentIndex(0);
        b.btnBrushSolidColor->setColor(QColor(255, 0, 0));
        b.edtBrushHeight->setText("4");
        b.edtBrushFeathering->setText("0");
        b.edtBrushTransparency->setText("100");
        b.cmbBrushOperation->setCurrentIndex(0);
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(run("ActionBorder"));
    // Red along the outline, on both sides of it; white everywhere else.
    const QRect r(10, 10, 40, 40);
    // Taking pixel centres at x + 0.5: columns 9 and 10 lie within 1 of the left edge 10, and
    // columns 49 and 50 within 1 of the right edge 50. They must be red along the rectangle's
    // span. Pixels more than 3.5 from every edge line, or outside the rectangle grown by 4, must
    // stay white. The band in between is not checked.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x) {
            const bool nearX = std::abs(x + 0.5 - r.left()) <= 1 || std::abs(x + 0.5 - (r.left() + r.width())) <= 1;
            const bool nearY = std::abs(y + 0.5 - r.top()) <= 1 || std::abs(y + 0.5 - (r.top() + r.height())) <= 1;
            const bool withinX = x >= r.left() - 4 && x < r.left() + r.width() + 4;
            const bool withinY = y >= r.top() - 4 && y < r.top() + r.height() + 4;
            const bool onOutline = (nearX && y >= r.top() && y < r.top() + r.height()) ||
                                   (nearY && x >= r.left() && x < r.left() + r.width());
            const bool farX = std::abs(x + 0.5 - r.left()) > 3.5 && std::abs(x + 0.5 - (r.left() + r.width())) > 3.5;
            const bool farY = std::abs(y + 0.5 - r.top()) > 3.5 && std::abs(y + 0.5 - (r.top() + r.height())) > 3.5;
            if (onOutline) {
                EXPECT_EQ(background().pixel(x, y), qRgb(255, 0, 0)) << x << "," << y;
            }
            if ((farX && farY) || !withinX || !withinY) {
                EXPECT_EQ(background().pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
            }
        }
    // The border is one undo step named "Border", and every brush field still equals its earlier
    // value.
    EXPECT_EQ(image().history.undoCount(), 1);
    EXPECT_EQ(image().history.undoCaption(0), "Border");
    EXPECT_EQ(brush.fCurrentBrushColor, before.fCurrentBrushColor);
    EXPECT_EQ(brush.fCurrentBrushWidth, 33);
    EXPECT_EQ(brush.fCurrentBrushHeight, 44);
    EXPECT_EQ(brush.fCurrentBrushFeather, 5);
    EXPECT_EQ(brush.fCurrentBrushOpacity, 70);
    EXPECT_EQ(brush.fCurrentBrushOperation, 4);
    EXPECT_EQ(brush.fCurrentBrushType, before.fCurrentBrushType);
}

// Index 1 paints with the current brush instead, blue and 6 wide, so (10, 30) on the left edge
// turns blue.
TEST_F(SelectionCommands, BorderWithCurrentBrushPaintsWithTheBrush) {
    newImage(60, 60);
    background().fill(qRgb(255, 255, 255));
    ToolSettings& brush = form->fields().tools;
    brush.fCurrentBrushColor = QColor(0, 0, 255);
    brush.fCurrentBrushWidth = brush.fCurrentBrushHeight = 6;
    brush.fCurrentBrushOpacity = 100;
    brush.fCurrentBrushOperation = 0;
    image().selection.selectRect(QSize(60, 60), QRect(10, 10, 40, 40));
    prompts.dialogs.push_back([](QDialog& d) {
        dynamic_cast<TFormSelectionBorder&>(d).ComboBox1->setCurrentIndex(1);
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(run("ActionBorder"));
    EXPECT_EQ(background().pixel(10, 30), qRgb(0, 0, 255));
    EXPECT_EQ(image().history.undoCaption(0), "Border");
}

// Each bad height gives exactly one notice and paints nothing; (15, 5) lies on the top edge, so
// any border would touch it. The command itself still triggers, so run returns true.
TEST_F(SelectionCommands, NumberEditsOfTheDialogsAreValidated) {
    newImage(40, 40);
    background().fill(qRgb(255, 255, 255));
    image().selection.selectRect(QSize(40, 40), QRect(5, 5, 20, 20));
    const struct { const char* size; const char* message; } rows[] = {
        {"abc", "'abc' is not a valid integer value"},
        {"", "'' is not a valid integer value"},
        {"-3", "Specify a value between 0 and 100000"},
    };
    for (const auto& r : rows) {
        const QString size = QString::fromLatin1(r.size);
        prompts.dialogs.push_back([size](QDialog& d) {
            auto& b = dynamic_cast<TFormSelectionBorder&>(d);
            b.ComboBox1->setCurrentIndex(0);
            b.edtBrushHeight->setText(size);
            return int(QDialog::Accepted);
        });
        prompts.notices.clear();
        ASSERT_TRUE(run("ActionBorder"));
        EXPECT_EQ(prompts.notices, QStringList{QString::fromLatin1(r.message)}) << r.size;
        EXPECT_EQ(background().pixel(15, 5), qRgb(255, 255, 255)) << r.size; // nothing painted
    }
    // The fill dialog's opacities likewise.
    prompts.dialogs.push_back([](QDialog& d) {
        auto& f = dynamic_cast<TFormFillSelection&>(d);
        f.ComboBox1->setCurrentIndex(2);
        // "1O0" holds a letter O, so it fails the integer check, nothing is filled and the
        // background gets no alpha channel.
        f.Edit1->setText("1O0");
        return int(QDialog::Accepted);
    });
    prompts.notices.clear();
    ASSERT_TRUE(run("ActionFill"));
    EXPECT_EQ(prompts.notices, QStringList{"'1O0' is not a valid integer value"});
    EXPECT_FALSE(background().hasAlpha());
}

// Index 0 fills the 5x5 square with green and leaves (4, 6), just outside it, black. Index 2 sets
// alpha instead: 40 percent inside, while outside keeps 255.
TEST_F(SelectionCommands, FillColourAndAlpha) {
    newImage(20, 20);
    background().fill(qRgb(0, 0, 0));
    image().selection.selectRect(QSize(20, 20), QRect(5, 5, 5, 5));
    prompts.dialogs.push_back([](QDialog& d) {
        auto& f = dynamic_cast<TFormFillSelection&>(d);
        f.ComboBox1->setCurrentIndex(0);
        f.IEColorButton1->setColor(QColor(0, 200, 0));
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(run("ActionFill"));
    EXPECT_EQ(background().pixel(6, 6), qRgb(0, 200, 0));
    EXPECT_EQ(background().pixel(4, 6), qRgb(0, 0, 0));
    prompts.dialogs.push_back([](QDialog& d) {
        auto& f = dynamic_cast<TFormFillSelection&>(d);
        f.ComboBox1->setCurrentIndex(2);
        f.ComboBox2->setCurrentIndex(0);
        f.Edit1->setText("40");
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(run("ActionFill"));
    EXPECT_EQ(qAlpha(background().pixel(6, 6)), 102); // Round(40 * 255 / 100)
    EXPECT_EQ(qAlpha(background().pixel(4, 6)), 255);
}

// ---- blend -------------------------------------------------------------------------------------

TEST_F(SelectionCommands, BlendTakesOnlyAWholeNumberUpTo100) {
    // Each bad value, "101" above the range and "abc" not a number, blends nothing, and the cursor
    // tool becomes active anyway. The prompt offers 50. With 25, the white file over black gives
    // 64, since 255 * 25 / 100 = 63.75 rounds up.
    newImage(20, 20);
    background().fill(qRgb(0, 0, 0));
    const QString white = dir.filePath("white.png");
    QImage w(20, 20, QImage::Format_RGB32);
    w.fill(Qt::white);
    ASSERT_TRUE(w.save(white));
    for (const char* bad : {"101", "abc"}) {
        form->toolRegistry->activate(QStringLiteral("btnSelectTool"));
        // Each try uses one scripted file choice and one input, so both are queued every time.
        prompts.files.push_back({white});
        prompts.inputs.push_back(QString::fromLatin1(bad));
        ASSERT_TRUE(run("ActionBlend"));
        EXPECT_EQ(background().pixel(3, 3), qRgb(0, 0, 0)) << bad;
        EXPECT_TRUE(toolActive("btnCursorTool")) << bad;
    }
    EXPECT_EQ(prompts.inputPrompts.first(), "Blending|Specify blending value (0 - 100):");
    EXPECT_EQ(prompts.inputPrefills.first(), "50");
    prompts.files.push_back({white});
    prompts.inputs.push_back(QStringLiteral("25"));
    ASSERT_TRUE(run("ActionBlend"));
    EXPECT_EQ(background().pixel(3, 3), qRgb(64, 64, 64));
}

// ---- clipboard ---------------------------------------------------------------------------------

TEST_F(SelectionCommands, ClipboardCommandsNeedTheFocusOnTheView) {
    // With the focus on the zoom edit, Copy leaves the clipboard's text alone and adds no PNG; the
    // same call copies once the view has the focus.
    newImage(20, 20);
    form->EdZoom->setFocus();
    QCoreApplication::processEvents();
    QApplication::clipboard()->setText("before");
    form->selectionCommands->ActionCopyExecute();
    const QMimeData* m = QApplication::clipboard()->mimeData();
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(m->hasFormat("image/png"));
    EXPECT_EQ(m->text(), "before");
    // With the keyboard on the view the same call copies.
    focusView();
    form->selectionCommands->ActionCopyExecute();
    ASSERT_NE(QApplication::clipboard()->mimeData(), nullptr);
    EXPECT_TRUE(QApplication::clipboard()->mimeData()->hasFormat("image/png"));
}

// Background pixel (x, y) is (6x, 8y, 100). The ellipse's bounds (10, 5, 20, 16) give a 20x16 PNG
// whose corner lies outside the ellipse and is transparent; its (10, 8) is image pixel (20, 13),
// that is (120, 104, 100).
TEST_F(SelectionCommands, CopyOfASelectionRoundTripsThroughTheClipboard) {
    newImage(40, 30);
    Bitmap& b = background();
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) b.setPixel(x, y, qRgb(x * 6, y * 8, 100));
    image().selection.selectEllipse(QSize(40, 30), QRect(10, 5, 20, 16));
    focusView();
    ASSERT_TRUE(run("ActionCopy"));
    const QMimeData* m = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(m->hasFormat("image/png"));
    // What another program gets: a PNG of the selection's bounds, transparent outside it.
    QImage png;
    ASSERT_TRUE(png.loadFromData(m->data("image/png"), "PNG"));
    png = png.convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(png.size(), QSize(20, 16));
    EXPECT_EQ(qAlpha(png.pixel(0, 0)), 0);
    EXPECT_EQ(png.pixel(10, 8), qRgba(20 * 6, 13 * 8, 100, 255));

    // And back: pasted as a new, selected layer with those pixels.
    ASSERT_TRUE(run("ActionPaste"));
    ASSERT_EQ(stack().count(), 2);
    const auto* pasted = stack().layerAs<ImageLayer>(1);
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(pasted->bitmap.size(), QSize(20, 16));
    EXPECT_EQ(pasted->bitmap.pixel(10, 8), qRgba(120, 104, 100, 255));
    EXPECT_EQ(qAlpha(pasted->bitmap.pixel(0, 0)), 0);
    EXPECT_TRUE(image().selection.isEmpty());
}

// The pasted PNG becomes layer 3, the only selected and the current layer. It takes the
// background's pixel format, keeps its alpha of 128, and no layer is left with a nonzero tag.
TEST_F(SelectionCommands, ImageFromAnotherProgramPastesIntoAThreeLayerDocument) {
    newImage(40, 30);
    addLayer(std::make_unique<ImageLayer>(solid(10, 10, qRgb(1, 2, 3))));
    addLayer(std::make_unique<ImageLayer>(solid(10, 10, qRgb(4, 5, 6))));
    stack().selectOnly(1);
    QImage other(7, 5, QImage::Format_ARGB32);
    other.fill(qRgba(10, 20, 30, 128));
    // setMimeData hands the QMimeData to the clipboard, which owns it from then on.
    auto* data = new QMimeData;
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    other.save(&buf, "PNG");
    data->setData("image/png", png);
    QApplication::clipboard()->setMimeData(data);
    focusView();
    EXPECT_TRUE(enabled("ActionPaste"));
    ASSERT_TRUE(run("ActionPaste"));
    ASSERT_EQ(stack().count(), 4);
    EXPECT_EQ(stack().selectedIndexes(), std::vector<int>{3});
    EXPECT_EQ(stack().currentIndex(), 3);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(stack().layer(i).tag, 0) << i;
    const auto* pasted = stack().layerAs<ImageLayer>(3);
    EXPECT_EQ(pasted->bitmap.format(), background().format());
    EXPECT_EQ(qAlpha(pasted->bitmap.pixel(3, 3)), 128);
}

// A PNG that says it is width x height but holds no pixels: its header is all a reader needs
// to know the size, and decoding it would ask for width x height x 4 bytes.
QByteArray pngHeaderOnly(quint32 width, quint32 height) {
    // Computes bit by bit the CRC-32 each PNG chunk carries over its type and data. The mask 0u -
    // (c & 1u) is all ones only when the low bit is set, so the polynomial is xored in only then.
    auto crc = [](const QByteArray& d) {
        quint32 c = 0xFFFFFFFFu;
        for (unsigned char ch : d) {
            c ^= ch;
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return c ^ 0xFFFFFFFFu;
    };
    // PNG stores lengths and sizes as 4 big-endian bytes.
    auto be = [](quint32 v) {
        const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return QByteArray(bytes, 4);
    };
    QByteArray ihdr = QByteArray("IHDR") + be(width) + be(height) + QByteArray("\x08\x06\x00\x00\x00", 5);
    // The stream starts with the 8-byte PNG signature. IHDR's length of 13 counts 4 bytes of
    // width, 4 of height and the 5 that follow.
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    out += be(13) + ihdr + be(crc(ihdr));
    // An empty data chunk and the end: readers stop at the data to report the size.
    for (const char* name : {"IDAT", "IEND"}) out += be(0) + QByteArray(name) + be(crc(QByteArray(name)));
    return out;
}

// The 30000x30000 PNG is refused with its size in the message, and no layer is added. Plain text
// disables Paste in the menu, and calling the command directly reports that there is no image.
TEST_F(SelectionCommands, HugeOrNonImageClipboardDataIsRefusedWithAMessage) {
    newImage(20, 20);
    focusView();
    auto* huge = new QMimeData;
    huge->setData("image/png", pngHeaderOnly(30000, 30000));
    QApplication::clipboard()->setMimeData(huge);
    prompts.notices.clear();
    ASSERT_TRUE(run("ActionPaste"));
    EXPECT_EQ(prompts.notices, QStringList{"The image on the clipboard is too large to paste (30000 x 30000 pixels)"});
    EXPECT_EQ(stack().count(), 1);

    QApplication::clipboard()->setText("not a picture");
    EXPECT_FALSE(enabled("ActionPaste"));
    prompts.notices.clear();
    form->selectionCommands->ActionPasteExecute(); // the shortcut path, whatever the menu says
    EXPECT_EQ(prompts.notices, QStringList{"The clipboard holds no image"});
    EXPECT_EQ(stack().count(), 1);
}

// Cut puts the 4x4 square on the clipboard as a PNG and makes it transparent in the background
// while the rest stays opaque. Clear makes its own square transparent and also empties the
// selection.
TEST_F(SelectionCommands, CutAndClearMakeTheSelectedPixelsTransparent) {
    newImage(20, 20);
    background().fill(qRgb(200, 0, 0));
    image().selection.selectRect(QSize(20, 20), QRect(2, 2, 4, 4));
    focusView();
    ASSERT_TRUE(run("ActionCut"));
    EXPECT_EQ(qAlpha(background().pixel(3, 3)), 0);
    EXPECT_EQ(qAlpha(background().pixel(10, 10)), 255);
    QImage png;
    ASSERT_TRUE(png.loadFromData(QApplication::clipboard()->mimeData()->data("image/png"), "PNG"));
    EXPECT_EQ(png.size(), QSize(4, 4));
    image().selection.selectRect(QSize(20, 20), QRect(10, 10, 3, 3));
    ASSERT_TRUE(run("ActionClear"));
    EXPECT_EQ(qAlpha(background().pixel(11, 11)), 0);
    EXPECT_TRUE(image().selection.isEmpty());
}

// ---- the select tool ---------------------------------------------------------------------------

TEST_F(SelectionCommands, SelectToolKindsSetTheInteractionAndTheTolerance) {
    // The tolerance starts at 15 and can be edited only while the magic wand, index 4, is chosen.
    // Each index sets the selection kind and the single mouse interaction, and an out-of-range
    // tolerance such as 400 is refused.
    newImage();
    form->toolRegistry->activate(QStringLiteral("btnSelectTool"));
    auto* tool = dynamic_cast<SelectTool*>(form->toolRegistry->tool(QStringLiteral("btnSelectTool")));
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->edtSelect_Tolerance->text(), "15");
    EXPECT_FALSE(tool->edtSelect_Tolerance->isEnabled());
    const struct { int index; kv::widgets::SelectionTool::Kind kind; kv::widgets::MouseInteractItem item; } rows[] = {
        {0, kv::widgets::SelectionTool::Kind::Rectangle, kv::widgets::miSelect},
        {1, kv::widgets::SelectionTool::Kind::Polygon, kv::widgets::miSelectPolygon},
        {2, kv::widgets::SelectionTool::Kind::Ellipse, kv::widgets::miSelectCircle},
        {3, kv::widgets::SelectionTool::Kind::Lasso, kv::widgets::miSelectLasso},
        {4, kv::widgets::SelectionTool::Kind::MagicWand, kv::widgets::miSelectMagicWand},
    };
    for (const auto& r : rows) {
        tool->cmbSelectTool->setCurrentIndex(r.index);
        EXPECT_EQ(tool->selection().kind(), r.kind) << r.index;
        EXPECT_EQ(*tool->activation().general, kv::widgets::MouseInteractItems(r.item)) << r.index;
        EXPECT_EQ(tool->edtSelect_Tolerance->isEnabled(), r.index == 4) << r.index;
    }
    EXPECT_EQ(tool->activation().hint, ToolActivation::Hint::On);
    EXPECT_TRUE(tool->activation().hintText.startsWith("Click to select a color block"));
    tool->edtSelect_Tolerance->setText("40");
    EXPECT_EQ(tool->selection().tolerance(), 40);
    tool->edtSelect_Tolerance->setText("400"); // refused, the last valid value stays
    EXPECT_EQ(tool->selection().tolerance(), 40);
}

// Choosing index 0 and then 4 selects the wand again each round so its hint shows anew. Deselect,
// whether run as a command with a selection or called directly without one, clears the view hint
// and keeps the wand chosen.
TEST_F(SelectionCommands, DeselectSwitchesTheMagicWandHintOff) {
    newImage();
    form->toolRegistry->activate(QStringLiteral("btnSelectTool"));
    auto* tool = dynamic_cast<SelectTool*>(form->toolRegistry->tool(QStringLiteral("btnSelectTool")));
    ASSERT_NE(tool, nullptr);
    for (bool withSelection : {true, false}) {
        tool->cmbSelectTool->setCurrentIndex(0);
        tool->cmbSelectTool->setCurrentIndex(4);
        ASSERT_TRUE(form->toolRegistry->viewHint().startsWith("Click to select a color block")) << withSelection;
        if (withSelection) {
            image().selection.selectRect(stack().canvasSize(), QRect(2, 2, 8, 8));
            view()->version()->notifySelection();
            ASSERT_TRUE(run("ActionDeselect"));
        } else {
            form->selectionCommands->ActionDeselectExecute(); // the Esc path without a selection
        }
        EXPECT_EQ(form->toolRegistry->viewHint(), "") << withSelection;
        EXPECT_EQ(tool->cmbSelectTool->currentIndex(), 4); // the wand stays chosen
    }
}

// In full screen with a rectangle selected, two clicks start a polygon. The first Escape only
// drops the polygon. The second, with nothing being drawn, clears the selection and leaves full
// screen.
TEST_F(SelectionCommands, EscapeDropsThePolygonInProgressOnly) {
    newImage(200, 150);
    form->toolRegistry->activate(QStringLiteral("btnSelectTool"));
    auto* tool = dynamic_cast<SelectTool*>(form->toolRegistry->tool(QStringLiteral("btnSelectTool")));
    ASSERT_NE(tool, nullptr);
    tool->cmbSelectTool->setCurrentIndex(1); // polygon
    image().selection.selectRect(stack().canvasSize(), QRect(5, 5, 20, 20));
    view()->version()->notifySelection();
    form->SetFullScreen(true);
    focusView();
    ASSERT_TRUE(form->isFullScreenMode());
    // Maps the canvas point through the view's canvasToScreen before clicking the viewport, so the
    // zoom and the scroll position are accounted for.
    const auto click = [this](QPointF canvas) {
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier, view()->canvasToScreen(canvas).toPoint());
    };
    click({60, 60});
    click({120, 60});
    ASSERT_TRUE(tool->selection().isDrawing());
    const QRect before = image().selection.bounds();

    QTest::keyClick(view(), Qt::Key_Escape);
    EXPECT_FALSE(tool->selection().isDrawing());      // the polygon is gone
    EXPECT_EQ(image().selection.bounds(), before);     // the selection stays
    EXPECT_TRUE(form->isFullScreenMode());             // and so does full screen

    // With nothing being drawn Escape is the window's again.
    QTest::keyClick(view(), Qt::Key_Escape);
    EXPECT_TRUE(image().selection.isEmpty());
    EXPECT_FALSE(form->isFullScreenMode());
}

} // namespace
