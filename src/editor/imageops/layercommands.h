#pragma once
#include "imaging/layers/enums.h"
#include "imaging/layers/layerstack.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QMenu;

namespace kv::imaging {
class Image;
class Version;
} // namespace kv::imaging

namespace kv::editor {

class EditorContext;

// Undo captions of the layer commands. Fixed ones are stored as written; the others pass the
// translation lookup when recorded.
namespace layerCaptions {
inline const char* const kAddLayer = "Add Layer";                            // fixed
inline const char* const kDuplicateLayer = "Duplicate Layer";                // fixed
inline const char* const kPasteLayer = "Paste Layer";                        // fixed
inline const char* const kConvertBackground = "Convert Background to Layer"; // fixed
inline const char* const kRemoveLayer = "Remove Layer";                      // translated
inline const char* const kMergeAllLayers = "Merge All Layers";               // translated
inline const char* const kLayerViaCopy = "Layer Via Copy";                   // translated
inline const char* const kLayerViaCut = "Layer Via Cut";                     // translated
inline const char* const kConvertToImage = "Convert to Image";               // translated
inline const char* const kGroupLayers = "Group Layers";                      // translated
inline const char* const kUngroupLayers = "Ungroup Layers";                  // translated
inline const char* const kMergeLayers = "Merge Layers";                      // translated
inline const char* const kMoveLayer = "Move Layer";                          // translated (drag in the list)
} // namespace layerCaptions

// The Layer menu, the layer parts of the Image and Edit menus, and the handlers the layer
// panel shares with them. Every change goes through Version::edit with its undo caption and
// is refused before anything is recorded when it could not change anything.
class TLayerCommands : public QObject {
    Q_OBJECT
public:
    TLayerCommands(EditorContext& form, QObject* parent = nullptr);

    // Connects the handlers to the commands the menu registered (and registers the rest).
    void install();

    // What the tool framework tells the layer handlers; the shell sets them.
    std::function<bool()> cursorToolDown = [] { return false; };
    std::function<bool()> pathToolDown = [] { return false; };
    std::function<bool()> transformGrips = [] { return true; };
    // The layer panel's refresh, run after commands that change the current layer.
    std::function<void()> UpdateOperationAndOpacityControls = [] {};

    imaging::Version* activeVersion() const;

    // ---- handlers -------------------------------------------------------------------------
    void btnLayerAddClick();
    void ActionLayerViaCopyExecute() { layerFromSelection(false); }
    void ActionLayerViaCutExecute() { layerFromSelection(true); }
    void ActionLayerDuplicateExecute();
    void btnLayerRemoveClick();
    void ActionConvertBackgroundToLayerExecute();
    void ActionMergeAllExecute();
    void ActionCopyToNewLayerExecute();
    void ActionCutToNewLayerExecute();
    void ConvertToImageLayerExecute();
    void GroupExecute();
    void UngroupExecute();
    void MergeExecute();
    void ArrangeExecute(imaging::Arrange how);
    void SelectAllExecute();
    // `cancelEditor`: the view's own list closes an open text editor first.
    void DeselectAllExecute(bool cancelEditor = false);
    // Drag in the layer list.
    void moveLayer(int from, int to);

    // Duplicate Into: one entry per other document, holding that document's shown version.
    void UpdateLayerCopyToList(QMenu* menu);
    // Copies the active version's current layer into `target` ("Paste Layer" there). A target
    // closed meanwhile, or no active version, does nothing.
    void ActionLayerToExecute(imaging::Version* target);

    // What the layer list and the view report about a layer.
    enum LayerEvent { ielSelected, ielDblClicked };
    // Selecting a layer above the background brings the cursor tool (move, resize, rotate); a
    // double click switches to the tool that edits the layer's kind, unless zoom or hand is on.
    void ImageEnViewLayerNotifyEx(int index, LayerEvent event);

    // The defaults of every new layer, and the tool options copied into vector layers.
    void ImageEnViewNewLayer(imaging::Image& img, int index);
    static void CheckAndCorrectPixelFormatOfLayer(imaging::LayerStack& stack, int index);

private:
    void layerFromSelection(bool cut);
    // Runs `change` as one undo entry when `possible` says it will change something.
    bool editActive(const QString& caption, const std::function<bool(const imaging::Image&)>& possible,
                    const std::function<void(imaging::Image&)>& change);
    EditorContext& m_form;
};

} // namespace kv::editor
