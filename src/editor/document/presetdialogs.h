#pragma once
#include <QDialog>
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace kv::editor {

// Where the presets live and what they are designed on.
struct PresetPlaces {
    QString folder;      // the content folder: presetsnames.dat, presetsdata.dat, selectedpresets.dat
    QString samplePhoto; // examples/photo.jpg beside the program
    // The sample photo of the program folder.
    static QString defaultSamplePhoto();
};

// "Presets Editor": add (name, then the effect designed on the sample photo), remove, edit and
// rename presets. Reads the preset files when shown and writes both whenever it closes.
class TFormPresetEditor : public QDialog {
    Q_OBJECT
public:
    explicit TFormPresetEditor(const PresetPlaces& places, QWidget* parent = nullptr);

    QLabel* Label2 = nullptr;
    QListWidget* lbPresetNames = nullptr;
    QPushButton* Button1 = nullptr; // Add
    QPushButton* Button3 = nullptr; // Remove
    QPushButton* Button4 = nullptr; // Edit...
    QPushButton* Button5 = nullptr; // Rename...
    QPushButton* Button2 = nullptr; // Close

    QStringList data; // effect lines, one per name

    void FormShow();
    void Button1Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    // Writes both files (content folder created when missing); every close does it.
    void FormClose();
    bool closed() const { return m_closed; }
    void done(int r) override;

private:
    void updateButtons();
    // The effect designed in the preview dialog on the sample photo, from `start` (text form;
    // empty: the first page's defaults). False when the photo is missing or the user cancels.
    bool designEffect(const QString& start, QString& result);
    PresetPlaces m_places;
    bool m_closed = false;
};

// "New Variants with Presets": tick the presets to generate versions with and, for several
// layers, how to process them.
class TFormPresetSelection : public QDialog {
    Q_OBJECT
public:
    explicit TFormPresetSelection(const PresetPlaces& places, QWidget* parent = nullptr);

    QLabel* Label2 = nullptr;
    QListWidget* lbPresetNames = nullptr; // checkable items
    QWidget* Panel4 = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* cmbMultilayersProcessingMethod = nullptr;
    QPushButton* Button1 = nullptr; // Check All
    QPushButton* Button3 = nullptr; // Uncheck All
    QPushButton* Button4 = nullptr; // Presets Editor...
    QPushButton* Button2 = nullptr; // OK
    QPushButton* Button5 = nullptr; // Cancel

    int Tag = 0; // 1 once confirmed
    QStringList SelectedPresetsList;

    // Captions, names and ticks from the files (the method keeps its choice).
    void FormShow();
    void checkAll(bool on);
    void Button4Click();
    void Button2Click();
    QStringList tickedNames() const;
    int method() const;

private:
    void loadNames(const QStringList& ticked);
    void updateButtons();
    PresetPlaces m_places;
};

// Prepare and show the dialogs modally through the prompts service. The editor returns when
// closed (the files are written); the selection returns whether it was confirmed, with the
// ticked names and the method.
void showPresetEditor(const PresetPlaces& places, QWidget* parent);
struct PresetChoice {
    bool confirmed = false;
    QStringList names;
    int method = 0;
};
PresetChoice choosePresets(const PresetPlaces& places, bool showMethod, QWidget* parent);

} // namespace kv::editor
