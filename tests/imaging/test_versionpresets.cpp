// The preset store and generating versions from presets.
#include "imaging/document/document.h"
#include "imaging/document/versionpresets.h"
#include "imaging/effects/effectregistry.h"
#include "imaging/io/imageio.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kv::imaging;

namespace {

// A file that cannot be opened gives an empty array, so a missing file simply fails the comparison
// instead of stopping the test.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A fatal gtest assertion in a void helper returns only from the helper, so the calling test goes
// on even after recording the failure.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The picture is 6 by 4, so the pixel (3, 2) that the tests sample lies inside it.
Image photo(QRgb c, const QString& name = "Original") {
    Image img(6, 4);
    img.layers.background()->bitmap.fill(c);
    img.versionName = name;
    return img;
}

// Alpha is kept as it is, and each colour channel is mirrored: (200, 100, 50) becomes (55, 155,
// 205).
QRgb negated(QRgb c) { return qRgba(255 - qRed(c), 255 - qGreen(c), 255 - qBlue(c), qAlpha(c)); }

} // namespace

// The folder is two levels below a temporary directory that does not yet contain it, so save has
// to create both levels.
TEST(VersionPresets, MissingFilesGiveEmptyListsAndSaveCreatesTheFolder) {
    QTemporaryDir tmp;
    const QString folder = tmp.filePath("content/sub");
    const VersionPresets none = VersionPresets::load(folder);
    EXPECT_TRUE(none.names.isEmpty());
    EXPECT_TRUE(none.data.isEmpty());
    EXPECT_TRUE(readSelectedPresets(folder).isEmpty());

    VersionPresets p;
    // Quotes, accents and CJK text check that names round-trip as UTF-8 without escaping, and
    // "warm" differs from "Warm" only in case to show that save keeps both.
    p.names = {"Warm", "Ç'est très \"chaud\" 熱", "warm"};
    p.data = {"negative", "grayscale", "negative"};
    QString error;
    ASSERT_TRUE(p.save(folder, &error)) << error.toStdString();
    // One UTF-8 line per entry, matched by line number.
    EXPECT_EQ(readAll(QDir(folder).filePath("presetsnames.dat")), p.names.join('\n').toUtf8() + '\n');
    EXPECT_EQ(readAll(QDir(folder).filePath("presetsdata.dat")), QByteArray("negative\ngrayscale\nnegative\n"));
    const VersionPresets back = VersionPresets::load(folder);
    EXPECT_EQ(back.names, p.names);
    EXPECT_EQ(back.data, p.data);

    // The ticked list is stored on its own and is not checked against the presets: "Cool" is not a
    // preset here.
    ASSERT_TRUE(writeSelectedPresets(folder, {"Warm", "Cool"}, &error));
    EXPECT_EQ(readSelectedPresets(folder), QStringList({"Warm", "Cool"}));
}

TEST(VersionPresets, HandEditedFilesReadWithWindowsLineEndsAndAByteOrderMark) {
    QTemporaryDir tmp;
    // Load has to drop the UTF-8 byte order mark from the first name, strip each "\r", and still
    // read "Four" although no newline follows it.
    writeAll(tmp.filePath("presetsnames.dat"), "\xEF\xBB\xBFOne\r\nTwo\r\n\r\nFour");
    writeAll(tmp.filePath("presetsdata.dat"), "negative\r\ngrayscale\r\n");
    const VersionPresets p = VersionPresets::load(tmp.path());
    // Empty lines keep their place: line numbers pair names and effects.
    EXPECT_EQ(p.names, QStringList({"One", "Two", "", "Four"}));
    EXPECT_EQ(p.data, QStringList({"negative", "grayscale"}));
    QString why;
    // Index 3 has a name but no data line, so there is no effect, and the reason is filled in.
    EXPECT_EQ(p.effect(3, &why), nullptr); // more names than effects
    EXPECT_FALSE(why.isEmpty());
    ASSERT_NE(p.effect(1), nullptr);
    EXPECT_EQ(p.effect(1)->id(), "grayscale");
}

