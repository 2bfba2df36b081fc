// A running job as the main window shows it: the bar's text and the caption while a job
// copies and after it, "取消", and the question before the program ends with a job running.
// Each job is held at one written piece through the commands' trace, so that the window is
// looked at while the copy is half done; no test sleeps.
#include "tests/commands/CommandFixture.h"

#include "platform/ui/QtWindow.h"
#include "res/Resource.h"

#include <QAccessible>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <condition_variable>

namespace orlemo::commands::test {
namespace {

const char kExitQuestion[] = "有任务正在进行，确定要退出吗?";

// Stops the worker at its nth written piece until Release.
class PieceHold {
public:
    explicit PieceHold(RecordingTrace& trace, int nPiece) {
        trace.m_onEvent = [this, nPiece](const TraceEvent& e) {
            if (e.kind != TraceEvent::Write || ++m_nWrites != nPiece)
                return;
            std::unique_lock<std::mutex> lock(m_mutex);
            m_bHeld = true;
            m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_bReleased; });
        };
    }
    bool Held() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bHeld;
    }
    void Release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bReleased = true;
        m_changed.notify_all();
    }
    int Writes() const { return m_nWrites; }

private:
    std::atomic<int> m_nWrites{0};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bHeld = false;
    bool m_bReleased = false;
};

class JobWindowTest : public CommandTest {
protected:
    // 64 pieces of source in C:\data\src.bin, and an archive of the same bytes in
    // C:\data\src.zg; an old file at each command's target, which a stopped job must leave.
    void SetUp() override {
        CommandTest::SetUp();
        MakeFolder("C:\\data");
        m_bytes = MakeBytes(64 * 1024);
        WriteFile("C:\\data\\src.bin", m_bytes);
        MakeArchive("C:\\data\\src.zg", "C:\\data\\src.bin", m_bytes);
        WriteFile("C:\\data\\new.zg", "old archive");
        WriteFile("C:\\data\\out.bin", "old output");
    }

    // Starts a compress of src.bin into new.zg, or a decompress of src.zg into out.bin.
    void StartJob(bool bCompress) {
        AnswerSaveWith(bCompress ? "C:\\data\\new.zg" : "C:\\data\\out.bin");
        ShowFolder("C:\\data");
        SelectRow(bCompress ? "src.bin" : "src.zg");
        Command(bCompress ? IDC_COMPRESS : IDC_DECOMPRESS);
    }
    std::string Target(bool bCompress) const {
        return bCompress ? "C:\\data\\new.zg" : "C:\\data\\out.bin";
    }

    std::string Caption() { return Text(m_pDlg->m_hWnd); }
    std::string BarText() { return Text(m_pDlg->m_progress.m_hWnd); }
    static std::string Text(HWND hWnd) {
        char sz[512] = "";
        ::GetWindowText(hWnd, sz, sizeof(sz));
        return sz;
    }
    bool CancelShown() { return m_pDlg->m_btnCancelJob.IsWindowVisible() != FALSE; }
    // The bar's width in dialog units, as the template's units map to pixels.
    int BarWidthUnits() {
        CRect bar;
        m_pDlg->m_progress.GetClientRect(&bar);
        CRect unit(0, 0, 400, 8);
        m_pDlg->MapDialogRect(&unit);
        return (bar.Width() * 400 + unit.Width() / 2) / unit.Width();
    }
    std::vector<std::string> SelectedRows() {
        std::vector<std::string> names;
        for (int i = m_pDlg->m_listFiles.GetNextItem(-1, LVNI_SELECTED); i != -1;
             i = m_pDlg->m_listFiles.GetNextItem(i, LVNI_SELECTED))
            names.push_back(std::string(m_pDlg->m_listFiles.GetItemText(i, 0)));
        return names;
    }
    // The window once no job runs: the caption and the bar as before the job, "取消" hidden.
    void ExpectIdleWindow() {
        EXPECT_TRUE(WaitUntil([&] { return Caption() == "Orlemo" && !CancelShown(); }, 5000))
            << Caption();
        EXPECT_EQ(BarText(), "");
        EXPECT_EQ(BarWidthUnits(), 252);
    }

    std::string m_bytes;
};

