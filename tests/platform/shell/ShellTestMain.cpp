// The shell tests need the layer's UI runtime: icons come from Qt, and the test seam runs on
// the UI thread.
#include "platform/ui/AfxWin.h"

#include <QByteArray>
#include <QtGlobal>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Test discovery runs the program without the test's environment; it needs no display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    orlemo::ui::UiRuntime runtime(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
