// Editing a row's name renames the entry in the current folder; refused and failing names keep
// the old name, and say why.
#include "tests/browser/fileops/FileOpsFixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>

#include <filesystem>

namespace fileopstest {
namespace {

// Compared for equality with the whole box text, so the dialog's wording and this constant have to
// change together.
const char kRefused[] = "文件名不能为空,也不能包含下列字符: \\ / : * ? \" < > |";

class RenameTest : public FileOpsTest {
protected:
    // The base SetUp has to come first, because it maps the drive that WriteFile resolves "C:\"
    // through.
    void SetUp() override {
        FileOpsTest::SetUp();
        WriteFile("C:\\data\\a.txt", "first");
    }
};

TEST_F(RenameTest, RenamesTheFileInTheCurrentFolder) {
    RunInDialog([&] {
        ShowFolder("C:\\data");
        int nItem = RowOf("a.txt");
        // The result is 0 for a successful rename as well as for a refused one, so the tests tell
        // them apart by the disk, the row text and the boxes.
        EXPECT_EQ(NotifyEndEdit(nItem, "b.txt"), 0);
        EXPECT_FALSE(Exists("C:\\data\\a.txt"));
        EXPECT_EQ(ReadFile("C:\\data\\b.txt"), "first");
        EXPECT_EQ(Names()[nItem], "b.txt");
        EXPECT_EQ(m_responder.Count(), 0u);

        // A folder is renamed the same way.
        MakeFolder("C:\\data\\old");
        WriteFile("C:\\data\\old\\inside.txt", "in");
        ShowFolder("C:\\data");
        EXPECT_EQ(NotifyEndEdit(RowOf("old"), "新文件夹"), 0);
        EXPECT_EQ(ReadFile("C:\\data\\新文件夹\\inside.txt"), "in");
        // Row 0 is "..", so index 1 means the folder stands ahead of b.txt.
        EXPECT_EQ(RowOf("新文件夹"), 1);
        EXPECT_EQ(m_responder.Count(), 0u);
    });
}

TEST_F(RenameTest, ACancelledEditOrTheSameNameChangesNothing) {
    RunInDialog([&] {
        ShowFolder("C:\\data");
        int nItem = RowOf("a.txt");
        EXPECT_EQ(NotifyEndEdit(nItem, nullptr), 0);
        // The unchanged name must be caught before the check for an existing target, or it would
        // bring up the failure box that OntoAnExistingNameFailsAndKeepsBothFiles expects.
        EXPECT_EQ(NotifyEndEdit(nItem, "a.txt"), 0);
        // An edit of a row that is no longer there renames nothing, not even the folder shown.
        EXPECT_EQ(NotifyEndEdit((int)Names().size(), "moved"), 0);
        EXPECT_EQ(ReadFile("C:\\data\\a.txt"), "first");
        // With no row name to append, the source path would be C:\data itself, and renaming that
        // would produce C:\moved.
        EXPECT_FALSE(Exists("C:\\moved"));
        EXPECT_EQ(Names()[nItem], "a.txt");
        EXPECT_EQ(m_responder.Count(), 0u);
    });
}

TEST_F(RenameTest, RefusedNamesKeepTheOldName) {
    // The empty name, then one name for each of the nine characters that kRefused lists.
    const char* const names[] = {"",       "b\\c.txt",  "b/c.txt", "c:b.txt", "b*.txt",
                                 "b?.txt", "\"b\".txt", "<b.txt",  "b>.txt",  "b|c.txt"};
    RunInDialog([&] {
        ShowFolder("C:\\data");
        int nItem = RowOf("a.txt");
        for (const char* name : names) {
            SCOPED_TRACE(name);
            // The responder keeps the boxes of earlier rounds, so each round checks for exactly
            // one more than before.
            size_t nBefore = BoxTexts().size();
            EXPECT_EQ(NotifyEndEdit(nItem, name), 0);
            std::vector<std::string> texts = BoxTexts();
            ASSERT_EQ(texts.size(), nBefore + 1);
            EXPECT_EQ(texts.back(), kRefused);
            EXPECT_EQ(ReadFile("C:\\data\\a.txt"), "first");
            EXPECT_EQ(Names()[nItem], "a.txt");
        }
        // Counting the host folder's entries also finds a file created under one of the odd names,
        // which the checks on a.txt alone would miss.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Host("C:\\data")),
                                std::filesystem::directory_iterator()),
                  1);
    });
}

