// A running job as the main window shows it: the bar's text and the caption while a job
// copies and after it, "取消", where the focus goes once a job is over, and the question before
// the program ends with a job running.
// Each job is held at one written piece through the commands' trace, so that the window is
// looked at while the copy is half done; no test sleeps.
#include "tests/support/CommandFixture.h"

#include "platform/ui/QtWindow.h"
#include "res/Resource.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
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
        EXPECT_TRUE(WaitUntil([&] { return Caption() == "Orlemo" && !CancelShown(); }))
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
        EXPECT_TRUE(WaitUntil([&] { return Caption() == c.caption; })) << Caption();
        EXPECT_EQ(BarText().rfind("50%", 0), 0u) << BarText();
        EXPECT_TRUE(CancelShown());
        EXPECT_EQ(BarWidthUnits(), 200) << "the bar makes room for 取消";
        // After a second of copying the time left is estimated from the pace so far.
        EXPECT_TRUE(WaitUntil([&] { return IsSecondsEstimate(BarText(), "50%"); })) << BarText();

        hold.Release();
        WaitForJobs();
        ExpectIdleWindow();
        EXPECT_TRUE(WaitUntil([&] { return SelectedRows() == std::vector<std::string>{c.output}; }))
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
        ASSERT_TRUE(WaitUntil([&] { return CancelShown(); }));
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
        EXPECT_EQ(m_responder.BoxTexts(), std::vector<std::string>{})
            << "a cancelled job says nothing";
    });
}

INSTANTIATE_TEST_SUITE_P(Kinds, JobKindTest, ::testing::ValuesIn(kJobs),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the keyboard is once a job is over: the job's button was clicked with the mouse (it has
// the focus then), and either 取消 was clicked or the job ran to its end. The focus is back on
// the file list, so a stray Enter acts on the list's row, never on "关闭窗口".
struct FocusCase {
    const char* name;
    bool bCompress;
    bool bCancel;
};
void PrintTo(const FocusCase& c, std::ostream* os) {
    *os << c.name;
}

const FocusCase kFocusCases[] = {
    {"CompressCancelled", true, true},
    {"DecompressCancelled", false, true},
    {"CompressEnded", true, false},
    {"DecompressEnded", false, false},
};

class JobFocusTest : public JobWindowTest, public ::testing::WithParamInterface<FocusCase> {};

TEST_P(JobFocusTest, TheFocusIsBackOnTheListAndEnterKeepsTheWindow) {
    const FocusCase& c = GetParam();
    PieceHold hold(m_trace, 8);
    RunInDialog([&] {
        auto control = [&](int nID) { return ::GetDlgItem(m_pDlg->m_hWnd, nID)->Widget(); };
        QWidget* pWindow = m_pDlg->m_hWnd->Widget();
        pWindow->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(pWindow));
        AnswerSaveWith(Target(c.bCompress));
        ShowFolder("C:\\data");
        SelectRow(c.bCompress ? "src.bin" : "src.zg");
        QTest::mouseClick(control(c.bCompress ? IDC_COMPRESS : IDC_DECOMPRESS), Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([&] { return hold.Held(); }));
        ASSERT_TRUE(WaitUntil([&] { return CancelShown(); }));
        if (c.bCancel) {
            QTest::mouseClick(control(IDC_CANCEL_JOB), Qt::LeftButton);
        }
        hold.Release();
        WaitForJobs();
        ExpectIdleWindow();
        QWidget* pList = control(IDC_FILE_LIST);
        EXPECT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == pList; }))
            << (QApplication::focusWidget() != nullptr
                    ? QApplication::focusWidget()->metaObject()->className()
                    : "no focus");
        // Enter goes where a user's key goes, and opens the list's row.
        orlemo::test::EndCommandCounter ends(m_pDlg->m_hWnd, &m_trace);
        QTest::keyClick(pWindow->windowHandle(), Qt::Key_Return);
        WaitForListing();
        EXPECT_EQ(ends.Count(), 0);
        EXPECT_TRUE(pWindow->isVisible());
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, JobFocusTest, ::testing::ValuesIn(kFocusCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A job that ends while the user types a folder in the selector leaves the focus there.
TEST_F(JobWindowTest, AJobThatEndsLeavesTheFocusInTheSelector) {
    PieceHold hold(m_trace, 8);
    RunInDialog([&] {
        QWidget* pWindow = m_pDlg->m_hWnd->Widget();
        pWindow->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(pWindow));
        StartJob(true);
        ASSERT_TRUE(WaitUntil([&] { return hold.Held(); }));
        auto* pSelector = qobject_cast<QComboBox*>(m_pDlg->m_comboDrive.m_hWnd->Widget());
        ASSERT_NE(pSelector, nullptr);
        pSelector->setFocus();
        pSelector->lineEdit()->selectAll();
        QTest::keyClicks(pSelector, "C:\\da");
        hold.Release();
        WaitForJobs();
        ExpectIdleWindow();
        EXPECT_EQ(QApplication::focusWidget(), pSelector);
    });
}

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

