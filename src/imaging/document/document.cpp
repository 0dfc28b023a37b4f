/*
 * Keeps a document's versions as an owned list of Version objects, the first being the main one,
 * and keeps their names unique and storable, ignoring letter case. Each version's modifiedChanged
 * feeds versionModified, which emits the document's modifiedChanged only when the combined flag
 * flips. load reads a project or one image frame, taking a prefetched result first when there is
 * one, and turns each image into a version through addVersion. save writes every version into one
 * project file and clears the modified flags only after the write succeeds.
 */
#include "imaging/document/document.h"

#include "imaging/document/prefetch.h"
#include "imaging/document/projectparameters.h"
#include "imaging/io/imageio.h"
#include "imaging/io/projectstream.h"

#include <QFileInfo>

namespace kv::imaging {

Document::Document(QObject* parent) : QObject(parent) {}

Document::~Document() {
    // Versions go first, so nothing listening to them hears from a half-destroyed document.
    const QList<Version*> versions = std::exchange(m_versions, {});
    for (Version* v : versions) {
        v->disconnect(this);
        delete v;
    }
}

void Document::setFileName(const QString& name) {
    if (m_fileName == name) return;
    m_fileName = name;
    emit fileNameChanged(name);
}

QStringList Document::names() const {
    QStringList r;
    for (const Version* v : m_versions) r << v->name();
    return r;
}

Version* Document::find(const QString& name) const {
    for (Version* v : m_versions)
        if (v->name().compare(name, Qt::CaseInsensitive) == 0) return v;
    return nullptr;
}

bool Document::modified() const {
    for (const Version* v : m_versions)
        if (v->modified()) return true;
    return false;
}

// m_lastModified holds the last value emitted, so a version's change that leaves the combined flag
// as it was emits nothing.
void Document::versionModified() {
    const bool now = modified();
    if (now == m_lastModified) return;
    m_lastModified = now;
    emit modifiedChanged(now);
}

Version* Document::append(Image image) {
    auto* v = new Version(std::move(image), this);
    connect(v, &Version::modifiedChanged, this, &Document::versionModified);
    connect(v, &Version::nameChanged, this, &Document::versionsChanged);
    m_versions.append(v);
    emit versionAdded(v);
    emit versionsChanged();
    // A new version can change the combined flag without firing its own signal, for example a
    // duplicate that starts modified.
    versionModified();
    return v;
}

QString Document::uniqueName(const QString& wanted, const Version* except) const {
    auto taken = [&](const QString& n) {
        for (const Version* v : m_versions)
            if (v != except && v->name().compare(n, Qt::CaseInsensitive) == 0) return true;
        return false;
    };
    if (!taken(wanted)) return wanted;
    // Numbering starts at 2: with "Original" and "Original (2)" taken, "Original (3)" is returned.
    // The loop ends because only a finite number of versions exist.
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)").arg(wanted).arg(n);
        if (!taken(candidate)) return candidate;
    }
}

Version* Document::addVersion(Image image, const QString& defaultName) {
    QString name = image.versionName;
    if (name.trimmed().isEmpty()) name = defaultName;
    // A name from elsewhere that the project text cannot hold would come back cut short.
    image.versionName = uniqueName(storableVersionName(name));
    return append(std::move(image));
}

QString Document::duplicateName(const QString& source, const QStringList& taken, const QString& copyFormat) {
    // The first "%s" gets the number and the next one the source name: with "Copy %s of %s",
    // source "Original" and "Copy 1 of Original" taken, n=2 gives "Copy 2 of Original".
    for (int n = 1;; ++n) {
        QString name = copyFormat;
        const int first = name.indexOf(QLatin1String("%s"));
        if (first >= 0) name.replace(first, 2, QString::number(n));
        // The search restarts at the first placeholder's position, which now holds the number, so
        // it finds the second "%s" after it.
        const int second = name.indexOf(QLatin1String("%s"), first < 0 ? 0 : first);
        if (second >= 0) name.replace(second, 2, source);
        bool used = false;
        for (const QString& t : taken) used = used || t.compare(name, Qt::CaseInsensitive) == 0;
        if (!used) return name;
    }
}

Version* Document::duplicate(const Version* source, const QString& copyFormat) {
    if (!source || indexOf(source) < 0) return nullptr;
    return duplicateAs(source, duplicateName(source->name(), names(), copyFormat));
}

Version* Document::duplicateAs(const Version* source, const QString& name) {
    if (!source || indexOf(source) < 0) return nullptr;
    Image copy = source->image(); // layers share their pixels until one side writes
    // The copy gets a fresh history with the default limit, so undo never reaches edits made on
    // the source.
    copy.history.clear();
    copy.history.setLimit(History::kDefaultLimit);
    copy.versionName = uniqueName(storableVersionName(name));
    copy.modified = true;
    if (!copy.layers.isEmpty()) copy.layers.setCurrentIndex(0);
    return append(std::move(copy));
}

bool Document::remove(Version* v) {
    const int index = indexOf(v);
    // An unknown version or the only one left is refused.
    if (index < 0 || m_versions.size() <= 1) return false;
    m_versions.removeAt(index);
    v->disconnect(this);
    delete v;
    emit versionsChanged();
    // Removing the only modified version can clear the combined flag.
    versionModified();
    return true;
}