// "Warm" matches "WARM" at index 1 before it reaches "warm" at 2, which shows that the first
// case-insensitive match wins.
TEST(VersionPresets, IndexOfTakesTheFirstNameInAnyLetterCase) {
    VersionPresets p;
    p.names = {"Cool", "WARM", "warm"};
    EXPECT_EQ(p.indexOf("Warm"), 1);
    EXPECT_EQ(p.indexOf("cool"), 0);
    EXPECT_EQ(p.indexOf("Faded"), -1);
}

// The names are checked before any file is opened, so neither file exists after the refusal.
TEST(VersionPresets, ANameWithALineBreakIsRefusedAndNothingIsWritten) {
    QTemporaryDir tmp;
    VersionPresets p;
    p.names = {"Good", "Bad\nname"};
    p.data = {"negative", "grayscale"};
    QString error;
    EXPECT_FALSE(p.save(tmp.path(), &error));
    EXPECT_TRUE(error.contains("line break"));
    EXPECT_FALSE(QFile::exists(tmp.filePath("presetsnames.dat")));
    EXPECT_FALSE(QFile::exists(tmp.filePath("presetsdata.dat")));
}

// A plain file called "file" stands where a folder is needed, so "file/below" cannot be created.
TEST(VersionPresets, AnUnwritableFolderIsAnErrorNotACrash) {
    QTemporaryDir tmp;
    writeAll(tmp.filePath("file"), "x");
    VersionPresets p;
    p.names = {"A"};
    p.data = {"negative"};
    QString error;
    EXPECT_FALSE(p.save(tmp.filePath("file/below"), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(VersionPresets, GeneratedNamesSkipEveryTakenNameWarm2ThenWarm3) {
    Document d;
    Version* source = d.addVersion(photo(qRgb(200, 100, 50)));
    d.addVersion(photo(qRgb(1, 1, 1), "Warm"));
    VersionPresets p;
    p.names = {"Warm", "Cool", "Warm"};
    p.data = {"negative", "grayscale", "grayscale"};
    QStringList errors;
    // Both presets named Warm are ticked; lookups take the first line of the name.
    const auto made = generateVersionsFromPresets(d, *source, p, {"Warm", "warm", "Cool"}, pmMergeAll, nullptr, &errors);
    EXPECT_TRUE(errors.isEmpty());
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(d.names(), QStringList({"Original", "Warm", "Warm 2", "Warm 3", "Cool"}));
    // Taken names are compared ignoring case, but the suffix is added to the spelling given:
    // "Cool" exists, so "cool" becomes "cool 2".
    EXPECT_EQ(presetVersionName(d, "cool"), "cool 2");
    EXPECT_EQ(presetVersionName(d, "Faded"), "Faded");
    EXPECT_EQ(presetVersionName(d, "A;B"), "A_B"); // the project text cannot hold ";"
}

// The results follow the order of the ticked list, not the order of the preset file, which is why
// "Grey" comes first.
TEST(VersionPresets, EachVersionIsAModifiedCopyWithItsPresetAppliedAndTheSourceUntouched) {
    Document d;
    const QRgb c = qRgb(200, 100, 50);
    Version* source = d.addVersion(photo(c));
    // The flag is cleared here so that the check further down shows that generating versions
    // leaves the source's flag alone.
    source->setModified(false);
    VersionPresets p;
    p.names = {"Neg", "Grey"};
    p.data = {"negative", "grayscale"};
    Progress progress;
    std::vector<int> seen;
    progress.setOnPercent([&](int v) { seen.push_back(v); });
    const auto made = generateVersionsFromPresets(d, *source, p, {"Grey", "Neg"}, pmMergeAll, &progress, nullptr);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0]->name(), "Grey");
    EXPECT_EQ(made[1]->name(), "Neg");
    // 0.299*200 + 0.587*100 + 0.114*50 = 124.2; adding 0.5 and truncating gives 124.
    const int y = int(0.299 * 200 + 0.587 * 100 + 0.114 * 50 + 0.5);
    EXPECT_EQ(made[0]->image().layers.background()->bitmap.pixel(3, 2), qRgb(y, y, y));
    EXPECT_EQ(made[1]->image().layers.background()->bitmap.pixel(3, 2), negated(c));
    EXPECT_EQ(source->image().layers.background()->bitmap.pixel(3, 2), c);
    EXPECT_FALSE(source->modified());
    for (Version* v : made) {
        EXPECT_TRUE(v->modified());
        // The applied preset is each new version's starting state, not an undoable step.
        EXPECT_FALSE(v->image().history.canUndo());
    }
    // The progress values must rise without ever falling back and must end at exactly 100.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 100);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

// "Missing" has no line, "Broken" has data that cannot be parsed, and "Short" (index 2) has no
// data line. Each error starts with the ticked name and ": ", in ticked order, and only "Neg" is
// added, so the count is 2.
TEST(VersionPresets, UnknownNamesAndDamagedLinesAreReportedAndSkipped) {
    Document d;
    Version* source = d.addVersion(photo(qRgb(10, 20, 30)));
    VersionPresets p;
    p.names = {"Broken", "Neg", "Short"};
    p.data = {"negative strength=", "negative"};
    QStringList errors;
    const auto made = generateVersionsFromPresets(d, *source, p, {"Missing", "Broken", "Neg", "Short"}, pmMergeAll,
                                                  nullptr, &errors);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->name(), "Neg");
    ASSERT_EQ(errors.size(), 3);
    EXPECT_TRUE(errors[0].startsWith("Missing: "));
    EXPECT_TRUE(errors[1].startsWith("Broken: "));
    EXPECT_TRUE(errors[2].startsWith("Short: "));
    EXPECT_EQ(d.count(), 2);
}

// The test relies on 60 being reached while B is being made, so the abort leaves A finished and B
// unfinished.
TEST(VersionPresets, AnAbortStopsBeforeTheNextPresetAndDropsTheUnfinishedVersion) {
    Document d;
    Version* source = d.addVersion(photo(qRgb(10, 20, 30)));
    VersionPresets p;
    p.names = {"A", "B"};
    p.data = {"negative", "negative"};
    Progress progress;
    progress.setOnPercent([&](int v) {
        if (v >= 60) progress.abort(); // half way through the second preset
    });
    const auto made = generateVersionsFromPresets(d, *source, p, {"A", "B"}, pmMergeAll, &progress, nullptr);
    // The unfinished B is neither returned nor kept in the document.
    EXPECT_EQ(made.size(), 1u);
    EXPECT_EQ(d.names(), QStringList({"Original", "A"}));
}

// The mask is white on columns 0–2 and black on columns 3–5. It is hidden, and the background is
// locked, yet the merge still uses the mask and still replaces the layers.
TEST(VersionPresets, MergeAllKeepsAMaskOnLayerOneWorking) {
    Image img = photo(qRgb(200, 0, 0));
    auto mask = std::make_unique<ImageLayer>(6, 4, PixelFormat::ie8g);
    mask->bitmap.fill(qRgb(0, 0, 0));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x) mask->bitmap.setPixel(x, y, qRgb(255, 255, 255));
    mask->isMask = true;
    mask->visible = false;
    img.layers.add(std::move(mask));
    img.layers.layer(0).locked = true;
    ASSERT_TRUE(applyPresetToImage(img, *EffectRegistry::builtin().fromString("negative"), pmMergeAll));
    ASSERT_EQ(img.layers.count(), 1);
    const Bitmap& b = img.layers.background()->bitmap;
    // Where the mask is white the background shows, negated; where black it is cut away.
    EXPECT_EQ(b.pixel(1, 2), qRgba(55, 255, 255, 255));
    EXPECT_EQ(qAlpha(b.pixel(4, 2)), 0);
    // After the merge only one layer is left, so the current index is back at 0.
    EXPECT_EQ(img.layers.currentIndex(), 0);
}

