// The buttons "压缩" and "解压" follow the first selected row, whatever moved the selection: the
// keys of the file list (End, Home, Page Up and Down, Ctrl+A, the arrows), a click, the program,
// a listing. A folder listed again keeps its selected rows selected when they are still there.
#include "tests/support/DialogFixture.h"

#include "browser/PathGlobals.h"

#include <QTest>
#include <QTreeView>

namespace {

// The main window with drive C: in a fresh temporary folder, an application object and a
// responder that records every prompt.
using MainWindowTest = orlemo::test::DialogTestWith<>;

class SelectionTest : public MainWindowTest {
protected:
    // C:\data: "..", the folders "b-inner" and "a-inner" (folders come first), then many files,
    // so that Page Down moves to a file row.
    void SetUp() override {
        MainWindowTest::SetUp();
        MakeFolder("C:\\data\\a-inner");
        MakeFolder("C:\\data\\b-inner");
        for (int i = 0; i < 40; ++i)
            WriteFile("C:\\data\\file" + std::to_string(100 + i) + ".txt", "x");
    }
    bool Enabled() const {
        bool bCompress = m_pDlg->m_btnCompress.IsWindowEnabled() != FALSE;
        EXPECT_EQ(m_pDlg->m_btnDecompress.IsWindowEnabled() != FALSE, bCompress);
        return bCompress;
    }
    std::vector<std::string> Selected() const {
        std::vector<std::string> rows;
        CListCtrl& list = m_pDlg->m_listFiles;
        for (int i = list.GetNextItem(-1, LVNI_SELECTED); i >= 0;
             i = list.GetNextItem(i, LVNI_SELECTED))
            rows.push_back(std::string(list.GetItemText(i, 0)));
        return rows;
    }
};

TEST_F(SelectionTest, ButtonsFollowEveryKeyThatMovesTheSelection) {
    struct Step {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* first; // the first selected row after the key
        bool enabled;
    };
    const Step steps[] = {
        {"End", Qt::Key_End, Qt::NoModifier, "file139.txt", true},
        {"Home", Qt::Key_Home, Qt::NoModifier, "..", false},
        {"Page Down", Qt::Key_PageDown, Qt::NoModifier, nullptr, true},
        {"Page Up", Qt::Key_PageUp, Qt::NoModifier, "..", false},
        {"Down", Qt::Key_Down, Qt::NoModifier, "b-inner", false},
        {"End again", Qt::Key_End, Qt::NoModifier, "file139.txt", true},
        {"Ctrl+A", Qt::Key_A, Qt::ControlModifier, "..", false},
        {"Shift+End from a file", Qt::Key_End, Qt::ShiftModifier, nullptr, false},
    };
    RunInDialog([&] {
        ShowFolder("C:\\data");
        EXPECT_FALSE(Enabled()) << "the listing selected \"..\"";
        QTreeView* pView = View();
        pView->setFocus();
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            QTest::keyClick(pView, step.key, step.modifiers);
            std::vector<std::string> rows = Selected();
            ASSERT_FALSE(rows.empty());
            if (step.first != nullptr) {
                EXPECT_EQ(rows.front(), step.first);
            }
            EXPECT_EQ(Enabled(), step.enabled);
        }
        // A real click on a file row, then on a folder row.
        QTest::mouseClick(pView->viewport(), Qt::LeftButton, Qt::NoModifier,
                          RowCentre(RowOf("file120.txt")));
        EXPECT_TRUE(Enabled());
        QTest::mouseClick(pView->viewport(), Qt::LeftButton, Qt::NoModifier,
                          RowCentre(RowOf("a-inner")));
        EXPECT_FALSE(Enabled());
        // The program's own selection.
        Select({"file105.txt"});
        EXPECT_TRUE(Enabled());
        EXPECT_EQ(m_responder.Count(), 0u);
    });
}

TEST_F(SelectionTest, AFolderListedAgainKeepsItsSelectedRows) {
    RunInDialog([&] {
        ShowFolder("C:\\data");
        Select({"file110.txt", "file120.txt"});
        // F5 lists the folder again, as a job's end and the decompress command do.
        View()->setFocus();
        QTest::keyClick(View(), Qt::Key_F5);
        WaitForListing();
        EXPECT_EQ(Selected(), (std::vector<std::string>{"file110.txt", "file120.txt"}));
        EXPECT_TRUE(Enabled());

        // A selected row that is gone meanwhile: the others stay selected.
        ASSERT_EQ(std::remove(Host("C:\\data\\file110.txt").c_str()), 0);
        QTest::keyClick(View(), Qt::Key_F5);
        WaitForListing();
        EXPECT_EQ(Selected(), (std::vector<std::string>{"file120.txt"}));

        // None of them left: the listing selects its first row, as a new folder's does.
        ASSERT_EQ(std::remove(Host("C:\\data\\file120.txt").c_str()), 0);
        QTest::keyClick(View(), Qt::Key_F5);
        WaitForListing();
        EXPECT_EQ(Selected(), (std::vector<std::string>{".."}));
        EXPECT_FALSE(Enabled());

        // A folder of the name of a selected file is another row.
        Select({"file130.txt"});
        ASSERT_EQ(std::remove(Host("C:\\data\\file130.txt").c_str()), 0);
        MakeFolder("C:\\data\\file130.txt");
        QTest::keyClick(View(), Qt::Key_F5);
        WaitForListing();
        EXPECT_EQ(Selected(), (std::vector<std::string>{".."}));

        // Another folder is listed with its first row selected; back here, nothing is kept.
        Select({"file131.txt"});
        ShowFolder("C:\\data\\a-inner");
        EXPECT_EQ(Selected(), (std::vector<std::string>{".."}));
        ShowFolder("C:\\data");
        EXPECT_EQ(Selected(), (std::vector<std::string>{".."}));
        EXPECT_EQ(m_responder.Count(), 0u);
    });
}

} // namespace
