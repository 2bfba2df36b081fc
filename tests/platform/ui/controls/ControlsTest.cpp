// Buttons, statics and the progress bar.
#include "ControlHost.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using orlemo::test::ControlHost;

namespace {

TEST(ButtonTest, ClickSendsBnClickedUnlessDisabled) {
    ControlHost host;
    HWND hwnd = host.Create("button", 1002, BS_PUSHBUTTON | WS_TABSTOP | BS_NOTIFY,
                            QRect(10, 10, 80, 24), "压缩");
    CButton button;
    ASSERT_TRUE(button.Attach(hwnd));
    auto* push = qobject_cast<QPushButton*>(hwnd->Widget());
    ASSERT_NE(push, nullptr);
    EXPECT_EQ(push->text(), QString("压缩"));
    EXPECT_EQ(ControlHost::WindowTextOf(hwnd), "压缩");
    host.Show();

    QTest::mouseClick(push, Qt::LeftButton);
    ::SendMessage(hwnd, BM_CLICK, 0, 0);
    auto clicks = host.With(BN_CLICKED);
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[0].id, 1002);
    EXPECT_EQ(clicks[0].from, hwnd);

    button.EnableWindow(FALSE);
    QTest::mouseClick(push, Qt::LeftButton);
    EXPECT_EQ(host.With(BN_CLICKED).size(), 2u);
    button.EnableWindow(TRUE);
    QTest::mouseClick(push, Qt::LeftButton);
    EXPECT_EQ(host.With(BN_CLICKED).size(), 3u);
    button.Detach();
}

TEST(StaticTest, AmpersandMarksAMnemonicUnlessNoPrefix) {
    ControlHost host;
    struct {
        DWORD style;
        const char* text;
        const char* shown;
    } const cases[] = {
        {SS_LEFT, "解压缩进程：", "解压缩进程："},
        {SS_LEFT, "关于(&A)", "关于(A)"},
        {SS_LEFT, "a && b", "a & b"},
        {SS_NOPREFIX, "Orlemo 1.0 版 & co", "Orlemo 1.0 版 & co"},
    };
    int id = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        HWND h = host.Create("static", id++, c.style, QRect(0, 0, 200, 20), c.text);
        auto* label = qobject_cast<QLabel*>(h->Widget());
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QString::fromUtf8(c.shown));
        EXPECT_EQ(ControlHost::WindowTextOf(h), c.text);
    }
}

class ProgressTest : public ::testing::Test {
protected:
    void SetUp() override {
        hwnd = host.Create("msctls_progress32", 1007, WS_BORDER, QRect(10, 10, 380, 22));
        ASSERT_TRUE(progress.Attach(hwnd));
        bar = qobject_cast<QProgressBar*>(hwnd->Widget());
        ASSERT_NE(bar, nullptr);
    }
    void TearDown() override { progress.Detach(); }

    ControlHost host;
    HWND hwnd = nullptr;
    CProgressCtrl progress;
    QProgressBar* bar = nullptr;
};

TEST_F(ProgressTest, PositionsAreTakenAtOnceAndClampedToTheRange) {
    EXPECT_FALSE(bar->isTextVisible());
    ::SendMessage(hwnd, PBM_SETRANGE32, 0, 2048);
    struct {
        int pos;
        int previous;
        int now;
    } const steps[] = {{1024, 0, 1024},    {2048, 1024, 2048}, {2048, 2048, 2048},
                       {5000, 2048, 2048}, {-3, 2048, 0},      {0, 0, 0}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.pos);
        EXPECT_EQ(::SendMessage(hwnd, PBM_SETPOS, (WPARAM)s.pos, 0), s.previous);
        EXPECT_EQ(progress.GetPos(), s.now);
    }
    int lo = -1, hi = -1;
    progress.GetRange(lo, hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 2048);
}

