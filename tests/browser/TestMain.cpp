/*
 * Runs the GoogleTest suite while one UI runtime object stays alive.
 */
#include "platform/ui/WinApp.h"
#include <gtest/gtest.h>
int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  orlemo::ui::UiRuntime runtime(argc, argv);
  return RUN_ALL_TESTS();
}
