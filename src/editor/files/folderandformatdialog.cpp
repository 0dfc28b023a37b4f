/*
 * Builds and runs the output folder and format dialog that Save As, Save All, Export As and Export
 * All share. A folder tree on the left fills a read-only path box. On the right, configure() shows
 * the name, format, size and keep-both panels that the mode needs, and resets Tag, the size
 * fields, the format choice and the write parameters. Callers call configure() before each
 * showing, then read folder(), fileBase(), chosenExtension(), sizeOptions() and the checkbox
 * getters once Tag is 1, which only OK sets. The width and height edits are linked through
 * LinkedEditChange, with SkipChanges stopping them from retriggering each other. Every change runs
 * UpdateOKButton, which enables OK only for an existing folder, a usable name and, while editing,
 * a valid size.
 */
#include "editor/files/folderandformatdialog.h"

#include "editor/services/product.h"

#include "editor/services/prompts.h"
#include "editor/services/translation.h"
#include "editor/files/formatparamsdialog.h"
#include "widgets/browser/foldertree.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>
#include <filesystem>
#include <system_error>

namespace kv::editor {

namespace fs = std::filesystem;

namespace {

// Used both for the single native format item and as the extension chosenExtension() returns for
// it.
constexpr char kProjectExtension[] = ".kvlo";

// Every visible caption goes through translation.
QString tx(const char* english) { return translate(QString::fromLatin1(english)); }

// The path is converted through UTF-16 rather than a local 8-bit encoding, so folder names outside
// that encoding reach std::filesystem unchanged.
fs::path fsPath(const QString& path) { return fs::path(path.toStdU16String()); }

// Two interlocked rounded links: the aspect lock.
QIcon linkIcon() {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1.6));
    p.drawRoundedRect(QRectF(4.5, 1.5, 7, 8), 3, 3);
    p.drawRoundedRect(QRectF(4.5, 6.5, 7, 8), 3, 3);
    return QIcon(pm);
}

