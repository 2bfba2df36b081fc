// The commands' tests run on the UI thread of the layer's runtime, offscreen.
#include "platform/ui/WinApp.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    orlemo::ui::UiRuntime runtime(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
