#pragma once
#include <QList>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <utility>

namespace kv::editor {

// One message dialog, already translated: what the user would see.
struct MessageRequest {
    QString text;
    int type = 0;          // TMsgDlgType
    int buttons = 0;       // TMsgDlgButtons bit set
    int helpContext = 0;
    QString caption;
    QList<std::pair<int, QString>> buttonCaptions; // modal result -> caption, in button order
};

// Every modal interaction of the program goes through here, so that tests can script the
// answers. Production shows real dialogs.
class Prompts {
public:
    virtual ~Prompts() = default;
    // Shows the message dialog and returns the modal result of the pressed button.
    virtual int messageDlg(const MessageRequest& request) = 0;
    // A plain notice with an OK button.
    virtual void showMessage(const QString& text) = 0;
    // Files to open; empty when cancelled.
    virtual QStringList openFileNames(const QString& caption, const QString& folder,
                                      const QString& filter) = 0;
    // Runs a modal dialog of the program and returns its result (QDialog::Accepted or
    // Rejected); the dialog's own state (its tag, its fields) carries the answer.
    virtual int execDialog(QDialog& dialog) = 0;
    // An input box: false when cancelled; `value` comes in as the prefilled text.
    virtual bool inputQuery(const QString& caption, const QString& prompt, QString& value) = 0;

    // The service in use: the one installed, or the production dialogs.
    static Prompts& instance();
    // Installs a service (not owned); nullptr goes back to the production dialogs.
    static void setInstance(Prompts* p);
};

// The production service.
class DialogPrompts : public Prompts {
public:
    int messageDlg(const MessageRequest& request) override;
    void showMessage(const QString& text) override;
    QStringList openFileNames(const QString& caption, const QString& folder,
                              const QString& filter) override;
    int execDialog(QDialog& dialog) override;
    bool inputQuery(const QString& caption, const QString& prompt, QString& value) override;
};

} // namespace kv::editor
