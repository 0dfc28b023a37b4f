// The document view's zoom to fit, made once its tab is laid out.
#include "editor/document/versionview.h"
#include "imaging/document/document.h"
#include "recordingcomposite.h"

#include <QApplication>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace kv;

TEST(VersionView, APaintBeforeTheFitCompositesNothingAndTheFirstPictureIsReduced) {
    imaging::Document doc;
    imaging::Image img(3000, 2000);
    img.layers.background()->bitmap.fill(qRgb(90, 140, 200));
    imaging::Version* version = doc.addVersion(std::move(img));
    QWidget tab;
    tab.resize(640, 420);
    auto* layout = new QVBoxLayout(&tab);
    tab.show();
    QApplication::processEvents();
    // A view added to a shown tab, and a paint forced before the layout has run (as the open
    // command's abort button forces one).
    auto* view = new editor::VersionView(&doc, version);
    std::vector<QRect> areas;
    view->setCompositeFunction(kv::test::recordingComposite(areas));
    layout->addWidget(view);
    view->show();
    view->fitWhenSized();
    view->viewport()->repaint();
    EXPECT_TRUE(view->fitPending());
    EXPECT_TRUE(areas.empty());

    QApplication::processEvents();
    ASSERT_FALSE(view->fitPending());
    EXPECT_LT(view->zoom(), 25);
    view->viewport()->grab();
    // The first picture comes from the layers reduced; nothing at full size yet.
    ASSERT_FALSE(areas.empty());
    for (const QRect& a : areas) EXPECT_LT(qint64(a.width()) * a.height(), 3000ll * 2000 / 4);
}
