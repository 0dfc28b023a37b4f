#pragma once
// The AI dialog: asks what a command needs (one card per command), then shows the progress of
// the request; for jobs it closes itself on its timer so the caller can look for the result.
#include <QDialog>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace kv::editor {

class TFormAIProgress : public QDialog {
    Q_OBJECT
public:
    static constexpr int kCheckResultIntervalMs = 30000;

    explicit TFormAIProgress(QWidget* parent = nullptr);

    QStackedWidget* cards = nullptr;
    QWidget* CardRecolor = nullptr;
    QLabel* lblRecolor = nullptr;
    QPlainTextEdit* Memo2 = nullptr; // object to find
    QLabel* Label5 = nullptr;
    QPlainTextEdit* Memo3 = nullptr; // new colouring
    QWidget* CardReplaceByDescription = nullptr;
    QLabel* lblReplaceByDescription = nullptr;
    QPlainTextEdit* Memo4 = nullptr; // object to find
    QLabel* Label6 = nullptr;
    QPlainTextEdit* Memo5 = nullptr; // replacement
    QWidget* CardReplaceSelection = nullptr;
    QLabel* lblReplaceSelection = nullptr;
    QPlainTextEdit* Memo6 = nullptr;
    QWidget* CardReplaceBackground = nullptr;
    QLabel* lblReplaceBackground = nullptr;
    QPlainTextEdit* Memo7 = nullptr;
    QWidget* CardOutpaint = nullptr;
    QLabel* lblOutpaint = nullptr;
    QLineEdit* edLeft = nullptr;
    QLineEdit* edTop = nullptr;
    QLineEdit* edRight = nullptr;
    QLineEdit* edBottom = nullptr;
    QLabel* lblLeft = nullptr;
    QLabel* lblTop = nullptr;
    QLabel* lblRight = nullptr;
    QLabel* lblBottom = nullptr;
    QWidget* CardUpscale = nullptr;
    QLabel* lblUpscale = nullptr;
    QLabel* lblType = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QLabel* Label9 = nullptr;
    QWidget* Panel3 = nullptr;
    QLabel* Label7 = nullptr;
    QPlainTextEdit* Memo8 = nullptr;
    QWidget* CardProgress = nullptr;
    QLabel* lblProgress = nullptr;
    QPlainTextEdit* Memo1 = nullptr; // progress log
    QPushButton* btGo = nullptr;
    QPushButton* btClose = nullptr;
    QTimer* TimerCheckResult = nullptr;

    int PrevAddLeft = 0, PrevAddTop = 0, PrevAddRight = 0, PrevAddBottom = 0;
    bool SkipChange = false;
    // 0 while shown; 1 after a confirmed "OK" or a timer tick.
    int tag = 0;

    // The outpaint preview: grows (or, negative, shrinks) the image by these amounts per side.
    std::function<void(int left, int top, int right, int bottom)> onOffsetsChanged;

    // Prepares the dialog as every showing does, shows it modally through the prompts service
    // and tidies up after it closed (timer off; an unconfirmed outpaint card restores the
    // canvas). Returns the tag.
    int showModal();
    void FormShow();

    void activateCard(QWidget* card);
    QWidget* activeCard() const;
    // Appends a line to the progress log.
    void log(const QString& text);
    // The upscale choice: 0 conservative, 1 creative, 2 fast.
    int upscaleChoice() const;
    void ComboBox1Change();
    void edOffsetChange();
    void btGoClick();
    void TimerCheckResultTimer();
    bool isOpen() const { return m_open; }
    // The outpaint offsets as typed; false when one is not a whole number or is negative.
    bool offsets(int& left, int& top, int& right, int& bottom) const;

    // A memo's lines, each followed by CR LF, as the service receives them.
    static QString memoText(const QPlainTextEdit* memo);

private:
    void FormClose();
    QString validate() const;
    bool m_open = false; // inside showModal
};

} // namespace kv::editor
