// Message boxes through the test seam (text, caption, buttons, the thread they run on), the
// hooks of the core (LoadString, ReportError), and one real QMessageBox driven offscreen.
#include "platform/core/Exception.h"
#include "platform/core/Thread.h"
#include "platform/ui/MsgBox.h"
#include "platform/ui/QtWindow.h"
#include "platform/ui/WinApp.h"
#include "tests/platform/ui/TestResources.h"
#include "tests/support/UiTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QThread>

using namespace orlemo::test;
using orlemo::ui::Prompt;

namespace {

class MsgBoxTest : public ::testing::Test {
protected:
    void SetUp() override { InstallTestResources(); }
    CWinApp m_app; // no name: the executable's
    class OwningWindow : public orlemo::ui::Window {
    public:
        OwningWindow() : Window(new QWidget) { m_bOwnsWidget = true; }
    } m_window;
    CWnd m_wnd;
};

TEST_F(MsgBoxTest, AfxMessageBoxShowsTheTextUnderTheApplicationsName) {
    RecordingResponder responder;
    responder.QueueAnswer(IDOK);
    EXPECT_EQ(AfxMessageBox("请选择一个文件!", MB_OK, 0), IDOK);
    auto prompts = responder.Prompts();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].kind, Prompt::MessageBox);
    EXPECT_EQ(prompts[0].text, "请选择一个文件!");
    EXPECT_EQ(prompts[0].caption, "ui_msgbox_test");
    EXPECT_EQ(prompts[0].type, (UINT)MB_OK);
    EXPECT_EQ(prompts[0].buttons, std::vector<int>{IDOK});
    EXPECT_TRUE(prompts[0].onUiThread);
}

TEST_F(MsgBoxTest, QuestionOfAWindowOffersYesAndNo) {
    ASSERT_TRUE(m_wnd.Attach(&m_window));
    RecordingResponder responder;
    responder.QueueAnswer(IDNO);
    responder.QueueAnswer(IDYES);
    EXPECT_EQ(m_wnd.MessageBox("确定要删除report.txt吗?", "文件删除", MB_ICONQUESTION | MB_YESNO),
              IDNO);
    EXPECT_EQ(m_wnd.MessageBox("本文件已经是压缩文件,要继续压缩吗?", "继续压缩",
                               MB_ICONQUESTION | MB_YESNO),
              IDYES);
    auto prompts = responder.Prompts();
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[0].caption, "文件删除");
    EXPECT_EQ(prompts[0].owner, &m_window);
    EXPECT_EQ(prompts[0].type, (UINT)(MB_ICONQUESTION | MB_YESNO));
    EXPECT_EQ(prompts[0].buttons, (std::vector<int>{IDYES, IDNO}));
    EXPECT_EQ(prompts[1].text, "本文件已经是压缩文件,要继续压缩吗?");
    m_wnd.Detach();
}

TEST_F(MsgBoxTest, BoxesAskedFromAWorkerRunOnTheUiThread) {
    RecordingResponder responder;
    struct Job {
        int first = 0, second = 0;
    } job;
    responder.QueueAnswer(IDOK);
    responder.QueueAnswer(IDNO);
    EXPECT_TRUE(RunOnWorker([&job] {
        job.first = AfxMessageBox("压缩失败:", MB_OK, 0);
        job.second = ::MessageBox(nullptr, "问题", "标题", MB_YESNO);
    }));
    EXPECT_EQ(job.first, IDOK);
    EXPECT_EQ(job.second, IDNO);
    auto prompts = responder.Prompts();
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_FALSE(prompts[0].onUiThread);
    EXPECT_EQ(prompts[1].caption, "标题");
    EXPECT_EQ(responder.RespondedOnUiThread(), (std::vector<bool>{true, true}));
}

