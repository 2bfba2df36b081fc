// Cost of filling the report-view list and of driving the progress bar. The UI thread (main)
// runs its event loop; the benchmarks run on a worker, as the listing thread and the compress
// and decompress workers do.
//
//   build/<dir>/bench/controls/controls_bench --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true
//
// BM_ListFill*: one listing of n rows, as the browser makes it: redraw off, delete all, for each
// entry one insert (folders at the top, files at the end) and two sub-item texts, redraw on.
// "UiThread" runs the whole fill inside one call on the UI thread (the list's own cost);
// "FromWorker" sends every message from the worker (three sends a row, as the listing thread's
// sent WM_LIST_ITEM leads to). Counters: rows/s, the resident memory the rows added (MB, from
// the first fill), and the time until the view has laid out and painted the rows (ms).
// BM_ListFillFromWorkerRedrawOn shows what redraw off saves.
#include "platform/ui/AfxWin.h"
#include "platform/ui/Messaging.h"
#include "platform/ui/QtWindow.h"
#include "platform/ui/controls/ControlWindows.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMetaObject>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Resident set size in MB, from /proc/self/status.
double ResidentMB() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    long kb = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "VmRSS:", 6) == 0)
            kb = std::atol(line + 6);
    }
    std::fclose(f);
    return kb / 1024.0;
}

class Parent : public orlemo::ui::Window {
public:
    Parent() : Window(new QWidget) {
        m_bOwnsWidget = true;
        Widget()->resize(560, 420);
    }
};

Parent* g_parent = nullptr;
CListCtrl g_list;
CProgressCtrl g_progress;

// The UI thread's part of the set-up.
void CreateControls() {
    static orlemo::ui::DialogItemTemplate listItem{1006,
                                                   "SysListView32",
                                                   "",
                                                   13,
                                                   66,
                                                   315,
                                                   193,
                                                   LVS_REPORT | LVS_SHOWSELALWAYS |
                                                       LVS_SHAREIMAGELISTS | LVS_EDITLABELS |
                                                       WS_BORDER | WS_TABSTOP,
                                                   0};
    static orlemo::ui::DialogItemTemplate barItem{1007, "msctls_progress32", "", 74, 33, 252,
                                                  14,   WS_BORDER,           0};
    g_parent = new Parent;
    auto add = [](orlemo::ui::DialogItemTemplate& item, QRect rect) {
        orlemo::ui::ControlCreateParams params{&item, g_parent->Widget(), g_parent, rect};
        std::unique_ptr<orlemo::ui::Window> w =
            orlemo::ui::FindControlClass(item.className)(params);
        w->SetTemplateInfo(item.id, item.className, item.style | WS_CHILD | WS_VISIBLE, 0);
        w->Widget()->setGeometry(rect);
        return g_parent->AddChild(std::move(w));
    };
    g_list.Attach(add(listItem, QRect(20, 100, 520, 310)));
    g_progress.Attach(add(barItem, QRect(120, 50, 380, 22)));
    g_parent->Widget()->show();
    for (int i = 0; i < 3; ++i)
        g_list.InsertColumn(i,
                            i == 0   ? "文件名"
                            : i == 1 ? "日期"
                                     : "文件大小",
                            i == 0 ? LVCFMT_LEFT : LVCFMT_CENTER, 160 - 10 * i);
    g_list.SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
}

void Fill(int n, bool bRedrawOff = true) {
    if (bRedrawOff)
        ::SendMessage(g_list, WM_SETREDRAW, FALSE, 0);
    g_list.DeleteAllItems();
    char name[64];
    for (int i = 0; i < n; ++i) {
        const bool folder = i % 100 == 0;
        std::snprintf(name, sizeof name, folder ? "folder%06d" : "file%06d.txt", i);
        LVITEM item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
        item.iItem = folder ? 0 : g_list.GetItemCount();
        item.pszText = name;
        item.iImage = folder ? 1 : 0;
        item.lParam = folder ? 1 : 0;
        const int r = g_list.InsertItem(&item);
        g_list.SetItemText(r, 1, "12/22/26");
        g_list.SetItemText(r, 2, folder ? "" : "12345KB");
    }
}

// Redraw on, then the event loop until the view has laid the rows out and painted them.
double ThawAndPaint() {
    const auto start = Clock::now();
    ::SendMessage(g_list, WM_SETREDRAW, TRUE, 0);
    orlemo::ui::CallOnUiThread([] {
        QApplication::processEvents();
        g_list.m_hWnd->Widget()->repaint();
        return (LRESULT)0;
    });
    return Seconds(start);
}

double g_firstFillMB = -1;

void ReportFill(benchmark::State& state, int n, double baseMB, double fillSeconds,
                double paintSeconds) {
    if (g_firstFillMB < 0)
        g_firstFillMB = ResidentMB() - baseMB;
    state.counters["rows/s"] = fillSeconds > 0 ? n * (double)state.iterations() / fillSeconds : 0;
    state.counters["MB"] = g_firstFillMB;
    state.counters["paint_ms"] = paintSeconds * 1000;
}

void BM_ListFillUiThread(benchmark::State& state) {
    const int n = (int)state.range(0);
    const double baseMB = ResidentMB();
    double paint = 0, total = 0;
    for (auto _ : state) {
        double seconds = 0;
        orlemo::ui::CallOnUiThread([&] {
            const auto start = Clock::now();
            Fill(n);
            seconds = Seconds(start);
            return (LRESULT)0;
        });
        state.SetIterationTime(seconds);
        total += seconds;
        paint = ThawAndPaint();
    }
    ReportFill(state, n, baseMB, total, paint);
}
BENCHMARK(BM_ListFillUiThread)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ListFillFromWorker(benchmark::State& state) {
    const int n = (int)state.range(0);
    const double baseMB = ResidentMB();
    double paint = 0, total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        Fill(n);
        const double seconds = Seconds(start);
        state.SetIterationTime(seconds);
        total += seconds;
        paint = ThawAndPaint();
    }
    ReportFill(state, n, baseMB, total, paint);
}
BENCHMARK(BM_ListFillFromWorker)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

// For comparison: the same from the worker with redraw left on, so that the view follows every
// row while the UI thread's event loop runs between the sends.
void BM_ListFillFromWorkerRedrawOn(benchmark::State& state) {
    const int n = (int)state.range(0);
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        Fill(n, /*bRedrawOff=*/false);
        const double seconds = Seconds(start);
        state.SetIterationTime(seconds);
        total += seconds;
    }
    state.counters["rows/s"] = total > 0 ? n * (double)state.iterations() / total : 0;
}
BENCHMARK(BM_ListFillFromWorkerRedrawOn)
    ->Arg(10000)
    ->Arg(40000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One PBM_SETPOS per KiB of a 64 MiB job, from the worker, with the bar shown.
void BM_ProgressSetPosFromWorker(benchmark::State& state) {
    const int total = 64 * 1024 * 1024;
    g_progress.ShowWindow(SW_SHOW);
    g_progress.SendMessage(PBM_SETRANGE32, 0, total);
    int pos = 0;
    for (auto _ : state) {
        pos += 1024;
        if (pos > total)
            pos = 0;
        g_progress.SendMessage(PBM_SETPOS, (WPARAM)pos);
    }
    g_progress.ShowWindow(SW_HIDE);
}
BENCHMARK(BM_ProgressSetPosFromWorker)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    orlemo::ui::UiRuntime runtime(argc, argv);
    CreateControls();
    std::thread worker([] {
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    QApplication::exec();
    worker.join();
    g_list.Detach();
    g_progress.Detach();
    delete g_parent;
    return 0;
}