// Counts the caption changes of a window (each one reaches the window as a title change).
class TitleChanges : public QObject {
public:
    explicit TitleChanges(QWidget* pWindow) : m_pWindow(pWindow) {
        pWindow->installEventFilter(this);
    }
    ~TitleChanges() override {
        if (!m_pWindow.isNull())
            m_pWindow->removeEventFilter(this);
    }
    int Count() const { return m_nCount; }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::WindowTitleChange)
            m_nCount++;
        return false;
    }

private:
    QPointer<QWidget> m_pWindow;
    int m_nCount = 0;
};

QAccessibleInterface* AccessibleOf(HWND hWnd) {
    return QAccessible::queryAccessibleInterface(hWnd->Widget());
}

// A screen reader reads the window's name from its caption: the job's percentage while it runs,
// "Orlemo" after.
TEST_F(JobWindowTest, TheWindowsAccessibleNameFollowsTheCaption) {
    PieceHold hold(m_trace, 32);
    RunInDialog([&] {
        QAccessibleInterface* window = AccessibleOf(m_pDlg->m_hWnd);
        ASSERT_NE(window, nullptr);
        auto name = [&] { return window->text(QAccessible::Name).toStdString(); };
        EXPECT_EQ(name(), "Orlemo");
        StartJob(true);
        ASSERT_TRUE(WaitUntil([&] { return hold.Held(); }));
        EXPECT_TRUE(WaitUntil([&] { return name() == "50% 压缩 src.bin - Orlemo"; })) << name();
        hold.Release();
        WaitForJobs();
        ExpectIdleWindow();
        EXPECT_EQ(name(), "Orlemo");
    });
}

// What a screen reader is told: the names an object had as each of its name changes was
// announced, as Qt's accessibility layer hands them to the platform's bridge. Qt announces
// nothing while no bridge is active (offscreen there is none).
class NameChanges {
public:
    NameChanges() {
        s_pThis = this;
        m_previous = QAccessible::installUpdateHandler(&Record);
    }
    ~NameChanges() {
        QAccessible::installUpdateHandler(m_previous);
        s_pThis = nullptr;
    }
    std::vector<std::string> Of(QObject* object) const {
        std::vector<std::string> names;
        for (const auto& e : m_events)
            if (e.first == object)
                names.push_back(e.second);
        return names;
    }

private:
    static void Record(QAccessibleEvent* event) {
        if (s_pThis == nullptr || event->type() != QAccessible::NameChanged)
            return;
        QAccessibleInterface* iface = event->accessibleInterface();
        s_pThis->m_events.emplace_back(
            event->object(), iface != nullptr ? iface->text(QAccessible::Name).toStdString() : "");
    }
    static NameChanges* s_pThis;
    QAccessible::UpdateHandler m_previous = nullptr;
    std::vector<std::pair<QObject*, std::string>> m_events;
};
NameChanges* NameChanges::s_pThis = nullptr;

// Each caption of a job is announced as the window's new name, and "Orlemo" after it. It needs
// an accessibility bus; CTest runs it with one on Xvfb (a11y-bus.sh).
TEST_F(JobWindowTest, EachCaptionIsAnnouncedAsTheWindowsNewName) {
    // The bridge connects to the bus while the event loop runs; offscreen there is no bridge.
    if (QGuiApplication::platformName() == "offscreen" ||
        !orlemo::test::WaitFor([] { return QAccessible::isActive(); }))
        GTEST_SKIP() << "no accessibility bridge is active";
    NameChanges changes;
    PieceHold hold(m_trace, 32);
    RunInDialog([&] {
        QWidget* pWindow = m_pDlg->m_hWnd->Widget();
        StartJob(true);
        ASSERT_TRUE(WaitUntil([&] { return hold.Held(); }));
        EXPECT_TRUE(WaitUntil([&] { return Caption() == "50% 压缩 src.bin - Orlemo"; }));
        hold.Release();
        WaitForJobs();
        ExpectIdleWindow();
        std::vector<std::string> names = changes.Of(pWindow);
        EXPECT_NE(std::find(names.begin(), names.end(), "50% 压缩 src.bin - Orlemo"), names.end())
            << ::testing::PrintToString(names);
        ASSERT_FALSE(names.empty());
        EXPECT_EQ(names.back(), "Orlemo");
    });
}

