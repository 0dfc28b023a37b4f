/*
 * Runs the "Create New Image" dialog: a title, width, height, unit, DPI and fill, plus a gallery
 * of size templates grouped by category. Each program-initiated show retranslates the captions,
 * resets the title to "New", rebuilds the templates and fills the gallery with one button per
 * template of the chosen category; the matching hide deletes them again. Choosing another unit
 * converts the width and height from the unit held by newImagePreviousUnit, a static shared by all
 * instances. OK sets Tag to 1 and accepts, and newImageRequest then re-validates the fields and
 * turns them into a pixel size.
 */
#include "editor/files/newimagedialog.h"

#include "editor/services/translation.h"
#include "imaging/limits.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QColorDialog>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyleOptionButton>
#include <QVBoxLayout>
#include <climits>
#include <cmath>

namespace kv::editor {

namespace {

// Indexed by unit: newImageUnitName reads it, the unit combo is filled from it, and its index is
// used as the unit everywhere, so the order must match the nu constants.
const char* const kUnitNames[] = {"Pixels", "Inches", "Centimeters", "Millimeters"};
// The index of these items is the fill combo index; index 2 enables the color button and the index
// becomes the request's bodyType.
const char* const kFillNames[] = {"Transparent", "White", "Custom Color"};
// Width and height must be greater than this for OK to be enabled.
constexpr double kMinSize = 0.00001;

// The program rounds halves to even everywhere.
double roundHalfEven(double v) { return std::nearbyint(v); }

// Inches per one unit. Pixels give 0, but convertNewImageUnits handles the pixel side separately
// and never multiplies or divides by this value for it.
double inchesPer(int unit) {
    switch (unit) {
    case nuInches: return 1.0;
    case nuCentimeters: return 1.0 / 2.54;
    case nuMillimeters: return 1.0 / 25.4;
    default: return 0.0;
    }
}

// A finite number in C notation; surrounding spaces are allowed.
std::optional<double> parseNumber(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

QString invalidInteger(const QString& text) {
    // The text is put in after translation, so the user's input is never passed to translate.
    return translate("'%s' is not a valid integer value").replace(QLatin1String("%s"), text);
}
QString invalidFloat(const QString& text) {
    return translate("'%s' is not a valid floating point value").replace(QLatin1String("%s"), text);
}

// One gallery button: the thumbnail at the left, the caption wrapped beside it.
class TemplateButton : public QAbstractButton {
public:
    // The thumbnail is kept for paintEvent, which draws it itself; the icon only carries it for
    // other uses of the button.
    TemplateButton(const QImage& thumbnail, const QString& caption, QWidget* parent)
        : QAbstractButton(parent), m_thumbnail(thumbnail) {
        setText(caption);
        setIcon(QIcon(QPixmap::fromImage(thumbnail)));
        setToolTip(caption);
        // The fixed size equals the grid cell that layoutGallery uses to place the buttons.
        setFixedSize(TFormNewImage::kButtonWidth, TFormNewImage::kButtonHeight);
        setAttribute(Qt::WA_Hover);
    }
    QSize sizeHint() const override {
        return {TFormNewImage::kButtonWidth, TFormNewImage::kButtonHeight};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // WA_Hover makes Qt repaint when the mouse enters or leaves, so the highlight follows the
        // pointer as well as press and focus.
        const bool hot = underMouse() || isDown() || hasFocus();
        p.fillRect(rect(), palette().color(hot ? QPalette::Highlight : QPalette::Button));
        p.drawImage(QPoint(0, 0), m_thumbnail);
        p.setPen(palette().color(hot ? QPalette::HighlightedText : QPalette::ButtonText));
        // The caption box starts 6 pixels right of the thumbnail, keeps 4 pixels free at the
        // right, top and bottom, and wraps within that.
        const QRect textRect(m_thumbnail.width() + 6, 4, width() - m_thumbnail.width() - 10,
                             height() - 8);
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text());
    }

private:
    QImage m_thumbnail;
};

} // namespace

QString newImageUnitName(int unit) {
    // Any unit outside the four known ones gives an empty name.
    return unit >= 0 && unit < 4 ? QString::fromLatin1(kUnitNames[unit]) : QString();
}

// Units outside the four known ones give nullopt, as does converting out of pixels with a DPI that
// is not positive (NaN included). Converting into pixels at DPI 0 gives 0, not nullopt. Example:
// 210 mm at 300 DPI is 210 / 25.4 * 300, about 2480.3 px; 300 px at 300 DPI to centimeters is 300
// / 300 / (1 / 2.54) = 2.54.
std::optional<double> convertNewImageUnits(double value, int from, int to, double dpi) {
    if (from < nuPixels || from > nuMillimeters || to < nuPixels || to > nuMillimeters)
        return std::nullopt;
    if (from == to) return value;
    if (from == nuPixels) {
        if (!(dpi > 0)) return std::nullopt;
        return value / dpi / inchesPer(to);
    }
    const double inches = value * inchesPer(from);
    if (to == nuPixels) return inches * dpi;
    return inches / inchesPer(to);
}

// Fixed notation with the fewest digits that read back to the same double: 8.5 gives "8.5" and
// 1640 gives "1640". -0 compares equal to 0, so it also gives "0".
QString shortestDecimal(double v) {
    if (v == 0) return QStringLiteral("0"); // no "-0"
    return QString::number(v, 'f', QLocale::FloatingPointShortest);
}

// Rebuilt on each showing of the dialog. px72 turns name, width and height triples into pixel
// templates at 72 DPI; the other entries give their DPI and unit explicitly.
QVector<TNewImageCategory> buildNewImageTemplates() {
    auto px72 = [](std::initializer_list<std::tuple<const char*, double, double>> list) {
        QVector<TNewImageTemplate> out;
        for (const auto& [name, w, h] : list)
            out.push_back({QString::fromUtf8(name), w, h, 72, nuPixels});
        return out;
    };
    QVector<TNewImageCategory> c;
    c.push_back({QStringLiteral("Social"),
                 px72({{"FB Page Cover", 1640, 664}, {"FB Event Image", 1920, 1080},
                       {"FB Group Header", 1640, 856}, {"Instagram", 1080, 1080},
                       {"Insta Story", 1080, 1920}, {"Insta Portrait", 1080, 1350},
                       {"YouTube Thumbnail", 1280, 720}, {"YouTube Profile", 800, 800},
                       {"YouTube Cover", 2560, 1440}, {"Twitter Profile", 400, 400},
                       {"Twitter Header", 1500, 500}})});
    c.push_back({QStringLiteral("Print"),
                 {{QStringLiteral("A3"), 297, 420, 300, nuMillimeters},
                  {QStringLiteral("A4"), 210, 297, 300, nuMillimeters},
                  {QStringLiteral("A5"), 148, 210, 300, nuMillimeters},
                  {QStringLiteral("B3"), 353, 500, 300, nuMillimeters},
                  {QStringLiteral("B4"), 250, 353, 300, nuMillimeters},
                  {QStringLiteral("B5"), 176, 250, 300, nuMillimeters},
                  {QStringLiteral("Letter"), 8.5, 11, 300, nuInches},
                  {QStringLiteral("Ledger"), 11, 17, 300, nuInches},
                  {QStringLiteral("Business Card"), 3.5, 2, 300, nuInches}}});
    c.push_back({QStringLiteral("Photo"),
                 {{QStringLiteral("Wallet"), 2, 3, 300, nuInches},
                  {QStringLiteral("Enprint"), 3.5, 5, 300, nuInches},
                  {QString(), 5, 7, 300, nuInches},
                  {QString(), 8, 12, 300, nuInches},
                  {QString(), 12, 18, 300, nuInches},
                  {QString(), 16, 24, 300, nuInches},
                  {QString(), 20, 30, 300, nuInches},
                  {QString(), 24, 36, 300, nuInches}}});
    c.push_back({QStringLiteral("Screen"),
                 px72({{"VGA", 640, 480}, {"XGA", 1024, 768}, {"HD", 1280, 720},
                       {"", 1366, 768}, {"", 1600, 900}, {"Full HD", 1920, 1080},
                       {"2K", 2048, 1080}, {"UHD", 3840, 2160}, {"4K", 4096, 2160}})});
    QVector<TNewImageTemplate> mobile = {
        {QStringLiteral("iPhone 4"), 640, 900, 326, nuPixels},
        {QStringLiteral("iPhone 5"), 640, 1136, 326, nuPixels},
        {QStringLiteral("iPhone 6 7 8"), 750, 1334, 326, nuPixels},
        {QStringLiteral("iPhone 6+ 7+ 8+"), 1080, 1920, 401, nuPixels},
        {QStringLiteral("iPhone X"), 1125, 2436, 458, nuPixels}};
    mobile += px72({{"Samsung A5", 720, 1280}, {"Samsung S5", 1080, 1920},
                    {"Samsung S6", 1440, 2560}, {"Samsung S8+", 1440, 2560},
                    {"Google Pixel", 1080, 1920}, {"iPad Mini 4", 1536, 2048},
                    {"iPad Air 2", 1536, 2048}, {"iPad Pro 9.7''", 1536, 2048},
                    {"iPad Pro 10.5''", 1668, 2224}, {"iPad Pro 12.9''", 2048, 2732}});
    c.push_back({QStringLiteral("Mobile"), mobile});
    c.push_back({QStringLiteral("Ads"),
                 px72({{"Small Square", 200, 200}, {"Square", 250, 250},
                       {"Medium Rect", 300, 250}, {"Large Rect", 336, 280},
                       {"Mobile Leaderboard", 320, 50}, {"Large Mobile", 320, 100},
                       {"Banner", 468, 60}, {"Leaderboard", 728, 90},
                       {"Large Leaderboard", 970, 90}, {"Billboard", 970, 250},
                       {"Vertical Rect", 240, 400}, {"Skyscraper", 120, 600},
                       {"Half Page", 300, 600}, {"Portrait", 300, 1050}})});
    // Square sides doubling from 16 to 4096: nine unnamed templates.
    TNewImageCategory powers{QStringLiteral("2n"), {}};
    for (int side = 16; side <= 4096; side *= 2)
        powers.templates.push_back({QString(), double(side), double(side), 72, nuPixels});
    c.push_back(powers);
    return c;
}

// Example: A4 gives "A4 210 x 297 Millimeters", with the unit name translated; an unnamed template
// gives only the size part.
QString newImageTemplateCaption(const TNewImageTemplate& t) {
    const QString size = shortestDecimal(t.width) + QStringLiteral(" x ") +
                         shortestDecimal(t.height) + QLatin1Char(' ') +
                         translate(newImageUnitName(t.unit));
    return t.name.isEmpty() ? size : t.name + QLatin1Char(' ') + size;
}

// A black square `size` pixels wide with a white outline of the template's aspect ratio, centered
// inside a margin of a tenth of the size. Example: size 50 and an A4 of 210 x 297 give a margin of
// 5, a scale of 40 / 297 and a 28.3 x 40 rectangle at x 10.9, y 5. A width or height that is not
// positive gives a plain black square; a size of 0 or less gives a 1 x 1 image.
QImage drawNewImageTemplateThumbnail(double width, double height, int size) {
    QImage img(qMax(1, size), qMax(1, size), QImage::Format_RGB32);
    img.fill(Qt::black);
    if (!(width > 0) || !(height > 0) || size <= 0) return img;
    const double margin = roundHalfEven(size / 10.0);
    const double scale = (size - 2 * margin) / std::max(width, height);
    const double w = width * scale, h = height * scale;
    QPainter p(&img);
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF((size - w) / 2, (size - h) / 2, w, h));
    return img;
}

