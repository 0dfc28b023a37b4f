/*
 * Keeps the preset store as plain line files and turns presets into new document versions.
 * readLines and writeLines do all file access; writeLines refuses any line with a line break,
 * because names and effects are paired only by line number. applyPresetToImage first reshapes the
 * layer stack as the method asks, then runs the effect on each layer, with bindStep folding each
 * layer's progress into the outer one. generateVersionsFromPresets duplicates the source once per
 * chosen name, applies the preset, and drops a version whose effect was aborted.
 */
#include "imaging/document/versionpresets.h"

#include "imaging/document/document.h"
#include "imaging/document/projectparameters.h"
#include "imaging/effects/effectregistry.h"
#include "imaging/io/safewrite.h"

#include <QDir>
#include <QFile>

namespace kv::imaging {

namespace {

const QString kNamesFile = QStringLiteral("presetsnames.dat");
const QString kDataFile = QStringLiteral("presetsdata.dat");
const QString kSelectedFile = QStringLiteral("selectedpresets.dat");

QStringList readLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QString text = QString::fromUtf8(f.readAll());
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1); // a byte-order mark from a hand edit
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QStringList lines = text.split(QLatin1Char('\n'));
    // Only one empty piece is dropped: "a\n\n" still gives ["a", ""], the list writeLines turns
    // back into the same bytes.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast(); // the final line break
    return lines;
}

bool hasLineBreak(const QString& s) {
    for (QChar c : s)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x2028) || c == QChar(0x2029) ||
            c == QChar(0x85))
            return true;
    return false;
}

