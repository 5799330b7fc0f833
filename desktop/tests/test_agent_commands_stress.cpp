#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "support/command_runner.h"
#include "support/queued_page.h"
#include "support/stream_check.h"
#include "temp_dir.h"

using namespace zandrel;
using namespace zandrel::testing;
using namespace std::chrono_literals;

// Eight agents stream at once into a page that is behind: every line arrives, in order per
// agent, and stopping them all leaves no child behind. bench_agents runs the same with
// 100,000 lines each and reports the memory.
TEST(AgentStress, EightStreamsIntoASlowPage) {
  constexpr std::size_t agents = 8;
  constexpr std::uint64_t lines = 5'000;
  TempDir home, project;
  ScopedEnv agent_dir("ZANDREL_CODING_AGENT_DIR", (home / "agent").string());
  ScopedEnv cli("ZANDREL_CLI", (command_fixtures / "stream_agent.sh").string());
  ScopedEnv runtime("ZANDREL_NODE", std::string("/bin/sh"));
  ScopedEnv count("FIXTURE_LINES", std::to_string(lines));
  FakeShell shell;
  auto& check = *new StreamCheck;  // forwarders may outlive the test
  check.delay = 20us;
  auto context = shell.context();
  context.events = &check;

  auto call = [&](const std::string& name, nlohmann::json args) {
    auto responder = std::make_unique<PromisedAnswer>();
    auto answer = responder->promise.get_future();
    shell::Call c{name, std::move(args), std::move(responder)};
    dispatch_command(c, context);
    return answer;
  };
  std::vector<std::future<CommandResult>> started;
  for (std::size_t i = 0; i < agents; ++i) {
    started.push_back(call("agent_start", {{"agent", "rt" + std::to_string(i)}, {"generation", 1},
                                           {"cwd", project.path().string()}, {"permissionMode", "auto"}}));
  }
  for (auto& s : started) ASSERT_EQ(s.get(), null_answer());

  // Each agent waits for its input to close after its last line; stop them once every line
  // is in, so the stop does not cut a stream short.
  auto all_lines = [&] {
    auto tallies = check.tallies();
    if (tallies.size() < agents) return false;
    for (auto& [id, t] : tallies)
      if (t.lines < lines) return false;
    return true;
  };
  const auto end = std::chrono::steady_clock::now() + 120s;
  while (!all_lines() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
  std::vector<std::future<CommandResult>> stopped;
  for (std::size_t i = 0; i < agents; ++i) stopped.push_back(call("agent_stop", {{"agent", "rt" + std::to_string(i)}}));
  for (auto& s : stopped) ASSERT_EQ(s.get(), null_answer());

  ASSERT_TRUE(check.wait_for(agents, lines, 60s));
  for (auto& [id, t] : check.tallies()) {
    EXPECT_EQ(t.lines, lines) << id;
    EXPECT_EQ(t.misordered, 0u) << id;
    EXPECT_EQ(t.exits, 1u) << id;
  }
  EXPECT_TRUE(wait_for_no_children(10s));
}

// Long lines into a busy page behind the real event queue: every line arrives, in order,
// while the bytes queued or in flight to the page stay within their bound.
TEST(AgentStress, LongLinesIntoABusyPageStayWithinTheByteBound) {
  constexpr std::uint64_t lines = 200;
  TempDir home, project;
  ScopedEnv agent_dir("ZANDREL_CODING_AGENT_DIR", (home / "agent").string());
  ScopedEnv cli("ZANDREL_CLI", (command_fixtures / "long_lines_agent.sh").string());
  ScopedEnv runtime("ZANDREL_NODE", std::string("/bin/sh"));
  ScopedEnv count("FIXTURE_LINES", std::to_string(lines));
  ScopedEnv bytes("FIXTURE_BYTES", std::to_string(512 * 1024));
  FakeShell shell;
  auto& page = *new QueuedPage(5ms);  // forwarders may outlive the test
  auto context = shell.context();
  context.events = &page;

  auto call = [&](const std::string& name, nlohmann::json args) {
    auto responder = std::make_unique<PromisedAnswer>();
    auto answer = responder->promise.get_future();
    shell::Call c{name, std::move(args), std::move(responder)};
    dispatch_command(c, context);
    return answer.get();
  };
  ASSERT_EQ(call("agent_start", {{"agent", "rt1"}, {"generation", 1}, {"cwd", project.path().string()},
                                 {"permissionMode", "auto"}}),
            null_answer());
  const auto end = std::chrono::steady_clock::now() + 120s;
  while (page.check.tallies()["rt1"].lines < lines && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(20ms);
  ASSERT_EQ(call("agent_stop", {{"agent", "rt1"}}), null_answer());
  ASSERT_TRUE(page.check.wait_for(1, lines, 60s));
  auto tally = page.check.tallies()["rt1"];
  EXPECT_EQ(tally.lines, lines);
  EXPECT_EQ(tally.misordered, 0u);
  EXPECT_EQ(tally.exits, 1u);
  EXPECT_LE(page.most_held.load(), shell::event_bytes_in_flight);
  EXPECT_GT(page.most_held.load(), 4u << 20) << "the page was never behind";
  EXPECT_TRUE(wait_for_no_children(10s));
}