// "P%，剩余约 N 秒" for the given "P%".
bool IsSecondsEstimate(const std::string& text, const std::string& percent) {
    const std::string head = percent + "，剩余约 ", tail = " 秒";
    if (text.size() <= head.size() + tail.size() || text.compare(0, head.size(), head) != 0 ||
        text.compare(text.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    std::string n = text.substr(head.size(), text.size() - head.size() - tail.size());
    return std::all_of(n.begin(), n.end(), [](char ch) { return std::isdigit((unsigned char)ch); });
}

struct JobKind {
    const char* name;
    bool bCompress;
    const char* caption; // at half the copy
    const char* output;  // the row selected after the job
};
void PrintTo(const JobKind& c, std::ostream* os) {
    *os << c.name;
}

const JobKind kJobs[] = {
    {"Compress", true, "50% 压缩 src.bin - Orlemo", "new.zg"},
    {"Decompress", false, "50% 解压 src.zg - Orlemo", "out.bin"},
};

class JobKindTest : public JobWindowTest, public ::testing::WithParamInterface<JobKind> {};

TEST_P(JobKindTest, BarAndCaptionFollowTheJobThenTheOutputRowIsSelected) {
    const JobKind& c = GetParam();
    PieceHold hold(m_trace, 32);
    RunInDialog([&] {
        StartJob(c.bCompress);
        ASSERT_TRUE(WaitUntil([&] { return hold.Held(); }));
        // Half the bytes are counted: the timer shows it, first without an estimate.
        EXPECT_TRUE(WaitUntil([&] { return Caption() == c.caption; }, 5000)) << Caption();
        EXPECT_EQ(BarText().rfind("50%", 0), 0u) << BarText();
        EXPECT_TRUE(CancelShown());
        EXPECT_EQ(BarWidthUnits(), 200) << "the bar makes room for 取消";
        // After a second of copying the time left is estimated from the pace so far.
        EXPECT_TRUE(WaitUntil([&] { return IsSecondsEstimate(BarText(), "50%"); }, 5000))
            << BarText();

        hold.Release();
        WaitForJobs();
        ExpectIdleWindow();
        EXPECT_TRUE(
            WaitUntil([&] { return SelectedRows() == std::vector<std::string>{c.output}; }, 5000))
            << "the output's row alone is selected after the listing";
        EXPECT_TRUE(m_responder.BoxTexts().empty());
    });
    EXPECT_EQ(c.bCompress ? Extract(Target(true)) : ReadFile(Target(false)), m_bytes);
}

TEST_P(JobKindTest, CancelStopsTheJobAndLeavesTheTargetAsItWas) {
    const JobKind& c = GetParam();
    const std::string before = ReadFile(Target(c.bCompress));
    PieceHold hold(m_trace, 8);
    RunInDialog([&] {
        StartJob(c.bCompress);
        ASSERT_TRUE(WaitUntil([&] { return hold.Held(); }));
        ASSERT_TRUE(WaitUntil([&] { return CancelShown(); }, 5000));
        auto* button = qobject_cast<QPushButton*>(m_pDlg->m_btnCancelJob.m_hWnd->Widget());
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text().toStdString(), "取消");
        button->click();
        hold.Release();
        WaitForJobs();
        ExpectIdleWindow();
        EXPECT_LT(hold.Writes(), 64) << "the job stopped before its end";
        EXPECT_EQ(ReadFile(Target(c.bCompress)), before);
        EXPECT_TRUE(TempFilesIn("C:\\data").empty());
        EXPECT_TRUE(m_responder.BoxTexts().empty()) << "a cancelled job says nothing";
    });
}

INSTANTIATE_TEST_SUITE_P(Kinds, JobKindTest, ::testing::ValuesIn(kJobs),
                         [](const auto& info) { return std::string(info.param.name); });

// Every way of ending the program asks first while a job runs. 否 keeps the window and the job;
// 是 stops the job as the end always did: its temporary file goes, its target stays.
struct EndWay {
    const char* name;
    std::function<void(CMainDlg&)> end;
};

QWidget* Control(CMainDlg& dlg, int nID) {
    return ::GetDlgItem(dlg.m_hWnd, nID)->Widget();
}

const EndWay kEndWays[] = {
    {"CloseButton", [](CMainDlg& d) { qobject_cast<QPushButton*>(Control(d, IDCANCEL))->click(); }},
    {"Escape", [](CMainDlg& d) { QTest::keyClick(Control(d, IDC_FILE_LIST), Qt::Key_Escape); }},
    {"Enter", [](CMainDlg& d) { d.SendMessage(WM_COMMAND, IDOK); }},
    {"TitleBarClose", [](CMainDlg& d) { d.m_hWnd->Widget()->close(); }},
    {"SystemMenuClose", [](CMainDlg& d) { d.SendMessage(WM_SYSCOMMAND, SC_CLOSE); }},
};

struct ExitCase {
    EndWay way;
    int nAnswer; // IDYES or IDNO
};
void PrintTo(const ExitCase& c, std::ostream* os) {
    *os << c.way.name << (c.nAnswer == IDYES ? " 是" : " 否");
}

// The source is large enough that the job, once let go, is still copying when the answer is
// acted on.
class ExitQuestionTest : public JobWindowTest, public ::testing::WithParamInterface<ExitCase> {
protected:
    void SetUp() override {
        JobWindowTest::SetUp();
        m_big = MakeBytes(8 << 20, 2);
        WriteFile("C:\\data\\big.bin", m_big);
    }
    std::string m_big;
};

TEST_P(ExitQuestionTest, EndingWithAJobRunningAsksFirst) {
    const ExitCase& c = GetParam();
    PieceHold hold(m_trace, 8);
    std::vector<ui::Prompt> questions;
    m_responder.SetHandler([&](const ui::Prompt& prompt) {
        ui::Answer answer;
        if (prompt.kind == ui::Prompt::FileDialog) {
            answer = m_responder.m_fileAnswer(prompt);
        } else if (prompt.kind == ui::Prompt::MessageBox) {
            questions.push_back(prompt);
            // The job may go on now; it cannot end before the answer is acted on.
            hold.Release();
            answer.result = c.nAnswer;
        }
        return answer;
    });
    RunInDialog([&] {
        AnswerSaveWith("C:\\data\\new.zg");
        ShowFolder("C:\\data");
        SelectRow("big.bin");
        Command(IDC_COMPRESS);
        ASSERT_TRUE(WaitUntil([&] { return hold.Held(); }));
        QPointer<QWidget> window = m_pDlg->m_hWnd->Widget();
        c.way.end(*m_pDlg);
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0].text, kExitQuestion);
        EXPECT_EQ(questions[0].caption, "Orlemo");
        EXPECT_EQ(questions[0].type, (UINT)(MB_ICONQUESTION | MB_YESNO | MB_DEFBUTTON2));
        if (c.nAnswer == IDNO) {
            EXPECT_TRUE(window->isVisible()) << "否 keeps the window";
            WaitForJobs();
            EXPECT_TRUE(Extract("C:\\data\\new.zg") == m_big) << "and the job ran to its end";
        } else {
            EXPECT_EQ(GetJobCount(), 0u) << "是 stops the job before the window ends";
            EXPECT_EQ(ReadFile("C:\\data\\new.zg"), "old archive");
            EXPECT_TRUE(TempFilesIn("C:\\data").empty());
        }
    });
    EXPECT_EQ(questions.size(), 1u) << "asked once, and not again at the end without a job";
}