// Roles and names as a screen reader reads them: the window a dialog "Orlemo", the controls
// without a text of their own named, the buttons by their texts, the bar's value its
// percentage, and a folder row saying that it is a folder.
TEST_F(JobWindowTest, ControlsHaveTheRolesAndNamesAScreenReaderReads) {
    MakeFolder("C:\\data\\sub");
    PieceHold hold(m_trace, 32);
    RunInDialog([&] {
        QAccessibleInterface* window = AccessibleOf(m_pDlg->m_hWnd);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->role(), QAccessible::Dialog);
        EXPECT_EQ(window->text(QAccessible::Name).toStdString(), "Orlemo");

        const struct {
            int nID;
            QAccessible::Role role;
            const char* name;
        } kControls[] = {
            // The list's role is the view's own (NoRole: not compared).
            {IDC_FILE_LIST, QAccessible::NoRole, "文件列表"},
            {IDC_DRIVE_COMBO, QAccessible::ComboBox, "驱动器"},
            {IDC_PROGRESS, QAccessible::ProgressBar, "解压缩进程"},
            {IDC_COMPRESS, QAccessible::Button, "压缩"},
            {IDC_DECOMPRESS, QAccessible::Button, "解压"},
            {IDC_OPEN, QAccessible::Button, "打开"},
            {IDC_DELETE, QAccessible::Button, "删除"},
            {IDC_ABOUT, QAccessible::Button, "关于"},
            {IDCANCEL, QAccessible::Button, "关闭窗口"},
            {IDC_CANCEL_JOB, QAccessible::Button, "取消"},
        };
        for (const auto& c : kControls) {
            SCOPED_TRACE(c.name);
            QAccessibleInterface* control = AccessibleOf(::GetDlgItem(m_pDlg->m_hWnd, c.nID));
            ASSERT_NE(control, nullptr);
            if (c.role != QAccessible::NoRole) {
                EXPECT_EQ(control->role(), c.role);
            }
            EXPECT_EQ(control->text(QAccessible::Name).toStdString(), c.name);
        }

        // The rows: a folder's first cell says "文件夹", a file's does not.
        ShowFolder("C:\\data");
        QAccessibleInterface* list = AccessibleOf(m_pDlg->m_listFiles.m_hWnd);
        ASSERT_NE(list->tableInterface(), nullptr);
        auto cellName = [&](const std::string& row) {
            for (int i = 0; i < m_pDlg->m_listFiles.GetItemCount(); i++) {
                if (std::string(m_pDlg->m_listFiles.GetItemText(i, 0)) != row)
                    continue;
                QAccessibleInterface* cell = list->tableInterface()->cellAt(i, 0);
                return cell != nullptr ? cell->text(QAccessible::Name).toStdString()
                                       : std::string("(no cell)");
            }
            return std::string("(no row)");
        };
        EXPECT_NE(cellName("sub").find("文件夹"), std::string::npos) << cellName("sub");
        EXPECT_EQ(cellName("sub").rfind("sub", 0), 0u) << "the name comes first";
        EXPECT_EQ(cellName("src.bin").find("文件夹"), std::string::npos) << cellName("src.bin");

        // The bar's value is the job's percentage.
        StartJob(true);
        ASSERT_TRUE(WaitUntil([&] { return hold.Held(); }));
        QAccessibleInterface* bar = AccessibleOf(m_pDlg->m_progress.m_hWnd);
        ASSERT_NE(bar->valueInterface(), nullptr);
        EXPECT_TRUE(WaitUntil([&] { return bar->valueInterface()->currentValue().toInt() == 50; }))
            << bar->valueInterface()->currentValue().toInt();
        EXPECT_EQ(bar->text(QAccessible::Value).toStdString(), "50%");
        EXPECT_EQ(bar->valueInterface()->maximumValue().toInt(), 100);
        hold.Release();
        WaitForJobs();
    });
}

// The caption and the bar's text change from the window's timer, at most four times a second,
// however fast the pieces come: a job let go piece by piece while the window keeps running
// shows far fewer captions than it writes pieces.
TEST_F(JobWindowTest, CaptionChangesAtMostFourTimesASecondWhateverThePace) {
    std::mutex mutex;
    std::condition_variable changed;
    int nAllowed = 0, nWritten = 0;
    m_trace.m_onEvent = [&](const TraceEvent& e) {
        if (e.kind != TraceEvent::Write)
            return;
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return nWritten < nAllowed; });
        nWritten++;
        changed.notify_all();
    };
    RunInDialog([&] {
        TitleChanges titles(m_pDlg->m_hWnd->Widget());
        QElapsedTimer elapsed;
        elapsed.start();
        StartJob(true);
        // One piece at a time, the window's events run between any two.
        for (int i = 0; i < 64; i++) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                nAllowed++;
                changed.notify_all();
            }
            ASSERT_TRUE(WaitUntil([&] {
                std::lock_guard<std::mutex> lock(mutex);
                return nWritten == nAllowed;
            }));
        }
        WaitForJobs();
        ExpectIdleWindow();
        const qint64 llMs = elapsed.elapsed();
        // The job's captions and the final "Orlemo" (none at all for a job shorter than the
        // timer's period); a caption per piece would be about 64.
        EXPECT_LE(titles.Count(), (int)(llMs / 250 + 2)) << llMs << " ms";
        EXPECT_EQ(nWritten, 64);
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