// The bar draws its text as given: a percentage and any '%' sequence stay as they are. A screen
// reader finds the text as the bar's description (its value is the percentage alone).
TEST_F(ProgressTest, TheTextIsDrawnAsItIsGivenAndDescribesTheBar) {
    progress.SetRange32(0, 100);
    progress.SetPos(46);
    // The widget takes the position at the screen's pace.
    ASSERT_TRUE(orlemo::test::WaitFor([&] { return bar->value() == 46; }));
    QAccessibleInterface* pAccessible = QAccessible::queryAccessibleInterface(bar);
    ASSERT_NE(pAccessible, nullptr);
    for (const char* text : {"46%，剩余约 3 秒", "100%", "a %p %v %m %% b", ""}) {
        SCOPED_TRACE(text);
        progress.SetWindowText(text);
        EXPECT_EQ(bar->text(), QString::fromUtf8(text));
        EXPECT_EQ(bar->isTextVisible(), *text != 0);
        EXPECT_EQ(pAccessible->text(QAccessible::Description), QString::fromUtf8(text));
        EXPECT_EQ(pAccessible->text(QAccessible::Value), QString("46%"));
    }
}

// Each new text is announced as the bar's new description, once. Qt sends such events only
// while a screen reader listens: run on an accessibility bus (tests/app/a11y-bus.sh).
TEST_F(ProgressTest, EachTextIsAnnouncedAsTheBarsNewDescription) {
    // The bridge connects to the bus while the event loop runs; offscreen there is no bridge.
    if (QGuiApplication::platformName() == "offscreen" ||
        !orlemo::test::WaitFor([] { return QAccessible::isActive(); }, 5000))
        GTEST_SKIP() << "no accessibility bridge is active (see tests/app/a11y-bus.sh)";
    static std::vector<QObject*> s_described;
    s_described.clear();
    QAccessible::UpdateHandler previous =
        QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
            if (event->type() == QAccessible::DescriptionChanged)
                s_described.push_back(event->object());
        });
    for (const char* text : {"5%", "6%，剩余约 9 秒", ""})
        progress.SetWindowText(text);
    QAccessible::installUpdateHandler(previous);
    EXPECT_EQ(s_described, std::vector<QObject*>(3, bar));
}

TEST_F(ProgressTest, AnEmptyRangeDrawsAnEmptyBarNotABusyOne) {
    progress.SetRange32(0, 0);
    progress.SetPos(0);
    ASSERT_TRUE(orlemo::test::WaitFor([&] { return bar->value() == 0; }));
    EXPECT_LT(bar->minimum(), bar->maximum());
}

TEST_F(ProgressTest, AStreamOfPositionsRepaintsAtTheScreensPace) {
    host.Show();
    ShowWindow(hwnd, SW_SHOW);
    int paints = 0;
    struct Counter : QObject {
        int* n;
        explicit Counter(int* count) : n(count) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint)
                ++*n;
            return false;
        }
    } counter(&paints);
    bar->installEventFilter(&counter);
    const int total = 4 * 1024 * 1024;
    progress.SetRange32(0, total);
    // One message per KiB of a 4 MiB job, all before the UI thread draws anything.
    for (int pos = 1024; pos <= total; pos += 1024)
        progress.SetPos(pos);
    EXPECT_EQ(progress.GetPos(), total);
    ASSERT_TRUE(orlemo::test::WaitFor([&] { return bar->value() == total; }));
    QTest::qWait(50);
    EXPECT_LE(paints, 5);
    bar->removeEventFilter(&counter);
}

TEST_F(ProgressTest, AWorkerThreadDrivesTheBar) {
    host.Show();
    std::atomic<bool> done{false};
    std::thread worker([&] {
        progress.ShowWindow(SW_SHOW);
        progress.SendMessage(PBM_SETRANGE32, 0, 100 * 1024);
        for (int pos = 0; pos <= 100 * 1024; pos += 1024)
            progress.SendMessage(PBM_SETPOS, (WPARAM)pos);
        progress.SendMessage(PBM_SETPOS, 0);
        progress.ShowWindow(SW_HIDE);
        done = true;
    });
    EXPECT_TRUE(orlemo::test::WaitFor([&] { return done.load(); }, 20000));
    worker.join();
    EXPECT_EQ(progress.GetPos(), 0);
    EXPECT_FALSE(bar->isVisible());
}

