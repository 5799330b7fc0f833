/*
 * Drives the agent start, send and stop commands against real child processes and checks both the
 * answers and the events those processes cause. The fixture points environment variables at a
 * temporary agent folder, at /bin/sh and at a fixture script, and a CommandRunner runs the
 * commands and records the events. Each event carries an agent id and a generation, which is how a
 * test tells an old process from its replacement under the same id. Events arrive independently of
 * the answers, so tests wait for a particular event before they read the recorded list or take the
 * next step. Two tests without the fixture check the payload format and the default grace.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <thread>

#include "commands/agent.h"
#include "commands/agent_events.h"
#include "config.h"
#include "shutdown.h"
#include "support/command_runner.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using namespace zandrel;
using namespace zandrel::testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Shorter than the 1500ms of agent_stop_grace, so tests that sit out the grace stay quick, but the
// echo script must still manage to print its last line and exit within it.
constexpr auto short_grace = 300ms;

// Agents run the fixture scripts under /bin/sh, in a temporary project with its own agent folder.
class AgentCommands : public ::testing::Test {
 protected:
  // The order matters: agent_dir is initialised from home, and runner, declared last, is destroyed
  // before the environment variables are restored.
  TempDir home;
  TempDir project;
  ScopedEnv agent_dir{"ZANDREL_CODING_AGENT_DIR", (home / "agent").string()};
  ScopedEnv runtime{"ZANDREL_NODE", std::string("/bin/sh")};
  std::optional<ScopedEnv> cli;
  CommandRunner runner;

  void SetUp() override { use_cli("echo_agent.sh"); }
  void TearDown() override {
    // Nothing may outlive a test: empty the map the way the application does at exit.
    run_time().block_on(shutdown(runner.shell.state));
  }

  void use_cli(const std::string& fixture) {
    // The previous override ends before the next begins, so each ScopedEnv saves the outside value
    // and not the earlier script's path. Agents already running keep the script they were started
    // with.
    cli.reset();
    cli.emplace("ZANDREL_CLI", (command_fixtures / fixture).string());
  }

  json start_args(const std::string& agent, std::uint64_t generation) {
    return {{"agent", agent}, {"generation", generation}, {"cwd", project.path().string()}, {"permissionMode", "ask"}};
  }
  CommandResult start(const std::string& agent, std::uint64_t generation, SteadyClock::duration grace = short_grace) {
    // Calls start_agent directly because the grace is a parameter there; it limits how long a
    // running process with the same id gets to end before it is killed.
    return runner.run(start_agent(Args("agent_start", start_args(agent, generation)), runner.context(), grace));
  }
  CommandResult send(const std::string& agent, const std::string& line) {
    return runner.call("agent_send", {{"agent", agent}, {"line", line}});
  }
  CommandResult stop(const std::string& agent) {
    return runner.run(stop_agent(Args("agent_stop", {{"agent", agent}}), runner.context(), short_grace));
  }
  // The map's handle of an id, or null.
  std::shared_ptr<AgentProcess> handle(const std::string& agent) {
    // The inputs are parameters, which the coroutine frame copies, rather than captures, which
    // would live only in the lambda object. The returned pointer keeps the process object usable
    // after its map entry is gone.
    auto look = [](std::shared_ptr<AppState> state, std::string id) -> boost::asio::awaitable<std::shared_ptr<AgentProcess>> {
      auto agents = co_await state->agents.lock();
      auto it = agents->find(id);
      co_return it == agents->end() ? nullptr : it->second;
    };
    return run_time().block_on(look(runner.shell.state, agent));
  }
  bool running(const std::string& agent) { return handle(agent) != nullptr; }
  std::vector<std::string> kinds_and_data(const std::string& agent, std::uint64_t generation) {
    std::vector<std::string> out;
    // An exit without text becomes "exit " with a trailing space, which expectations below rely
    // on.
    for (auto& e : runner.events.of("agent", agent, generation)) out.push_back(e.kind() + " " + e.data());
    return out;
  }
};

}  // namespace

// Comparing the dumped text also fixes the member order. The line's inner spacing must survive
// inside the data string, an absent exit code must appear as null rather than be left out, and the
// largest 64-bit generation must keep all its digits.
TEST(AgentEvents, PayloadMembersInTheirFixedOrder) {
  const std::uint64_t big = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    ProcessEvent event;
    std::string agent;
    std::uint64_t generation;
    std::string compact;
  } cases[] = {
      {LineEvent{SharedText(std::string(R"({"b":1,"a":[ 2 ]})"))}, "rt1", 7,
       R"({"agent":"rt1","generation":7,"kind":"line","data":"{\"b\":1,\"a\":[ 2 ]}","code":null})"},
      {InvalidEvent{"a record was not valid UTF-8"}, "", 0,
       R"({"agent":"","generation":0,"kind":"invalid","data":"a record was not valid UTF-8","code":null})"},
      {ExitEvent{ProcessExit{-2, "boom"}}, "x", big,
       R"({"agent":"x","generation":18446744073709551615,"kind":"exit","data":"boom","code":-2})"},
      {ExitEvent{ProcessExit{std::nullopt, ""}}, "x", 1,
       R"({"agent":"x","generation":1,"kind":"exit","data":"","code":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(process_event_payload(c.agent, c.generation, c.event).dump(), c.compact);
}

TEST(AgentEvents, StopGraceIsOneAndAHalfSeconds) { EXPECT_EQ(agent_stop_grace, 1500ms); }

TEST_F(AgentCommands, StartedAgentEchoesLinesInOrderAndReportsItsExit) {
  ASSERT_EQ(start("rt1", 5), null_answer());
  EXPECT_TRUE(running("rt1"));
  // Sent with a space after the colon but expected back without it, so the echo is the compact
  // form of the record and not the text as sent.
  for (int i = 0; i < 50; ++i) ASSERT_EQ(send("rt1", R"({"n": )" + std::to_string(i) + "}"), null_answer());
  ASSERT_EQ(runner.call("agent_stop", {{"agent", "rt1"}}), null_answer());
  EXPECT_FALSE(running("rt1"));
  // The answer to the stop does not promise that the last events have been recorded yet.
  ASSERT_TRUE(runner.events.wait_for_exit("agent", "rt1", 5));

  auto seen = kinds_and_data("rt1", 5);
  // One ready line, 50 echoes, one last line and the exit make 53.
  ASSERT_EQ(seen.size(), 53u);
  EXPECT_EQ(seen.front(), R"(line {"ready":true})");
  for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[1 + i], R"(line {"n":)" + std::to_string(i) + "}");
  EXPECT_EQ(seen[51], R"(line {"last":true})");
  EXPECT_EQ(seen[52], "exit goodbye");
  EXPECT_EQ(runner.events.of("agent", "rt1", 5).back().payload["code"], 3);
  // The project is remembered as passed.
  EXPECT_EQ(read_desktop_state(home / "agent").recent_projects, std::vector<std::string>{project.path().string()});
}

TEST_F(AgentCommands, RefusedStartsChangeNothing) {
  ASSERT_EQ(start("keep", 1), null_answer());
  const std::string file = (project / "file.txt").string();
  write_file(project / "file.txt", "x");
  // The euro sign takes 3 bytes in UTF-8, so 22 of them are 66 bytes: over the limit of 64
  // although only 22 characters long.
  std::string euro22;
  for (int i = 0; i < 22; ++i) euro22 += "\u20ac";
  // The last two rows fix the order of the checks: both pass an unsupported mode, but when the CLI
  // is missing too, that error is the one reported. The row with a trailing slash shows that the
  // folder is quoted exactly as passed.
  struct Case {
    std::string agent, cwd, mode;
    std::optional<std::string> cli;
    std::string error;
  } cases[] = {
      {"", project.path().string(), "ask", {}, "bad agent id"},
      {std::string(65, 'a'), project.path().string(), "ask", {}, "bad agent id"},
      {euro22, project.path().string(), "ask", {}, "bad agent id"},
      {"keep", file, "ask", {}, "not a folder: " + file},
      {"keep", (project / "missing").string() + "/", "ask", {}, "not a folder: " + (project / "missing").string() + "/"},
      {"keep", project.path().string(), "bogus", (project / "no-cli.js").string(),
       "the Zandrel CLI was not found (looked in: " + (project / "no-cli.js").string() + ")"},
      {"keep", project.path().string(), "bogus", {}, "unsupported permission mode: bogus"},
  };
  for (const auto& c : cases) {
    std::optional<ScopedEnv> missing_cli;
    // Lasts for one round of the loop, after which the fixture's own script is back in force.
    if (c.cli) missing_cli.emplace("ZANDREL_CLI", *c.cli);
    // Generation 2 sets a wrongly started process apart from the running one, which has generation
    // 1.
    json args = {{"agent", c.agent}, {"generation", 2}, {"cwd", c.cwd}, {"permissionMode", c.mode}};
    EXPECT_EQ(runner.call("agent_start", args), error_answer(c.error)) << c.agent << " " << c.cwd;
  }
  // The running agent with that id was left alone.
  EXPECT_EQ(send("keep", R"({"still":1})"), null_answer());
  EXPECT_TRUE(runner.events.wait_for_data("agent", "keep", 1, R"({"still":1})"));
  EXPECT_TRUE(runner.events.of("agent", "keep", 2).empty());
}

// 64 bytes is the longest id accepted, the neighbour of the 65 refused above.
TEST_F(AgentCommands, IdOfSixtyFourBytesAndALanguageAreAccepted) {
  const std::string id(64, 'z');
  json args = start_args(id, 1);
  args["language"] = "de";
  ASSERT_EQ(runner.call("agent_start", args), null_answer());
  EXPECT_TRUE(running(id));
}

TEST_F(AgentCommands, RestartOfARunningIdStopsTheOldOneAndStillForwardsItsLastEvents) {
  ASSERT_EQ(start("rt", 1), null_answer());
  // Makes sure the old script is up and its first line recorded before the restart closes its
  // input.
  ASSERT_TRUE(runner.events.wait_for_data("agent", "rt", 1, "ready"));
  ASSERT_EQ(start("rt", 2), null_answer());
  ASSERT_TRUE(runner.events.wait_for_exit("agent", "rt", 1));
  EXPECT_EQ(kinds_and_data("rt", 1),
            (std::vector<std::string>{R"(line {"ready":true})", R"(line {"last":true})", "exit goodbye"}));
  // The new process is the one that answers now.
  ASSERT_EQ(send("rt", R"({"to":"new"})"), null_answer());
  ASSERT_TRUE(runner.events.wait_for_data("agent", "rt", 2, R"({"to":"new"})"));
}

TEST_F(AgentCommands, AProcessThatIgnoresItsClosedInputIsKilledAfterTheGrace) {
  use_cli("deaf_agent.sh");
  ASSERT_EQ(start("deaf", 1), null_answer());
  ASSERT_TRUE(runner.events.wait_for_data("agent", "deaf", 1, "ready"));
  ASSERT_EQ(start("deaf", 2), null_answer());
  ASSERT_TRUE(runner.events.wait_for_exit("agent", "deaf", 1));
  auto old = runner.events.of("agent", "deaf", 1);
  // The eof line proves that the input was closed first and that the script went on running, so
  // only the kill ended it.
  EXPECT_EQ(kinds_and_data("deaf", 1), (std::vector<std::string>{R"(line {"ready":true})", R"(line {"eof":true})", "exit "}));
  EXPECT_EQ(old.back().payload["code"], 1);  // killed
  EXPECT_TRUE(running("deaf"));
}

TEST_F(AgentCommands, SpawnFailureAfterASameIdStopLeavesTheIdAbsent) {
  ASSERT_EQ(start("rt", 1), null_answer());
  {
    // A file that may not be executed makes the spawn itself fail, after the old process has
    // already been stopped. The block restores /bin/sh afterwards.
    ScopedEnv broken("ZANDREL_NODE", (command_fixtures / "not_executable.txt").string());
    EXPECT_EQ(start("rt", 2), error_answer("could not start the agent: Permission denied"));
  }
  EXPECT_FALSE(running("rt"));
  EXPECT_EQ(send("rt", "{}"), error_answer("the agent is not running"));
  // The old process still reports its exit although no new one took its place.
  ASSERT_TRUE(runner.events.wait_for_exit("agent", "rt", 1));
  EXPECT_TRUE(runner.events.of("agent", "rt", 2).empty());
}

TEST_F(AgentCommands, AnAgentFolderThatCannotBeWrittenDoesNotFailTheStart) {
  // A plain file at this path keeps the folder from being created, so the project cannot be
  // remembered there.
  write_file(home / "agent", "a file where the folder should be");
  ASSERT_EQ(start("rt", 1), null_answer());
  EXPECT_TRUE(runner.events.wait_for_data("agent", "rt", 1, "ready"));
}

TEST_F(AgentCommands, SendErrors) {
  EXPECT_EQ(send("never", "{}"), error_answer("the agent is not running"));
  ASSERT_EQ(start("rt", 1), null_answer());
  auto refused = send("rt", "not json");
  ASSERT_FALSE(refused.has_value());
  // The wording of the parse error is left open; it only has to say something.
  EXPECT_FALSE(refused.error().empty());
  // Serves as a marker: input reaches the child in order, so once this line is echoed, an earlier
  // one that had slipped through would have been echoed too.
  ASSERT_EQ(send("rt", R"({"after":1})"), null_answer());
  ASSERT_TRUE(runner.events.wait_for_data("agent", "rt", 1, "after"));
  // Nothing reached the child before the valid line.
  EXPECT_EQ(kinds_and_data("rt", 1), (std::vector<std::string>{R"(line {"ready":true})", R"(line {"after":1})"}));
  ASSERT_EQ(stop("rt"), null_answer());
  EXPECT_EQ(send("rt", "{}"), error_answer("the agent is not running"));
}

TEST_F(AgentCommands, AChildThatEndedByItselfStaysUntilStoppedAndItsInputFails) {
  ASSERT_EQ(start("rt", 1), null_answer());
  // Close its input from outside the commands; the child ends by itself.
  auto close_input = [](std::shared_ptr<AgentProcess> process) -> boost::asio::awaitable<bool> {
    auto input = co_await process->stdin_pipe.lock();
    // Dropping the pipe under its lock gives the child end of file while its map entry stays.
    input->reset();
    co_return true;
  };
  run_time().block_on(close_input(handle("rt")));
  ASSERT_TRUE(runner.events.wait_for_exit("agent", "rt", 1));
  EXPECT_TRUE(running("rt"));
  // The entry is still found but has no input, hence a different error from the one for an unknown
  // id.
  EXPECT_EQ(send("rt", "{}"), error_answer("stdin is closed"));
  EXPECT_EQ(stop("rt"), null_answer());
  EXPECT_FALSE(running("rt"));
}

TEST_F(AgentCommands, OverlappingStopsOfOneIdTheSecondAnswersAtOnce) {
  use_cli("deaf_agent.sh");
  // Stopping an id that was never started counts as success.
  EXPECT_EQ(stop("never"), null_answer());
  ASSERT_EQ(start("deaf", 1), null_answer());
  ASSERT_TRUE(runner.events.wait_for_data("agent", "deaf", 1, "ready"));
  // Taken before the stop, because the stop removes the entry through which the process could be
  // looked up.
  auto process = handle("deaf");
  AnswerLog log;
  std::optional<bool> gone_at_first_answer;
  auto first = runner.start("agent_stop", {{"agent", "deaf"}}, [&] {
    gone_at_first_answer = process->exit_watch.get().has_value();
    log.add("first");
  });
  ASSERT_TRUE(runner.events.wait_for_data("agent", "deaf", 1, "eof"));  // the first holds the process now
  auto second = runner.start("agent_stop", {{"agent", "deaf"}}, [&] { log.add("second"); });
  // With the entry already taken out of the map, the second stop has nothing to wait for and
  // overtakes the first, which is still sitting out the grace.
  EXPECT_EQ(second.get(), null_answer());
  EXPECT_EQ(first.get(), null_answer());
  EXPECT_EQ(log.order(), (std::vector<std::string>{"second", "first"}));
  // The first answered only after the child was gone.
  EXPECT_EQ(gone_at_first_answer, true);
}

// The counterpart of the overlapping stops: a stop waits for its child with the map free, whereas
// a restart keeps the map locked until the old process is gone, so no other command sees the id
// half replaced.
TEST_F(AgentCommands, TheMapStaysLockedWhileASameIdProcessIsReplaced) {
  // Started before the script is switched, so this agent runs the echo script and the next one the
  // deaf one.
  ASSERT_EQ(start("other", 1), null_answer());
  use_cli("deaf_agent.sh");
  ASSERT_EQ(start("deaf", 1), null_answer());
  ASSERT_TRUE(runner.events.wait_for_data("agent", "deaf", 1, "ready"));
  auto old = handle("deaf");
  auto restart = runner.start("agent_start", start_args("deaf", 2));
  ASSERT_TRUE(runner.events.wait_for_data("agent", "deaf", 1, "eof"));  // the restart is stopping it
  // A command for another id waits for the map until the old child is gone.
  std::optional<bool> old_gone_at_answer;
  // The callback notes the old child's state at the moment of the answer; checking after get()
  // could see an exit that came later.
  auto send_other = runner.start("agent_send", {{"agent", "other"}, {"line", "{}"}},
                                 [&] { old_gone_at_answer = old->exit_watch.get().has_value(); });
  EXPECT_EQ(send_other.get(), null_answer());
  EXPECT_EQ(old_gone_at_answer, true);
  EXPECT_EQ(restart.get(), null_answer());
}