// The unit the width and height edits currently hold, kept across dialog instances; template
// clicks and unit changes keep it current.
int& newImagePreviousUnit() {
    static int unit = nuPixels;
    return unit;
}

// ---------------------------------------------------------------------------------------------

TColorButton::TColorButton(QWidget* parent) : QToolButton(parent) {
    setIconSize(QSize(32, 16));
    // Draws the initial swatch from the default color; colorChanged fires before anything can be
    // connected to it.
    setColor(m_color);
    connect(this, &QToolButton::clicked, this, &TColorButton::pickColor);
}

void TColorButton::setColor(const QColor& c) {
    m_color = c;
    QPixmap swatch(iconSize());
    swatch.fill(c);
    // The outline is inset by one pixel on the right and bottom so that all four sides fall inside
    // the pixmap.
    QPainter(&swatch).drawRect(swatch.rect().adjusted(0, 0, -1, -1));
    setIcon(QIcon(swatch));
    emit colorChanged(c);
}

// Returned by reference so that the picker can be replaced for the whole process; the default
// opens QColorDialog.
TColorButton::Chooser& TColorButton::chooser() {
    static Chooser c = [](const QColor& initial, QWidget* parent) {
        return QColorDialog::getColor(initial, parent);
    };
    return c;
}

void TColorButton::pickColor() {
    // An empty chooser, or an invalid color (which QColorDialog returns on cancel), leaves the
    // color unchanged.
    const QColor c = chooser() ? chooser()(m_color, this) : QColor();
    if (c.isValid()) setColor(c);
}

