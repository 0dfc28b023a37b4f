// The headless document: versions, their names, and load and save of all of them.
#include "imaging/document/document.h"
#include "imaging/document/projectparameters.h"
#include "imaging/io/projectstream.h"

#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <memory>
#include <tuple>
#include <vector>
#include <gtest/gtest.h>

using namespace kv::imaging;

namespace {

// A w x h image with its background filled. The default empty name leaves naming to Document,
// which calls it Original.
Image solid(int w, int h, QRgb colour, const QString& name = {}) {
    Image img(w, h);
    img.layers.background()->bitmap.fill(colour);
    img.versionName = name;
    return img;
}

QStringList namesOf(const Document& d) { return d.names(); }

// Records the arguments of every emission of a signal.
template <class Sender, class... Args>
std::shared_ptr<std::vector<std::tuple<std::decay_t<Args>...>>> record(Sender* s, void (Sender::*signal)(Args...)) {
    // The list sits behind a shared_ptr so the caller and the lambda held by the connection share
    // one list. decay_t strips const and references, so each emission's arguments are stored as
    // values.
    auto calls = std::make_shared<std::vector<std::tuple<std::decay_t<Args>...>>>();
    QObject::connect(s, signal, [calls](Args... a) { calls->emplace_back(a...); });
    return calls;
}

} // namespace

// Names must be unique case-insensitively. A clash gets " (2)" and keeps its typed case, ";" is
// replaced by "_", and a blank name falls back to Original, taking (2) because Original is already
// used.
TEST(Document, NewVersionsGetUniqueNamesAndAnUnnamedOneTheDefault) {
    Document d;
    d.addVersion(solid(4, 4, qRgb(1, 2, 3)));
    d.addVersion(solid(4, 4, qRgb(1, 2, 3), "Warm"));
    d.addVersion(solid(4, 4, qRgb(1, 2, 3), "warm"));     // case-insensitively taken
    d.addVersion(solid(4, 4, qRgb(1, 2, 3), "Warm;DPI=5")); // the parameter text cannot hold ";"
    d.addVersion(solid(4, 4, qRgb(1, 2, 3), "   "));
    EXPECT_EQ(namesOf(d), QStringList({"Original", "Warm", "warm (2)", "Warm_DPI=5", "Original (2)"}));
}

TEST(Document, DuplicateSharesPixelsNamesTheCopyAndStartsItsOwnHistory) {
    Document d;
    Version* a = d.addVersion(solid(8, 6, qRgb(10, 20, 30), "Warm"));
    a->edit("Fill", [](Image& img) { img.layers.background()->bitmap.fill(qRgb(40, 50, 60)); });
    // Recording starts after the edit, so the two signals counted come from the two duplicates.
    auto versions = record(&d, &Document::versionsChanged);
    Version* b = d.duplicate(a);
    Version* c = d.duplicate(a);
    ASSERT_TRUE(b && c);
    EXPECT_EQ(versions->size(), 2u);
    // Copies are numbered in order, 1 then 2.
    EXPECT_EQ(namesOf(d), QStringList({"Warm", "Copy 1 of Warm", "Copy 2 of Warm"}));
    // The copy starts modified with an empty undo history, while a keeps its Fill step.
    EXPECT_TRUE(b->modified());
    EXPECT_FALSE(b->image().history.canUndo());
    EXPECT_TRUE(a->image().history.canUndo());
    // Copy-on-write: the same pixels until one side writes.
    const Bitmap& pa = a->image().layers.background()->bitmap;
    const Bitmap& pb = b->image().layers.background()->bitmap;
    EXPECT_TRUE(pa.sharesPixelsWith(pb));
    b->edit("Paint", [](Image& img) { img.layers.background()->bitmap.fill(qRgb(0, 0, 0)); });
    EXPECT_EQ(a->image().layers.background()->bitmap.pixel(0, 0), qRgb(40, 50, 60));
    EXPECT_EQ(b->image().layers.background()->bitmap.pixel(0, 0), qRgb(0, 0, 0));
    // A translated format keeps its order of number and name.
    EXPECT_EQ(Document::duplicateName("Warm", {}, "Kopie %s von %s"), "Kopie 1 von Warm");
}

