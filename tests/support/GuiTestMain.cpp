// The main() of GUI test programs: the UI layer set up offscreen on the main thread, which
// becomes the UI thread, then every test.
#include "platform/ui/WinApp.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    orlemo::ui::UiRuntime runtime(argc, argv);
    return RUN_ALL_TESTS();
}