// Each mode starts from a fresh copy of the same three layers: a gray 6x4 background, a 2x2 image
// layer and a 4x4 shape layer.
TEST(VersionPresets, LayerMethodsChooseWhichLayersChange) {
    auto make = [] {
        Image img = photo(qRgb(100, 100, 100));
        auto top = std::make_unique<ImageLayer>(2, 2);
        top->bitmap.fill(qRgb(10, 20, 30));
        img.layers.add(std::move(top));
        auto shape = std::make_unique<ShapeLayer>();
        shape->setRect({0, 0, 4, 4});
        shape->fillColor = 0x000000FF; // red as a colour reference
        img.layers.add(std::move(shape));
        return img;
    };
    const auto neg = EffectRegistry::builtin().fromString("negative");

    Image separate = make();
    // Only the image layers are inverted (100 becomes 155, and (10, 20, 30) becomes (245, 235,
    // 225)); the shape stays a shape.
    ASSERT_TRUE(applyPresetToImage(separate, *neg, pmImageLayersOnly));
    ASSERT_EQ(separate.layers.count(), 3);
    EXPECT_EQ(separate.layers.background()->bitmap.pixel(0, 0), qRgb(155, 155, 155));
    EXPECT_EQ(separate.layers.layerAs<ImageLayer>(1)->bitmap.pixel(1, 1), qRgb(245, 235, 225));
    EXPECT_FALSE(separate.layers.layer(2).isImage());

    Image rasterized = make();
    // Here the shape is turned into an image layer first, so the negation reaches its fill too.
    ASSERT_TRUE(applyPresetToImage(rasterized, *neg, pmRasterize));
    ASSERT_EQ(rasterized.layers.count(), 3);
    EXPECT_EQ(rasterized.layers.layerAs<ImageLayer>(1)->bitmap.pixel(1, 1), qRgb(245, 235, 225));
    const auto* shape = rasterized.layers.layerAs<ImageLayer>(2);
    ASSERT_NE(shape, nullptr);
    // The red fill turned cyan.
    const QRgb mid = shape->bitmap.pixel(shape->bitmap.width() / 2, shape->bitmap.height() / 2);
    EXPECT_LT(qRed(mid), 40);
    EXPECT_GT(qGreen(mid), 215);
    EXPECT_GT(qBlue(mid), 215);

    Image merged = make();
    ASSERT_TRUE(applyPresetToImage(merged, *neg, pmMergeAll));
    EXPECT_EQ(merged.layers.count(), 1);
    // (5, 3) lies outside both the 2x2 layer and the 4x4 shape, so after the merge it shows only
    // the negated background.
    EXPECT_EQ(merged.layers.background()->bitmap.pixel(5, 3), qRgb(155, 155, 155));
}

