// Eight agents started at once, each streaming 100,000 lines through the agent commands and
// their forwarders into a page that is behind. Reports the events per second and how much
// the peak resident memory grew; a lost or reordered line, or a child left after the stops,
// fails the run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "../desktop/tests/support/fake_shell.h"
#include "../desktop/tests/support/stream_check.h"
#include "temp_dir.h"

using namespace zandrel;
using namespace zandrel::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Each iteration starts the agents through dispatch_command, blocks on a future for every answer,
// then polls the shared StreamCheck until the lines are in. Only then does it send the stops, so
// that stopping cannot cut a stream short, and it compares the tallies afterwards.
constexpr std::size_t agents = 8;
constexpr std::uint64_t lines = 100'000;

const fs::path fixtures = fs::path(__FILE__).parent_path().parent_path() / "desktop" / "tests" / "fixtures";

// Peak resident memory of this process, in KiB.
long peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmHWM:") {
      status >> value;
      return value;
    }
    // Drops the rest of the line, so the next word read is a key again and not a value or unit.
    status.ignore(256, '\n');
  }
  return 0;
}

struct Answer : shell::Responder {
  std::promise<CommandResult> promise;
  // A promise takes one value; a second answer to the same call would throw std::future_error.
  void answer(CommandResult result) override { promise.set_value(std::move(result)); }
};

std::future<CommandResult> call(CommandContext context, const std::string& name, nlohmann::json args) {
  auto responder = std::make_unique<Answer>();
  // The future is taken first because the responder is moved into the call on the next line.
  auto answer = responder->promise.get_future();
  shell::Call c{name, std::move(args), std::move(responder)};
  dispatch_command(c, std::move(context));
  return answer;
}

void BM_EightAgentsIntoASlowPage(benchmark::State& state) {
  TempDir home, project;
  ScopedEnv agent_dir("ZANDREL_CODING_AGENT_DIR", (home / "agent").string());
  ScopedEnv cli("ZANDREL_CLI", (fixtures / "stream_agent.sh").string());
  ScopedEnv runtime("ZANDREL_NODE", std::string("/bin/sh"));
  ScopedEnv count("FIXTURE_LINES", std::to_string(lines));
  // The high-water mark does not fall when memory is freed, so the growth reported covers all
  // iterations together.
  const long rss_before = peak_rss_kib();
  for (auto _ : state) {
    FakeShell shell;
    auto& check = *new StreamCheck;  // forwarders may outlive the run
    check.delay = 2us;
    auto context = shell.context();
    context.events = &check;
    std::vector<std::future<CommandResult>> answers;
    for (std::size_t i = 0; i < agents; ++i) {
      answers.push_back(call(context, "agent_start",
                             {{"agent", "rt" + std::to_string(i)}, {"generation", 1},
                              {"cwd", project.path().string()}, {"permissionMode", "auto"}}));
    }
    for (auto& a : answers) {
      if (!a.get()) state.SkipWithError("agent_start failed");
    }
    // get() leaves a future invalid, so the used ones must go before the stop answers are
    // collected in the same vector.
    answers.clear();
    for (;;) {
      auto tallies = check.tallies();
      // With fewer than eight tallies some agent has not reported, so the least is 0. With eight,
      // one at 99,000 lines and the rest at 100,000 give 99,000, and the loop sleeps again.
      std::uint64_t least = tallies.size() < agents ? 0 : lines;
      for (auto& [id, t] : tallies) least = std::min(least, t.lines);
      if (least >= lines) break;
      std::this_thread::sleep_for(5ms);
    }
    for (std::size_t i = 0; i < agents; ++i) answers.push_back(call(context, "agent_stop", {{"agent", "rt" + std::to_string(i)}}));
    for (auto& a : answers) a.get();
    if (!check.wait_for(agents, lines, 60s)) state.SkipWithError("exit events missing");
    for (auto& [id, t] : check.tallies()) {
      // The count must match exactly: the polling above accepts more than 100,000 lines, so a
      // duplicated line is caught here.
      if (t.lines != lines || t.misordered != 0 || t.exits != 1) state.SkipWithError("lost or reordered events");
    }
    if (!wait_for_no_children(10s)) state.SkipWithError("a child outlived its stop");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * agents * lines));
  state.counters["peak_rss_growth_kib"] = static_cast<double>(peak_rss_kib() - rss_before);
}

}  // namespace

// Rates need wall time, since this thread mostly sleeps or waits while other threads and the
// children work.
BENCHMARK(BM_EightAgentsIntoASlowPage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
