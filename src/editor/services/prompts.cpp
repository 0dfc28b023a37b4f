/*
 * Routes every modal prompt through a replaceable service: instance() returns whatever setInstance
 * installed, or else one DialogPrompts made on first use. DialogPrompts shows Qt standard dialogs
 * parented to the active window. It maps the program's message types and modal results onto Qt
 * icons and button roles, and answers with the program's own result codes.
 */
#include "editor/services/prompts.h"

#include "editor/services/translation.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace kv::editor {

namespace {
// Not owned; setInstance(nullptr) clears it and the production dialogs serve again.
Prompts* g_installed = nullptr;

// A type other than these four gets no icon.
QMessageBox::Icon iconOf(int type) {
    switch (type) {
    case mtWarning: return QMessageBox::Warning;
    case mtError: return QMessageBox::Critical;
    case mtInformation: return QMessageBox::Information;
    case mtConfirmation: return QMessageBox::Question;
    default: return QMessageBox::NoIcon;
    }
}

// The role only sets where the style places a button; the result handed back comes from the pair
// list, not from the role.
QMessageBox::ButtonRole roleOf(int modalResult) {
    switch (modalResult) {
    case mrOk: case mrYes: case mrYesToAll: case mrAll: return QMessageBox::AcceptRole;
    case mrNo: case mrNoToAll: return QMessageBox::NoRole;
    case mrCancel: case mrClose: case mrAbort: return QMessageBox::RejectRole;
    case mrHelp: return QMessageBox::HelpRole;
    default: return QMessageBox::ActionRole;
    }
}
} // namespace

Prompts& Prompts::instance() {
    static DialogPrompts production;
    return g_installed ? *g_installed : production;
}

void Prompts::setInstance(Prompts* p) { g_installed = p; }

int DialogPrompts::messageDlg(const MessageRequest& r) {
    QMessageBox box(iconOf(r.type), r.caption, r.text, QMessageBox::NoButton,
                    QApplication::activeWindow());
    QList<std::pair<QAbstractButton*, int>> results;
    // Buttons appear in the request's order; the first becomes the default, and a Cancel entry
    // also answers Escape.
    for (const auto& [result, caption] : r.buttonCaptions) {
        auto* b = box.addButton(caption, roleOf(result));
        results.append({b, result});
        if (result == mrCancel) box.setEscapeButton(b);
    }
    if (!results.isEmpty()) box.setDefaultButton(static_cast<QPushButton*>(results.first().first));
    box.exec();
    for (const auto& [b, result] : results)
        if (box.clickedButton() == b) return result;
    // Reached when the pressed button is not one added above, so a dismissal with no matching
    // button reads as mrCancel.
    return mrCancel;
}

void DialogPrompts::showMessage(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

QStringList DialogPrompts::openFileNames(const QString& caption, const QString& folder,
                                         const QString& filter) {
    return QFileDialog::getOpenFileNames(QApplication::activeWindow(), caption, folder, filter);
}

int DialogPrompts::execDialog(QDialog& dialog) { return dialog.exec(); }

bool DialogPrompts::inputQuery(const QString& caption, const QString& prompt, QString& value) {
    bool ok = false;
    const QString text = QInputDialog::getText(QApplication::activeWindow(), caption, prompt,
                                               QLineEdit::Normal, value, &ok);
    // On cancel the prefilled value is left untouched.
    if (ok) value = text;
    return ok;
}

} // namespace kv::editor