// ---------------------------------------------------------------------------------------------

TFormNewImage::TFormNewImage(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormNewImage"));
    setModal(true);

    auto named = [](auto* w, const char* name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    lblTitle = named(new QLabel(this), "lblTitle");
    Edit1 = named(new QLineEdit(this), "Edit1");
    lblWidth = named(new QLabel(this), "lblWidth");
    EdWidth = named(new QLineEdit(QStringLiteral("1280"), this), "EdWidth");
    lblHeight = named(new QLabel(this), "lblHeight");
    EdHeight = named(new QLineEdit(QStringLiteral("720"), this), "EdHeight");
    lblUnits = named(new QLabel(this), "lblUnits");
    cmbUnits = named(new QComboBox(this), "cmbUnits");
    lblDPI = named(new QLabel(this), "lblDPI");
    edDPI = named(new QLineEdit(QStringLiteral("72"), this), "edDPI");
    lblFill = named(new QLabel(this), "lblFill");
    ComboBox1 = named(new QComboBox(this), "ComboBox1");
    IEColorButton1 = named(new TColorButton(this), "IEColorButton1");
    lblCategory = named(new QLabel(this), "lblCategory");
    cmbTemplateCategory = named(new QComboBox(this), "cmbTemplateCategory");
    ButtonGroup1 = named(new QScrollArea(this), "ButtonGroup1");
    Button1 = named(new QPushButton(this), "Button1");
    Button2 = named(new QPushButton(this), "Button2");

    for (int i = 0; i < 4; ++i) cmbUnits->addItem(newImageUnitName(i));
    cmbUnits->setCurrentIndex(0);
    for (const char* fill : kFillNames) ComboBox1->addItem(QString::fromLatin1(fill));
    ComboBox1->setCurrentIndex(1);
    for (QLabel* l : {lblTitle, lblWidth, lblHeight, lblUnits, lblDPI, lblFill})
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // The pane has no layout: layoutGallery places the buttons and sizes the pane itself, so the
    // scroll area must not resize it.
    m_galleryPane = new QWidget;
    m_galleryPane->setObjectName(QStringLiteral("galleryPane"));
    ButtonGroup1->setWidget(m_galleryPane);
    ButtonGroup1->setWidgetResizable(false);
    ButtonGroup1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ButtonGroup1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The minimum size fits three button columns plus the scroll bar and both frame edges, and
    // three rows of buttons.
    ButtonGroup1->setMinimumSize(3 * kButtonWidth + ButtonGroup1->verticalScrollBar()->sizeHint().width() +
                                     2 * ButtonGroup1->frameWidth(),
                                 3 * kButtonHeight);
    // A viewport resize changes the number of columns that fit, so the filter re-runs
    // layoutGallery.
    ButtonGroup1->viewport()->installEventFilter(this);
    m_galleryButtons = new QButtonGroup(this);
    // Non-exclusive, so the group only maps clicks to ids; each id is the template's index in the
    // current category.
    m_galleryButtons->setExclusive(false);

    auto* fields = new QGridLayout;
    int row = 0;
    auto addRow = [&](QLabel* label, QWidget* field) {
        fields->addWidget(label, row, 0);
        fields->addWidget(field, row, 1);
        ++row;
    };
    addRow(lblTitle, Edit1);
    addRow(lblWidth, EdWidth);
    addRow(lblHeight, EdHeight);
    addRow(lblUnits, cmbUnits);
    addRow(lblDPI, edDPI);
    addRow(lblFill, ComboBox1);
    // The color button sits in the field column under the fill combo.
    fields->addWidget(IEColorButton1, row++, 1, Qt::AlignLeft);
    fields->setRowStretch(row, 1);

    auto* gallery = new QVBoxLayout;
    auto* categoryRow = new QHBoxLayout;
    categoryRow->addWidget(lblCategory);
    categoryRow->addWidget(cmbTemplateCategory, 1);
    gallery->addLayout(categoryRow);
    gallery->addWidget(ButtonGroup1, 1);

    auto* top = new QHBoxLayout;
    top->addLayout(fields);
    top->addLayout(gallery, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);

    auto* root = new QVBoxLayout(this);
    root->addLayout(top, 1);
    root->addLayout(buttons);

    // Enter is handled by the form itself, so that a disabled OK cannot be bypassed.
    Button1->setAutoDefault(false);
    Button2->setAutoDefault(false);

    connect(Button1, &QPushButton::clicked, this, &TFormNewImage::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    // activated fires only on user choices, not on setCurrentIndex, so a template click that sets
    // the unit triggers no conversion.
    connect(cmbTemplateCategory, &QComboBox::activated, this, &TFormNewImage::cmbTemplateCategoryCloseUp);
    connect(cmbUnits, &QComboBox::activated, this, &TFormNewImage::cmbUnitsCloseUp);
    // currentIndexChanged also fires on programmatic changes, so the color button always follows
    // the fill.
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, &TFormNewImage::ComboBox1CloseUp);
    connect(m_galleryButtons, &QButtonGroup::idClicked, this, &TFormNewImage::ButtonGroup1ButtonClicked);
    for (QLineEdit* e : {Edit1, EdWidth, EdHeight, edDPI})
        connect(e, &QLineEdit::textChanged, this, &TFormNewImage::EditChange);
    // Sets the color button's enabled state for the default White fill.
    ComboBox1CloseUp();
}

TFormNewImage::~TFormNewImage() = default;

// Ids are added as 0, 1, 2 and so on without gaps, so the loop collects buttons in id order until
// the first missing one.
QList<QAbstractButton*> TFormNewImage::galleryButtons() const {
    QList<QAbstractButton*> out;
    for (int i = 0;; ++i) {
        QAbstractButton* b = m_galleryButtons->button(i);
        if (!b) return out;
        out << b;
    }
}

void TFormNewImage::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Spontaneous show and hide events come from the window system, such as minimizing and
    // restoring; only program-initiated ones rebuild or clear the gallery, so the user's edits
    // survive a restore.
    if (!e->spontaneous()) FormShow();
}