bool writeLines(const QString& folder, const QString& file, const QStringList& lines, QString* error) {
    // Every line is checked before the folder is made or anything is written, so a refused line
    // leaves the old file as it was.
    for (const QString& l : lines)
        if (hasLineBreak(l)) {
            if (error) *error = QStringLiteral("\"%1\" holds a line break").arg(QString(l).replace('\n', ' ').left(64));
            return false;
        }
    if (!QDir().mkpath(folder)) {
        if (error) *error = QStringLiteral("Cannot create the folder \"%1\"").arg(folder);
        return false;
    }
    QByteArray bytes;
    for (const QString& l : lines) bytes += l.toUtf8() + '\n';
    try {
        // writeFileSafely is handed a temporary path to fill; any std::exception thrown there
        // becomes the error text.
        writeFileSafely(QDir(folder).filePath(file), [&](const QString& temp) { writeBytes(temp, bytes); });
    } catch (const std::exception& e) {
        if (error) *error = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

// The whole bitmap of an image layer, whatever the pixel selection says.
bool applyToLayer(Layer& layer, const ImageEffect& effect, Progress* progress) {
    auto* il = dynamic_cast<ImageLayer*>(&layer);
    // Non-image layers and empty bitmaps count as done, not as a failure, so they never stop a
    // preset.
    if (!il || il->bitmap.isNull()) return true;
    return effect.apply(il->bitmap, progress);
}

// Makes `part` report as step `k` of `n` of `outer` and stop when `outer` is aborted.
void bindStep(Progress& part, Progress* outer, qint64 k, qint64 n) {
    if (!outer) return;
    if (outer->aborted()) part.abort();
    part.setOnPercent([&part, outer, k, n](int percent) {
        // Example: layer k = 1 of n = 4 at 50 percent reports 150 of 400, that is 37.5 percent
        // overall.
        outer->report(k * 100 + percent, n * 100);
        if (outer->aborted()) part.abort();
    });
}

} // namespace

VersionPresets VersionPresets::load(const QString& folder) {
    const QDir dir(folder);
    return {readLines(dir.filePath(kNamesFile)), readLines(dir.filePath(kDataFile))};
}

bool VersionPresets::save(const QString& folder, QString* error) const {
    // Names first: a name that cannot be stored must not leave a data file of another length.
    for (const QString& n : names)
        if (hasLineBreak(n)) {
            if (error) *error = QStringLiteral("The preset name \"%1\" holds a line break").arg(QString(n).simplified().left(64));
            return false;
        }
    // Data goes first and && stops at the first failure, so a failed data write leaves the names
    // file unwritten.
    return writeLines(folder, kDataFile, data, error) && writeLines(folder, kNamesFile, names, error);
}

int VersionPresets::indexOf(const QString& name) const {
    for (int i = 0; i < names.size(); ++i)
        if (names[i].compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

std::unique_ptr<ImageEffect> VersionPresets::effect(int index, QString* error) const {
    if (index < 0 || index >= data.size()) {
        if (error) *error = QStringLiteral("No effect line for this preset");
        return nullptr;
    }
    return EffectRegistry::builtin().fromString(data[index], error);
}

QStringList readSelectedPresets(const QString& folder) { return readLines(QDir(folder).filePath(kSelectedFile)); }

bool writeSelectedPresets(const QString& folder, const QStringList& names, QString* error) {
    return writeLines(folder, kSelectedFile, names, error);
}

bool applyPresetToImage(Image& img, const ImageEffect& effect, int method, Progress* progress) {
    LayerStack& layers = img.layers;
    if (layers.isEmpty()) return true;
    // A single layer skips this preparation whatever the method.
    if (layers.count() > 1) {
        switch (method) {
        case pmMergeAll:
            if (layers.layer(1).isMask) {
                // Merged as it stands, the mask would cut the background away: a transparent base
                // keeps the masked look.
                const Layer& old = layers.layer(0);
                const auto* oldImg = layers.layerAs<ImageLayer>(0);
                // The base copies layer 0's size (at least 1×1), position and pixel format,
                // falling back to 24-bit RGB when layer 0 has no bitmap; after the insert the
                // former layer 0 sits at index 1 and is unlocked before merging.
                const PixelFormat f = oldImg && !oldImg->bitmap.isNull() ? oldImg->bitmap.format() : PixelFormat::ie24RGB;
                auto base = std::make_unique<ImageLayer>(qMax(1, int(old.width)), qMax(1, int(old.height)), f);
                base->bitmap.fill(qRgba(0, 0, 0, 0));
                base->posX = old.posX;
                base->posY = old.posY;
                layers.insert(0, std::move(base));
                layers.layer(1).locked = false;
            }
            layers.mergeAll();
            break;
        case pmRasterize:
            for (int i = 0; i < layers.count(); ++i) {
                if (layers.layer(i).isImage()) continue;
                layers.convertToImageLayer(i, 2.0, true);
                // The flip is a display setting of the drawing; the effect works on pixels.
                auto* il = layers.layerAs<ImageLayer>(i);
                if (il && il->flip == fdHorizontal) il->bitmap.flipHorizontal();
                if (il && il->flip == fdVertical) il->bitmap.flipVertical();
                // Only horizontal and vertical flips are baked into the pixels and cleared; any
                // other flip value stays.
                if (il && (il->flip == fdHorizontal || il->flip == fdVertical)) il->flip = fdNone;
            }
            break;
        // pmImageLayersOnly and any unknown number need no preparation; applyToLayer skips
        // non-image layers.
        default: break; // image layers only
        }
    }
    // Counted after preparation, since merging changes the number of layers.
    const int n = layers.count();
    for (int i = 0; i < n; ++i) {
        Progress part;
        bindStep(part, progress, i, n);
        // The first aborted layer returns false with earlier layers already changed; layer 0
        // becomes current only on success.
        if (!applyToLayer(layers.layer(i), effect, progress ? &part : nullptr)) return false;
    }
    layers.setCurrentIndex(0);
    return true;
}

QString presetVersionName(const Document& doc, const QString& presetName) {
    QString base = storableVersionName(presetName);
    if (base.trimmed().isEmpty()) base = QStringLiteral("Preset");
    if (!doc.find(base)) return base;
    // Example: with "Warm" and "Warm 2" taken this gives "Warm 3"; a name that is blank after
    // replacement starts from "Preset".
    for (int n = 2;; ++n) {
        const QString candidate = base + QLatin1Char(' ') + QString::number(n);
        if (!doc.find(candidate)) return candidate;
    }
}

std::vector<Version*> generateVersionsFromPresets(Document& doc, const Version& source, const VersionPresets& presets,
                                                  const QStringList& chosen, int method, Progress* progress,
                                                  QStringList* errors) {
    std::vector<Version*> made;
    const qsizetype total = chosen.size();
    if (progress) progress->report(0);
    for (qsizetype k = 0; k < total; ++k) {
        if (progress && progress->aborted()) break;
        const QString& name = chosen[k];
        // indexOf ignores case, so the new version takes the stored spelling from presets.names
        // while error text uses the chosen spelling.
        const int index = presets.indexOf(name);
        QString why;
        std::unique_ptr<ImageEffect> effect;
        if (index < 0) why = QStringLiteral("no such preset");
        else effect = presets.effect(index, &why);
        if (!effect) {
            if (errors) errors->append(QStringLiteral("%1: %2").arg(name, why));
            if (progress) progress->report(k + 1, total);
            continue;
        }
        Version* v = doc.duplicateAs(&source, presetVersionName(doc, presets.names[index]));
        // A failed duplicate ends the whole run; versions already made are still returned.
        if (!v) break;
        Progress part;
        bindStep(part, progress, k, total);
        if (!applyPresetToImage(v->image(), *effect, method, progress ? &part : nullptr)) {
            // The half-changed version is removed, so made holds only finished versions.
            doc.remove(v);
            break;
        }
        v->setModified(true);
        // The image was changed through image() without edit(), so no undo entry exists and these
        // calls are what tell views.
        v->notifyLayers();
        made.push_back(v);
        if (progress) progress->report(k + 1, total);
    }
    return made;
}

} // namespace kv::imaging
