#pragma once
// The "Create New Image" dialog: name, size, unit, resolution and background of a blank
// image, typed or picked from the size templates.

#include <QColor>
#include <QDialog>
#include <QImage>
#include <QList>
#include <QString>
#include <QToolButton>
#include <QVector>
#include <functional>
#include <optional>

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QWidget;

namespace kv::editor {

// Measuring units of the size edits, in the order of the "Units:" list.
enum TNewImageUnit { nuPixels = 0, nuInches = 1, nuCentimeters = 2, nuMillimeters = 3 };

// English name of a unit, as listed and as shown in the gallery captions.
QString newImageUnitName(int unit);
// `value` in unit `from` expressed in unit `to` at `dpi`. Physical units convert among
// themselves without the DPI. Going from pixels to a physical unit needs a positive DPI:
// nullopt otherwise. A physical length at DPI 0 is 0 pixels.
std::optional<double> convertNewImageUnits(double value, int from, int to, double dpi);
// The shortest decimal text of `v`: "8.5", "1640", "21.59".
QString shortestDecimal(double v);

struct TNewImageTemplate {
    QString name; // may be empty
    double width = 0;
    double height = 0;
    int dpi = 72;
    int unit = nuPixels;
};
struct TNewImageCategory {
    QString name; // English; shown translated
    QVector<TNewImageTemplate> templates;
};
// The size templates by category.
QVector<TNewImageCategory> buildNewImageTemplates();
// Gallery caption: "name width x height unit" (no leading space for unnamed templates).
QString newImageTemplateCaption(const TNewImageTemplate& t);
// Square gallery thumbnail: a white frame of the template's proportions on black.
QImage drawNewImageTemplateThumbnail(double width, double height, int size);

// The unit the width and height edits are expressed in; shared by every use of the dialog.
int& newImagePreviousUnit();

// A colour swatch button; clicking it asks for a new colour through `chooser()`.
class TColorButton : public QToolButton {
    Q_OBJECT
public:
    explicit TColorButton(QWidget* parent = nullptr);
    QColor color() const { return m_color; }
    void setColor(const QColor& c);
    // Asks for a colour starting from the current one; an invalid colour means cancelled.
    // Production opens QColorDialog; tests install their own.
    using Chooser = std::function<QColor(const QColor& initial, QWidget* parent)>;
    static Chooser& chooser();

signals:
    void colorChanged(const QColor& c);

private:
    void pickColor();
    QColor m_color = Qt::white;
};

class TFormNewImage : public QDialog {
    Q_OBJECT
public:
    explicit TFormNewImage(QWidget* parent = nullptr);
    ~TFormNewImage() override;

    QLabel* lblTitle;
    QLineEdit* Edit1;
    QLabel* lblWidth;
    QLineEdit* EdWidth;
    QLabel* lblHeight;
    QLineEdit* EdHeight;
    QLabel* lblUnits;
    QComboBox* cmbUnits;
    QLabel* lblDPI;
    QLineEdit* edDPI;
    QLabel* lblFill;
    QComboBox* ComboBox1;
    TColorButton* IEColorButton1;
    QLabel* lblCategory;
    QComboBox* cmbTemplateCategory;
    QScrollArea* ButtonGroup1;  // the template gallery
    QList<QImage> ImageList1;   // thumbnails of the gallery buttons, in button order
    QPushButton* Button1;       // OK
    QPushButton* Button2;       // Cancel
    int Tag = 0;                // 1 once confirmed with OK

    static constexpr int kButtonWidth = 200;
    static constexpr int kButtonHeight = 100;

    // Templates of this showing; empty while the dialog is closed.
    const QVector<TNewImageCategory>& templates() const { return m_templates; }
    // Gallery buttons in template order.
    QList<QAbstractButton*> galleryButtons() const;

    void FormShow();
    void FormClose();
    void cmbTemplateCategoryCloseUp();
    void ButtonGroup1ButtonClicked(int index);
    void cmbUnitsCloseUp();
    void ComboBox1CloseUp();
    // Re-evaluates "OK" (change events of title, width, height and DPI).
    void EditChange();
    void Button1Click();

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void clearGallery();
    void layoutGallery();
    bool eventFilter(QObject* watched, QEvent* e) override;

    QVector<TNewImageCategory> m_templates;
    QWidget* m_galleryPane = nullptr;
    QButtonGroup* m_galleryButtons = nullptr;
};

// What "New" creates: a blank image of this pixel size, fill and resolution.
struct NewImageRequest {
    QString name;
    int width = 0;
    int height = 0;
    int bodyType = 0; // 0 transparent, 1 white, 2 custom colour
    QColor color;
    int dpi = 72;
};
// The image the confirmed dialog asks for, or nullopt with the reason in `error` (a width
// in pixels that is no whole number, a size under one pixel or beyond the engine's limits).
std::optional<NewImageRequest> newImageRequest(const TFormNewImage& dialog, QString* error);

} // namespace kv::editor
