/*
 * Lists one folder's files as a single horizontal row of thumbnails, with check boxes, selection
 * and a marker for files the caller reports as open. list() reads the folder, applies the name
 * mask, drops video files, sorts the entries and resets ThumbnailModel, restoring checks and
 * selection by path when asked. schedule() picks the rows that still need a picture, starting with
 * the visible ones and then working outwards, and hands them to ThumbnailLoader. The loader makes
 * pictures on a thread pool and posts each result back to the widget's thread, where it is cached
 * under the entry's key; its ready signal repaints the row and calls schedule() again, which keeps
 * the pool busy. ThumbnailDelegate paints from that cache, and the strip's mouse handlers treat
 * the drawn check box as a control apart from the selection.
 */
#include "widgets/browser/thumbnailstrip.h"

#include "imaging/io/thumbnail.h"

#include <QAbstractListModel>
#include <QCache>
#include <QCollator>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QStyledItemDelegate>
#include <QThreadPool>
#include <algorithm>

namespace kv::widgets {

namespace {

// QCache::insert is called with its default cost of 1, so this caps the cache at 1000 pictures;
// older ones are evicted and made again if needed.
constexpr int kCacheSize = 1000;   // thumbnails kept
// schedule() looks at most this many rows past each edge of the visible range.
constexpr int kPrefetch = 450;     // items made ahead on each side of the visible ones
constexpr int kPadding = 3;        // between the cell edge and the thumbnail box
constexpr int kCheckSize = 16;

// One listed file; the model keeps these in display order.
struct Entry {
    QString path;
    // Built in list(); it changes when the file's modification time or size changes, so cache
    // lookups miss for an edited file.
    QString key; // path, modification time and size
    QString name;
    QString suffix; // lower case
    qint64 size = 0;
    QDateTime created;
    QDateTime modified;
    bool checked = false;
};

// "img2" before "img10", letter case ignored. The system collator does this where it can; the
// C locale and builds without ICU cannot, so digit runs are then compared here.
class NaturalOrder {
public:
    // Probes the collator once: if "a2" comes before "a10", numeric mode works and byRuns is not
    // needed.
    NaturalOrder() {
        m_collator.setNumericMode(true);
        m_collator.setCaseSensitivity(Qt::CaseInsensitive);
        m_collatorNumeric = m_collator.compare(QStringLiteral("a2"), QStringLiteral("a10")) < 0;
    }
    int compare(const QString& a, const QString& b) const {
        const int c = m_collatorNumeric ? m_collator.compare(a, b) : byRuns(a, b);
        // The case-sensitive tie-break keeps the order strict for std::sort, e.g. "A.jpg" and
        // "a.jpg" never compare equal.
        return c != 0 ? c : QString::compare(a, b); // never equal for different names
    }

private:
    // Walks both strings together. Digit runs compare by value: leading zeros are stripped (one
    // digit is kept), a longer run is larger, and runs of equal length compare by character. Other
    // characters compare by case-folded code unit. For "img2" against "img10" the runs are "2" and
    // "10", sizes 1 and 2, so the result is -1; "a007" and "a7" give 0 here and are then split by
    // the tie-break.
    static int byRuns(const QString& a, const QString& b) {
        qsizetype i = 0, j = 0;
        while (i < a.size() && j < b.size()) {
            if (a[i].isDigit() && b[j].isDigit()) {
                const qsizetype si = i, sj = j;
                while (i < a.size() && a[i].isDigit()) ++i;
                while (j < b.size() && b[j].isDigit()) ++j;
                QStringView x = QStringView(a).mid(si, i - si), y = QStringView(b).mid(sj, j - sj);
                while (x.size() > 1 && x[0] == u'0') x = x.mid(1);
                while (y.size() > 1 && y[0] == u'0') y = y.mid(1);
                if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
                if (const int c = x.compare(y); c != 0) return c;
            } else {
                const char16_t x = a[i].toCaseFolded().unicode(), y = b[j].toCaseFolded().unicode();
                if (x != y) return x < y ? -1 : 1;
                ++i;
                ++j;
            }
        }
        // Returns -1 when only b has characters left, 1 when only a has, and 0 when both are used
        // up; e.g. "a" against "ab" gives 0 - 1 = -1.
        return (a.size() - i > 0) - (b.size() - j > 0);
    }