TEST(Document, RenameRules) {
    Document d;
    Version* a = d.addVersion(solid(2, 2, 0, "Warm"));
    d.addVersion(solid(2, 2, 0, "Cold"));
    using C = Document::RenameCheck;
    // The cases run in order on the same version, each starting from the name the one before left.
    const struct {
        const char* typed;
        C expected;
        const char* nameAfter;
    } cases[] = {
        {"Warm", C::Unchanged, "Warm"},   {"  ", C::Unchanged, "Warm"},     {"COLD", C::Taken, "Warm"},
        {"Warm;DPI=5", C::Invalid, "Warm"}, {"Two\nlines", C::Invalid, "Warm"}, {"Sunset", C::Allowed, "Sunset"},
        {"sunset", C::Taken, "Sunset"}, // its own name in another case counts as taken
    };
    for (const auto& c : cases) {
        // rename returns a verdict, and only Allowed changes the name. ";" and a line break are
        // Invalid, blank or identical text is Unchanged, and any version's name in another case is
        // Taken.
        EXPECT_EQ(d.rename(a, c.typed), c.expected) << c.typed;
        EXPECT_EQ(a->name(), c.nameAfter) << c.typed;
    }
    // An accepted rename marks the version modified.
    EXPECT_TRUE(a->modified());
}

TEST(Document, RemoveKeepsTheLastAndPromoteMovesToTheFront) {
    Document d;
    Version* a = d.addVersion(solid(2, 2, 0, "A"));
    Version* b = d.addVersion(solid(2, 2, 0, "B"));
    Version* c = d.addVersion(solid(2, 2, 0, "C"));
    // promote moves C to index 0 and makes it the main version, which counts as a modification.
    d.promote(c);
    EXPECT_EQ(namesOf(d), QStringList({"C", "A", "B"}));
    EXPECT_EQ(d.mainVersion(), c);
    EXPECT_TRUE(c->modified());
    QPointer<Version> gone = b;
    // remove destroys the Version object, so the QPointer becomes null.
    EXPECT_TRUE(d.remove(b));
    EXPECT_TRUE(gone.isNull());
    EXPECT_TRUE(d.remove(a));
    EXPECT_FALSE(d.remove(c)); // a document keeps one version
    EXPECT_EQ(d.count(), 1);
    Document other;
    Version* foreign = other.addVersion(solid(2, 2, 0, "X"));
    // A version owned by another document is refused.
    EXPECT_FALSE(d.remove(foreign));
}

TEST(Document, SaveAndLoadEveryVersionWithItsParameters) {
    QTemporaryDir dir;
    const QString path = dir.filePath("trip.kvlo");
    Document d;
    Version* a = d.addVersion(solid(30, 20, qRgb(200, 10, 10), "Original"));
    a->image().io.dpiX = a->image().io.dpiY = 300;
    a->image().options.snapToGrid = true;
    // The copy takes a's parameters, then is refilled and renamed before saving.
    Version* b = d.duplicate(a);
    b->edit("Cool", [](Image& img) { img.layers.background()->bitmap.fill(qRgb(10, 10, 200)); });
    d.rename(b, "Cool");
    QString error;
    ASSERT_TRUE(d.save(path, &error)) << error.toStdString();
    // A successful save clears modified and records the path.
    EXPECT_FALSE(d.modified());
    EXPECT_EQ(d.fileName(), path);

    Document e;
    ASSERT_TRUE(e.load(path, &error)) << error.toStdString();
    EXPECT_TRUE(e.complete());
    ASSERT_EQ(namesOf(e), QStringList({"Original", "Cool"}));
    EXPECT_EQ(e.version(0)->image().io.dpiX, 300);
    EXPECT_TRUE(e.version(0)->image().options.snapToGrid);
    EXPECT_EQ(e.version(1)->image().layers.background()->bitmap.pixel(5, 5), qRgb(10, 10, 200));
    EXPECT_EQ(e.version(0)->image().layers.background()->bitmap.pixel(5, 5), qRgb(200, 10, 10));
    // A freshly loaded document is unmodified and remembers its path.
    EXPECT_FALSE(e.modified());
    EXPECT_EQ(e.fileName(), path);
}

TEST(Document, DuplicateNamesInAFileBecomeUniqueOnLoad) {
    QTemporaryDir dir;
    const QString path = dir.filePath("twins.kvlo");
    Image one = solid(4, 4, qRgb(1, 1, 1), "Warm"), two = solid(4, 4, qRgb(2, 2, 2), "Warm");
    // Written with writeProject directly, bypassing Document's naming, so the file holds two
    // versions both named Warm.
    one.io.description = projectParametersText(one);
    two.io.description = projectParametersText(two);
    ASSERT_TRUE(writeProject({&one, &two}, path));
    Document d;
    ASSERT_TRUE(d.load(path));
    // Loading applies the same uniqueness rule as adding a version.
    EXPECT_EQ(namesOf(d), QStringList({"Warm", "Warm (2)"}));
}