void TFormNewImage::hideEvent(QHideEvent* e) {
    QDialog::hideEvent(e);
    if (!e->spontaneous()) FormClose();
}

// Only the title and Tag are reset here; width, height, unit and DPI keep what the previous
// showing left in them.
void TFormNewImage::FormShow() {
    setWindowTitle(translate(QStringLiteral("Create New Image")));
    lblTitle->setText(translate(QStringLiteral("Title:")));
    lblWidth->setText(translate(QStringLiteral("Width:")));
    lblHeight->setText(translate(QStringLiteral("Height:")));
    lblUnits->setText(translate(QStringLiteral("Units")) + QLatin1Char(':'));
    lblFill->setText(translate(QStringLiteral("Fill")) + QLatin1Char(':'));
    lblDPI->setText(translate(QStringLiteral("DPI:")));
    Button1->setText(translate(QStringLiteral("OK")));
    Button2->setText(translate(QStringLiteral("Cancel")));
    lblCategory->setText(translate(QStringLiteral("Category:")));
    for (int i = 0; i < ComboBox1->count(); ++i)
        ComboBox1->setItemText(i, translate(QString::fromLatin1(kFillNames[i])));
    for (int i = 0; i < cmbUnits->count(); ++i)
        cmbUnits->setItemText(i, translate(newImageUnitName(i)));
    Edit1->setText(QStringLiteral("New"));
    Tag = 0;

    // The first category is selected again on each showing and its buttons are built at once.
    m_templates = buildNewImageTemplates();
    cmbTemplateCategory->clear();
    for (const TNewImageCategory& c : m_templates) cmbTemplateCategory->addItem(translate(c.name));
    cmbTemplateCategory->setCurrentIndex(0);
    cmbTemplateCategoryCloseUp();
    ComboBox1CloseUp();
    EditChange();
}

