#pragma once
#include "imaging/selection/selectionops.h"

#include <QImage>
#include <QObject>
#include <functional>
#include <memory>

class QMimeData;

namespace kv::imaging {
class Image;
class Version;
} // namespace kv::imaging

namespace kv::editor {

class EditorContext;
class TFormFillSelection;
class TFormSelectionBorder;
class VersionView;
struct ToolSettings;

// The brush settings the border stroke paints with, saved on construction and put back on
// destruction: "Custom Values" set their own for the one stroke and leave the brush as it was.
class BrushSettingsGuard {
public:
    explicit BrushSettingsGuard(ToolSettings& s);
    ~BrushSettingsGuard();
    BrushSettingsGuard(const BrushSettingsGuard&) = delete;
    BrushSettingsGuard& operator=(const BrushSettingsGuard&) = delete;

private:
    ToolSettings& m_settings;
    QColor m_color;
    int m_type, m_step, m_width, m_height, m_feather, m_opacity, m_operation;
};

// What the clipboard commands put on the clipboard: a PNG (alpha kept) and Qt's own image.
QMimeData* imageMimeData(const QImage& image);
// The clipboard's image, or a null image with `error` set when it holds none or one too large
// to paste (`maxPixels`).
QImage clipboardImage(const QMimeData* data, QString* error, qint64 maxPixels);
// The largest image Paste takes, in pixels (16384 x 16384).
inline constexpr qint64 kMaxPastePixels = qint64(16384) * 16384;
// The pixels Copy takes from an image: the selection (cut to its bounds, alpha outside it)
// when it covers part of the current image layer, else the current layer, else the whole image.
QImage copySource(const imaging::Image& img);

// The selection commands of the Edit menu and the clipboard commands. Selection-only changes
// are not part of the history: they change the version's selection and notify it; pixel
// changes go through Version::edit.
class TSelectionCommands : public QObject {
public:
    TSelectionCommands(EditorContext& context, QObject* parent = nullptr);
    ~TSelectionCommands() override;
    void install();

    // What the shell provides: the window's full-screen state and leaving it.
    std::function<bool()> isFullScreen = [] { return false; };
    std::function<void()> leaveFullScreen = [] {};
    // Switches the view's hint off (the magic wand's lines).
    std::function<void()> hideViewHint = [] {};
    // Whether the keyboard is on the active view or the layer list.
    std::function<bool()> focusOnViewOrLayers;

    void ActionSelectAllExecute();
    void ActionDeselectExecute();
    void ActionInvertSelectionExecute();
    void ActionCropToSelectionExecute();
    void ActionBlurOutsideSelectionExecute(int radius);
    void ActionDetectObjectExecute();
    void ActionFillExecute();
    void ActionBorderExecute();
    void ActionBlendExecute();
    void ActionCutExecute();
    void ActionCopyExecute();
    void ActionPasteExecute();
    void ActionClearExecute();

    TFormFillSelection& fillDialog();
    TFormSelectionBorder& borderDialog();

private:
    VersionView* view() const;
    void selectionChanged(VersionView* v);
    void activateTool(const char* button);
    bool rasterizeCheck(VersionView* v);
    EditorContext& m_context;
    std::unique_ptr<TFormFillSelection> m_fill;
    std::unique_ptr<TFormSelectionBorder> m_border;
};

} // namespace kv::editor
