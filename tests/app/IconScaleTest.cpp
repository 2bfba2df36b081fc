// The program's icon at the scale factor this program was started with (QT_SCALE_FACTOR; CTest
// runs it at 1 and 2): the About box draws it from the image with as many pixels as its 32 by
// 32 cover on the screen, never enlarged from a smaller one, and the window offers the window
// system every size up to 256.
#include "app/AboutDlg.h"
#include "app/MainDlg.h"
#include "tests/app/DialogRunner.h"
#include "tests/support/UiTestSupport.h"

#include <QImage>
#include <QLabel>

#include <cmath>
#include <cstdlib>

using namespace orlemo;
using namespace orlemo::apptest;

namespace {

double ScaleFactor() {
    const char* pszScale = std::getenv("QT_SCALE_FACTOR");
    return pszScale != nullptr && *pszScale != '\0' ? std::atof(pszScale) : 1.0;
}

// Pixels that differ between two images of one size; fully transparent ones match.
int DifferingPixels(QImage a, QImage b) {
    if (a.size() != b.size())
        return a.width() * a.height() + 1;
    a = a.convertToFormat(QImage::Format_ARGB32);
    b = b.convertToFormat(QImage::Format_ARGB32);
    int nDiffer = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y) && (qAlpha(a.pixel(x, y)) || qAlpha(b.pixel(x, y))))
                ++nDiffer;
    return nDiffer;
}

TEST(IconScaleTest, TheAboutBoxDrawsTheImageMadeForTheScreensPixels) {
    const int nPixels = (int)std::lround(32 * ScaleFactor());
    // The image the screen needs: 32 is the program's own, 64 the one drawn from orlemo.svg.
    QImage want(QString(ORLEMO_RES_DIR) + "/orlemo-" + QString::number(nPixels) + ".png");
    ASSERT_FALSE(want.isNull()) << "no image of " << nPixels << " pixels";
    CAboutDlg dlg;
    RunModal(dlg, [&] {
        const auto& children = dlg.m_hWnd->Children();
        ASSERT_FALSE(children.empty());
        auto* pIcon = qobject_cast<QLabel*>(children[0]->Widget());
        ASSERT_NE(pIcon, nullptr);
        QPixmap shown = pIcon->pixmap();
        EXPECT_EQ(shown.size(), QSize(nPixels, nPixels));
        EXPECT_DOUBLE_EQ(shown.devicePixelRatio(), ScaleFactor());
        EXPECT_EQ(DifferingPixels(shown.toImage(), want), 0) << "an enlarged smaller image";
    });
}

TEST(IconScaleTest, TheWindowOffersEverySizeUpTo256) {
    TempDrive drive;
    CMainDlg dlg;
    RunModal(dlg, [&] {
        QWidget* pDialog = WidgetOf(dlg.m_hWnd);
        ASSERT_NE(pDialog, nullptr);
        QList<QSize> sizes = pDialog->windowIcon().availableSizes();
        for (int n : {16, 32, 48, 64, 128, 256})
            EXPECT_TRUE(sizes.contains(QSize(n, n))) << n;
        QImage big = pDialog->windowIcon().pixmap(QSize(256, 256), 1.0).toImage();
        EXPECT_EQ(DifferingPixels(big, QImage(QString(ORLEMO_RES_DIR) + "/orlemo-256.png")), 0);
    });
}

} // namespace
