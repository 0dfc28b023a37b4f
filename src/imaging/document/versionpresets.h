#pragma once
#include "imaging/effects/imageeffect.h"
#include "imaging/proc/progress.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace kv::imaging {

class Document;
class Image;
class Version;

// The preset store of a folder: three UTF-8 files, one entry per line.
//   "presetsnames.dat"     the name of preset k on line k
//   "presetsdata.dat"      the effect of preset k in the one-line text form (ImageEffect::toString)
//   "selectedpresets.dat"  the names ticked when generating versions last time
// Names and effect lines are matched by line number only.
struct VersionPresets {
    QStringList names;
    QStringList data;

    // Missing files give empty lists.
    static VersionPresets load(const QString& folder);
    // Creates the folder and replaces both files (each written completely or not at all).
    // False with `error` when a name holds a line break (it would shift every later preset) or
    // the folder or a file cannot be written.
    bool save(const QString& folder, QString* error = nullptr) const;
    // The first preset of that name, letter case ignored; -1 when there is none.
    int indexOf(const QString& name) const;
    // The effect of preset `index`; nullptr with `error` for an index without a data line or a
    // damaged line.
    std::unique_ptr<ImageEffect> effect(int index, QString* error = nullptr) const;
};

QStringList readSelectedPresets(const QString& folder);
bool writeSelectedPresets(const QString& folder, const QStringList& names, QString* error = nullptr);

// How a version with several layers takes a preset.
enum PresetLayerMethod {
    pmMergeAll = 0,        // flatten (a mask on layer 1 keeps working), then the one layer
    pmImageLayersOnly = 1, // every image layer; other kinds stay as they are
    pmRasterize = 2        // non-image layers become image layers first, then every layer
};

// Applies `effect` to the whole bitmap of the layers `method` names, as generating a version
// does; a one-layer image just has its layer changed. No undo entry is recorded. Layer 0 is
// current afterwards. False when `progress` was aborted.
bool applyPresetToImage(Image& img, const ImageEffect& effect, int method, Progress* progress = nullptr);

// "Warm" when no version of `doc` has that name (letter case ignored), else "Warm 2", "Warm 3"…:
// the first that is free. Characters a version name cannot hold become "_".
QString presetVersionName(const Document& doc, const QString& presetName);

// One new version per name of `chosen` (in order): a duplicate of `source` as Document::
// duplicate makes it, named by presetVersionName, the preset's effect applied by `method`,
// marked modified. A name without a preset or with a damaged effect line is reported in
// `errors` ("Name: reason") and skipped. `progress` goes from 0 to 100 over the presets and
// aborting stops before the next preset (the version being made is dropped). Returns the new
// versions in order.
std::vector<Version*> generateVersionsFromPresets(Document& doc, const Version& source, const VersionPresets& presets,
                                                  const QStringList& chosen, int method, Progress* progress = nullptr,
                                                  QStringList* errors = nullptr);

} // namespace kv::imaging
