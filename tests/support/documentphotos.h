#pragma once
// The sample photos in tests/fixtures/photos, and what a document opened from one shows.
#include "imaging/document/document.h"
#include "testutil.h"

#include <QImage>
#include <QString>

namespace kv::test {

inline QString photoFixture(const char* name) { return testFixturesDir() + "/photos/" + name; }

// The background pixels of the document's main version (a copy).
inline QImage backgroundPixels(const kv::imaging::Document& d) {
    const kv::imaging::ImageLayer* bg = d.mainVersion()->image().layers.background();
    return bg ? bg->bitmap.constQImage().copy() : QImage();
}

} // namespace kv::test
