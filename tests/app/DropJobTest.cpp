// A drop while a job runs starts another job, as the buttons do: with a compress held at one of
// its pieces (through the commands' trace), a second file dropped on the window gets its own
// save dialog and its archive, and the first job then ends as well.
#include "tests/support/CommandFixture.h"

#include "platform/ui/QtWindow.h"
#include "res/Resource.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTreeView>
#include <QUrl>

#include <condition_variable>
#include <mutex>

namespace orlemo::commands::test {
namespace {

class DropJobTest : public CommandTest {};

TEST_F(DropJobTest, ADropWhileAJobRunsStartsAnotherJob) {
    MakeFolder("C:\\data");
    const std::string bytes = MakeBytes(64 * 1024);
    WriteFile("C:\\data\\src.bin", bytes);
    WriteFile("C:\\data\\other.bin", bytes);
    // Each save dialog names its own archive after the file it offers.
    m_responder.m_fileAnswer = [](const ui::Prompt& prompt) {
        ui::Answer answer;
        answer.result = IDOK;
        answer.path = "C:\\data\\" + prompt.defaultName + ".zg";
        return answer;
    };
    RunInDialog([&] {
        PieceHold hold(m_trace, 8);
        ShowFolder("C:\\data");
        SelectRow("src.bin");
        Command(IDC_COMPRESS);
        ASSERT_TRUE(WaitUntil([&] { return hold.Held(); }));

        auto* pView = qobject_cast<QTreeView*>(m_pDlg->m_listFiles.m_hWnd->Widget());
        ASSERT_NE(pView, nullptr);
        QMimeData mime;
        mime.setData(
            "text/uri-list",
            QUrl::fromLocalFile(QString::fromStdString(m_root + "/c/data/other.bin")).toEncoded() +
                "\r\n");
        // As a file manager's drag arrives: enter, move, drop.
        QWidget* pTarget = pView->window();
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(pTarget, &enter);
        QDragMoveEvent move(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pTarget, &move);
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pTarget, &drop);
        EXPECT_TRUE(drop.isAccepted());
        EXPECT_TRUE(WaitUntil([&] { return Exists("C:\\data\\other.zg"); }))
            << "the dropped file's job did not run beside the held one";
        EXPECT_FALSE(Exists("C:\\data\\src.zg"));
        hold.Release();
        WaitForJobs();
    });
    EXPECT_TRUE(Exists("C:\\data\\src.zg"));
    EXPECT_TRUE(Exists("C:\\data\\other.zg"));
    std::vector<ui::Prompt> dialogs = m_responder.Prompts(ui::Prompt::FileDialog);
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0].defaultName, "src");
    EXPECT_EQ(dialogs[1].defaultName, "other");
    EXPECT_TRUE(m_responder.BoxTexts().empty());
}

} // namespace
} // namespace orlemo::commands::test
