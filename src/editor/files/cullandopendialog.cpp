/*
 * Implements the "Mark and Open" dialog: a folder tree on the left feeds a thumbnail strip, whose
 * current item is loaded on a worker thread and shown in a large preview above it. The strip holds
 * the marks, and updateState mirrors them into the tool buttons, the counter label and the Open
 * button after every change. The first showing reads the stored window and panel sizes and picks
 * the start folder; closing the dialog by either button stores them again. While the dialog is
 * shown it filters key presses application-wide, so Space marks files wherever the focus is. Files
 * the caller reports as open are passed to the strip through a lookup of cleaned absolute paths.
 */
#include "editor/files/cullandopendialog.h"


#include "editor/services/settings/programsettings.h"
#include "editor/services/settings/settingvalues.h"
#include "editor/services/translation.h"
#include "imaging/io/imageio.h"
#include "imaging/io/orientation.h"
#include "imaging/io/projectstream.h"
#include "widgets/browser/foldertree.h"
#include "widgets/browser/thumbnailstrip.h"
#include "widgets/imageview/imageview.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace kv::editor {

using widgets::ThumbnailStrip;

namespace {

// Six entries, in the order the strip's sort orders are indexed; sortChanged clamps to 0..5 to
// match.
const char* const kSortItems[] = {"None", "File Name", "File Extension", "File Size", "Date of Creation",
                                  "Date of Modification"};

// The patterns of one open-dialog filter entry: "JPEG (*.jpg *.jpeg)" -> "*.jpg *.jpeg".
QString maskOf(const QString& entry) {
    // The last bracket pair is used, so "A (x) (*.png)" gives "*.png"; an entry with no pair, or
    // with ")" before "(", falls back to "*".
    const qsizetype open = entry.lastIndexOf('('), close = entry.lastIndexOf(')');
    return open >= 0 && close > open ? entry.mid(open + 1, close - open - 1).trimmed() : QStringLiteral("*");
}

QCursor zoomCursor() {
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The wide white stroke is drawn first and the narrow black one over it, giving a black lens
    // with a white rim that shows on dark and light pictures alike.
    for (const auto& [colour, width] : {std::pair{QColor(Qt::white), 4.0}, std::pair{QColor(Qt::black), 2.0}}) {
        p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
        p.drawEllipse(QRectF(2, 2, 13, 13));
        p.drawLine(QPointF(14, 14), QPointF(21, 21));
    }
    // The hotspot sits at the centre of the lens circle, which spans 2 to 15, so a zoom happens
    // where the lens points.
    return QCursor(pm, 8, 8);
}

// Tool buttons never take focus, so keys keep reaching the strip or the focused widget rather than
// a clicked button.
QToolButton* flatButton(QWidget* parent, const char* name, QStyle::StandardPixmap icon, bool checkable = false) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoRaise(true);
    b->setCheckable(checkable);
    b->setIcon(parent->style()->standardIcon(icon));
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// "Mark/Unmark All": a ticked box in front of another, drawn in the buttons' text colour so it
// shows on the dark panels (the style has no icon of its own for this).
QIcon markAllIcon(const QColor& ink) {
    QIcon icon;
    for (int side : {16, 24, 32, 48}) {
        QPixmap pm(side, side);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // Everything below is drawn in a 24-unit box and scaled to each size; for side 16 the
        // factor is 0.667, for 48 it is 2.
        p.scale(side / 24.0, side / 24.0);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({{8, 6}, {8, 3}, {21, 3}, {21, 16}, {18, 16}})); // the box behind
        p.drawRoundedRect(QRectF(3, 8, 13, 13), 2, 2);
        p.setPen(QPen(ink, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({{6, 14.5}, {8.8, 17.5}, {13.5, 11}}));
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

// `*ok` is false when the key is missing or does not decode as an integer; the result is then 0,
// so callers must test `ok` rather than the value.
int readInt(ProgramSettings& s, const char* key, bool* ok) {
    QVariant v;
    *ok = s.contains(QLatin1String(key)) && decodeSetting(SettingKind::Integer, s.value(QLatin1String(key)), v);
    return *ok ? v.toInt() : 0;
}

} // namespace

TFormCullAndOpenDialog::TFormCullAndOpenDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormCullAndOpenDialog"));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    resize(1100, 760);

    // Left: path, folder tree, sort and filter.
    PanelLeft = new QWidget(this);
    PanelLeft->setObjectName(QStringLiteral("PanelLeft"));
    edPath = new QLineEdit(PanelLeft);
    edPath->setObjectName(QStringLiteral("edPath"));
    IEFolderTree1 = new widgets::FolderTree(PanelLeft);
    IEFolderTree1->setObjectName(QStringLiteral("IEFolderTree1"));
    Panel5 = new QWidget(PanelLeft);
    Panel5->setObjectName(QStringLiteral("Panel5"));
    auto* sortLabel = new QLabel(Panel5);
    sortLabel->setObjectName(QStringLiteral("lbSort"));
    ComboBox1 = new QComboBox(Panel5);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    auto* filterLabel = new QLabel(Panel5);
    filterLabel->setObjectName(QStringLiteral("lbFilter"));
    FilterComboBox1 = new QComboBox(Panel5);
    FilterComboBox1->setObjectName(QStringLiteral("FilterComboBox1"));
    FilterComboBox1->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    FilterComboBox1->setMinimumContentsLength(12);
    auto* p5 = new QGridLayout(Panel5);
    p5->setContentsMargins(0, 0, 0, 0);
    p5->addWidget(sortLabel, 0, 0);
    p5->addWidget(ComboBox1, 0, 1);
    p5->addWidget(filterLabel, 1, 0);
    p5->addWidget(FilterComboBox1, 1, 1);
    p5->setColumnStretch(1, 1);
    auto* left = new QVBoxLayout(PanelLeft);
    left->setContentsMargins(0, 0, 0, 0);
    left->addWidget(edPath);
    left->addWidget(IEFolderTree1, 1);
    left->addWidget(Panel5);

    // Right: tool bar, preview, thumbnails.
    auto* right = new QWidget(this);
    Panel2 = new QWidget(right);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    btPrevious = flatButton(Panel2, "btPrevious", QStyle::SP_ArrowBack);
    btNext = flatButton(Panel2, "btNext", QStyle::SP_ArrowForward);
    SpeedButton1 = flatButton(Panel2, "SpeedButton1", QStyle::SP_BrowserReload);
    SpeedButton2 = flatButton(Panel2, "SpeedButton2", QStyle::SP_BrowserReload);
    SpeedButton3 = flatButton(Panel2, "SpeedButton3", QStyle::SP_FileDialogContentsView, true);
    SpeedButton4 = flatButton(Panel2, "SpeedButton4", QStyle::SP_FileDialogListView, true);
    SpeedButton5 = flatButton(Panel2, "SpeedButton5", QStyle::SP_DialogApplyButton, true);
    SpeedButton6 = flatButton(Panel2, "SpeedButton6", QStyle::SP_DialogYesToAllButton, true);
    SpeedButton6->setIcon(markAllIcon(SpeedButton6->palette().color(QPalette::ButtonText)));
    // Rotate Left reuses the reload icon, mirrored horizontally at 24 pixels.
    SpeedButton1->setIcon(QIcon(SpeedButton1->icon().pixmap(24).transformed(QTransform().scale(-1, 1))));
    SpeedButton4->setChecked(true);
    // Only these two buttons are auto-exclusive, so zoom and scroll behave as a radio pair while
    // the other checkable buttons toggle on their own.
    SpeedButton3->setAutoExclusive(true);
    SpeedButton4->setAutoExclusive(true);
    Label1 = new QLabel(Panel2);
    Label1->setObjectName(QStringLiteral("Label1"));
    auto* bar = new QHBoxLayout(Panel2);
    bar->setContentsMargins(0, 0, 0, 0);
    for (QToolButton* b : {btPrevious, btNext, SpeedButton1, SpeedButton2, SpeedButton3, SpeedButton4,
                           SpeedButton5, SpeedButton6})
        bar->addWidget(b);
    bar->addStretch(1);
    bar->addWidget(Label1);

    NewImageEnView = new widgets::ImageView(right);
    NewImageEnView->setObjectName(QStringLiteral("NewImageEnView"));
    NewImageEnView->setChessboard(true);
    NewImageEnView->setBackgroundColor(QColor(0x20, 0x22, 0x24)); // 0x242220 as a Windows colour
    NewImageEnView->setFrameShape(QFrame::NoFrame);
    NewImageEnView->setZoomFilter(imaging::rfFastLinear);
    NewImageEnView->setMouseWheelInverted(true);
    NewImageEnView->setRulersVisible(false);
    NewImageEnView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    NewImageEnView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    NewImageEnView->setMouseScroll(true);
    NewImageEnView->viewport()->setCursor(Qt::OpenHandCursor);
    // The viewport receives the wheel and mouse presses, the view itself its resizes; eventFilter
    // tells them apart by the watched object.
    NewImageEnView->viewport()->installEventFilter(this);
    NewImageEnView->installEventFilter(this);

    Panel1 = new QWidget(right);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setMinimumHeight(60);
    ImageEnFolderMView1 = new ThumbnailStrip(Panel1);
    ImageEnFolderMView1->setObjectName(QStringLiteral("ImageEnFolderMView1"));
    auto* p1 = new QVBoxLayout(Panel1);
    p1->setContentsMargins(0, 0, 0, 0);
    p1->addWidget(ImageEnFolderMView1);
    // Resizing the bottom panel, for instance by dragging the splitter, resizes the thumbnails via
    // eventFilter.
    Panel1->installEventFilter(this);
    // The strip asks this test per file; m_openFiles holds cleaned absolute paths, so a file
    // counts as open only when the strip's path compares equal in that form.
    ImageEnFolderMView1->setOpenFileTest([this](const QString& path) { return m_openFiles.contains(path); });

    m_vSplit = new QSplitter(Qt::Vertical, right);
    m_vSplit->addWidget(NewImageEnView);
    m_vSplit->addWidget(Panel1);
    m_vSplit->setStretchFactor(0, 1);
    m_vSplit->setStretchFactor(1, 0);
    m_vSplit->setChildrenCollapsible(false);
    // Starting sizes only; readPersistedValues replaces them from the stored panel sizes.
    m_vSplit->setSizes({500, 170});
    auto* r = new QVBoxLayout(right);
    r->setContentsMargins(0, 0, 0, 0);
    r->addWidget(Panel2);
    r->addWidget(m_vSplit, 1);

    m_hSplit = new QSplitter(Qt::Horizontal, this);
    m_hSplit->addWidget(PanelLeft);
    m_hSplit->addWidget(right);
    m_hSplit->setStretchFactor(0, 0);
    m_hSplit->setStretchFactor(1, 1);
    m_hSplit->setChildrenCollapsible(false);
    m_hSplit->setSizes({260, 840});

    Button1 = new QPushButton(this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button2 = new QPushButton(this);
    Button2->setObjectName(QStringLiteral("Button2"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto* main = new QVBoxLayout(this);
    main->addWidget(m_hSplit, 1);
    main->addLayout(buttons);

    // The filter lists what the open dialogs read; the first entry (all formats) is chosen.
    for (const QString& entry : imaging::ImageIO::openFilter().split(QStringLiteral(";;"), Qt::SkipEmptyParts))
        FilterComboBox1->addItem(entry, maskOf(entry));
    FilterComboBox1->setCurrentIndex(0);
    ImageEnFolderMView1->setFilterMask(FilterComboBox1->currentData().toString());
    rebuildSortCombo();
    // The combo index doubles as the sort order; it is set here without passing through
    // sortChanged.
    ImageEnFolderMView1->setSortOrder(ThumbnailStrip::SortOrder(ComboBox1->currentIndex()));

    connect(IEFolderTree1, &widgets::FolderTree::pathChanged, this, &TFormCullAndOpenDialog::folderChosen);
    IEFolderTree1->viewport()->installEventFilter(this);
    // activated fires only on user choice, so clearing and refilling the combo in rebuildSortCombo
    // does not re-sort or jump to the first file.
    connect(ComboBox1, &QComboBox::activated, this, &TFormCullAndOpenDialog::sortChanged);
    // currentIndexChanged also fires on programmatic changes, including -1 while a combo is
    // emptied; filterChanged ignores that case.
    connect(FilterComboBox1, &QComboBox::currentIndexChanged, this, &TFormCullAndOpenDialog::filterChanged);
    connect(btPrevious, &QToolButton::clicked, this, [this] { navigate(-1); });
    connect(btNext, &QToolButton::clicked, this, [this] { navigate(1); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { rotatePreview(true); });
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { rotatePreview(false); });
    connect(SpeedButton3, &QToolButton::clicked, this, [this] { setZoomMode(true); });
    connect(SpeedButton4, &QToolButton::clicked, this, [this] { setZoomMode(false); });
    connect(SpeedButton5, &QToolButton::clicked, this, &TFormCullAndOpenDialog::markSelected);
    connect(SpeedButton6, &QToolButton::clicked, this, &TFormCullAndOpenDialog::markAll);
    connect(Button1, &QPushButton::clicked, this, [this] {
        // Tag is set before accept so the caller can tell Open from Cancel or closing; showEvent
        // resets it to 0 on every showing.
        Tag = 1;
        accept();
    });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    connect(ImageEnFolderMView1, &ThumbnailStrip::currentItemChanged, this, [this](int index) {
        showPreview(index);
        updateState();
    });
    connect(ImageEnFolderMView1, &ThumbnailStrip::checkChanged, this, [this] { updateState(); });
    connect(ImageEnFolderMView1, &ThumbnailStrip::selectedItemsChanged, this, [this] { updateState(); });
    connect(ImageEnFolderMView1, &ThumbnailStrip::folderListed, this, [this] {
        // After a listing, the first file becomes current when none is; an empty folder clears the
        // preview instead, because no currentItemChanged will arrive.
        if (ImageEnFolderMView1->current() < 0 && ImageEnFolderMView1->count() > 0)
            ImageEnFolderMView1->setCurrent(0);
        else if (ImageEnFolderMView1->count() == 0)
            showPreview(-1);
        updateState();
    });
    connect(&m_previewWatcher, &QFutureWatcher<std::shared_ptr<Preview>>::finished, this, [this] {
        const std::shared_ptr<Preview> p = m_previewWatcher.result();
        // A result whose seq differs from m_previewSeq belongs to an earlier request and is
        // dropped. Example: the user steps to file 4 (seq 7) and then to file 5 (seq 8); the seq 7
        // image is never shown.
        if (!p || p->seq != m_previewSeq) return;
        NewImageEnView->setImage(std::move(p->image));
        fitPreview();
        emit previewShown(p->path);
    });

    translateTexts();
    updateState();
}

TFormCullAndOpenDialog::~TFormCullAndOpenDialog() {
    // The application-wide filter is removed here as well in case the dialog is destroyed without
    // being hidden, and the reader is waited for so the watcher it reports to outlives it.
    qApp->removeEventFilter(this);
    m_previewWatcher.waitForFinished();
}

void TFormCullAndOpenDialog::prepare(const QString& recentFolder, std::function<QStringList()> openNames) {
    initialFolder = recentFolder;
    openFileNames = std::move(openNames);
}

QStringList TFormCullAndOpenDialog::checkedFilesInStripOrder() const { return ImageEnFolderMView1->checkedFiles(); }

void TFormCullAndOpenDialog::uncheckAll() {
    ImageEnFolderMView1->uncheckAll();
    updateState();
}

// Integer division rounds down: for h = 170, 170 / 3.5 = 48.57, truncated to 48, giving 122.
int TFormCullAndOpenDialog::thumbnailSideFor(int h) { return h - int(h / 3.5); }

bool TFormCullAndOpenDialog::previewPending() const { return m_previewWatcher.isRunning(); }

void TFormCullAndOpenDialog::translateTexts() {
    setWindowTitle(translate(QStringLiteral("Mark and Open")));
    const std::pair<QAbstractButton*, const char*> hints[] = {
        {btPrevious, "Previous Image"}, {btNext, "Next Image"}, {SpeedButton1, "Rotate Left"},
        {SpeedButton2, "Rotate Right"}, {SpeedButton3, "Zoom In/Out"}, {SpeedButton4, "Scroll"},
        {SpeedButton5, "Mark/Unmark [Space]"}, {SpeedButton6, "Mark/Unmark All"},
    };
    for (const auto& [button, text] : hints) button->setToolTip(translate(QLatin1String(text)));
    // The labels have no members; they are found by the object names given in the constructor.
    findChild<QLabel*>(QStringLiteral("lbSort"))->setText(translate(QStringLiteral("Sort:")));
    findChild<QLabel*>(QStringLiteral("lbFilter"))->setText(translate(QStringLiteral("Filter:")));
    Button1->setText(translate(QStringLiteral("Open")));
    Button2->setText(translate(QStringLiteral("Cancel")));
}

void TFormCullAndOpenDialog::rebuildSortCombo() {
    // The chosen index is kept across the refill, so a change of language keeps the sort order;
    // before any choice (-1) the first entry is used.
    const int keep = ComboBox1->currentIndex();
    ComboBox1->clear();
    for (const char* item : kSortItems) ComboBox1->addItem(translate(QLatin1String(item)));
    ComboBox1->setCurrentIndex(keep >= 0 ? keep : 0);
}

// Each showing retranslates, resets Tag and re-reads the open files; the first showing chooses the
// folder, later ones re-list it to pick up files changed while the dialog was hidden.
void TFormCullAndOpenDialog::showEvent(QShowEvent* e) {
    translateTexts();
    rebuildSortCombo();
    Tag = 0;
    refreshOpenFiles();
    if (!m_activated) {
        m_activated = true;
        firstActivation();
    } else {
        ImageEnFolderMView1->refresh();
    }
    // The filter is installed after the per-showing work and removed in hideEvent, so Space is
    // intercepted only while the dialog is visible.
    qApp->installEventFilter(this); // Space marks wherever the focus is
    QDialog::showEvent(e);
    updateState();
}

void TFormCullAndOpenDialog::hideEvent(QHideEvent* e) {
    qApp->removeEventFilter(this);
    QDialog::hideEvent(e);
}

void TFormCullAndOpenDialog::changeEvent(QEvent* e) {
    QDialog::changeEvent(e);
    // Coming back to the dialog: files may have been added or removed meanwhile.
    if (e->type() == QEvent::ActivationChange && isActiveWindow() && m_activated) {
        // m_activated keeps this from running before firstActivation has chosen a folder.
        refreshOpenFiles();
        ImageEnFolderMView1->refresh();
        updateState();
    }
}

void TFormCullAndOpenDialog::firstActivation() {
    readPersistedValues();
    QString folder = initialFolder;
    // Falls back from the recent folder to the Pictures folder and then to home when a candidate
    // is empty or not a directory.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        if (!QFileInfo(folder).isDir()) folder = QDir::homePath();
    }
    // When the tree reports it did not take the path, folderChosen is called directly so the path
    // box and strip still get the folder.
    if (!IEFolderTree1->setPath(folder)) folderChosen(folder);
    ImageEnFolderMView1->setFocus();
}

void TFormCullAndOpenDialog::readPersistedValues() {
    ProgramSettings s;
    // No stored width is taken as no stored layout: only the thumbnail size is set from the
    // default panel height.
    if (!s.contains(QStringLiteral("OpenDialog_Width"))) {
        applyThumbnailSize();
        return;
    }
    bool ok = false;
    QRect g = geometry();
    if (int v = readInt(s, "OpenDialog_X", &ok); ok) g.moveLeft(v);
    if (int v = readInt(s, "OpenDialog_Y", &ok); ok) g.moveTop(v);
    // Stored sizes are raised to at least 400 by 300, so a tiny stored window cannot hide the
    // controls.
    if (int v = readInt(s, "OpenDialog_Width", &ok); ok) g.setWidth(std::max(400, v));
    if (int v = readInt(s, "OpenDialog_Height", &ok); ok) g.setHeight(std::max(300, v));
    setGeometry(g);
    if (readInt(s, "OpenDialog_Maximized", &ok) == 1 && ok) setWindowState(windowState() | Qt::WindowMaximized);
    // Lay the window out at its size first, so the panel sizes land as stored.
    layout()->activate();
    // The splitter's current total is shared out: with a total of 1080 and a stored 300, the panes
    // get 300 and 780; max(1, …) keeps the right pane above zero when the stored width exceeds the
    // total.
    if (int v = readInt(s, "OpenDialog_LeftWidth", &ok); ok && v > 0) {
        const int total = m_hSplit->sizes().value(0) + m_hSplit->sizes().value(1);
        m_hSplit->setSizes({v, std::max(1, total - v)});
    }
    // The stored value is the bottom panel's height, so it goes to the second pane and the preview
    // takes the rest.
    if (int v = readInt(s, "OpenDialog_GridHeight", &ok); ok && v > 0) {
        const int total = m_vSplit->sizes().value(0) + m_vSplit->sizes().value(1);
        m_vSplit->setSizes({std::max(1, total - v), v});
    }
    // Called after the splitter sizes so the thumbnails match the restored bottom panel height.
    applyThumbnailSize();
    // The stored index is range-checked against the combo; sortChanged is called by hand because
    // setCurrentIndex does not emit activated.
    if (int v = readInt(s, "OpenDialog_Sorting", &ok); ok && v >= 0 && v < ComboBox1->count()) {
        ComboBox1->setCurrentIndex(v);
        sortChanged(v);
    }
}

void TFormCullAndOpenDialog::writePersistedValues() {
    ProgramSettings s;
    const bool maximized = isMaximized();
    // When maximized, the normal geometry is stored so a later unmaximized showing gets the
    // window's real restore size.
    const QRect g = maximized ? normalGeometry() : geometry();
    s.setValue(QStringLiteral("OpenDialog_LeftWidth"), PanelLeft->width());
    s.setValue(QStringLiteral("OpenDialog_X"), g.x());
    s.setValue(QStringLiteral("OpenDialog_Y"), g.y());
    s.setValue(QStringLiteral("OpenDialog_Width"), g.width());
    s.setValue(QStringLiteral("OpenDialog_Height"), g.height());
    s.setValue(QStringLiteral("OpenDialog_GridHeight"), Panel1->height());
    s.setValue(QStringLiteral("OpenDialog_Maximized"), maximized ? 1 : 0);
    s.setValue(QStringLiteral("OpenDialog_Sorting"), ComboBox1->currentIndex());
    s.sync(); // a failed write is not reported
}

// Open and Cancel both end in done, so the layout is stored whichever way the dialog closes.
void TFormCullAndOpenDialog::done(int result) {
    writePersistedValues();
    QDialog::done(result);
}

void TFormCullAndOpenDialog::updateState() {
    ThumbnailStrip* strip = ImageEnFolderMView1;
    const int n = strip->count();
    const int checked = strip->checkedCount();
    const bool any = n > 0;
    for (QToolButton* b : {btPrevious, btNext, SpeedButton1, SpeedButton2, SpeedButton3, SpeedButton4,
                           SpeedButton5, SpeedButton6})
        b->setEnabled(any);
    // The counter shows the marked count, then the total, such as 3 from 10.
    Label1->setText(formatS(translate(QStringLiteral("Marked: %s from %s")), {QString::number(checked), QString::number(n)}));
    Button1->setEnabled(checked > 0);
    // Mark All shows checked only when every file is marked; an empty folder leaves it unchecked.
    SpeedButton6->setChecked(any && checked == n);
    const int cur = strip->current();
    SpeedButton5->setChecked(cur >= 0 && strip->isChecked(cur));
}

void TFormCullAndOpenDialog::applyThumbnailSize() {
    ImageEnFolderMView1->setThumbnailSize(thumbnailSideFor(Panel1->height()));
}

// The button's checked state decides mark or unmark: a click toggles it before clicked is emitted,
// and the Space path toggles it by hand first.
void TFormCullAndOpenDialog::markSelected() {
    ThumbnailStrip* strip = ImageEnFolderMView1;
    if (strip->count() == 0 || strip->current() < 0) return;
    const bool on = SpeedButton5->isChecked();
    QList<int> rows = strip->selectedItems();
    // With no selection, only the current file is marked or unmarked.
    if (rows.isEmpty()) rows << strip->current();
    for (int i : rows) strip->setChecked(i, on);
    updateState();
}

void TFormCullAndOpenDialog::markAll() {
    if (SpeedButton6->isChecked()) ImageEnFolderMView1->checkAll();
    else ImageEnFolderMView1->uncheckAll();
    updateState();
}

void TFormCullAndOpenDialog::navigate(int step) {
    ThumbnailStrip* strip = ImageEnFolderMView1;
    const int cur = strip->current();
    const int to = cur + step;
    // Steps past either end are ignored: at index 0 a step of -1 gives -1 and nothing moves. With
    // no current file (-1), Next moves to the first.
    if (strip->count() > 0 && to >= 0 && to < strip->count()) strip->setCurrent(to);
    strip->viewport()->update();
    updateState();
}

void TFormCullAndOpenDialog::rotatePreview(bool left) {
    if (ImageEnFolderMView1->count() == 0) return;
    imaging::ImageLayer* bg = NewImageEnView->image().layers.background();
    if (!bg || bg->bitmap.isNull()) return;
    // Turns what is shown only; the file is left as it is. EXIF 8 turns +90, 6 turns -90 degrees.
    bg->setBitmap(imaging::applyExifOrientation(bg->bitmap, left ? 8 : 6));
    // The view composites from its layers, so the turned bitmap shows only after recomposite.
    NewImageEnView->recomposite();
    fitPreview();
}

void TFormCullAndOpenDialog::fitPreview() {
    NewImageEnView->fit();
    // m_fitted makes later resizes re-fit the preview until the user zooms or wheels.
    m_fitted = true;
}

void TFormCullAndOpenDialog::setZoomMode(bool zoom) {
    // With no files all tool buttons are disabled, and the mode is left unchanged.
    if (ImageEnFolderMView1->count() == 0) return;
    m_zoomMode = zoom;
    SpeedButton3->setChecked(zoom);
    SpeedButton4->setChecked(!zoom);
    NewImageEnView->setMouseScroll(!zoom);
    NewImageEnView->viewport()->setCursor(zoom ? zoomCursor() : QCursor(Qt::OpenHandCursor));
}

void TFormCullAndOpenDialog::sortChanged(int index) {
    // Clamped to the six entries of kSortItems; after a re-sort the first file becomes current.
    ImageEnFolderMView1->setSortOrder(ThumbnailStrip::SortOrder(std::clamp(index, 0, 5)));
    if (ImageEnFolderMView1->count() > 0) ImageEnFolderMView1->setCurrent(0);
    updateState();
}

void TFormCullAndOpenDialog::filterChanged(int index) {
    if (index < 0) return;
    ImageEnFolderMView1->setFilterMask(FilterComboBox1->itemData(index).toString());
    updateState();
}

void TFormCullAndOpenDialog::pathTyped() {
    QString typed = edPath->text().trimmed();
    // Only a leading "~" alone or "~/" is expanded: "~/Pictures" becomes the home path followed by
    // "/Pictures".
    if (typed == QLatin1String("~") || typed.startsWith(QLatin1String("~/")))
        typed = QDir::homePath() + typed.mid(1);
    typed = QDir::fromNativeSeparators(typed);
    // A relative path is never tried; it goes straight to the invalid marking below.
    if (QDir::isAbsolutePath(typed) && IEFolderTree1->setPath(typed)) return; // folderChosen follows
    // No such folder: the dialog stays where it is; the typed text stays, marked, to correct.
    edPath->setProperty("invalid", true);
    QPalette p = edPath->palette();
    p.setColor(QPalette::Text, QColor(255, 96, 96));
    edPath->setPalette(p);
    edPath->setToolTip(formatS(translate(QStringLiteral("The folder \"%s\" does not exist.")), {typed}));
    edPath->selectAll();
}

void TFormCullAndOpenDialog::folderChosen(const QString& path) {
    // Clears what pathTyped set for a bad folder, so a valid folder from the tree or the path box
    // shows normally again.
    edPath->setProperty("invalid", false);
    edPath->setPalette(QPalette());
    edPath->setToolTip(QString());
    edPath->setText(QDir::toNativeSeparators(path));
    ImageEnFolderMView1->setFolder(path);
    updateState();
}

void TFormCullAndOpenDialog::refreshOpenFiles() {
    // The lookup is rebuilt from the caller each time rather than kept, since documents may have
    // been opened or closed meanwhile; empty names are skipped.
    m_openFiles.clear();
    if (openFileNames)
        for (const QString& name : openFileNames())
            if (!name.isEmpty()) m_openFiles.insert(QDir::cleanPath(QFileInfo(name).absoluteFilePath()));
    // Repaints the thumbnails so their open markings follow the new lookup.
    ImageEnFolderMView1->viewport()->update();
}

void TFormCullAndOpenDialog::showPreview(int index) {
    const QString path = ImageEnFolderMView1->fileName(index);
    // The same file is not read twice in a row; an empty path always passes, so the preview can be
    // cleared.
    if (path == m_previewPath && !path.isEmpty()) return;
    m_previewPath = path;
    // The counter advances for an empty path too, so a read still in flight is discarded when it
    // finishes.
    const int seq = ++m_previewSeq;
    if (path.isEmpty()) {
        NewImageEnView->setImage(imaging::Image());
        return;
    }
    // Read off the window's thread: a large photo or a RAW file must not hold up the strip.
    m_previewWatcher.setFuture(QtConcurrent::run([seq, path] {
        // Runs on the thread pool and captures only seq and path, so it touches no widget; the
        // result returns through the watcher on the dialog's thread.
        auto p = std::make_shared<Preview>();
        p->seq = seq;
        p->path = path;
        imaging::Bitmap b;
        try {
            if (imaging::isProjectFile(path)) {
                b = imaging::Bitmap::fromQImage(imaging::readProjectPreview(path));
            } else {
                imaging::IOParams params;
                params.EnableAdjustOrientation = true;
                params.RAW_HalfSize = true;
                b = imaging::ImageIO::load(path, params);
            }
        } catch (...) {
            b = imaging::Bitmap();
        }
        // A picture that failed to load yields an image with no layers, which clears the view.
        if (!b.isNull()) {
            p->image.layers.add(std::make_unique<imaging::ImageLayer>(std::move(b)));
            p->image.layers.layer(0).locked = true;
            p->image.history.setLimit(20);
        }
        return p;
    }));
}

// While shown, this sees key presses for every object in the application, besides the view, panel
// and tree events it was installed for.
bool TFormCullAndOpenDialog::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(e);
        auto* w = qobject_cast<QWidget*>(watched);
        // Enter in the path box goes to the typed folder (not to the default button); once
        // the user types there, spaces belong to the folder name.
        if (watched == edPath && (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter)) {
            pathTyped();
            return true;
        }
        // Once the path text is edited, every key there, Space included, reaches the line edit.
        if (watched == edPath && edPath->isModified()) return false;
        // Space without modifiers is taken only for widgets in this dialog's window; other windows
        // keep it.
        if (ke->key() == Qt::Key_Space && ke->modifiers() == Qt::NoModifier && w && w->window() == this) {
            // An auto-repeated Space is still consumed but does nothing, so holding the key does
            // not flip the mark back and forth.
            if (!ke->isAutoRepeat() && SpeedButton5->isEnabled()) {
                SpeedButton5->toggle();
                markSelected();
            }
            return true;
        }
        return false;
    }
    if (watched == Panel1 && e->type() == QEvent::Resize) {
        applyThumbnailSize();
    } else if (watched == NewImageEnView && e->type() == QEvent::Resize) {
        // Fitted pictures stay fitted; one the user zoomed keeps its zoom.
        if (m_fitted) QMetaObject::invokeMethod(this, [this] { if (m_fitted) fitPreview(); }, Qt::QueuedConnection);
    } else if (watched == NewImageEnView->viewport() && e->type() == QEvent::Wheel) {
        // Any wheel turn over the preview counts as a manual zoom, so later resizes keep it.
        m_fitted = false;
    } else if (watched == IEFolderTree1->viewport() && e->type() == QEvent::MouseButtonRelease) {
        // After a click in the tree, focus returns to the strip so arrow keys and Space act on the
        // thumbnails.
        if (isVisible()) ImageEnFolderMView1->setFocus();
    } else if (watched == NewImageEnView->viewport() && m_zoomMode && e->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(e);
        // The right button, or Shift with the left button, zooms out; the left button alone zooms
        // in, one zoom step around the clicked point.
        const bool out = me->button() == Qt::RightButton || (me->modifiers() & Qt::ShiftModifier);
        if (me->button() == Qt::LeftButton || me->button() == Qt::RightButton) {
            NewImageEnView->zoomAt(widgets::ImageView::nextZoomStep(NewImageEnView->zoom(), !out), me->position());
            m_fitted = false;
            return true;
        }
    }
    // Everything not taken above reaches the watched object as usual.
    return QDialog::eventFilter(watched, e);
}

} // namespace kv::editor