void TFormNewImage::FormClose() {
    clearGallery();
    m_templates.clear();
}

// Each button is removed from the group before it is deleted, and the thumbnails go with them.
void TFormNewImage::clearGallery() {
    for (QAbstractButton* b : galleryButtons()) {
        m_galleryButtons->removeButton(b);
        delete b;
    }
    ImageList1.clear();
}

void TFormNewImage::cmbTemplateCategoryCloseUp() {
    clearGallery();
    const int category = cmbTemplateCategory->currentIndex();
    if (category < 0 || category >= m_templates.size()) return;
    const int size = kButtonHeight; // the image list is square, as high as a button
    const auto& list = m_templates[category].templates;
    for (int i = 0; i < list.size(); ++i) {
        ImageList1 << drawNewImageTemplateThumbnail(list[i].width, list[i].height, size);
        // Buttons are created while the pane may already be visible, so each needs an explicit
        // show() to appear.
        auto* b = new TemplateButton(ImageList1.last(), newImageTemplateCaption(list[i]), m_galleryPane);
        // The id is the template's index, which ButtonGroup1ButtonClicked uses to look the
        // template up.
        m_galleryButtons->addButton(b, i);
        b->show();
    }
    layoutGallery();
    // A new category always opens scrolled to the top.
    ButtonGroup1->verticalScrollBar()->setValue(0);
}