    QCollator m_collator;
    bool m_collatorNumeric = false;
};

} // namespace

// ---- the thumbnails, made on a thread pool ---------------------------------------------------

struct CachedThumbnail {
    QImage image;
    // The side requested, not the image's actual size; serves() compares the two.
    int side = 0;          // the size it was asked for
    imaging::ThumbnailDetails details;
    // A null image means loading failed; it is still cached so the file is not retried.
    bool failed() const { return image.isNull(); }
    // True when a request for `want` would not give a better picture.
    bool serves(int want) const {
        // A picture smaller than the side it was asked for means the source itself is smaller, so
        // a larger request gains nothing; e.g. asked for 128 and given 100x80, it serves any size.
        return failed() || side >= want || std::max(image.width(), image.height()) < side;
    }
};

// Owns the worker pool and the cache. The workers only build a CachedThumbnail and post it back;
// the cache, the in-flight set and the generation are touched only on the loader's own thread.
class ThumbnailLoader : public QObject {
    Q_OBJECT
public:
    explicit ThumbnailLoader(QObject* parent) : QObject(parent) {
        m_cache.setMaxCost(kCacheSize);
        m_pool.setMaxThreadCount(imaging::thumbnailThreadCount());
    }
    ~ThumbnailLoader() override {
        // Nothing may call back into a dead object: wait for the pictures being made.
        m_pool.clear();
        // clear() drops queued tasks that have not started; waitForDone() blocks until the running
        // ones finish.
        m_pool.waitForDone();
    }

    int threadCount() const { return m_pool.maxThreadCount(); }
    int inFlight() const { return int(m_inFlight.size()); }
    // Keys name a file as it is (path, time and size), so an edited file gets a new picture.
    bool isInFlight(const QString& key) const { return m_inFlight.contains(key); }
    const CachedThumbnail* cached(const QString& key) const { return m_cache.object(key); }

    // The key goes into the in-flight set before the task starts, so schedule() does not ask for
    // it twice.
    void request(const QString& key, const QString& path, int side) {
        m_inFlight.insert(key);
        // Captured so that arrived() can tell results asked for before a cancel() from current
        // ones.
        const int generation = m_generation;
        m_pool.start([this, key, path, side, generation] {
            auto* made = new CachedThumbnail;
            made->side = side;
            made->image = imaging::loadThumbnail(path, side, &made->details);
            // The queued call runs arrived() on the loader's thread, never on the worker.
            QMetaObject::invokeMethod(this, [this, key, path, generation, made] { arrived(key, path, generation, made); },
                                      Qt::QueuedConnection);
        });
    }

    // Forgets what is pending (a new folder); pictures being made are dropped when they arrive.
    void cancel() {
        // Results from tasks already running come back with the old generation and are deleted in
        // arrived().
        ++m_generation;
        m_pool.clear();
        m_inFlight.clear();
    }

signals:
    void ready(const QString& path);

private:
    void arrived(const QString& key, const QString& path, int generation, CachedThumbnail* made) {
        // A stale result is deleted; its key was already removed from the in-flight set by
        // cancel().
        if (generation != m_generation) {
            delete made;
            return;
        }
        m_inFlight.remove(key);
        // The cache takes ownership of made and deletes it when it is evicted or replaced under
        // the same key.
        m_cache.insert(key, made);
        // Emits the path, not the row: the strip maps it to a row through rowOf, since rows may
        // have moved.
        emit ready(path);
    }

