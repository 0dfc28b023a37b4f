#pragma once
#include "imaging/document/version.h"
#include "imaging/io/projectstream.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace kv::imaging {

// The versions of one document, the first being the main one, with the file they came from.
// Headless: the editor's tabs and panels and the command-line tool all work on it.
class Document : public QObject {
    Q_OBJECT
public:
    explicit Document(QObject* parent = nullptr);
    ~Document() override;

    // The file the document was read from or last saved to; a new image's bare name.
    QString fileName() const { return m_fileName; }
    void setFileName(const QString& name);

    int count() const { return int(m_versions.size()); }
    Version* version(int index) const { return index >= 0 && index < count() ? m_versions[index] : nullptr; }
    Version* mainVersion() const { return version(0); }
    int indexOf(const Version* v) const { return m_versions.indexOf(const_cast<Version*>(v)); }
    const QList<Version*>& versions() const { return m_versions; }
    QStringList names() const;
    // The version of that name, letter case ignored.
    Version* find(const QString& name) const;
    // True when any version has unsaved changes.
    bool modified() const;

    // Appends a version; a missing or taken name becomes unique ("Name (2)").
    Version* addVersion(Image image, const QString& defaultName = QStringLiteral("Original"));
    // A copy of `source` that shares its pixels until either side writes, without its history,
    // named by `copyFormat` ("Copy %s of %s": number, then source name), marked modified.
    Version* duplicate(const Version* source, const QString& copyFormat = QStringLiteral("Copy %s of %s"));
    // The same copy named `name` (made storable and unique as addVersion does).
    Version* duplicateAs(const Version* source, const QString& name);
    // Removes and deletes a version; the last one stays (false).
    bool remove(Version* v);
    // Makes `v` the main version (first) and marks it modified.
    void promote(Version* v);

    enum class RenameCheck { Unchanged, Taken, Invalid, Allowed };
    // A typed name against the document's names: the same text (or blanks) changes nothing; a
    // name already there in any letter case is refused, as is one the project text cannot hold.
    static RenameCheck checkRename(const QString& oldName, const QString& typed, const QStringList& names);
    // Applies checkRename and renames (marking the version modified) when allowed.
    RenameCheck rename(Version* v, const QString& typed);
    // First `copyFormat` name (number, then source) that is not in `taken`.
    static QString duplicateName(const QString& source, const QStringList& taken, const QString& copyFormat);
    // `wanted`, or "wanted (n)" with the first n that no other version uses.
    QString uniqueName(const QString& wanted, const Version* except = nullptr) const;

    // ---- files ----------------------------------------------------------------------------
    struct LoadOptions {
        int frame = 0;                              // page or frame of a multi-image file
        QString defaultName = QStringLiteral("Original"); // for versions without a name
        std::function<void(int percent)> progress;
        std::vector<ProjectVersionInfo>* projectInfo = nullptr; // receives what the reader found
        // Of a project, only the first `pixelVersions` versions get their pixels (all when
        // negative); the others have their layers without bitmaps (projectInfo says what the
        // pixels are). Such a document is for reading and exporting: it refuses to be saved.
        int pixelVersions = -1;
    };
    // Reads every version of a project, or one frame of an image file (upright by its EXIF
    // orientation, PSD as layers). False with `error` when nothing could be read. When a later
    // version of a project is damaged the versions before it are kept, `complete()` is false
    // and `loadError()` says why: such a document must not be written back in place unasked.
    bool load(const QString& path, const LoadOptions& options, QString* error = nullptr);
    bool load(const QString& path, QString* error = nullptr) { return load(path, LoadOptions{}, error); }
    bool complete() const { return m_complete; }
    // For a document that stands in for a file that could not be read.
    void markIncomplete(const QString& why) {
        m_complete = false;
        m_loadError = why;
    }
    QString loadError() const { return m_loadError; }
    // How many versions the file held as far as it could be read (the damaged one counted).
    int versionsInFile() const { return m_versionsInFile; }

    // Writes every version with its parameters into one project file (replaced only when the
    // whole file is written). On success the file name is `path`, the document is complete and
    // no version is modified.
    bool save(const QString& path, QString* error = nullptr);

    // Loads one frame of an image file, or one project version at the project stream position,
    // into `image` with the editor's reading options.
    static bool loadImageFile(const QString& path, int frame, Image& image, QString* error = nullptr,
                              const std::function<void(int percent)>& progress = {});
    static bool isProjectFileName(const QString& path);
    // Frames or pages of a file; 1 when the file cannot tell.
    static int frameCount(const QString& path);

signals:
    void versionsChanged();          // added, removed, reordered or renamed
    void versionAdded(kv::imaging::Version* v);
    void fileNameChanged(const QString& fileName);
    void modifiedChanged(bool modified);

private:
    Version* append(Image image);
    void versionModified();
    QList<Version*> m_versions;
    QString m_fileName;
    bool m_complete = true;
    bool m_withoutPixels = false; // some versions were read without their pixels
    QString m_loadError;
    int m_versionsInFile = 0;
    bool m_lastModified = false;
};

} // namespace kv::imaging