void TFormNewImage::layoutGallery() {
    const QList<QAbstractButton*> buttons = galleryButtons();
    // Columns are whole buttons that fit the viewport, at least one. Example: a viewport 3.4
    // buttons wide gives 3 columns, so 10 buttons make 4 rows and button 7 sits in column 1 of row
    // 2.
    const int columns = qMax(1, ButtonGroup1->viewport()->width() / kButtonWidth);
    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->move((i % columns) * kButtonWidth, (i / columns) * kButtonHeight);
    const int rows = (int(buttons.size()) + columns - 1) / columns;
    // An empty gallery still keeps the pane one row high.
    m_galleryPane->resize(columns * kButtonWidth, qMax(1, rows) * kButtonHeight);
}

bool TFormNewImage::eventFilter(QObject* watched, QEvent* e) {
    // The base result is returned so that the resize still reaches the viewport.
    if (watched == ButtonGroup1->viewport() && e->type() == QEvent::Resize) layoutGallery();
    return QDialog::eventFilter(watched, e);
}

void TFormNewImage::ButtonGroup1ButtonClicked(int index) {
    const int category = cmbTemplateCategory->currentIndex();
    if (category < 0 || category >= m_templates.size()) return;
    const auto& list = m_templates[category].templates;
    if (index < 0 || index >= list.size()) return;
    const TNewImageTemplate& t = list[index];
    EdWidth->setText(shortestDecimal(t.width));
    EdHeight->setText(shortestDecimal(t.height));
    // setCurrentIndex emits no activated signal, so the template's values are not converted; the
    // previous unit is set directly so that a later unit change converts from the template's unit.
    cmbUnits->setCurrentIndex(t.unit);
    newImagePreviousUnit() = t.unit;
    edDPI->setText(QString::number(t.dpi));
}

// Converts from the previous unit, then rounds pixels to whole numbers and other units to two
// decimals. Example: 1280 px at 72 DPI to inches is 17.777…, shown as "17.78". When any field is
// not a number, or the conversion fails (pixels at DPI 0), the texts stay unchanged and only the
// remembered unit moves.
void TFormNewImage::cmbUnitsCloseUp() {
    const int unit = cmbUnits->currentIndex();
    const auto w = parseNumber(EdWidth->text());
    const auto h = parseNumber(EdHeight->text());
    const auto dpi = parseNumber(edDPI->text());
    if (w && h && dpi) {
        const int from = newImagePreviousUnit();
        const auto cw = convertNewImageUnits(*w, from, unit, *dpi);
        const auto ch = convertNewImageUnits(*h, from, unit, *dpi);
        if (cw && ch) {
            auto rounded = [unit](double v) {
                return unit == nuPixels ? roundHalfEven(v) : roundHalfEven(v * 100) / 100;
            };
            EdWidth->setText(shortestDecimal(rounded(*cw)));
            EdHeight->setText(shortestDecimal(rounded(*ch)));
        }
    }
    newImagePreviousUnit() = unit;
}