    QThreadPool m_pool;
    QCache<QString, CachedThumbnail> m_cache;
    QSet<QString> m_inFlight;
    int m_generation = 0;
};

// ---- the file list -------------------------------------------------------------------------

class ThumbnailModel : public QAbstractListModel {
public:
    // Parented to the strip, so the model is deleted with it.
    ThumbnailModel(ThumbnailStrip* strip, ThumbnailLoader* loader) : QAbstractListModel(strip), m_strip(strip), m_loader(loader) {}

    // A flat list: only the invisible root has rows.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(entries.size()); }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        // Checkable, but the strip's mouse handlers do the toggling, since edit triggers are off.
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable : Qt::NoItemFlags;
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= int(entries.size())) return {};
        const Entry& e = entries[index.row()];
        switch (role) {
        case Qt::DisplayRole: return e.name;
        case Qt::CheckStateRole: return e.checked ? Qt::Checked : Qt::Unchecked;
        case Qt::ToolTipRole: return hint(e);
        default: return {};
        }
    }

    // Only the check state can be set. Setting the same value returns true without any signal; a
    // change emits dataChanged and the strip's checkChanged with the row.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (role != Qt::CheckStateRole || !index.isValid()) return false;
        const bool on = value.toInt() == Qt::Checked;
        Entry& e = entries[index.row()];
        if (e.checked == on) return true;
        e.checked = on;
        emit dataChanged(index, index, {Qt::CheckStateRole});
        emit m_strip->checkChanged(index.row());
        return true;
    }

    // Rebuilds rowOf (path to row) between begin and end of the reset, so the two never disagree
    // for views.
    void reset(std::vector<Entry> list) {
        beginResetModel();
        entries = std::move(list);
        rowOf.clear();
        for (int i = 0; i < int(entries.size()); ++i) rowOf.insert(entries[i].path, i);
        endResetModel();
    }

    void changedAll(int role) {
        // With no rows there is nothing to signal, since index(-1) would be invalid.
        if (!entries.empty()) emit dataChanged(index(0), index(int(entries.size()) - 1), {role});
    }

    // Read directly by the strip and the delegate; only reset() writes rowOf, so any other change
    // to the order must rebuild it.
    std::vector<Entry> entries;
    QHash<QString, int> rowOf;

private:
    // Tooltip lines: the name, the pixel size when a cached picture reports a valid one, the file
    // size in the locale's format, and the modification time.
    QString hint(const Entry& e) const {
        QStringList lines{e.name};
        if (const CachedThumbnail* t = m_loader->cached(e.key); t && t->details.imageSize.isValid())
            lines << QStringLiteral("%1 x %2").arg(t->details.imageSize.width()).arg(t->details.imageSize.height());
        lines << QLocale().formattedDataSize(e.size);
        lines << QLocale().toString(e.modified, QLocale::ShortFormat);
        return lines.join('\n');
    }

    ThumbnailStrip* m_strip;
    ThumbnailLoader* m_loader;
};

// ---- drawing -------------------------------------------------------------------------------

class ThumbnailDelegate : public QStyledItemDelegate {
public:
    explicit ThumbnailDelegate(ThumbnailStrip* strip) : QStyledItemDelegate(strip), m_strip(strip) {}