QLabel* label(const char* english, const char* name, QWidget* parent) {
    auto* l = new QLabel(tx(english), parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// Sets the object name and returns the same pointer with its type kept, so a widget can be created
// and named in one expression.
template <class W>
W* named(W* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

QWidget* panel(const char* name, QWidget* parent) { return named(new QWidget(parent), name); }

// "12" passes, while "0", "-5", "" and "12a" fail.
bool parsesAbove0(const QString& text) {
    bool ok = false;
    const int v = text.toInt(&ok);
    return ok && v > 0;
}

} // namespace

// Each item ends in "(*.ext)", which extensionOfItem reads. configure() picks the item by that
// extension and chosenExtension() reads the current one, so the text inside the parentheses has to
// stay in this form.
QStringList TFormFolderAndFormatSelection::imageFormatItems() {
    return {
        QStringLiteral("JPG - JPG/JPEG Format(*.jpg)"),
        QStringLiteral("PNG - Portable Network Graphics (*.png)"),
        QStringLiteral("BMP - Windows Bitmap (*.bmp)"),
        QStringLiteral("TIF - Tagged Image File (*.tif)"),
        QStringLiteral("GIF - Compuserve GIF (*.gif)"),
        QStringLiteral("TGA - Targa Image (*.tga)"),
        QStringLiteral("PSD - Photoshop (*.psd)"),
        QStringLiteral("ICO - Windows Icon (*.ico)"),
        QStringLiteral("PDF - Adobe PDF (*.pdf)"),
        QStringLiteral("JP2 - JPEG2000 (*.jp2)"),
        QStringLiteral("J2K - JPEG2000 Code Stream (*.j2k)"),
        QStringLiteral("HDP - Microsoft HD Photo (*.hdp)"),
        QStringLiteral("WEBP - Weppy File Format (*.webp)"),
        QStringLiteral("PCX - PaintBrush (*.pcx)"),
        QStringLiteral("PPM - Portable PixelMap (*.ppm)"),
        QStringLiteral("PGM - Portable Graymap (*.pgm)"),
        QStringLiteral("BPM - Portable Bitmap (*.pbm)"),
        QStringLiteral("DPX - Digital Picture Exchange (*.dpx)"),
        QStringLiteral("DCX - Multipage PCX (*.dcx)"),
        QStringLiteral("DICOM - Medical Image (*.dicom)"),
        QStringLiteral("JNG - JPEG Network Graphics (*.jng)"),
        QStringLiteral("CIN - Cineon Image File (*.cin)"),
        QStringLiteral("PICT - QuickDraw PICT (*.pict)"),
    };
}

// For "PNG - Portable Network Graphics (*.png)", the text from the character after '*' up to ')'
// gives ".png". An item with no '*', or no ')' after it, gives an empty string.
QString TFormFolderAndFormatSelection::extensionOfItem(const QString& item) {
    const int star = item.indexOf(QLatin1Char('*'));
    if (star < 0) return {};
    const int close = item.indexOf(QLatin1Char(')'), star);
    if (close < 0) return {};
    return item.mid(star + 1, close - star - 1).toLower();
}

QString TFormFolderAndFormatSelection::nativeFormatItem() {
    // The upper-cased project extension, ".KVLO", then " - " and the product name.
    return QString::fromLatin1(kProjectExtension).toUpper() + QStringLiteral(" - ") +
           QString::fromLatin1(kProductName);
}

QString TFormFolderAndFormatSelection::withoutExtension(const QString& name) {
    // Only a dot after the last separator counts: "photo.jpg" gives "photo", "a.b/c" is left as
    // is, and ".kvlo" gives "", which UpdateOKButton rejects.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const int sep = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    return dot > sep ? name.left(dot) : name;
}

TFormFolderAndFormatSelection::TFormFolderAndFormatSelection(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormFolderAndFormatSelection"));
    setWindowTitle(tx("Select Output Folder and Format"));

    // Left: the path box above the folder tree.
    Edit1 = named(new QLineEdit(this), "Edit1");
    // Only the tree sets this box, through IEFolderTree1Change, and folder() reads it back.
    Edit1->setReadOnly(true);
    IEFolderTree1 = named(new kv::widgets::FolderTree(this), "IEFolderTree1");
    auto* left = new QVBoxLayout;
    left->addWidget(Edit1);
    left->addWidget(IEFolderTree1, 1);

    // Right: name, format, what to export, keep both.
    PanFileName = panel("PanFileName", this);
    LbFileName = label("File Name:", "LbFileName", PanFileName);
    EdFileName = named(new QLineEdit(PanFileName), "EdFileName");
    auto* fileNameLayout = new QVBoxLayout(PanFileName);
    fileNameLayout->setContentsMargins(0, 0, 0, 0);
    fileNameLayout->addWidget(LbFileName);
    fileNameLayout->addWidget(EdFileName);

    PanFormat = panel("PanFormat", this);
    LbFormat = label("Format:", "LbFormat", PanFormat);
    cmbImageFormats = named(new QComboBox(PanFormat), "cmbImageFormats");
    cmbImageFormats->addItems(imageFormatItems());
    cmbNativeFormat = named(new QComboBox(PanFormat), "cmbNativeFormat");
    cmbNativeFormat->addItem(nativeFormatItem());
    auto* formatLayout = new QVBoxLayout(PanFormat);
    formatLayout->setContentsMargins(0, 0, 0, 0);
    formatLayout->addWidget(LbFormat);
    formatLayout->addWidget(cmbImageFormats);
    formatLayout->addWidget(cmbNativeFormat);

    PanParameters = panel("PanParameters", this);
    LbWhatToExport = label("What to export:", "LbWhatToExport", PanParameters);
    ChDefaultVariants = named(new QCheckBox(tx("Default variant"), PanParameters), "ChDefaultVariants");
    ChOtherVariants = named(new QCheckBox(tx("Other variants"), PanParameters), "ChOtherVariants");
    LbSize = label("Size:", "LbSize", PanParameters);
    chSizeDontChange = named(new QCheckBox(tx("No Change"), PanParameters), "chSizeDontChange");
    LbWidth = label("Width:", "LbWidth", PanParameters);
    EdWidth = named(new QLineEdit(PanParameters), "EdWidth");
    LbHeight = label("Height:", "LbHeight", PanParameters);
    EdHeight = named(new QLineEdit(PanParameters), "EdHeight");
    btnLink = named(new QToolButton(PanParameters), "btnLink");
    btnLink->setCheckable(true);
    btnLink->setIcon(linkIcon());
    btnLink->setToolTip(tx("Keep proportions"));
    cmbSizeType = named(new QComboBox(PanParameters), "cmbSizeType");
    cmbSizeType->addItem(tx("px"));
    cmbSizeType->addItem(tx("%"));
    btParameters = named(new QPushButton(tx("Parameters..."), PanParameters), "btParameters");
    auto* sizeGrid = new QGridLayout;
    sizeGrid->addWidget(LbWidth, 0, 0);
    sizeGrid->addWidget(EdWidth, 0, 1);
    // The link button spans both rows, between the width and height fields.
    sizeGrid->addWidget(btnLink, 0, 2, 2, 1);
    sizeGrid->addWidget(cmbSizeType, 0, 3);
    sizeGrid->addWidget(LbHeight, 1, 0);
    sizeGrid->addWidget(EdHeight, 1, 1);
    auto* parametersLayout = new QVBoxLayout(PanParameters);
    parametersLayout->setContentsMargins(0, 0, 0, 0);
    parametersLayout->addWidget(LbWhatToExport);
    parametersLayout->addWidget(ChDefaultVariants);
    parametersLayout->addWidget(ChOtherVariants);
    parametersLayout->addSpacing(6);
    parametersLayout->addWidget(LbSize);
    parametersLayout->addWidget(chSizeDontChange);
    parametersLayout->addLayout(sizeGrid);
    parametersLayout->addSpacing(6);
    parametersLayout->addWidget(btParameters, 0, Qt::AlignLeft);

    Panel3 = panel("Panel3", this);
    CheckBox1 = named(new QCheckBox(tx("If a file with the same name exists, keep both files"), Panel3),
                      "CheckBox1");
    auto* keepLayout = new QVBoxLayout(Panel3);
    keepLayout->setContentsMargins(0, 0, 0, 0);
    keepLayout->addWidget(CheckBox1);

    // A fixed width, so that the tree keeps its size whichever panels a mode shows.
    auto* rightPanel = new QWidget(this);
    rightPanel->setFixedWidth(340);
    auto* right = new QVBoxLayout(rightPanel);
    right->setContentsMargins(0, 0, 0, 0);
    right->addWidget(PanFileName);
    right->addWidget(PanFormat);
    right->addWidget(PanParameters);
    right->addWidget(Panel3);
    right->addStretch(1);

    // Bottom buttons. Only OK takes Enter (see keyPressEvent).
    btNewFolder = named(new QPushButton(tx("New Folder"), this), "btNewFolder");
    btRenameFolder = named(new QPushButton(tx("Rename"), this), "btRenameFolder");
    Button2 = named(new QPushButton(tx("OK"), this), "Button2");
    Button3 = named(new QPushButton(tx("Cancel"), this), "Button3");
    // With auto-default off, Enter on these buttons goes through keyPressEvent to OK instead of
    // pressing them.
    for (QPushButton* b : {btNewFolder, btRenameFolder, Button3, btParameters}) b->setAutoDefault(false);
    Button2->setDefault(true);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(btNewFolder);
    bottom->addWidget(btRenameFolder);
    bottom->addStretch(1);
    bottom->addWidget(Button2);
    bottom->addWidget(Button3);

    auto* columns = new QHBoxLayout;
    columns->addLayout(left, 1);
    columns->addWidget(rightPanel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns, 1);
    layout->addLayout(bottom);
    resize(760, 500);

    // Each folder picked in the tree is copied to Edit1 and checked again for OK.
    connect(IEFolderTree1, &kv::widgets::FolderTree::pathChanged, this,
            &TFormFolderAndFormatSelection::IEFolderTree1Change);
    connect(EdFileName, &QLineEdit::textChanged, this, &TFormFolderAndFormatSelection::UpdateOKButton);
    connect(EdWidth, &QLineEdit::textChanged, this, &TFormFolderAndFormatSelection::EdWidthChange);
    connect(EdHeight, &QLineEdit::textChanged, this, &TFormFolderAndFormatSelection::EdHeightChange);
    connect(btnLink, &QToolButton::clicked, this, &TFormFolderAndFormatSelection::btnLinkClick);
    connect(cmbSizeType, &QComboBox::currentIndexChanged, this,
            &TFormFolderAndFormatSelection::cmbSizeTypeChange);
    connect(chSizeDontChange, &QCheckBox::toggled, this, [this] {
        UpdateSizeControls();
        UpdateOKButton();
    });
    for (QCheckBox* c : {ChDefaultVariants, ChOtherVariants})
        connect(c, &QCheckBox::toggled, this, &TFormFolderAndFormatSelection::UpdateOKButton);
    // Which formats have a parameters page decides whether the Parameters button is enabled.
    connect(cmbImageFormats, &QComboBox::currentIndexChanged, this,
            &TFormFolderAndFormatSelection::UpdateParametersButton);
    connect(Button2, &QPushButton::clicked, this, &TFormFolderAndFormatSelection::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &QDialog::reject);
    connect(btParameters, &QPushButton::clicked, this, &TFormFolderAndFormatSelection::btParametersClick);
    connect(btNewFolder, &QPushButton::clicked, this, &TFormFolderAndFormatSelection::btNewFolderClick);
    connect(btRenameFolder, &QPushButton::clicked, this,
            &TFormFolderAndFormatSelection::btRenameFolderClick);

    // Starts with "No Change" checked, so the size fields are disabled until the user unchecks it.
    chSizeDontChange->setChecked(true);
    UpdateSizeControls();
    UpdateParametersButton();
    UpdateOKButton();
}

void TFormFolderAndFormatSelection::configure(OutputDialogMode mode, const QString& documentFileName,
                                              int activeWidth, int activeHeight,
                                              const QString& formatParamsPath,
                                              const QString& recentFolder,
                                              const QString& recentExtension,
                                              const kv::imaging::WriteParams& activeParams) {
    m_mode = mode;
    // Cleared so an OK from the previous use is not read as this one's.
    Tag = 0;
    // SaveAs shows the name and native format. SaveAll shows native format and keep-both. ExportAs
    // shows the name, image formats and parameters. ExportAll shows image formats, parameters and
    // keep-both.
    const bool single = mode == OutputDialogMode::SaveAs || mode == OutputDialogMode::ExportAs;
    const bool exporting = mode == OutputDialogMode::ExportAs || mode == OutputDialogMode::ExportAll;

    PanFileName->setVisible(single);
    EdFileName->setText(single ? withoutExtension(QFileInfo(documentFileName).fileName()) : QString());
    PanFormat->setVisible(true);
    cmbImageFormats->setVisible(exporting);
    cmbNativeFormat->setVisible(!exporting);
    cmbNativeFormat->setCurrentIndex(0);
    PanParameters->setVisible(exporting);
    Panel3->setVisible(!single);

    // Kept for keepRatio and for the pixel values restored when the unit goes back to px.
    ActualBitmapWidth = activeWidth;
    ActualBitmapHeight = activeHeight;
    if (exporting) {
        // Raised while the fields are reset, so the link and unit handlers do not rewrite them;
        // cmbSizeTypeChange returns at once.
        SkipChanges = true;
        chSizeDontChange->setChecked(true);
        cmbSizeType->setCurrentIndex(0);
        EdWidth->setText(QString::number(activeWidth));
        EdHeight->setText(QString::number(activeHeight));
        btnLink->setChecked(false);
        ChDefaultVariants->setChecked(true);
        ChOtherVariants->setChecked(true);
        SkipChanges = false;
        // The active image's parameters are used first, then replaced by any saved
        // format-parameters file.
        ImageEnIO1 = activeParams;
        if (!formatParamsPath.isEmpty() && QFileInfo(formatParamsPath).isFile())
            ImageEnIO1.loadFile(formatParamsPath);
        // The format is picked by the last extension, ignoring case: ".PNG" selects index 1. With
        // no match it falls back to index 0, the JPG item.
        int item = 0;
        const QStringList items = imageFormatItems();
        for (int i = 0; i < items.size(); ++i)
            if (extensionOfItem(items[i]) == recentExtension.toLower()) {
                item = i;
                break;
            }
        cmbImageFormats->setCurrentIndex(item);
    } else if (mode == OutputDialogMode::SaveAll) {
        ChDefaultVariants->setChecked(true);
    }

    // The last output folder, else the desktop (the tree's natural start), else home.
    QString start = recentFolder;
    // An empty or vanished recent folder falls back to the desktop.
    if (start.isEmpty() || !QFileInfo(start).isDir()) {
        start = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        if (!QFileInfo(start).isDir()) start = QDir::homePath();
    }
    IEFolderTree1->setPath(start);

    UpdateSizeControls();
    UpdateParametersButton();
    UpdateOKButton();
}

QString TFormFolderAndFormatSelection::folder() const {
    // "C:\out" becomes "C:/out/". An empty box stays empty, so isDir fails and OK stays disabled.
    QString f = QDir::fromNativeSeparators(Edit1->text());
    if (!f.isEmpty() && !f.endsWith(QLatin1Char('/'))) f += QLatin1Char('/');
    return f;
}

QString TFormFolderAndFormatSelection::fileBase() const {
    // isVisibleTo rather than isVisible, so the answer is still right after exec() has closed the
    // dialog and callers read it.
    return PanFileName->isVisibleTo(this) ? withoutExtension(EdFileName->text()) : QString();
}

QString TFormFolderAndFormatSelection::chosenExtension() const {
    // The native combo is visible only in the save modes, so the answer depends on the mode and
    // not on either combo's index.
    if (cmbNativeFormat->isVisibleTo(this)) return QString::fromLatin1(kProjectExtension);
    return extensionOfItem(cmbImageFormats->currentText());
}

bool TFormFolderAndFormatSelection::keepBoth() const { return CheckBox1->isChecked(); }
bool TFormFolderAndFormatSelection::exportDefault() const { return ChDefaultVariants->isChecked(); }
bool TFormFolderAndFormatSelection::exportOthers() const { return ChOtherVariants->isChecked(); }

ExportSizeOptions TFormFolderAndFormatSelection::sizeOptions() const {
    ExportSizeOptions o;
    o.dontChange = chSizeDontChange->isChecked();
    // Unparseable text gives 0. UpdateOKButton keeps OK disabled for that only while the size is
    // being edited.
    o.width = EdWidth->text().toInt();
    o.height = EdHeight->text().toInt();
    // Index 1 is the "%" item added in the constructor.
    o.percent = cmbSizeType->currentIndex() == 1;
    return o;
}

void TFormFolderAndFormatSelection::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Tag is reset on every showing, and OK is checked again now that isVisible() is true for the
    // size checks.
    Tag = 0;
    UpdateOKButton();
}

void TFormFolderAndFormatSelection::keyPressEvent(QKeyEvent* event) {
    // Enter presses OK only when it is enabled; otherwise the key is still consumed, so QDialog's
    // default handling cannot accept a dialog with invalid input.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (Button2->isEnabled()) Button2->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFormFolderAndFormatSelection::UpdateOKButton() {
    bool ok = true;
    if (PanFileName->isVisibleTo(this)) {
        const QString name = EdFileName->text();
        // A name that is only an extension, such as ".jpg", leaves nothing after withoutExtension
        // and is refused.
        ok = !name.isEmpty() && !withoutExtension(name).isEmpty();
    }
    ok = ok && QFileInfo(folder()).isDir();
    // The size fields and the variant choice are checked only while the size is edited in a dialog
    // on screen; showEvent runs this again once it is.
    const bool sizeEditing =
        !chSizeDontChange->isChecked() && PanParameters->isVisibleTo(this) && isVisible();
    if (ok && sizeEditing)
        ok = parsesAbove0(EdWidth->text()) && parsesAbove0(EdHeight->text()) &&
             (ChDefaultVariants->isChecked() || ChOtherVariants->isChecked());
    Button2->setEnabled(ok);
    UpdateFolderButtons();
}

void TFormFolderAndFormatSelection::UpdateFolderButtons() {
    const bool exists = QFileInfo(folder()).isDir();
    btNewFolder->setEnabled(exists);
    btRenameFolder->setEnabled(exists);
}

void TFormFolderAndFormatSelection::UpdateParametersButton() {
    // Enabled only for image formats that FormatParamsDialog has a page for, never for the native
    // project format.
    btParameters->setEnabled(!cmbNativeFormat->isVisibleTo(this) &&
                             FormatParamsDialog::pageOf(chosenExtension()) >= 0);
}

void TFormFolderAndFormatSelection::UpdateSizeControls() {
    const bool on = !chSizeDontChange->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{LbWidth, EdWidth, LbHeight, EdHeight, btnLink,
                                                      cmbSizeType})
        w->setEnabled(on);
}

