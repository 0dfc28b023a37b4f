#pragma once
// Scripted answers for every modal question of the editor; records what was asked.
#include "editor/app/prompts.h"

#include <QStringList>
#include <deque>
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
};

} // namespace kv::test
