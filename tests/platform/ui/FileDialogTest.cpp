// The open and save dialog: its fields as the seam sees them, the chosen path in DOS form, the
// current directory it moves, and the real Qt dialog driven offscreen (default extension,
// overwrite question, a place outside every drive).
#include "platform/core/Drives.h"
#include "platform/core/Thread.h"
#include "platform/ui/FileDialog.h"
#include "tests/support/UiTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

using namespace orlemo::test;
using orlemo::ui::Prompt;

namespace {

// Exercises CFileDialog in two ways. With a RecordingResponder in scope, a queued answer takes the
// user's place and the recorded Prompt is compared; without one, DoModal opens the real dialog, so
// the callback that types a name must be registered before DoModal blocks. The fixture first maps
// C: onto a temporary directory and makes its root current. The tests then compare the resulting
// DOS path, and several also check where the current directory ended up.
std::string CurrentDirectory() {
    // Starts as an empty string, so a call that writes nothing yields "" and not uninitialised
    // bytes.
    char buf[MAX_PATH] = "";
    GetCurrentDirectoryA(MAX_PATH, buf);
    return buf;
}

class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_drives.IsValid());
        ASSERT_TRUE(QDir(QString::fromStdString(m_drives.Root())).mkpath("c/sub"));
        // A sibling of c under the same root. Only c gets a drive letter below, so this directory
        // exists on the host but has no DOS path.
        ASSERT_TRUE(QDir(QString::fromStdString(m_drives.Root())).mkpath("outside"));
        m_drives.Map({{'C', "c"}});
        // Must follow Map, which gives C: its meaning. Tests rely on starting at the root, for
        // example where a bare "report" has to become C:\report.txt.
        ASSERT_TRUE(SetCurrentDirectoryA("C:\\"));
    }
    std::string Host(const char* rel) const { return m_drives.Host(rel); }

    // Types name into the real dialog's file name box and presses Enter.
    static void TypeAndAccept(QWidget* dialog, const QString& name) {
        // The object name Qt gives the line edit of its own, non-native file dialog; a native
        // dialog has no such child.
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(edit, nullptr);
        edit->setText(name);
        // Enter is sent from a later pass of the event loop because it can open a nested message
        // box. Sent directly, it would keep the caller's callback on the stack until that box
        // closed.
        QTimer::singleShot(0, edit, [edit] { QTest::keyClick(edit, Qt::Key_Return); });
    }
    // Lets a watcher wait for the message box while the file dialog, itself a modal widget, is
    // still open.
    static bool IsQuestionBox(QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; }

    TempDrives m_drives{"file-dialog"};
};

TEST_F(FileDialogTest, SeamSeesTheFieldsAndTheChoiceBecomesTheCurrentFolder) {
    RecordingResponder responder;
    responder.QueueAnswer(IDOK, "C:\\sub\\report.zg");
    CFileDialog dlg(FALSE, "zg", "report", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                    "Zip Files (*.zg)|*.zg|All Files (*.*)|*.*||");
    // Set after construction through the record, so this also shows that DoModal reads m_ofn when
    // it runs.
    dlg.m_ofn.lpstrTitle = "请输入将生成的压缩文件名";
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.GetPathName(), "C:\\sub\\report.zg");
    EXPECT_EQ(dlg.GetFileName(), "report.zg");
    EXPECT_EQ(dlg.GetFileExt(), "zg");
    EXPECT_EQ(dlg.GetFileTitle(), "report");
    // Without OFN_NOCHANGEDIR an accepted choice moves the current directory to the file's folder:
    // C:\sub\report.zg gives C:\sub.
    EXPECT_EQ(CurrentDirectory(), "C:\\sub");

    auto prompts = responder.Prompts(Prompt::FileDialog);
    ASSERT_EQ(prompts.size(), 1u);
    const Prompt& p = prompts[0];
    EXPECT_FALSE(p.openDialog);
    EXPECT_EQ(p.title, "请输入将生成的压缩文件名");
    EXPECT_EQ(p.defaultName, "report");
    EXPECT_EQ(p.defaultExt, "zg");
    EXPECT_EQ(p.flags, (DWORD)(OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT));
    EXPECT_EQ(p.filter, "Zip Files (*.zg)|*.zg|All Files (*.*)|*.*||");
    // No initial directory was set, so the prompt carries the current one, taken before the choice
    // moved it to C:\sub.
    EXPECT_EQ(p.initialDir, "C:\\");
    // The platform's record holds the filter with NULs.
    EXPECT_EQ(std::string(dlg.m_ofn.lpstrFilter), "Zip Files (*.zg)");
    // The label has 16 characters, so its pattern starts at offset 17, just past the first NUL.
    EXPECT_STREQ(dlg.m_ofn.lpstrFilter + strlen("Zip Files (*.zg)") + 1, "*.zg");
}