void Document::promote(Version* v) {
    const int index = indexOf(v);
    if (index < 0) return;
    m_versions.move(index, 0);
    // save writes versions in list order, so a new order is an unsaved change.
    v->setModified(true);
    emit versionsChanged();
}

Document::RenameCheck Document::checkRename(const QString& oldName, const QString& typed, const QStringList& names) {
    // An empty name would leave the version without one (the project file needs it).
    if (typed == oldName || typed.trimmed().isEmpty()) return RenameCheck::Unchanged;
    if (!isStorableVersionName(typed)) return RenameCheck::Invalid;
    // `names` includes the version's own name, so a case-only change such as "Original" to
    // "original" comes back Taken.
    for (const QString& n : names)
        if (n.compare(typed, Qt::CaseInsensitive) == 0) return RenameCheck::Taken;
    return RenameCheck::Allowed;
}

Document::RenameCheck Document::rename(Version* v, const QString& typed) {
    if (indexOf(v) < 0) return RenameCheck::Unchanged;
    const RenameCheck check = checkRename(v->name(), typed, names());
    if (check == RenameCheck::Allowed) {
        v->setName(typed);
        v->setModified(true);
    }
    return check;
}

// ---- files ------------------------------------------------------------------------------------

bool Document::isProjectFileName(const QString& path) {
    return path.endsWith(QLatin1String(".kvlo"), Qt::CaseInsensitive);
}

int Document::frameCount(const QString& path) {
    try {
        // A count of zero or less, or any exception, becomes 1.
        return qMax(1, ImageIO::frameCount(path));
    } catch (...) {
        return 1;
    }
}

bool Document::loadImageFile(const QString& path, int frame, Image& image, QString* error,
                             const std::function<void(int)>& progress) {
    image.io.EnableAdjustOrientation = true;
    image.io.PSD_LoadLayers = true;
    image.io.PSD_ReplaceLayers = true;
    image.io.imageIndex = frame;
    try {
        ImageIO::load(path, image, progress);
        return true;
    } catch (const std::exception& e) {
        if (error) *error = QString::fromUtf8(e.what());
        setProjectStreamPosition(0); // never retry the rest of a damaged file
        return false;
    }
}

bool Document::load(const QString& path, const LoadOptions& options, QString* error) {
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    if (!QFileInfo(path).isFile()) return fail(QStringLiteral("File not found"));
    std::vector<std::unique_ptr<Image>> images;
    // The completeness state is reset before reading, so nothing from an earlier load survives.
    m_complete = true;
    m_withoutPixels = false;
    m_loadError.clear();
    if (isProjectFile(path)) {
        ProjectContents c = readProject(path, false, options.progress, options.pixelVersions);
        images = std::move(c.versions);
        // With pixelVersions=1 and three versions read, two have no bitmaps and save refuses the
        // document.
        m_withoutPixels = options.pixelVersions >= 0 && images.size() > size_t(options.pixelVersions);
        if (options.projectInfo) *options.projectInfo = std::move(c.info);
        // The damaged version is counted: two versions read plus an error gives 3.
        m_versionsInFile = int(images.size()) + (c.error.isEmpty() ? 0 : 1);
        if (!c.error.isEmpty()) {
            // An error with nothing read fails the whole load; with some versions read, the
            // document is only marked incomplete.
            if (images.empty()) return fail(c.error);
            m_complete = false;
            m_loadError = c.error;
        }
    } else {
        auto img = std::make_unique<Image>();
        QString why;
        bool read = false;
        // When take succeeds, `read` carries the prefetch's own outcome, so a failed read ahead is
        // not retried here.
        if (!ImagePrefetch::take(path, options.frame, *img, read, why))
            read = loadImageFile(path, options.frame, *img, &why, options.progress);
        if (!read) return fail(why);
        images.push_back(std::move(img));
        m_versionsInFile = 1;
    }
    if (options.progress) options.progress(100);
    // Versions are appended after any already in the document; addVersion makes their names unique
    // against those.
    for (auto& img : images) {
        applyProjectParameters(img->io.description, *img);
        img->modified = false;
        if (!img->layers.isEmpty()) {
            img->layers.setCurrentIndex(0);
            img->layers.layer(0).selectable = true;
        }
        addVersion(std::move(*img), options.defaultName);
    }
    setFileName(path);
    return true;
}

bool Document::save(const QString& path, QString* error) {
    if (m_withoutPixels) {
        if (error) *error = QStringLiteral("The document was read without its pixels and cannot be saved");
        return false;
    }
    std::vector<Image*> images;
    for (Version* v : m_versions) {
        // The parameters are turned back into the description text that applyProjectParameters
        // reads on load.
        v->image().io.description = projectParametersText(v->image());
        images.push_back(&v->image());
    }
    // On failure the file name, the completeness state and the modified flags stay as they were.
    if (!writeProject(images, path, error)) return false;
    setFileName(path);
    m_complete = true;
    m_loadError.clear();
    // Each cleared flag goes through versionModified, so the document emits modifiedChanged(false)
    // once, when the last modified version is cleared.
    for (Version* v : m_versions) v->setModified(false);
    return true;
}

} // namespace kv::imaging
