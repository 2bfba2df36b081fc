// The file list's context menu: shown at the pointer for a right-click on a row, never beside
// the rows, and each item leads to its command.
#include "tests/browser/fileops/FileOpsFixture.h"

#include "commands/CommandJobs.h"

#include <QCursor>
#include <QTest>
#include <QTreeView>

namespace fileopstest {
namespace {

using orlemo::ui::Answer;
using orlemo::ui::Prompt;

class ContextMenuTest : public FileOpsTest {
protected:
    // The base SetUp has to run first, because it sets the root folder from which WriteFile and
    // MakeFolder build their host paths.
    void SetUp() override {
        FileOpsTest::SetUp();
        WriteFile("C:\\data\\report.txt", "report");
        MakeFolder("C:\\data\\inner");
    }

    // Answers a pop-up menu with nCommand, a question with No, a file dialog with Cancel.
    void ChooseFromMenu(UINT nCommand) {
        // The command is captured by value because the handler is called long after ChooseFromMenu
        // has returned.
        m_responder.SetHandler([nCommand](const Prompt& p) {
            Answer answer;
            switch (p.kind) {
            case Prompt::PopupMenu:
                // A pop-up menu's result is the id of the chosen item, so this acts as a click on
                // that item.
                answer.result = (int)nCommand;
                break;
            case Prompt::MessageBox:
                // No keeps report.txt on disk when the delete command asks. A box without a Yes/No
                // choice gets OK.
                answer.result = (p.type & MB_YESNO) ? IDNO : IDOK;
                break;
            case Prompt::FileDialog:
                answer.result = IDCANCEL;
                break;
            case Prompt::ShellExecute:
                // ShellExecute reports success by a value above 32, so 42 counts as a successful
                // start.
                answer.result = 42;
                break;
            }
            return answer;
        });
    }
};

TEST_F(ContextMenuTest, RightClickOnARowShowsTheMenuAtThePointer) {
    RunInDialog([&] {
        ShowFolder("C:\\data");
        QTreeView* pView = View();
        ASSERT_NE(pView, nullptr);
        // One row of each sort: a file, a folder and the parent row. All three have to give the
        // same menu.
        for (const char* row : {"report.txt", "inner", ".."}) {
            SCOPED_TRACE(row);
            QPoint local = RowCentre(RowOf(row));
            QPoint global = pView->viewport()->mapToGlobal(local);
            // The menu is expected at the pointer, so the pointer is moved first; the position
            // inside a simulated click doesn't have to move it.
            QCursor::setPos(global);
            size_t nBefore = m_responder.Prompts(Prompt::PopupMenu).size();
            QTest::mouseClick(pView->viewport(), Qt::RightButton, Qt::NoModifier, local);

            std::vector<Prompt> menus = m_responder.Prompts(Prompt::PopupMenu);
            ASSERT_EQ(menus.size(), nBefore + 1);
            const Prompt& menu = menus.back();
            EXPECT_EQ(menu.position.x, global.x());
            EXPECT_EQ(menu.position.y, global.y());
            EXPECT_EQ(menu.trackFlags, (UINT)(TPM_LEFTALIGN | TPM_RIGHTBUTTON));
            EXPECT_EQ(menu.owner, m_pDlg->m_hWnd);
            // Stops before the loop below would index items that don't exist.
            ASSERT_EQ(menu.items.size(), 4u);
            const struct {
                UINT id;
                const char* text;
            } expected[] = {{ID_MENU_COMPRESS, "压缩"},
                            {ID_MENU_DECOMPRESS, "解压"},
                            {ID_MENU_OPEN, "打开"},
                            {ID_MENU_DELETE, "删除"}};
            for (size_t i = 0; i < 4; i++) {
                EXPECT_EQ(menu.items[i].id, expected[i].id);
                EXPECT_EQ(menu.items[i].text, expected[i].text);
                // Always enabled, whatever the row.
                EXPECT_EQ(menu.items[i].flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR | MF_POPUP),
                          0u);
            }
        }
        // Nothing was chosen, so nothing else happened.
        EXPECT_EQ(m_responder.Count(), 3u);
    });
}

TEST_F(ContextMenuTest, RightClickBesideTheRowsShowsNothing) {
    RunInDialog([&] {
        ShowFolder("C:\\data");
        QTreeView* pView = View();
        ASSERT_NE(pView, nullptr);
        QPoint below(RowCentre(0).x(), pView->viewport()->height() - 2);
        // A precondition of the test: indexAt gives an invalid index, with row -1, where there is
        // no row. If the rows filled the view, the click would land on one and test something
        // else.
        ASSERT_LT(pView->indexAt(below).row(), 0);
        QTest::mouseClick(pView->viewport(), Qt::RightButton, Qt::NoModifier, below);
        // The same case once more as a bare notification, without the mouse.
        EXPECT_EQ(NotifyItem(NM_RCLICK, -1), 0);
        EXPECT_EQ(m_responder.Count(), 0u);
    });
}

TEST_F(ContextMenuTest, EachItemReachesItsCommand) {
    // What each command does first for the file row report.txt, which tells them apart.
    const struct {
        UINT id;
        Prompt::Kind kind;
        const char* text; // of a message box
    } cases[] = {
        {ID_MENU_COMPRESS, Prompt::FileDialog, ""},
        {ID_MENU_DECOMPRESS, Prompt::MessageBox, "请选择*.zg格式的压缩文件!"},
        {ID_MENU_OPEN, Prompt::ShellExecute, ""},
        {ID_MENU_DELETE, Prompt::MessageBox, "确定要删除report.txt吗?"},
    };
    RunInDialog([&] {
        ShowFolder("C:\\data");
        for (const auto& c : cases) {
            SCOPED_TRACE(c.id);
            // The handler carries a single command, so each round installs its own.
            ChooseFromMenu(c.id);
            // Selected anew in each round, because the commands work on the selection and a
            // restarted listing fills in the rows again.
            Select({"report.txt"});
            size_t nBefore = m_responder.Count();
            EXPECT_EQ(NotifyItem(NM_RCLICK, RowOf("report.txt")), 0);
            // The compress command asks for the archive's name on its own thread.
            ASSERT_TRUE(WaitUntil([&] { return m_responder.Count() >= nBefore + 2; }));
            std::vector<Prompt> prompts = m_responder.Prompts();
            EXPECT_EQ(prompts[nBefore].kind, Prompt::PopupMenu);
            EXPECT_EQ(prompts[nBefore + 1].kind, c.kind);
            if (c.kind == Prompt::MessageBox) {
                EXPECT_EQ(prompts[nBefore + 1].text, c.text);
            }
            if (c.kind == Prompt::FileDialog) {
                // The archive is to be created, so this must be a save dialog.
                EXPECT_FALSE(prompts[nBefore + 1].openDialog);
            }
            if (c.kind == Prompt::ShellExecute) {
                EXPECT_EQ(prompts[nBefore + 1].file, "C:\\data\\report.txt");
            }
            // A cancelled compression ends and restarts the listing.
            ASSERT_TRUE(WaitUntil([] { return orlemo::commands::GetJobCount() == 0; }));
            WaitForListing();
            // None of the four rounds may cost the file: deletion is answered with No and
            // compression is cancelled.
            EXPECT_TRUE(Exists("C:\\data\\report.txt"));
        }
    });
}

} // namespace
} // namespace fileopstest