void TFormNewImage::ComboBox1CloseUp() {
    IEColorButton1->setEnabled(ComboBox1->currentIndex() == 2);
}

void TFormNewImage::EditChange() {
    // Skipped while hidden; FormShow calls it once the fields are set.
    if (!isVisible()) return;
    const auto w = parseNumber(EdWidth->text());
    const auto h = parseNumber(EdHeight->text());
    const auto dpi = parseNumber(edDPI->text());
    // OK needs a non-blank title, a width and height above kMinSize and a finite DPI of at least
    // 0.
    Button1->setEnabled(!Edit1->text().trimmed().isEmpty() && w && *w > kMinSize && h &&
                        *h > kMinSize && dpi && *dpi >= 0);
}

void TFormNewImage::Button1Click() {
    // Checked here because Enter calls this method directly, not through the button.
    if (!Button1->isEnabled()) return;
    Tag = 1;
    accept();
}

void TFormNewImage::keyPressEvent(QKeyEvent* e) {
    // Both Enter keys go through Button1Click, which does nothing while OK is disabled; other
    // keys, Escape included, keep the dialog's default handling.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        Button1Click();
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

// ---------------------------------------------------------------------------------------------

std::optional<NewImageRequest> newImageRequest(const TFormNewImage& dialog, QString* error) {
    // Re-validates everything rather than relying on OK's state, and reports the first problem
    // found through `error` when it is given.
    auto fail = [error](const QString& why) {
        if (error) *error = why;
        return std::nullopt;
    };
    const QString dpiText = dialog.edDPI->text();
    const auto dpi = parseNumber(dpiText);
    // A negative DPI is reported as an invalid floating point value.
    if (!dpi || *dpi < 0) return fail(invalidFloat(dpiText));

    const int unit = dialog.cmbUnits->currentIndex();
    double pixels[2] = {0, 0};
    const QLineEdit* edits[2] = {dialog.EdWidth, dialog.EdHeight};
    for (int i = 0; i < 2; ++i) {
        const QString text = edits[i]->text();
        if (unit == nuPixels) {
            bool ok = false;
            // In pixels only a whole base-10 integer is accepted, so "12.5" is rejected.
            pixels[i] = text.trimmed().toInt(&ok, 10);
            if (!ok) return fail(invalidInteger(text));
        } else {
            const auto v = parseNumber(text);
            if (!v) return fail(invalidFloat(text));
            // Other units are converted to pixels and rounded half to even; a failed conversion
            // counts as 0, which the next check rejects.
            pixels[i] = roundHalfEven(convertNewImageUnits(*v, unit, nuPixels, *dpi).value_or(0));
        }
    }
    // A physical size at DPI 0 (or a tiny one) comes to nothing; no image can be made of it.
    if (!(pixels[0] >= 1) || !(pixels[1] >= 1))
        return fail(translate(QStringLiteral("The image would be less than one pixel wide or high. "
                                             "Enter a larger size or a higher DPI.")));
    try {
        // Values past the limit are capped at one more than kMaxDimension before the int cast, so
        // checkImageSize still sees an over-limit size rather than an out-of-range conversion; for
        // example 1e12 becomes kMaxDimension + 1.
        const auto clamp = [](double v) {
            return int(std::min(v, double(imaging::kMaxDimension) + 1));
        };
        imaging::checkImageSize(clamp(pixels[0]), clamp(pixels[1]), 32);
    } catch (const imaging::ImagingError& e) {
        // The imaging error's message becomes the error text.
        return fail(QString::fromStdString(e.what()));
    }

    NewImageRequest r;
    r.name = dialog.Edit1->text();
    r.width = int(pixels[0]);
    r.height = int(pixels[1]);
    // Bounded to 0..2 so that an empty combo's -1 becomes 0.
    r.bodyType = qBound(0, dialog.ComboBox1->currentIndex(), 2);
    r.color = dialog.IEColorButton1->color();
    // The DPI is rounded half to even and capped at INT_MAX, so 72.5 becomes 72.
    r.dpi = int(std::min(roundHalfEven(*dpi), double(INT_MAX)));
    return r;
}

} // namespace kv::editor
