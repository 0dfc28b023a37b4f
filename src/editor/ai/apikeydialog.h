#pragma once
// "API Key": the user's key for the AI service, with the address where one is obtained.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kv::editor {

class TFormAPIKey : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kAccountUrl = "https://platform.stability.ai/account/keys";

    explicit TFormAPIKey(const QString& key, QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;
    QLabel* lblURL = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* btGo = nullptr;
    QPushButton* btClose = nullptr;
    int tag = 0; // 1 after OK

    void btGoClick();
    void lblURLClick();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
};

} // namespace kv::editor
