#pragma once
// Scripted answers for every modal question of the editor; records what was asked.
#include "editor/services/prompts.h"

#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <gtest/gtest.h>
#include <vector>

namespace kv::test {

class ScriptedPrompts : public kv::editor::Prompts {
public:
    ScriptedPrompts() { Prompts::setInstance(this); }
    ~ScriptedPrompts() override { Prompts::setInstance(nullptr); }

    std::deque<int> answers;          // modal results, in order
    std::deque<QStringList> files;    // answers of file choices
    std::vector<kv::editor::MessageRequest> asked;
    QStringList notices;              // plain message boxes
    // Modal dialogs: each script gets the dialog as shown (already prepared by its caller),
    // changes it as a user would and returns the result; none left fails the test.
    std::deque<std::function<int(QDialog&)>> dialogs;
    std::deque<std::optional<QString>> inputs; // input boxes: nullopt cancels
    QStringList inputPrompts;                  // caption + "|" + prompt of each input box
    QStringList inputPrefills;                 // the text each input box came with

    int messageDlg(const kv::editor::MessageRequest& r) override {
        asked.push_back(r);
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected question: " << r.text.toStdString();
            return 2; // Cancel
        }
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    void showMessage(const QString& text) override { notices << text; }
    QStringList openFileNames(const QString&, const QString&, const QString&) override {
        if (files.empty()) return {};
        QStringList f = files.front();
        files.pop_front();
        return f;
    }
    int execDialog(QDialog& d) override {
        if (dialogs.empty()) {
            ADD_FAILURE() << "unexpected dialog: " << d.objectName().toStdString();
            return QDialog::Rejected;
        }
        auto script = std::move(dialogs.front());
        dialogs.pop_front();
        return script(d);
    }
    bool inputQuery(const QString& caption, const QString& prompt, QString& value) override {
        inputPrompts << caption + QLatin1Char('|') + prompt;
        inputPrefills << value;
        if (inputs.empty()) {
            ADD_FAILURE() << "unexpected input box: " << prompt.toStdString();
            return false;
        }
        const std::optional<QString> a = inputs.front();
        inputs.pop_front();
        if (!a) return false;
        value = *a;
        return true;
    }
};

} // namespace kv::test