// The worker's positions are taken on its own thread: they need no turn of the UI thread,
// which here sits in a plain wait that serves no sends. Were they handed to the UI thread,
// the worker would stall until the wait times out and the event loop serves it.
TEST_F(ProgressTest, AWorkerSetsThePositionWithoutTheUiThread) {
    host.Show();
    ShowWindow(hwnd, SW_SHOW);
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::vector<LRESULT> previous;
    int lo = -1, hi = -1;
    int posSeen = -1;
    std::thread worker([&] {
        progress.SetRange32(0, 4096);
        for (int pos = 1024; pos <= 3072; pos += 1024)
            previous.push_back(progress.SendMessage(PBM_SETPOS, (WPARAM)pos));
        previous.push_back(progress.SendMessage(PBM_SETPOS, 9999)); // clamped to 4096
        posSeen = progress.GetPos();
        progress.GetRange(lo, hi);
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        cv.notify_all();
    });
    bool finishedAlone;
    {
        std::unique_lock<std::mutex> lock(mutex);
        finishedAlone = cv.wait_for(lock, std::chrono::seconds(5), [&] { return done; });
    }
    EXPECT_TRUE(finishedAlone) << "the worker's sends waited for the UI thread";
    // Let a worker stuck in a hand-off finish before the checks.
    ASSERT_TRUE(orlemo::test::WaitFor([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return done;
    }));
    worker.join();
    EXPECT_EQ(previous, (std::vector<LRESULT>{0, 1024, 2048, 3072}));
    EXPECT_EQ(posSeen, 4096);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 4096);
    // The bar catches up at the screen's pace, with no further message.
    EXPECT_TRUE(orlemo::test::WaitFor([&] { return bar->value() == 4096; }));
    EXPECT_EQ(bar->maximum(), 4096);
    EXPECT_EQ(progress.GetPos(), 4096);
    EXPECT_EQ(::SendMessage(hwnd, PBM_GETPOS, 0, 0), 4096);
}

// The last word of a job: position 0, then hidden. The bar ends hidden and empty, whatever
// repaint was still due.
TEST_F(ProgressTest, AJobsEndLeavesTheBarHiddenAtZero) {
    host.Show();
    std::atomic<bool> done{false};
    std::thread worker([&] {
        progress.ShowWindow(SW_SHOW);
        progress.SetRange32(0, 1000);
        progress.SetPos(700);
        progress.SetPos(0);
        progress.ShowWindow(SW_HIDE);
        done = true;
    });
    ASSERT_TRUE(orlemo::test::WaitFor([&] { return done.load(); }));
    worker.join();
    QTest::qWait(50);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(progress.GetPos(), 0);
    EXPECT_EQ(bar->value(), 0);
}

// An object that subclasses the bar and handles messages itself still gets every position, on
// the UI thread.
TEST_F(ProgressTest, ASubclassingObjectStillSeesTheWorkersPositions) {
    struct Spy : CProgressCtrl {
        std::vector<int> positions;
        bool offUiThread = false;
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
            if (message == PBM_SETPOS) {
                positions.push_back((int)wParam);
                offUiThread = offUiThread || !orlemo::ui::IsUiThread();
            }
            return CProgressCtrl::WindowProc(message, wParam, lParam);
        }
    } spy;
    progress.Detach();
    ASSERT_TRUE(spy.SubclassWindow(hwnd));
    std::atomic<bool> done{false};
    std::thread worker([&] {
        spy.SetRange32(0, 10);
        for (int pos = 1; pos <= 3; ++pos)
            spy.SetPos(pos);
        done = true;
    });
    EXPECT_TRUE(orlemo::test::WaitFor([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(spy.positions, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(spy.offUiThread);
    spy.UnsubclassWindow();
    // Unbound again, the worker's positions go the quick way and still arrive.
    std::thread again([&] { ::SendMessage(hwnd, PBM_SETPOS, 7, 0); });
    again.join();
    EXPECT_EQ(::SendMessage(hwnd, PBM_GETPOS, 0, 0), 7);
    ASSERT_TRUE(progress.Attach(hwnd));
}

} // namespace

namespace {

// A control's widget may go before its window (Qt deletes children with their parent); the
// window's messages then do nothing, and the window's end is clean.
TEST(ControlLifetimeTest, WidgetGoneBeforeItsWindow) {
    struct {
        const char* className;
        UINT msg;
    } const cases[] = {
        {"button", BM_CLICK},
        {"static", STM_GETICON},
        {"SysListView32", LVM_GETITEMCOUNT},
        {"ComboBoxEx32", CB_GETCOUNT},
        {"msctls_progress32", PBM_SETPOS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.className);
        ControlHost host;
        HWND h = host.Create(c.className, 5, 0, QRect(0, 0, 100, 30), "x");
        ASSERT_NE(h, nullptr);
        delete h->Widget();
        EXPECT_EQ(::SendMessage(h, c.msg, 1, 0), 0);
        QApplication::processEvents();
    }
}

} // namespace
