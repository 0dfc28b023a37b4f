#pragma once
#include "imaging/layers/layerstack.h"

#include <QHash>
#include <QImage>
#include <QListWidget>
#include <QPointer>
#include <QUuid>
#include <vector>

namespace kv::imaging { class Version; }

namespace kv::widgets {

// The layers of one version as a list, top layer first: a thumbnail, the name, the position,
// a visibility eye, a lock mark and a dashed frame around the thumbnails of the current
// layer's group. The list changes nothing itself: clicks, drags and the eye are reported as
// intents and the owner changes the stack, after which the list follows the version.
// Thumbnails are made on worker threads from the layers' shared pixels.
class LayerList : public QListWidget {
    Q_OBJECT
public:
    static constexpr int kThumbSide = 44;
    static constexpr int kRowHeight = 52;

    explicit LayerList(QWidget* parent = nullptr);
    ~LayerList() override;

    void setVersion(imaging::Version* version);
    imaging::Version* version() const { return m_version; }

    // Rows and selection from the stack; thumbnails of changed layers are remade.
    void refresh();
    // The layer index shown in a row, and back (-1 when out of range).
    int layerAt(int row) const;
    int rowOf(int layerIndex) const;
    // The mark shown on locked layers (translated by the owner).
    void setLockedText(const QString& text) { m_lockedText = text; viewport()->update(); }
    // What an unnamed layer is called: the background, and any other with its index appended
    // ("Layer 2"); translated by the owner.
    void setUnnamedTexts(const QString& background, const QString& layer);
    // The name shown for a layer.
    QString displayName(int layerIndex) const;

    // Where the eye of a row is drawn (viewport coordinates).
    QRect eyeRect(int row) const;
    // Waits for the thumbnails in the making (tests, screenshots).
    void waitForThumbnails();
    // The thumbnail shown for a layer (null while it is being made).
    QImage thumbnail(int layerIndex) const;

signals:
    // The user changed the selection: flags per layer index, and the new current layer.
    void selectionRequested(const std::vector<bool>& selected, int current);
    void visibilityToggled(int layerIndex);
    // A layer dragged to the place of another (layer indexes).
    void moveRequested(int fromLayer, int toLayer);
    void layerDoubleClicked(int layerIndex);
    void thumbnailsReady();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void startDrag(Qt::DropActions actions) override;

private:
    friend class LayerListDelegate;
    struct Thumb {
        QImage image;
        QByteArray key;  // what the picture was made from
        bool pending = false;
    };
    void requestThumbnail(int layerIndex);
    void userSelectionChanged();
    void invalidateArea(const QRect& canvasArea);

    QPointer<imaging::Version> m_version;
    QList<QMetaObject::Connection> m_connections;
    QHash<QUuid, Thumb> m_thumbs;
    QString m_lockedText = QStringLiteral("Locked");
    QString m_backgroundText = QStringLiteral("Background");
    QString m_layerText = QStringLiteral("Layer");
    bool m_filling = false;
    int m_dragRow = -1;
    int m_pendingJobs = 0;
    quint64 m_epoch = 0; // thumbnails of an older version are dropped
};

// A layer's content (no opacity or effects) scaled into a side x side square, centred.
QImage layerThumbnail(const imaging::Layer& layer, int side);
// Whether a thumbnail's content is so light (white text, say) that the light chessboard would
// hide it; such thumbnails are drawn on a dark one.
bool thumbnailNeedsDarkBackdrop(const QImage& thumbnail);

} // namespace kv::widgets
