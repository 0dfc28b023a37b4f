// Layer list thumbnails: which contents get the dark chessboard.
#include "imaging/document/version.h"
#include "widgets/layerlist/layerlist.h"

#include <QPainter>
#include <gtest/gtest.h>

using kv::widgets::thumbnailNeedsDarkBackdrop;

namespace {

// A 44 x 44 thumbnail, transparent but for a bar of `c` over `rows` rows.
QImage thumbWithBar(QRgb c, int rows) {
    // Starts fully transparent, so the bar (x 4 to 39, from row 20 down) is the only content the
    // backdrop check sees.
    QImage t(44, 44, QImage::Format_ARGB32_Premultiplied);
    t.fill(Qt::transparent);
    QPainter p(&t);
    p.fillRect(QRect(4, 20, 36, rows), QColor::fromRgba(c));
    return t;
}

} // namespace

TEST(LayerListThumbnails, LightContentGetsTheDarkChessboard) {
    const struct {
        const char* what;
        QImage thumb;
        bool dark;
    } cases[] = {
        {"white text", thumbWithBar(qRgb(255, 255, 255), 3), true},
        {"light grey", thumbWithBar(qRgb(225, 225, 225), 10), true},
        {"half-transparent white", thumbWithBar(qRgba(255, 255, 255, 128), 10), true},
        {"red", thumbWithBar(qRgb(255, 0, 0), 10), false},
        {"mid grey", thumbWithBar(qRgb(128, 128, 128), 10), false},
        {"yellow", thumbWithBar(qRgb(255, 255, 0), 10), true},
        {"nothing drawn", thumbWithBar(qRgba(0, 0, 0, 0), 10), false},
    };
    // Light content needs the dark chessboard, even as a 3-row bar, as white at half alpha, or as
    // yellow. Red, mid grey and an empty thumbnail keep the light one.
    for (const auto& c : cases) EXPECT_EQ(thumbnailNeedsDarkBackdrop(c.thumb), c.dark) << c.what;
}