void TFormFolderAndFormatSelection::IEFolderTree1Change(const QString& path) {
    // The path is shown with native separators, and folder() turns them back into '/'.
    Edit1->setText(QDir::toNativeSeparators(path));
    UpdateOKButton();
}

void TFormFolderAndFormatSelection::EdWidthChange() {
    // From the width to the height: with a 4000 x 3000 source, typing 2000 gives keepRatio(2000,
    // 4000, 3000) = 1500.
    LinkedEditChange(EdWidth, EdHeight, ActualBitmapWidth, ActualBitmapHeight);
}

void TFormFolderAndFormatSelection::EdHeightChange() {
    LinkedEditChange(EdHeight, EdWidth, ActualBitmapHeight, ActualBitmapWidth);
}

void TFormFolderAndFormatSelection::LinkedEditChange(QLineEdit* edited, QLineEdit* other, int from,
                                                     int to) {
    // In percent mode the other field gets the same percentage. In pixel mode it gets the
    // ratio-scaled value, and unparseable text leaves it as it is.
    if (!SkipChanges && btnLink->isChecked()) {
        // Set before writing the other field, whose textChanged would otherwise call this again in
        // the opposite direction.
        SkipChanges = true;
        if (cmbSizeType->currentIndex() == 1) {
            other->setText(edited->text());
        } else {
            bool ok = false;
            const int v = edited->text().toInt(&ok);
            if (ok) other->setText(QString::number(keepRatio(v, from, to)));
        }
        SkipChanges = false;
    }
    UpdateOKButton();
}