TEST_F(FileDialogTest, NoChangeDirAndCancelKeepTheCurrentFolder) {
    RecordingResponder responder;
    responder.QueueAnswer(IDOK, "C:\\sub\\a.txt");
    CFileDialog keep(FALSE, nullptr, "a.txt", OFN_NOCHANGEDIR, nullptr);
    EXPECT_EQ(keep.DoModal(), IDOK);
    EXPECT_EQ(keep.GetPathName(), "C:\\sub\\a.txt");
    EXPECT_EQ(CurrentDirectory(), "C:\\");
    responder.QueueAnswer(IDCANCEL);
    // Flags are 0 here, so it is the cancellation and not OFN_NOCHANGEDIR that keeps the folder.
    CFileDialog cancelled(FALSE, nullptr, "a.txt", 0, nullptr);
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
    EXPECT_EQ(CurrentDirectory(), "C:\\");
}

TEST_F(FileDialogTest, DoModalFromAWorkerIsAnsweredOnTheUiThread) {
    RecordingResponder responder;
    responder.QueueAnswer(IDOK, "C:\\b.zg");
    struct Job {
        int result = 0;
        CString path;
    } job;
    EXPECT_TRUE(RunOnWorker([&job] {
        CFileDialog dlg(FALSE, "zg", "b", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, "(*.zg)|*.zg||");
        job.result = dlg.DoModal();
        job.path = dlg.GetPathName();
    }));
    EXPECT_EQ(job.result, IDOK);
    EXPECT_EQ(job.path, "C:\\b.zg");
    ASSERT_EQ(responder.Prompts().size(), 1u);
    // The prompt notes the thread that asked, the responder the thread that answered; the two must
    // differ here.
    EXPECT_FALSE(responder.Prompts()[0].onUiThread);
    EXPECT_EQ(responder.RespondedOnUiThread(), std::vector<bool>{true});
}

TEST_F(FileDialogTest, RealSaveDialogAppendsTheDefaultExtension) {
    QString title;
    WhenModalShown([&](QWidget* w) {
        title = w->windowTitle();
        TypeAndAccept(w, "out");
    });
    CFileDialog dlg(FALSE, "zg", "", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                    "Zip Files (*.zg)|*.zg||");
    dlg.m_ofn.lpstrTitle = "请输入将生成的压缩文件名";
    // The dialog opens in the current directory, so the relative "out" resolves to C:\sub\out and
    // then gains .zg.
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\sub"));
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.GetPathName(), "C:\\sub\\out.zg");
    EXPECT_EQ(title, QString::fromUtf8("请输入将生成的压缩文件名"));
}

TEST_F(FileDialogTest, EmptyDefaultExtensionTakesTheFiltersExtension) {
    WhenModalShown([&](QWidget* w) { TypeAndAccept(w, "report"); });
    // The default extension is empty but not null. The first filter, *.txt, supplies it, which
    // turns "report" into report.txt.
    CFileDialog dlg(FALSE, "", "", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                    "(*.txt)|*.txt|All Files (*.*)|*.*||");
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.GetPathName(), "C:\\report.txt");
    EXPECT_EQ(CurrentDirectory(), "C:\\");
}

TEST_F(FileDialogTest, RealOverwriteQuestionIsAskedAndAnswered) {
    // An empty file is enough to provoke the question. The test types "exists", so the extension
    // has to be added before the check for an existing file.
    QFile existing(QString::fromStdString(Host("c/exists.zg")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    QString question;
    WhenModalShown([&](QWidget* w) {
        // Armed before Enter is sent, because the question opens while the file dialog is still
        // running.
        WhenModalShownMatching(&FileDialogTest::IsQuestionBox, [&](QWidget* box) {
            auto* mb = qobject_cast<QMessageBox*>(box);
            question = mb->text();
            mb->button(QMessageBox::Yes)->click();
        });
        TypeAndAccept(w, "exists");
    });
    CFileDialog dlg(FALSE, "zg", "", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, "(*.zg)|*.zg||");
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.GetPathName(), "C:\\exists.zg");
    EXPECT_TRUE(question.contains("exists.zg"));
}

TEST_F(FileDialogTest, AFileOutsideEveryDriveIsRefused) {
    QString refusal;
    // A full host path whose folder exists, so the refusal can't come from a missing directory.
    const QString outside = QString::fromStdString(Host("outside/x.zg"));
    WhenModalShown([&](QWidget* w) {
        // Captures w by value: it is a parameter of the outer callback, which has returned by the
        // time the box appears.
        WhenModalShownMatching(&FileDialogTest::IsQuestionBox, [&, w](QWidget* box) {
            auto* mb = qobject_cast<QMessageBox*>(box);
            refusal = mb->text();
            mb->button(QMessageBox::Ok)->click();
            // The dialog stays open after the refusal; the user then cancels it.
            QTimer::singleShot(50, w, [w] { static_cast<QFileDialog*>(w)->reject(); });
        });
        TypeAndAccept(w, outside);
    });
    // OFN_OVERWRITEPROMPT is left out, so no overwrite question can be mistaken for the refusal.
    CFileDialog dlg(FALSE, "zg", "", OFN_HIDEREADONLY, "(*.zg)|*.zg||");
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_FALSE(refusal.isEmpty());
    EXPECT_FALSE(QFile::exists(outside));
}

} // namespace
