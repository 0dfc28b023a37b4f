#pragma once
#include <QFrame>

class QLabel;
class QPushButton;

namespace kv::editor {

// What the document area shows without documents: "Get Started:", "Open...", "Create..." and
// a dashed frame inviting to drop files.
class StartScreen : public QFrame {
    Q_OBJECT
public:
    explicit StartScreen(QWidget* parent = nullptr);
    QLabel* lblGetStarted;
    QPushButton* btnOpen;
    QPushButton* btnCreate;
    QLabel* lblDrop;

protected:
    void paintEvent(QPaintEvent* e) override;
};

} // namespace kv::editor
