/*
 * Tests the text form of an Image's project parameters: projectParametersText writes "Key=Value;"
 * pairs, and applyProjectParameters reads them back into another Image, changing only the fields
 * whose keys it finds.
 */
#include "imaging/document/projectparameters.h"

#include <gtest/gtest.h>

using namespace kv;

// Booleans are written -1 for true and 0 for false, so snapToGrid gives SnapToGrid=-1 and the
// disabled aspect ratio gives LockAspectRatio=0; the single DPI key sets dpiY on read.
TEST(ProjectParameters, WrittenTextReadsBackIntoAnotherVersion) {
    imaging::Image a(10, 10);
    a.versionName = "Warm";
    a.options.aspectRatio = imaging::iearDisabled;
    a.options.snapToGrid = true;
    a.options.gridCellSize = 24;
    a.io.dpiX = a.io.dpiY = 300;
    const QString text = imaging::projectParametersText(a);
    EXPECT_EQ(text, "VersionName=Warm;LockAspectRatio=0;SnapToGrid=-1;GridCellSize=24;DPI=300;");
    imaging::Image b(10, 10);
    imaging::applyProjectParameters(text, b);
    EXPECT_EQ(b.versionName, "Warm");
    EXPECT_EQ(b.options.aspectRatio, imaging::iearDisabled);
    EXPECT_TRUE(b.options.snapToGrid);
    EXPECT_EQ(b.options.gridCellSize, 24);
    EXPECT_EQ(b.io.dpiY, 300);
}

// Missing keys leave fields alone (here 96 DPI and grid 16 stay), text with no key changes
// nothing, and a value runs to its ';', so "xDPI=5" is the version name while the later DPI=200 is
// still read.
TEST(ProjectParameters, PartialAndForeignDescriptions) {
    struct Case { QString description; QString name; double dpi; int grid; };
    const Case cases[] = {
        {"VersionName=Warm;DPI=300;", "Warm", 300, 16},
        {"", "Original", 96, 16},
        {"Scanned with a flatbed", "Original", 96, 16},
        // A key inside another key's value is not a key.
        {"VersionName=xDPI=5;DPI=200;", "xDPI=5", 200, 16},
        {"VersionName=GridCellSize=9;", "GridCellSize=9", 96, 16},
    };
    for (const auto& c : cases) {
        imaging::Image img(4, 4);
        img.versionName = "Original";
        imaging::applyProjectParameters(c.description, img);
        EXPECT_EQ(img.versionName, c.name) << c.description.toStdString();
        EXPECT_EQ(img.io.dpiX, c.dpi) << c.description.toStdString();
        EXPECT_EQ(img.options.gridCellSize, c.grid) << c.description.toStdString();
    }
}