    // Every cell is square: the side plus padding on both sides, e.g. 128 gives 134.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        const int s = m_strip->m_side + 2 * kPadding;
        return {s, s};
    }

    static QRect boxOf(const QRect& cell) { return cell.adjusted(kPadding, kPadding, -kPadding, -kPadding); }
    // Shared by paint() and checkBoxAt(), so the clickable area matches the drawn box.
    static QRect checkRectOf(const QRect& cell) {
        const QRect box = boxOf(cell);
        return {box.left() + 4, box.top() + 4, kCheckSize, kCheckSize};
    }
    // The box is drawn for checked rows and for the row under the mouse.
    bool showsCheck(int row, bool checked) const { return checked || row == m_strip->m_hoverRow; }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const int row = index.row();
        const QRect cell = option.rect;
        const QRect box = boxOf(cell);
        const QPalette& pal = option.palette;
        p->save();
        if (option.state & QStyle::State_Selected) p->fillRect(cell, pal.color(QPalette::Highlight));
        // A selected cell gets a darker box (115 against 105).
        p->fillRect(box, pal.color(QPalette::Base).darker(option.state & QStyle::State_Selected ? 115 : 105));

        const QImage img = m_strip->thumbnail(row);
        if (!img.isNull()) {
            const QSize fitted = img.size().scaled(box.size(), Qt::KeepAspectRatio);
            // An image that fits the box is drawn at its own size; a larger one is scaled down
            // keeping its shape, e.g. 256x192 in a 128x128 box becomes 128x96. Smooth filtering is
            // on only when scaling.
            const QSize drawn = img.width() <= box.width() && img.height() <= box.height() ? img.size() : fitted;
            const QRect target(box.center() - QPoint(drawn.width() / 2, drawn.height() / 2), drawn);
            p->setRenderHint(QPainter::SmoothPixmapTransform, drawn != img.size());
            p->drawImage(target, img);
        } else {
            // Placeholder until the picture arrives (or for unreadable files): the extension.
            p->setPen(pal.color(QPalette::PlaceholderText));
            // The placeholder is the upper-case suffix.
            p->drawText(box, Qt::AlignCenter, m_strip->m_model->entries[size_t(row)].suffix.toUpper());
        }

        // The caller's open-file test decides this; the marker is a red triangle in the box's
        // top-right corner.
        if (m_strip->isMarkedOpen(row)) {
            p->setRenderHint(QPainter::Antialiasing);
            p->setPen(QPen(QColor(0xDD, 0xDD, 0xDD), 2));
            p->setBrush(Qt::red);
            p->drawPolygon(m_strip->openMarker(box));
            p->setRenderHint(QPainter::Antialiasing, false);
        }

        const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        if (showsCheck(row, checked)) {
            QStyleOptionViewItem check(option);
            check.rect = checkRectOf(cell);
            check.state = QStyle::State_Enabled | (checked ? QStyle::State_On : QStyle::State_Off);
            // A patch one pixel wider than the indicator, so the picture does not show through it.
            p->fillRect(check.rect.adjusted(-1, -1, 1, 1), pal.color(QPalette::Base));
            m_strip->style()->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, p, m_strip);
        }
        if (option.state & QStyle::State_HasFocus) {
            p->setPen(QPen(pal.color(QPalette::Text), 1, Qt::DotLine));
            p->setBrush(Qt::NoBrush);
            p->drawRect(cell.adjusted(0, 0, -1, -1));
        }
        p->restore();
    }

private:
    ThumbnailStrip* m_strip;
};

// ---- the strip -----------------------------------------------------------------------------

QStringList ThumbnailStrip::videoExtensions() {
    // Files with these suffixes are left out of the list.
    return QStringLiteral("mp4,m4v,m2v,avi,mpg,mpeg,mov").split(',');
}

