#pragma once
#include <QObject>
#include <QStringList>
#include <memory>

namespace kv::editor {

class TQuintelMainForm;
class Prompts;

// `kavelio --test-script FILE [document]`: lets a test drive a real editor process (the
// autosave crash test kills it and starts it again). One command per line, run in order from
// the event loop; each prints "ok <line>" on standard output, a failure prints "failed <line>"
// and ends the process with 3. The commands (docs/autosave.md):
//   autosave-seconds N        the AutosaveSeconds value for this run
//   recovery recover|discard|later   how the recovery dialog at start is answered
//   open FILE                 opens FILE in a new tab
//   duplicate                 duplicates the shown version and shows the copy
//   show N                    shows version N of the active document
//   fill X Y W H RRGGBB       one undoable edit: a rectangle of the shown version's background
//   rename NAME               renames the shown version
//   wait-autosave             waits until every change is in its autosave
//   dump FOLDER               writes the active document as shown: one PNG per version
//                             (<n>.png, layers merged) and document.txt (file name, modified
//                             flag, then one version name per line)
//   quit                      ends at once, without closing anything
class TestScript : public QObject {
    Q_OBJECT
public:
    // Reads the script; the recovery answer is in force from now on.
    TestScript(TQuintelMainForm& form, const QString& path);
    ~TestScript() override;
    bool isValid() const { return m_valid; }
    // Runs the commands from the event loop.
    void start();

private:
    void next();
    bool run(const QString& line, bool& wait);
    TQuintelMainForm& m_form;
    QStringList m_lines;
    int m_at = 0;
    bool m_valid = false;
    std::unique_ptr<Prompts> m_prompts;
};

} // namespace kv::editor
