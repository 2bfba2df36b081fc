// Cost of the window system's messages between a worker and the UI thread. The UI thread
// (main) runs its event loop; the benchmarks run on a worker, as the listing thread and the
// compress and decompress workers do.
//
//   build/<dir>/bench/ui/ui_messaging_bench --benchmark_repetitions=10
//       --benchmark_report_aggregates_only=true
#include "platform/ui/QtWindow.h"
#include "platform/ui/WinApp.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMetaObject>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr UINT WM_BENCH_ECHO = WM_USER + 1;
constexpr UINT WM_BENCH_COUNT = WM_USER + 2;

class BenchWindow : public orlemo::ui::Window {
public:
    BenchWindow() : Window(new QWidget) { m_bOwnsWidget = true; }
    LRESULT Proc(UINT msg, WPARAM w, LPARAM l) override {
        if (msg == WM_BENCH_ECHO)
            return (LRESULT)w + 1;
        if (msg == WM_BENCH_COUNT) {
            handled.fetch_add(1, std::memory_order_release);
            return 0;
        }
        return Window::Proc(msg, w, l);
    }
    std::atomic<long> handled{0};
};

BenchWindow* g_window = nullptr;

// One send after another, as a listing streams its entries.
void BM_SendMessageStreamed(benchmark::State& state) {
    WPARAM i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(SendMessage(g_window, WM_BENCH_ECHO, i++, 0));
}
BENCHMARK(BM_SendMessageStreamed)->UseRealTime();

// Sends with work between them, as a compression sends one per KiB it has deflated.
void BM_SendMessageAfterWork(benchmark::State& state) {
    const auto work = std::chrono::microseconds(state.range(0));
    for (auto _ : state) {
        auto until = std::chrono::steady_clock::now() + work;
        while (std::chrono::steady_clock::now() < until) {
        }
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(SendMessage(g_window, WM_BENCH_ECHO, 1, 0));
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_SendMessageAfterWork)
    ->UseManualTime()
    ->Iterations(3000)
    ->Arg(20)
    ->Arg(50)
    ->Arg(100)
    ->Arg(200);

// A send after the UI thread has gone back to sleep in its event loop (a gap of 2 ms).
void BM_SendMessageAfterIdle(benchmark::State& state) {
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(SendMessage(g_window, WM_BENCH_ECHO, 1, 0));
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_SendMessageAfterIdle)->UseManualTime()->Iterations(300);

// The poster's cost of one PostMessage.
void BM_PostMessage(benchmark::State& state) {
    long posted = 0;
    for (auto _ : state) {
        PostMessage(g_window, WM_BENCH_COUNT, 0, 0);
        ++posted;
    }
    // Untimed: let the UI thread drain the queue before the next run.
    while (g_window->handled.load(std::memory_order_acquire) < posted)
        std::this_thread::yield();
    g_window->handled.store(0);
}
BENCHMARK(BM_PostMessage)->UseRealTime();

// From PostMessage until the UI thread has handled it.
void BM_PostMessageUntilHandled(benchmark::State& state) {
    g_window->handled.store(0);
    long expected = 0;
    for (auto _ : state) {
        PostMessage(g_window, WM_BENCH_COUNT, 0, 0);
        ++expected;
        while (g_window->handled.load(std::memory_order_acquire) < expected) {
        }
    }
    g_window->handled.store(0);
}
BENCHMARK(BM_PostMessageUntilHandled)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    orlemo::ui::UiRuntime runtime(argc, argv);
    BenchWindow window;
    g_window = &window;
    std::thread worker([] {
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    QApplication::exec();
    worker.join();
    g_window = nullptr;
    return 0;
}