TEST_F(RenameTest, OntoAnExistingNameFailsAndKeepsBothFiles) {
    WriteFile("C:\\data\\b.txt", "second");
    MakeFolder("C:\\data\\sub");
    RunInDialog([&] {
        ShowFolder("C:\\data");
        int nItem = RowOf("a.txt");
        // A file, a folder and the parent entry. None holds a forbidden character, so all three
        // get past the name check and fail as renames; the box names the old name, not the target.
        // A plain POSIX rename would silently replace b.txt.
        for (const char* target : {"b.txt", "sub", ".."}) {
            SCOPED_TRACE(target);
            size_t nBefore = BoxTexts().size();
            EXPECT_EQ(NotifyEndEdit(nItem, target), 0);
            std::vector<std::string> texts = BoxTexts();
            ASSERT_EQ(texts.size(), nBefore + 1);
            EXPECT_EQ(texts.back(), "重命名失败:a.txt\n拒绝访问");
            EXPECT_EQ(Names()[nItem], "a.txt");
        }
        EXPECT_EQ(ReadFile("C:\\data\\a.txt"), "first");
        EXPECT_EQ(ReadFile("C:\\data\\b.txt"), "second");
        EXPECT_TRUE(std::filesystem::is_directory(Host("C:\\data\\sub")));
        // Still empty, so a.txt was not moved into the folder instead of being renamed.
        EXPECT_TRUE(std::filesystem::is_empty(Host("C:\\data\\sub")));
    });
}

TEST_F(RenameTest, AFailureNamesTheReason) {
    RunInDialog([&] {
        ShowFolder("C:\\data");
        int nItem = RowOf("a.txt");
        // Gone since the listing.
        std::filesystem::remove(Host("C:\\data\\a.txt"));
        // The row outlives its file because nothing has listed the folder again, so the failure
        // comes from the rename itself and gives a different reason from an existing target.
        EXPECT_EQ(NotifyEndEdit(nItem, "b.txt"), 0);
        EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"重命名失败:a.txt\n找不到文件"}));
        EXPECT_EQ(Names()[nItem], "a.txt");
        EXPECT_FALSE(Exists("C:\\data\\b.txt"));
    });
}

TEST_F(RenameTest, TheParentRowIsNotRenamed) {
    RunInDialog([&] {
        ShowFolder("C:\\data");
        ASSERT_EQ(RowOf(".."), 0);
        EXPECT_EQ(NotifyEndEdit(0, "moved"), 0);
        EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"重命名失败:..\n拒绝访问"}));
        EXPECT_EQ(Names()[0], "..");
        EXPECT_TRUE(Exists("C:\\data\\a.txt"));
        EXPECT_FALSE(Exists("C:\\moved"));
    });
}

TEST_F(RenameTest, AnEditByTheUserRenames) {
    // F2 on the selected row opens the editor; Return ends the edit.
    RunInDialog([&] {
        ShowFolder("C:\\data");
        int nItem = RowOf("a.txt");
        Select({"a.txt"});
        QTreeView* pView = View();
        ASSERT_NE(pView, nullptr);
        // Qt's edit key works on the current index, not on the selection, so the row has to be
        // made current as well.
        pView->setCurrentIndex(pView->model()->index(nItem, 0));
        pView->setFocus();
        QTest::keyClick(pView, Qt::Key_F2);
        QLineEdit* pEditor = nullptr;
        // The view creates its editor as a descendant widget, hence the search by type; visibility
        // shows that it is ready for input.
        ASSERT_TRUE(WaitUntil([&] {
            pEditor = pView->findChild<QLineEdit*>();
            return pEditor != nullptr && pEditor->isVisible();
        }));
        pEditor->setText("renamed.txt");
        // Return may commit through the event loop, hence the waits below. The view disposes of
        // the editor when it closes, so pEditor must not be used after this.
        QTest::keyClick(pEditor, Qt::Key_Return);
        ASSERT_TRUE(WaitUntil([&] { return Exists("C:\\data\\renamed.txt"); }));
        EXPECT_FALSE(Exists("C:\\data\\a.txt"));
        EXPECT_TRUE(WaitUntil([&] { return Names()[nItem] == "renamed.txt"; }));
        EXPECT_EQ(m_responder.Count(), 0u);
    });
}

} // namespace
} // namespace fileopstest