// Each arrival repaints its row if the file is still listed and calls schedule() to fill the freed
// thread.
ThumbnailStrip::ThumbnailStrip(QWidget* parent)
    : QListView(parent), m_loader(new ThumbnailLoader(this)) {
    m_model = new ThumbnailModel(this, m_loader);
    setModel(m_model);
    setItemDelegate(new ThumbnailDelegate(this));
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(false);
    setUniformItemSizes(true);
    setMovement(QListView::Static);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // With wrapping off and no vertical scroll bar, the strip is one row that scrolls sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Needed so viewportEvent() sees moves without a button held, for the hover check box.
    setMouseTracking(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(m_loader, &ThumbnailLoader::ready, this, [this](const QString& path) {
        const int row = m_model->rowOf.value(path, -1);
        if (row >= 0) {
            update(m_model->index(row));
            emit thumbnailReady(row);
        }
        schedule();
    });
}

ThumbnailStrip::~ThumbnailStrip() = default;

void ThumbnailStrip::setFolder(const QString& folder) {
    // An empty folder clears the list; others are stored as clean absolute paths.
    m_folder = folder.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // A new folder keeps no state and cancels pending pictures.
    list(false);
}

QString ThumbnailStrip::folder() const { return m_folder; }

// Same folder: checks, selection and current item survive, matched by path.
void ThumbnailStrip::refresh() { list(true); }

void ThumbnailStrip::list(bool keepState) {
    QSet<QString> checked, selected;
    QString current;
    if (keepState) {
        for (const Entry& e : m_model->entries)
            if (e.checked) checked.insert(e.path);
        // Saved as paths, because rows change in the relisting.
        for (int i : selectedItems()) selected.insert(fileName(i));
        current = fileName(this->current());
    } else {
        m_loader->cancel();
    }

    std::vector<Entry> entries;
    if (!m_folder.isEmpty()) {
        QDir dir(m_folder);
        QStringList patterns;
        // The mask splits on whitespace, semicolons and commas. A "*" or "*.*" anywhere means all
        // files: the patterns are cleared and the loop stops. E.g. "*.jpg; *.png" gives two
        // patterns, "*.jpg *" none.
        for (const QString& p : m_mask.split(QRegularExpression(QStringLiteral("[\\s;,]+")), Qt::SkipEmptyParts))
            if (p != QLatin1String("*") && p != QLatin1String("*.*")) patterns << p;
            else { patterns.clear(); break; }
        if (!m_mask.trimmed().isEmpty() && !patterns.isEmpty()) dir.setNameFilters(patterns);
        const QStringList videos = videoExtensions();
        // Readable files only, no folders; unsorted, since sorting follows below.
        const QFileInfoList infos = dir.entryInfoList(QDir::Files | QDir::Readable, QDir::Unsorted);
        entries.reserve(size_t(infos.size()));
        for (const QFileInfo& fi : infos) {
            const QString suffix = fi.suffix().toLower();
            if (videos.contains(suffix)) continue;
            Entry e;
            e.path = fi.absoluteFilePath();
            e.name = fi.fileName();
            e.suffix = suffix;
            e.size = fi.size();
            e.modified = fi.lastModified();
            // Falls back to the modification time when the file system reports no birth time.
            e.created = fi.birthTime().isValid() ? fi.birthTime() : e.modified;
            // Path, modification time in milliseconds and size, so an edited file gets a new key.
            e.key = e.path + QChar(0x1F) + QString::number(e.modified.toMSecsSinceEpoch()) + QChar(':') + QString::number(e.size);
            // The set is empty unless state is kept, so a new folder starts unchecked.
            e.checked = checked.contains(e.path);
            entries.push_back(std::move(e));
        }
    }
    if (m_sort == SortOrder::None) {
        // The folder's own order, as a Windows volume lists it: by name, letter case ignored,
        // digits as characters. (Linux lists in hash order, which would change from folder
        // to folder and look random.)
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            // Names that differ only in case are split case-sensitively, so the order is strict.
            const int c = QString::compare(a.name, b.name, Qt::CaseInsensitive);
            return c != 0 ? c < 0 : a.name < b.name;
        });
    } else {
        // Each order below breaks ties by natural name order.
        const NaturalOrder natural;
        const auto byName = [&](const Entry& a, const Entry& b) { return natural.compare(a.name, b.name) < 0; };
        std::function<bool(const Entry&, const Entry&)> less;
        switch (m_sort) {
        case SortOrder::FileExtension:
            less = [&](const Entry& a, const Entry& b) {
                const int c = natural.compare(a.suffix, b.suffix);
                return c != 0 ? c < 0 : byName(a, b);
            };
            break;
        case SortOrder::FileSize:
            less = [&](const Entry& a, const Entry& b) { return a.size != b.size ? a.size < b.size : byName(a, b); };
            break;
        case SortOrder::CreateDate:
            less = [&](const Entry& a, const Entry& b) { return a.created != b.created ? a.created < b.created : byName(a, b); };
            break;
        case SortOrder::EditDate:
            less = [&](const Entry& a, const Entry& b) { return a.modified != b.modified ? a.modified < b.modified : byName(a, b); };
            break;
        // Any other order sorts by natural name alone.
        default: less = byName; break;
        }
        std::sort(entries.begin(), entries.end(), less);
    }
    // Rows are about to change, so the old hover row means nothing.
    m_hoverRow = -1;
    m_model->reset(std::move(entries));

    if (keepState) {
        QItemSelection sel;
        for (const QString& p : selected)
            if (const int r = indexOf(p); r >= 0) sel.select(m_model->index(r), m_model->index(r));
        const int cur = indexOf(current);
        // NoUpdate moves the current item without touching the selection; the ClearAndSelect that
        // follows sets exactly the saved rows.
        if (cur >= 0) selectionModel()->setCurrentIndex(m_model->index(cur), QItemSelectionModel::NoUpdate);
        selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
    }
    // Emitted for every listing, refreshes included.
    emit folderListed(m_folder, count());
    schedule();
}