// Turning the link on recomputes the height from the current width. Turning it off changes
// nothing, because LinkedEditChange only acts while the button is checked.
void TFormFolderAndFormatSelection::btnLinkClick() { EdWidthChange(); }

void TFormFolderAndFormatSelection::cmbSizeTypeChange() {
    if (SkipChanges) return;
    SkipChanges = true;
    // Switching the unit discards the typed values: percent resets both to 100, and px restores
    // the source's pixel size.
    if (cmbSizeType->currentIndex() == 1) {
        EdWidth->setText(QStringLiteral("100"));
        EdHeight->setText(QStringLiteral("100"));
    } else {
        EdWidth->setText(QString::number(ActualBitmapWidth));
        EdHeight->setText(QString::number(ActualBitmapHeight));
    }
    SkipChanges = false;
    UpdateOKButton();
}

void TFormFolderAndFormatSelection::Button2Click() {
    // Callers read this 1 after exec() returns; Cancel and closing the window leave 0.
    Tag = 1;
    accept();
}

void TFormFolderAndFormatSelection::btParametersClick() {
    FormatParamsDialog dialog(ImageEnIO1, chosenExtension(), this);
    // The parameters dialog works on ImageEnIO1 and its result replaces it only when accepted.
    if (Prompts::instance().execDialog(dialog) == QDialog::Accepted) ImageEnIO1 = dialog.params();
}

