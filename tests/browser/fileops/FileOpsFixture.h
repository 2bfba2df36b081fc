// The file operations' fixture: the main dialog's fixture of tests/support with drive C: mapped
// to a fresh temporary folder (and a folder beside it that no drive reaches), an application
// object whose main window is the dialog, and a responder that records every prompt.
#pragma once

#include "tests/support/DialogFixture.h"

namespace fileopstest {

class FileOpsTest : public orlemo::test::DialogTestWith<> {
protected:
    FileOpsTest() : DialogTestWith(orlemo::test::DialogOptions{"fileops"}) {}
};

} // namespace fileopstest