TEST_F(MsgBoxTest, LoadStringReadsTheStringTable) {
    CString text;
    EXPECT_TRUE(text.LoadString(IDS_TEST));
    EXPECT_EQ(text, "关于 Orlemo(&A)...");
    EXPECT_TRUE(text.LoadString(IDS_TEST_EMPTY));
    EXPECT_TRUE(text.IsEmpty());
    CString kept("kept");
    EXPECT_FALSE(kept.LoadString(4711));
    EXPECT_EQ(kept, "kept");
}

TEST_F(MsgBoxTest, ReportErrorShowsAnOkBox) {
    RecordingResponder responder;
    CFileException* e = new CFileException(CFileException::fileNotFound, 2, "C:\\x.txt");
    e->ReportError();
    e->Delete();
    auto prompts = responder.Prompts();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_NE(prompts[0].text.find("找不到文件"), std::string::npos);
    EXPECT_EQ(prompts[0].buttons, std::vector<int>{IDOK});
}

// No responder: the real box, asked from a worker while the UI thread waits for it.
TEST_F(MsgBoxTest, RealBoxDrivenThroughTheActiveModalWidget) {
    QString title, text;
    QStringList buttons;
    WhenModalShown([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        for (QAbstractButton* b : box->buttons())
            buttons << b->text();
        box->button(QMessageBox::Yes)->click();
    });
    int answer = 0;
    EXPECT_TRUE(RunOnWorker(
        [&answer] {
            answer =
                ::MessageBox(nullptr, "确定要删除a.txt吗?", "文件删除", MB_ICONQUESTION | MB_YESNO);
        },
        20000));
    EXPECT_EQ(answer, IDYES);
    EXPECT_EQ(title, QString::fromUtf8("文件删除"));
    EXPECT_EQ(text, QString::fromUtf8("确定要删除a.txt吗?"));
    // Qt's own buttons speak Chinese: the zh_CN translation is loaded.
    buttons.sort();
    QStringList expected{QString::fromUtf8("是"), QString::fromUtf8("否")};
    expected.sort();
    for (QString& b : buttons)
        b.remove('&');
    for (QString& b : buttons)
        b = b.left(b.indexOf('(') >= 0 ? b.indexOf('(') : b.size());
    EXPECT_EQ(buttons, expected);
}

// Enter and Space on a real box choose its default button: the first unless MB_DEFBUTTON2 or
// MB_DEFBUTTON3 names another, so a question asked with MB_DEFBUTTON2 keeps a stray key harmless.
TEST_F(MsgBoxTest, EnterAndSpaceChooseTheDefaultButton) {
    struct Row {
        const char* why;
        UINT type;
        Qt::Key key;
        int answer;
    } rows[] = {
        {"Yes/No, Enter", MB_ICONQUESTION | MB_YESNO, Qt::Key_Return, IDYES},
        {"Yes/No second default, Enter", MB_ICONQUESTION | MB_YESNO | MB_DEFBUTTON2, Qt::Key_Return,
         IDNO},
        {"Yes/No second default, Space", MB_ICONQUESTION | MB_YESNO | MB_DEFBUTTON2, Qt::Key_Space,
         IDNO},
        {"Yes/No/Cancel third default, Enter", MB_YESNOCANCEL | MB_DEFBUTTON3, Qt::Key_Return,
         IDCANCEL},
    };
    for (const Row& r : rows) {
        Qt::Key key = r.key;
        WhenModalShown([key](QWidget* w) {
            // The box takes the key where a user's key goes: its focused widget. The box's own
            // focus widget, not the application's: until the window system makes the box the
            // active window, the application's focus may still be elsewhere or nowhere.
            QWidget* target = w->focusWidget() != nullptr ? w->focusWidget() : w;
            QTest::keyClick(target, key);
        });
        int answer = ::MessageBox(nullptr, "确定要删除a.txt吗?", "文件删除", r.type);
        EXPECT_EQ(answer, r.answer) << r.why;
    }
}

} // namespace
