// Where the main window opens, at the scale factor this program was started with
// (QT_SCALE_FACTOR; CTest runs it at several, on screens of a given size): fully on the screen
// and centred when it fits, its title bar and left edge on the screen when it does not, its
// dialog units scaled with the screen.
#include "app/MainDlg.h"
#include "tests/app/DialogRunner.h"
#include "tests/support/UiTestSupport.h"

#include <QScreen>
#include <QTest>

#include <cstdlib>
#include <string>

using namespace orlemo;
using namespace orlemo::apptest;

namespace {

double ScaleFactor() {
    const char* pszScale = std::getenv("QT_SCALE_FACTOR");
    return pszScale != nullptr && *pszScale != '\0' ? std::atof(pszScale) : 1.0;
}

TEST(WindowGeometryTest, OpensCentredAndOnTheScreen) {
    TempDrive drive;
    CMainDlg dlg;
    RunModal(dlg, [&] {
        QWidget* pDialog = WidgetOf(dlg.m_hWnd);
        ASSERT_NE(pDialog, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pDialog));
        // The frame the window system put around the window, once it is shown.
        ASSERT_TRUE(orlemo::test::WaitFor([&] {
            return pDialog->frameGeometry() != pDialog->geometry();
        })) << "no frame: the test cannot tell the title bar's place";
        const QRect area = pDialog->screen()->availableGeometry();
        const QRect frame = pDialog->frameGeometry();
        SCOPED_TRACE("screen " + std::to_string(area.width()) + "x" +
                     std::to_string(area.height()) + ", window " + std::to_string(frame.width()) +
                     "x" + std::to_string(frame.height()) + " at " + std::to_string(frame.x()) +
                     "," + std::to_string(frame.y()));

        // The screen's pixels per logical pixel follow the scale factor, and the client area is
        // the template's 342 by 269 dialog units in logical pixels at any factor.
        EXPECT_NEAR(pDialog->devicePixelRatioF(), ScaleFactor(), 0.01);
        DialogBaseUnits du = BaseUnitsOf(pDialog);
        EXPECT_NEAR(pDialog->width(), du.X(342), 1);
        EXPECT_NEAR(pDialog->height(), du.Y(269), 1);

        // The title bar and the left edge are always on the screen.
        EXPECT_GE(frame.left(), area.left());
        EXPECT_GE(frame.top(), area.top());
        // Along each axis: centred when the window fits, else from the screen's start.
        if (frame.width() <= area.width()) {
            EXPECT_LE(frame.right(), area.right());
            EXPECT_NEAR(frame.center().x(), area.center().x(), 1);
        } else {
            EXPECT_EQ(frame.left(), area.left());
        }
        if (frame.height() <= area.height()) {
            EXPECT_LE(frame.bottom(), area.bottom());
            EXPECT_NEAR(frame.center().y(), area.center().y(), 1);
        } else {
            EXPECT_EQ(frame.top(), area.top());
        }
        // The frame offers minimising but no maximise button, and the window stays an
        // application window with its task-bar button.
        EXPECT_FALSE(pDialog->windowFlags() & Qt::WindowMaximizeButtonHint);
        EXPECT_TRUE(pDialog->windowFlags() & Qt::WindowMinimizeButtonHint);
        EXPECT_EQ(pDialog->windowType(), Qt::Window);
    });
}

} // namespace