TEST(VersionPresets, TheShippedDefaultsReadAndEachChangesTheSamplePhoto) {
    const QString folder = kv::test::sourceDir() + "/resources/content";
    const VersionPresets p = VersionPresets::load(folder);
    // Every name needs a data line, so the two lists must be the same length.
    ASSERT_GE(p.names.size(), 12);
    ASSERT_EQ(p.names.size(), p.data.size());
    const Bitmap photo = ImageIO::load(kv::test::sourceDir() + "/resources/examples/photo.jpg");
    ASSERT_FALSE(photo.isNull());
    // A 160x120 crop is used, so more than 9600 of its 19200 pixels must change.
    const Bitmap sample = photo.copy(QRect(160, 120, 160, 120)); // houses, pines and a tree
    for (int i = 0; i < p.names.size(); ++i) {
        SCOPED_TRACE(p.names[i].toStdString());
        EXPECT_FALSE(p.names[i].trimmed().isEmpty());
        // Each name's first match is itself, so no two shipped names are equal when case is
        // ignored.
        EXPECT_EQ(p.indexOf(p.names[i]), i); // no name hides another
        QString error;
        const auto e = p.effect(i, &error);
        ASSERT_TRUE(e) << error.toStdString();
        Bitmap b = sample;
        e->apply(b);
        int changed = 0;
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x) changed += b.pixel(x, y) != sample.pixel(x, y);
        EXPECT_GT(changed, b.width() * b.height() / 2);
    }
    // Every preset ticked by default must exist among the shipped names.
    for (const QString& ticked : readSelectedPresets(folder)) EXPECT_GE(p.indexOf(ticked), 0) << ticked.toStdString();
}
