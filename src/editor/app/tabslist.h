#pragma once
#include <QFrame>

class QListWidget;
class QToolButton;

namespace kv::editor {

class TPageControl;

// Pop-up list of all document tabs under the tab-list button; choosing one activates it.
class TfrmTabsList : public QFrame {
    Q_OBJECT
public:
    explicit TfrmTabsList(QWidget* parent = nullptr);
    QListWidget* ListBox1;
    // Shows the list for `pc` under `button`, or closes it when it is showing.
    void toggle(TPageControl* pc, QToolButton* button);

private:
    TPageControl* m_pc = nullptr;
};

} // namespace kv::editor