bool TFormFolderAndFormatSelection::acceptableFolderName(const QString& parent,
                                                         const QString& name) const {
    // A name, not a path: it must not lead out of the selected folder.
    if (name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/')) ||
        name.contains(QLatin1Char('\\'))) {
        MessageDlg(tx("Invalid folder name."), mtError, mbOKOnly);
        return false;
    }
    // Any existing file or folder with that name in the parent is refused.
    if (QFileInfo::exists(QDir(parent).filePath(name))) {
        MessageDlg(tx("Folder with the same name already exists. Please enter another name."),
                   mtWarning, mbOKOnly);
        return false;
    }
    return true;
}

void TFormFolderAndFormatSelection::btNewFolderClick() {
    const QString parent = IEFolderTree1->path();
    // Does nothing when the tree's path is not an existing folder.
    if (!QFileInfo(parent).isDir()) return;
    QString name;
    if (!Prompts::instance().inputQuery(tx("New Folder"), tx("New folder name:"), name)) return;
    // A cancelled prompt or an empty name creates nothing.
    if (name.isEmpty() || !acceptableFolderName(parent, name)) return;
    const QString target = QDir(parent).filePath(name);
    std::error_code ec;
    // The error_code overload reports failure through ec instead of throwing, and its message is
    // shown.
    fs::create_directory(fsPath(target), ec);
    if (ec) {
        MessageDlg(QString::fromLocal8Bit(ec.message()), mtError, mbOKOnly);
        return;
    }
    // Refreshed first, so the new folder is in the tree before it is selected.
    IEFolderTree1->refresh();
    IEFolderTree1->setPath(target);
}

void TFormFolderAndFormatSelection::btRenameFolderClick() {
    const QString path = IEFolderTree1->path();
    const QFileInfo info(path);
    if (!info.isDir()) return;
    const QString old = info.fileName();
    QString name = old;
    if (!Prompts::instance().inputQuery(tx("Rename"), tx("New folder name:"), name)) return;
    // An empty or unchanged name renames nothing.
    if (name.isEmpty() || name == old) return;
    // The new name is checked and applied in the renamed folder's parent, not inside the folder
    // itself.
    const QString parent = info.absolutePath();
    if (!acceptableFolderName(parent, name)) return;
    const QString target = QDir(parent).filePath(name);
    std::error_code ec;
    fs::rename(fsPath(path), fsPath(target), ec);
    if (ec) {
        MessageDlg(QString::fromLocal8Bit(ec.message()), mtError, mbOKOnly);
        return;
    }
    IEFolderTree1->refresh();
    IEFolderTree1->setPath(target);
}

} // namespace kv::editor
