#pragma once
#include "imaging/effects/previewsession.h"
#include "widgets/preview/previewpage.h"

#include <QDialog>
#include <QImage>
#include <QList>
#include <QScrollArea>
#include <memory>

class QCheckBox;
class QComboBox;
class QListWidget;
class QPushButton;
class QStackedWidget;

namespace kv::widgets {

// A scrollable, zoomable picture: one side of the preview dialog.
class PreviewCanvas : public QScrollArea {
    Q_OBJECT
public:
    explicit PreviewCanvas(QWidget* parent = nullptr);
    void setImage(const QImage& image);
    const QImage& image() const { return m_image; }
    // 0 fits the picture into the box; otherwise the scale (1 = one image pixel per screen pixel).
    void setZoom(double zoom);
    double zoom() const { return m_zoom; }
    double shownScale() const;

signals:
    // Ctrl + wheel asks for a zoom step (+1 in, -1 out).
    void zoomStep(int direction);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    void layoutPicture();
    QImage m_image;
    double m_zoom = 0;
    class Picture;
    Picture* m_picture;
};

// One page the caller wants: the effect it edits and the caption the user sees.
struct PreviewPageSpec {
    QString effectId;
    QString caption;
};

// The effect preview dialog. The caller chooses the pages (one per effect); the user sets the
// parameters while source and result are shown side by side, zoomed and scrolled together. The
// result is rendered on a screen-sized proxy of the current layer of `image` off the UI thread,
// the newest values winning. The image is never changed here: after OK the caller applies
// effect() (the effect of the page shown when OK was pressed) as it sees fit.
//
// Effect-editing mode is the same dialog with the pages of every effect and a starting effect
// (setEffect): it returns one ImageEffect, for presets.
class PreviewDialog : public QDialog {
    Q_OBJECT
public:
    PreviewDialog(imaging::Image& image, const QList<PreviewPageSpec>& pages, QWidget* parent = nullptr,
                  const imaging::EffectRegistry& registry = imaging::EffectRegistry::builtin(),
                  const PreviewPageRegistry& pageRegistry = PreviewPageRegistry::standard());
    ~PreviewDialog() override;

    // A page for every effect of the registry, captions through previewText().
    static QList<PreviewPageSpec> allPages(const imaging::EffectRegistry& registry = imaging::EffectRegistry::builtin());

    int pageCount() const;
    PreviewPage* page(int index) const;
    PreviewPage* currentPage() const;
    int currentIndex() const;
    void setCurrentPage(int index);
    // Shows the page of `effect`'s id with its values. False when no page edits that effect.
    bool setEffect(const imaging::ImageEffect& effect);
    // The current page's effect; nullptr without pages.
    std::unique_ptr<imaging::ImageEffect> effect() const;

    // Lock preview: while on (the default) the result follows every change; while off it waits
    // for the Preview button.
    bool lockPreview() const;
    void setLockPreview(bool on);
    // Defaults on every page (hard reset), and the result follows.
    void reset();
    // Renders the current page's effect now.
    void refreshPreview();

    imaging::PreviewSession& session() { return *m_session; }
    PreviewCanvas* sourceCanvas() const { return m_sourceView; }
    PreviewCanvas* resultCanvas() const { return m_resultView; }
    void setZoom(double zoom); // 0 = fit, both sides
    double zoom() const { return m_zoom; }

    // The box the proxy is scaled into: about the screen's size, never the full image.
    static QSize proxySizeFor(const QWidget* parent);

private:
    void pageChanged();
    void showResult();
    void zoomStep(int direction);

    std::unique_ptr<imaging::PreviewSession> m_session;
    QList<PreviewPage*> m_pages;
    QListWidget* m_pageList = nullptr;
    QStackedWidget* m_stack = nullptr;
    PreviewCanvas* m_sourceView = nullptr;
    PreviewCanvas* m_resultView = nullptr;
    QCheckBox* m_lock = nullptr;
    QPushButton* m_previewButton = nullptr;
    QPushButton* m_reset = nullptr;
    QComboBox* m_zoomBox = nullptr;
    double m_zoom = 0;
};

} // namespace kv::widgets
