// Throughput of a child's standard output through spawn_agent_process's event channel, to a
// consumer on another thread, against reading the same bytes from a plain pipe in the same
// run; and the memory held while the consumer is stalled.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include "process.h"

using namespace zandrel;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t line_count = 1'000'000;

// 1,000,000 JSON lines of about 100 bytes (100 MB), written once per run and removed at its end.
const fs::path& output_file() {
  struct File {
    fs::path path;
    ~File() {
      std::error_code ignored;
      fs::remove(path, ignored);
    }
  };
  static const File file = [] {
    fs::path p = fs::temp_directory_path() / ("zandrel-bench-lines-" + std::to_string(::getpid()));
    std::ofstream out(p, std::ios::binary);
    const std::string pad(70, 'x');
    for (std::size_t i = 0; i < line_count; ++i) out << "{\"i\":" << i << ",\"pad\":\"" << pad << "\",\"ok\":true}\n";
    return File{p};
  }();
  return file.path;
}

CliInvocation cat_output() { return {"/bin/cat", {output_file().string()}, {}, std::nullopt}; }

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Lines per second when the same bytes are read from a plain pipe and only line ends found.
double plain_pipe_lines_per_second() {
  int fds[2];
  if (::pipe(fds) != 0) return 0;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::execl("/bin/cat", "cat", output_file().c_str(), nullptr);
    ::_exit(127);
  }
  ::close(fds[1]);
  std::vector<char> buf(stdout_chunk_bytes);
  std::size_t lines = 0;
  ssize_t n;
  while ((n = ::read(fds[0], buf.data(), buf.size())) > 0) {
    // memchr, as the framer finds line ends: a byte loop is vectorised or not at the
    // compiler's whim, which moved this floor by half between builds.
    const char* end = buf.data() + n;
    for (const char* p = buf.data(); (p = static_cast<const char*>(std::memchr(p, '\n', end - p))); ++p) ++lines;
  }
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  return lines / seconds_since(start);
}

std::size_t rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    std::size_t value;
    if (key == "VmRSS:" && status >> value) return value;
  }
  return 0;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Rounds of the channel and the plain pipe alternate, and each round's ratio compares the two
// measured next to each other, so a change in the machine's load lands on both sides of a
// ratio rather than on whichever ran second; the median of the rounds' ratios is reported.
// Which side goes first alternates too, so a side that warms the page cache or the
// scheduler for the other favours neither.
constexpr int rounds = 9;

// The app's forwarder takes up to this many events per receive (desktop's
// forward_batch_events; the bench links only the core).
constexpr std::size_t app_batch_events = 256;

// Lines counted by a consumer that takes one event per receive, or (batch > 0) up to `batch`
// at a time as the app's forwarder does.
asio::awaitable<std::size_t> count_lines(Receiver<ProcessEvent>& events, std::size_t batch) {
  std::size_t lines = 0;
  if (batch == 0) {
    while (auto event = co_await events.receive()) lines += std::holds_alternative<LineEvent>(*event);
  } else {
    while (auto got = co_await events.receive_batch(batch)) {
      for (const auto& event : *got) lines += std::holds_alternative<LineEvent>(event);
    }
  }
  co_return lines;
}

// Arg 0: one event per receive; arg 1: batches as the app's forwarder takes them.
void BM_ChildLinesThroughEventChannel(benchmark::State& state) {
  const std::size_t batch = state.range(0) == 0 ? 0 : app_batch_events;
  output_file();
  asio::thread_pool readers(2);   // the child's tasks
  asio::io_context consumer;      // the consumer, on a thread of its own
  auto guard = asio::make_work_guard(consumer);
  std::thread consumer_thread([&] { consumer.run(); });
  std::vector<double> channel_rates, pipe_rates, ratios;
  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round) {
      const bool pipe_first = round % 2 == 1;
      const double pipe_before = pipe_first ? plain_pipe_lines_per_second() : 0;
      const auto start = std::chrono::steady_clock::now();
      auto spawned = spawn_agent_process(readers.get_executor(), cat_output());
      if (!spawned) {
        state.SkipWithError(spawned.error().message.c_str());
        break;
      }
      auto counted = asio::co_spawn(consumer, count_lines(spawned->events, batch), asio::use_future).get();
      const double channel_rate = counted / seconds_since(start);
      if (counted != line_count) {
        state.SkipWithError("lines were lost");
        break;
      }
      const double pipe_rate = pipe_first ? pipe_before : plain_pipe_lines_per_second();
      channel_rates.push_back(channel_rate);
      pipe_rates.push_back(pipe_rate);
      if (pipe_rate > 0) ratios.push_back(channel_rate / pipe_rate);
    }
  }
  state.counters["events_per_s"] = channel_rates.empty() ? 0 : median(channel_rates);
  state.counters["plain_pipe_lines_per_s"] = pipe_rates.empty() ? 0 : median(pipe_rates);
  state.counters["ratio"] = ratios.empty() ? 0 : median(ratios);
  state.counters["ratio_min"] = ratios.empty() ? 0 : *std::min_element(ratios.begin(), ratios.end());
  state.counters["ratio_max"] = ratios.empty() ? 0 : *std::max_element(ratios.begin(), ratios.end());
  state.counters["rounds"] = static_cast<double>(ratios.size());
  guard.reset();
  consumer_thread.join();
}
BENCHMARK(BM_ChildLinesThroughEventChannel)
    ->ArgName("app_batches")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// While nobody reads, the memory held stays at the channel's bound, however much the child
// still has to write.
void BM_StalledConsumerMemory(benchmark::State& state) {
  output_file();
  asio::thread_pool readers(2);
  double growth_kib = 0, queued = 0;
  for (auto _ : state) {
    const std::size_t before = rss_kib();
    auto spawned = spawn_agent_process(readers.get_executor(), cat_output());
    if (!spawned) {
      state.SkipWithError(spawned.error().message.c_str());
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    growth_kib = static_cast<double>(rss_kib()) - static_cast<double>(before);
    queued = static_cast<double>(spawned->events.buffered());
  }
  state.counters["rss_growth_kib"] = growth_kib;
  state.counters["queued_events"] = queued;
  state.counters["output_kib"] = static_cast<double>(fs::file_size(output_file()) / 1024);
}
BENCHMARK(BM_StalledConsumerMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