int ThumbnailStrip::count() const { return int(m_model->entries.size()); }

// Returns the full path; empty when out of range.
QString ThumbnailStrip::fileName(int index) const {
    return index >= 0 && index < count() ? m_model->entries[size_t(index)].path : QString();
}

// -1 when the path is not listed.
int ThumbnailStrip::indexOf(const QString& path) const { return m_model->rowOf.value(path, -1); }

bool ThumbnailStrip::isChecked(int index) const {
    return index >= 0 && index < count() && m_model->entries[size_t(index)].checked;
}

void ThumbnailStrip::setChecked(int index, bool checked) {
    if (index >= 0 && index < count())
        m_model->setData(m_model->index(index), checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

void ThumbnailStrip::checkAll() {
    for (Entry& e : m_model->entries) e.checked = true;
    m_model->changedAll(Qt::CheckStateRole);
    // -1 stands for many rows at once.
    emit checkChanged(-1);
}

void ThumbnailStrip::uncheckAll() {
    for (Entry& e : m_model->entries) e.checked = false;
    m_model->changedAll(Qt::CheckStateRole);
    emit checkChanged(-1);
}

int ThumbnailStrip::checkedCount() const {
    return int(std::count_if(m_model->entries.begin(), m_model->entries.end(), [](const Entry& e) { return e.checked; }));
}

QStringList ThumbnailStrip::checkedFiles() const {
    QStringList out;
    for (const Entry& e : m_model->entries)
        if (e.checked) out << e.path;
    return out;
}

QList<int> ThumbnailStrip::selectedItems() const {
    QList<int> rows;
    for (const QModelIndex& i : selectionModel()->selectedIndexes()) rows << i.row();
    // Rows come back ascending.
    std::sort(rows.begin(), rows.end());
    return rows;
}

int ThumbnailStrip::current() const {
    const QModelIndex i = QListView::currentIndex();
    return i.isValid() ? i.row() : -1;
}

void ThumbnailStrip::setCurrent(int index) {
    if (index < 0 || index >= count()) return;
    const QModelIndex i = m_model->index(index);
    // Makes the row the only selected one and scrolls it into view.
    selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect);
    scrollTo(i);
}

ThumbnailStrip::SortOrder ThumbnailStrip::sortOrder() const { return m_sort; }

void ThumbnailStrip::setSortOrder(SortOrder order) {
    // The same order does not relist.
    if (order == m_sort) return;
    m_sort = order;
    list(true);
}

QString ThumbnailStrip::filterMask() const { return m_mask; }

void ThumbnailStrip::setFilterMask(const QString& mask) {
    if (mask == m_mask) return;
    m_mask = mask;
    list(true);
}

int ThumbnailStrip::thumbnailSize() const { return m_side; }

void ThumbnailStrip::setThumbnailSize(int side) {
    // Sides below 16 are raised to 16.
    side = std::max(16, side);
    if (side == m_side) return;
    m_side = side;
    // Cells changed size: let the view lay them out again.
    doItemsLayout();
    viewport()->update();
    // A larger side may need better pictures, since serves() compares sides.
    schedule();
}

void ThumbnailStrip::setOpenFileTest(OpenFileTest test) {
    m_openTest = std::move(test);
    // Repaints so the markers follow the new test.
    viewport()->update();
}

bool ThumbnailStrip::isMarkedOpen(int index) const {
    // Without a test nothing is marked.
    return m_openTest && index >= 0 && index < count() && m_openTest(fileName(index));
}

QPolygon ThumbnailStrip::openMarker(const QRect& box) const {
    // The triangle's legs are a tenth of the widget's height, at least 20 pixels: height 300 gives
    // 30, 150 gives 20.
    const int a = std::max(height() / 10, 20);
    const int right = box.x() + box.width(), top = box.y();
    return QPolygon({QPoint(right - a, top), QPoint(right, top), QPoint(right, top + a)});
}

// A null image when the row is out of range, not made yet, evicted, or failed to load.
QImage ThumbnailStrip::thumbnail(int index) const {
    const CachedThumbnail* t = index >= 0 && index < count() ? m_loader->cached(m_model->entries[size_t(index)].key) : nullptr;
    return t ? t->image : QImage();
}

bool ThumbnailStrip::isThumbnailDone(int index) const {
    // A failed picture counts as done; an evicted one counts as not done again.
    return index >= 0 && index < count() && m_loader->cached(m_model->entries[size_t(index)].key) != nullptr;
}

int ThumbnailStrip::pendingThumbnails() const {
    int n = 0;
    // Looks up every row in the cache each call.
    for (int i = 0; i < count(); ++i) n += isThumbnailDone(i) ? 0 : 1;
    return n;
}

QPair<int, int> ThumbnailStrip::visibleRange() const {
    // An empty range (0, -1), so loops over it do nothing.
    if (count() == 0) return {0, -1};
    const int y = viewport()->height() / 2;
    // One cell's width with spacing on both sides, at least 1 to avoid dividing by zero.
    const int cell = std::max(1, m_side + 2 * kPadding + 2 * spacing());
    QModelIndex first = indexAt(QPoint(1, y));
    QModelIndex last = indexAt(QPoint(viewport()->width() - 2, y));
    // Gaps between cells: estimate from the scroll position.
    const int estimate = horizontalScrollBar()->value() / cell;
    const int from = first.isValid() ? first.row() : std::clamp(estimate, 0, count() - 1);
    // Falls back to as many cells as fit in the width, kept between from and the last row.
    const int to = last.isValid() ? last.row() : std::clamp(from + viewport()->width() / cell, from, count() - 1);
    return {from, to};
}

void ThumbnailStrip::schedule() {
    if (count() == 0) return;
    // The side in device pixels rounded up to a multiple of 32, so small size changes reuse
    // pictures: side 100 at ratio 1.5 is 150, giving 160.
    const int want = int(std::ceil(m_side * devicePixelRatioF() / 32.0)) * 32;
    const auto [from, to] = visibleRange();
    // Visible items left to right, then outwards, alternating right and left.
    const auto needs = [&](int row) {
        const QString& key = m_model->entries[size_t(row)].key;
        if (m_loader->isInFlight(key)) return false;
        const CachedThumbnail* t = m_loader->cached(key);
        return !t || !t->serves(want);
    };
    const auto next = [&]() -> int {
        for (int r = from; r <= to; ++r)
            if (needs(r)) return r;
        for (int d = 1; d <= kPrefetch; ++d) {
            if (to + d < count() && needs(to + d)) return to + d;
            if (from - d >= 0 && needs(from - d)) return from - d;
            // Stops once both directions are past the ends of the list.
            if (to + d >= count() && from - d < 0) break;
        }
        return -1;
    };
    // Fills the pool up to its thread count; each arrival calls schedule() again, which continues
    // the work. next() rescans each time, and rows just requested are skipped as in flight.
    while (m_loader->inFlight() < m_loader->threadCount()) {
        const int row = next();
        if (row < 0) break;
        const Entry& e = m_model->entries[size_t(row)];
        m_loader->request(e.key, e.path, want);
        // Marks a batch as started, so allThumbnailsDone is emitted once when it ends.
        m_loading = true;
    }
    // The last arrival has already left the in-flight set when ready calls schedule(), so the
    // count is zero here once nothing more is needed.
    if (m_loading && m_loader->inFlight() == 0) {
        m_loading = false;
        emit allThumbnailsDone();
    }
}

void ThumbnailStrip::keyPressEvent(QKeyEvent* e) {
    // Space marks in the dialog; here it would only toggle the selection.
    if (e->key() == Qt::Key_Space) {
        // Ignored so the key goes on to the parent.
        e->ignore();
        return;
    }
    QListView::keyPressEvent(e);
}

void ThumbnailStrip::resizeEvent(QResizeEvent* e) {
    QListView::resizeEvent(e);
    // Resizing and scrolling change the visible rows, so new ones may need pictures.
    schedule();
}

void ThumbnailStrip::scrollContentsBy(int dx, int dy) {
    QListView::scrollContentsBy(dx, dy);
    schedule();
}

void ThumbnailStrip::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QListView::currentChanged(current, previous);
    // -1 when no item is current.
    emit currentItemChanged(current.isValid() ? current.row() : -1);
}