std::vector<ExitCase> ExitCases() {
    std::vector<ExitCase> cases;
    for (const EndWay& way : kEndWays)
        for (int nAnswer : {IDYES, IDNO})
            cases.push_back(ExitCase{way, nAnswer});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Ways, ExitQuestionTest, ::testing::ValuesIn(ExitCases()),
                         [](const auto& info) {
                             return std::string(info.param.way.name) +
                                    (info.param.nAnswer == IDYES ? "Yes" : "No");
                         });

// A screen reader reads the window's name from its caption: the job's percentage while it runs,
// "Orlemo" after.
TEST_F(JobWindowTest, TheWindowsAccessibleNameFollowsTheCaption) {
    PieceHold hold(m_trace, 32);
    RunInDialog([&] {
        QAccessibleInterface* window =
            QAccessible::queryAccessibleInterface(m_pDlg->m_hWnd->Widget());
        ASSERT_NE(window, nullptr);
        auto name = [&] { return window->text(QAccessible::Name).toStdString(); };
        EXPECT_EQ(name(), "Orlemo");
        StartJob(true);
        ASSERT_TRUE(WaitUntil([&] { return hold.Held(); }));
        EXPECT_TRUE(WaitUntil([&] { return name() == "50% 压缩 src.bin - Orlemo"; }, 5000))
            << name();
        hold.Release();
        WaitForJobs();
        ExpectIdleWindow();
        EXPECT_EQ(name(), "Orlemo");
    });
}

// The bar's text at each stage of the estimate.
struct TextCase {
    int nPercent;
    long long llRemaining;
    const char* text;
};

TEST(ProgressTextTest, PercentThenSecondsThenMinutes) {
    const TextCase kCases[] = {
        {0, -1, "0%"},
        {47, -1, "47%"},
        {47, 1, "47%，剩余约 1 秒"},
        {47, 120, "47%，剩余约 120 秒"},
        {47, 121, "47%，剩余约 2 分钟"},
        {3, 600, "3%，剩余约 10 分钟"},
        {99, 3629, "99%，剩余约 60 分钟"},
    };
    for (const TextCase& c : kCases) {
        EXPECT_EQ(std::string(CMainDlg::FormatProgressText(c.nPercent, c.llRemaining)), c.text)
            << c.nPercent << " " << c.llRemaining;
    }
    EXPECT_EQ(std::string(CMainDlg::FormatJobCaption(7, FALSE, "D:\\a b\\x.y.zg")),
              "7% 解压 x.y.zg - Orlemo");
}

} // namespace
} // namespace orlemo::commands::test
