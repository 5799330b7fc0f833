// The blocking pool's fairness: how long a job queued right after a slow one waits to start,
// with one idle thread in the pool (a download or a slow git beside a clipboard read).
#include <benchmark/benchmark.h>

#include <chrono>
#include <future>
#include <thread>

#include "run_time.h"

using namespace zandrel;
using namespace std::chrono_literals;

namespace {

void BM_SecondJobStartDelay(benchmark::State& state) {
  const auto slow = std::chrono::milliseconds(state.range(0));
  RunTime run_time(1);
  double total_ms = 0;
  for (auto _ : state) {
    std::promise<void> warmed;
    run_time.spawn_blocking([&] { warmed.set_value(); });
    warmed.get_future().wait();
    std::this_thread::sleep_for(20ms);  // that thread is idle again
    std::promise<std::chrono::steady_clock::time_point> started;
    std::promise<void> slow_done;
    const auto queued = std::chrono::steady_clock::now();
    run_time.spawn_blocking([&] {
      std::this_thread::sleep_for(slow);
      slow_done.set_value();
    });
    run_time.spawn_blocking([&] { started.set_value(std::chrono::steady_clock::now()); });
    const auto delay = started.get_future().get() - queued;
    slow_done.get_future().wait();
    const double ms = std::chrono::duration<double, std::milli>(delay).count();
    state.SetIterationTime(ms / 1000);
    total_ms += ms;
  }
  state.counters["delay_ms"] = benchmark::Counter(total_ms / static_cast<double>(state.iterations()));
}

}  // namespace

BENCHMARK(BM_SecondJobStartDelay)->Arg(500)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