void ThumbnailStrip::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QListView::selectionChanged(selected, deselected);
    emit selectedItemsChanged();
}

int ThumbnailStrip::checkBoxAt(const QPoint& pos) const {
    const QModelIndex i = indexAt(pos);
    if (!i.isValid()) return -1;
    const int row = i.row();
    // A box is only hit where it is drawn: checked or hovered.
    const bool shown = isChecked(row) || row == m_hoverRow;
    return shown && ThumbnailDelegate::checkRectOf(visualRect(i)).contains(pos) ? row : -1;
}

void ThumbnailStrip::mousePressEvent(QMouseEvent* e) {
    // The box is a control of its own: clicking it leaves the selection alone.
    m_pressedCheck = e->button() == Qt::LeftButton ? checkBoxAt(e->position().toPoint()) : -1;
    if (m_pressedCheck >= 0) {
        e->accept();
        return;
    }
    QListView::mousePressEvent(e);
}

void ThumbnailStrip::mouseReleaseEvent(QMouseEvent* e) {
    if (m_pressedCheck >= 0) {
        const int row = m_pressedCheck;
        m_pressedCheck = -1;
        // Toggles only when released over the same row's box; moving off it first does nothing.
        if (e->button() == Qt::LeftButton && checkBoxAt(e->position().toPoint()) == row) setChecked(row, !isChecked(row));
        e->accept();
        return;
    }
    QListView::mouseReleaseEvent(e);
}

void ThumbnailStrip::mouseDoubleClickEvent(QMouseEvent* e) {
    if (checkBoxAt(e->position().toPoint()) >= 0) {
        // Without this, the second click of a double click would go to the base view instead of
        // the box.
        mousePressEvent(e); // a quick second click toggles again
        return;
    }
    QListView::mouseDoubleClickEvent(e);
}

bool ThumbnailStrip::viewportEvent(QEvent* e) {
    // A move sets the hover row and a leave clears it; only the cells that changed are repainted.
    if (e->type() == QEvent::MouseMove || e->type() == QEvent::Leave) {
        int row = -1;
        if (e->type() == QEvent::MouseMove) {
            const QModelIndex i = indexAt(static_cast<QMouseEvent*>(e)->position().toPoint());
            row = i.isValid() ? i.row() : -1;
        }
        if (row != m_hoverRow) {
            const int old = m_hoverRow;
            m_hoverRow = row;
            // The old row is bounds-checked, since it may lie past the end after a relisting.
            if (old >= 0 && old < count()) update(m_model->index(old));
            if (row >= 0) update(m_model->index(row));
        }
    }
    return QListView::viewportEvent(e);
}

} // namespace kv::widgets

#include "thumbnailstrip.moc"