TEST(Document, DamagedProjectsKeepWhatWasReadAndSayTheyAreIncomplete) {
    QTemporaryDir dir;
    const QString path = dir.filePath("cut.kvlo");
    Image a = solid(40, 30, qRgb(1, 2, 3), "A"), b = solid(40, 30, qRgb(4, 5, 6), "B");
    a.io.description = projectParametersText(a);
    b.io.description = projectParametersText(b);
    ASSERT_TRUE(writeProject({&a, &b}, path));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Cuts the last 40 bytes off the file; the test expects only version A to survive.
        f.resize(f.size() - 40);
    }
    Document d;
    QString error;
    // The load still succeeds with what was read. It reports complete() as false, kErrCorrupt, and
    // the file's count of 2 versions.
    ASSERT_TRUE(d.load(path, &error));
    EXPECT_FALSE(d.complete());
    EXPECT_EQ(d.loadError(), kErrCorrupt);
    EXPECT_EQ(namesOf(d), QStringList({"A"}));
    EXPECT_EQ(d.versionsInFile(), 2);

    // Nothing readable at all: no document, and the reason.
    QFile junk(dir.filePath("junk.kvlo"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // A short text with nothing readable after it.
    junk.write("IMAGEENLAYERS but nothing after");
    junk.close();
    Document e;
    EXPECT_FALSE(e.load(junk.fileName(), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(e.count(), 0);
    // projectStreamPosition reads 0 after the failed load.
    EXPECT_EQ(projectStreamPosition(), 0);
}

TEST(Version, EditRecordsUndoMarksModifiedAndReportsOnce) {
    Version v(solid(10, 10, qRgb(9, 9, 9), "A"));
    auto layers = record(&v, &Version::layersChanged);
    auto history = record(&v, &Version::historyChanged);
    auto modified = record(&v, &Version::modifiedChanged);
    // One edit emits each of the three signals once, with modified reported as true.
    v.edit("Fill", [](Image& img) { img.layers.background()->bitmap.fill(qRgb(1, 1, 1)); });
    EXPECT_EQ(layers->size(), 1u);
    EXPECT_EQ(history->size(), 1u);
    ASSERT_EQ(modified->size(), 1u);
    EXPECT_TRUE(std::get<0>(modified->at(0)));
    EXPECT_EQ(v.image().history.undoCaption(0), "Fill");

    v.edit("Again", [](Image&) {}); // already modified: no second modified signal
    EXPECT_EQ(modified->size(), 1u);

    // Undoing both edits restores the original fill. Each undo emits layersChanged and
    // historyChanged again, giving 4 of each.
    v.undo();
    v.undo();
    EXPECT_EQ(v.image().layers.background()->bitmap.pixel(0, 0), qRgb(9, 9, 9));
    EXPECT_EQ(layers->size(), 4u);
    EXPECT_EQ(history->size(), 4u);
    // After redoAt(1) there are two steps to undo, so both edits are back.
    v.redoAt(1);
    EXPECT_EQ(v.image().history.undoCount(), 2);

    // A change that throws keeps its undo entry and still tells what happened.
    EXPECT_THROW(v.edit("Broken", [](Image& img) {
        img.layers.background()->bitmap.fill(qRgb(7, 7, 7));
        throw ImagingError("stopped");
    }),
                 ImagingError);
    EXPECT_EQ(v.image().history.undoCaption(0), "Broken");
    v.undo();
    EXPECT_EQ(v.image().layers.background()->bitmap.pixel(0, 0), qRgb(1, 1, 1));
}

TEST(Version, LocalEditsReportTheirCanvasRectangle) {
    Document d;
    Version* v = d.addVersion(solid(50, 40, qRgb(0, 0, 0), "A"));
    auto layer = std::make_unique<ImageLayer>(Bitmap(10, 10, PixelFormat::ie24RGB));
    layer->posX = 20;
    layer->posY = 5;
    v->image().layers.add(std::move(layer));
    auto pixels = record(v, &Version::pixelsChanged);
    // The rectangle is in layer 1's coordinates; the layer's position (20, 5) moves (2, 3) to
    // canvas (22, 8).
    v->editRect("Dab", 1, QRect(2, 3, 4, 4), [](Image&) {});
    ASSERT_EQ(pixels->size(), 1u);
    EXPECT_EQ(std::get<0>(pixels->at(0)), QRect(22, 8, 4, 4));
}

TEST(Document, ModifiedFollowsItsVersions) {
    Document d;
    Version* a = d.addVersion(solid(2, 2, 0, "A"));
    Version* b = d.addVersion(solid(2, 2, 0, "B"));
    // The document signals only changes to its overall state, which is modified while any of its
    // versions is.
    auto spy = record(&d, &Document::modifiedChanged);
    a->setModified(true);
    b->setModified(true);
    a->setModified(false);
    EXPECT_EQ(spy->size(), 1u); // false -> true only; still modified through b
    b->setModified(false);
    // Clearing the last modified version emits false.
    ASSERT_EQ(spy->size(), 2u);
    EXPECT_FALSE(std::get<0>(spy->at(1)));
}
