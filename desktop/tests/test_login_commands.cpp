/*
 * Drives login_start and login_cancel through the command runner and watches two results: the
 * events sent to the page and the process held in login_process. Each sign-in carries a generation
 * number, which keeps the events of a replaced child apart from those of its successor. Events
 * arrive after the command has answered, so tests wait for a known event before they cancel,
 * replace or count.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "commands/login.h"
#include "shutdown.h"
#include "support/command_runner.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using namespace zandrel;
using namespace zandrel::testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Sign-ins of the stand-in CLI that wait for the user far longer than any test.
class LoginCommands : public ::testing::Test {
 protected:
  // The order of these members matters: home exists before the paths built from it, and the
  // environment is set before the runner is built. Destruction goes the other way, so the runner
  // goes first.
  TempDir home;
  ScopedEnv agent_dir{"ZANDREL_CODING_AGENT_DIR", (home / "agent").string()};
  ScopedEnv cli{"ZANDREL_CLI", standin_cli().string()};
  ScopedEnv runtime{"ZANDREL_NODE", std::nullopt};
  ScopedEnv slow_login{"ZANDREL_STANDIN_LOGIN_DELAY_MS", std::string("600000")};
  ScopedEnv no_language{"ZANDREL_LANG", std::nullopt};
  CommandRunner runner;

  // Runs while the runner and the environment still exist. Some tests end with a sign-in still
  // waiting, such as the second one of the replacement test.
  void TearDown() override { run_time().block_on(shutdown(runner.shell.state)); }

  // Without a language the key is left out altogether, not sent as null.
  CommandResult start(std::uint64_t generation, std::optional<std::string> language = std::nullopt) {
    json args = {{"generation", generation}};
    if (language) args["language"] = *language;
    return runner.call("login_start", args);
  }
  // The slot is behind a coroutine lock, so the look runs on the application's runtime. The
  // returned copy keeps the process object alive, so its address cannot be reused and comparing
  // two results is reliable.
  std::shared_ptr<AgentProcess> slot() {
    auto look = [](std::shared_ptr<AppState> state) -> boost::asio::awaitable<std::shared_ptr<AgentProcess>> {
      auto login = co_await state->login_process.lock();
      co_return *login;
    };
    return run_time().block_on(look(runner.shell.state));
  }
  std::vector<std::string> kinds(std::uint64_t generation) {
    std::vector<std::string> out;
    for (auto& e : runner.events.of("login", "", generation)) out.push_back(e.kind());
    return out;
  }
};

}  // namespace

TEST(LoginGrace, AReplacedSignInGetsHalfASecond) { EXPECT_EQ(login_restart_grace, 500ms); }

TEST_F(LoginCommands, CancelWithoutASignInAnswersNull) {
  EXPECT_EQ(runner.call("login_cancel"), null_answer());
  EXPECT_EQ(slot(), nullptr);
}

// Waiting for the code event makes sure the first child is up before it is replaced. Its three
// events are then the code, the cancelled notice and the exit.
TEST_F(LoginCommands, ANewSignInStopsTheRunningOneWhoseLastEventsStillArrive) {
  ASSERT_EQ(start(1), null_answer());
  ASSERT_TRUE(runner.events.wait_for_data("login", "", 1, R"("event":"code")"));
  auto first = slot();
  ASSERT_EQ(start(2), null_answer());
  ASSERT_TRUE(runner.events.wait_for_exit("login", "", 1));
  // The old child saw its input close and said so before it ended.
  auto old = runner.events.of("login", "", 1);
  ASSERT_EQ(old.size(), 3u);
  EXPECT_NE(old[1].data().find(R"("reason":"cancelled")"), std::string::npos);
  EXPECT_EQ(old[2].payload["code"], 1);
  ASSERT_TRUE(runner.events.wait_for_data("login", "", 2, R"("event":"code")"));
  EXPECT_NE(slot(), first);
  EXPECT_NE(slot(), nullptr);
  for (auto& e : runner.events.all()) EXPECT_EQ(e.payload["agent"], "");
}

// The "ready" line shows that the script is running before the cancel. The slot is already empty
// when the cancel answers, but the exit event may come later and needs its own wait.
TEST_F(LoginCommands, CancelKillsAtOnceAndEmitsOneExit) {
  ScopedEnv deaf_cli("ZANDREL_CLI", (command_fixtures / "deaf_agent.sh").string());
  ScopedEnv sh("ZANDREL_NODE", std::string("/bin/sh"));
  ASSERT_EQ(start(9), null_answer());
  ASSERT_TRUE(runner.events.wait_for_data("login", "", 9, "ready"));
  EXPECT_EQ(runner.call("login_cancel"), null_answer());
  EXPECT_EQ(slot(), nullptr);
  ASSERT_TRUE(runner.events.wait_for_exit("login", "", 9));
  auto seen = kinds(9);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "exit"), 1);
  EXPECT_EQ(runner.events.of("login", "", 9).back().payload["code"], 1);  // killed, not ended by itself
}

// The two failures happen on either side of stopping the running sign-in. A missing CLI is noticed
// before it, so the slot keeps its process; a runtime that cannot be executed is noticed after it,
// so the slot ends up empty. Both are reported only as the command's answer, with no event under
// their generation.
TEST_F(LoginCommands, FailedStarts) {
  ASSERT_EQ(start(1), null_answer());
  auto running = slot();
  {
    ScopedEnv missing("ZANDREL_CLI", (home / "missing.js").string());
    EXPECT_EQ(start(2), error_answer("the Zandrel CLI was not found (looked in: " + (home / "missing.js").string() + ")"));
  }
  EXPECT_EQ(slot(), running);  // untouched
  {
    ScopedEnv broken("ZANDREL_NODE", (command_fixtures / "not_executable.txt").string());
    EXPECT_EQ(start(3), error_answer("could not start sign-in: Permission denied"));
  }
  EXPECT_EQ(slot(), nullptr);  // the running one was stopped first
  ASSERT_TRUE(runner.events.wait_for_exit("login", "", 1));
  EXPECT_TRUE(runner.events.of("login", "", 2).empty());
  EXPECT_TRUE(runner.events.of("login", "", 3).empty());
}

// A known language is handed on unchanged, region included, while "xx" is dropped just like a
// missing one and does not fail the sign-in.
TEST_F(LoginCommands, WordsAndLanguageOfTheSignInChild) {
  ScopedEnv fixture("ZANDREL_CLI", (command_fixtures / "one_shot_cli.sh").string());
  ScopedEnv sh("ZANDREL_NODE", std::string("/bin/sh"));
  ScopedEnv mode("FIXTURE_MODE", std::string("silent"));
  const fs::path record = home / "args.txt";
  ScopedEnv args("FIXTURE_ARGS", record.string());
  struct Case {
    std::optional<std::string> language;
    std::string recorded;
  } cases[] = {
      {"tr", "word:login\nword:--json\nlang:tr\n"},
      {"pt-BR", "word:login\nword:--json\nlang:pt-BR\n"},
      {"xx", "word:login\nword:--json\nlang:\n"},
      {std::nullopt, "word:login\nword:--json\nlang:\n"},
  };
  // Each case gets its own number, 11 to 14, so the wait below cannot be satisfied by the exit of
  // an earlier child.
  std::uint64_t generation = 10;
  for (const auto& c : cases) {
    // Without this a child that recorded nothing could pass on the previous case's text.
    fs::remove(record);
    ASSERT_EQ(start(++generation, c.language), null_answer());
    ASSERT_TRUE(runner.events.wait_for_exit("login", "", generation));
    EXPECT_EQ(read_file(record), c.recorded) << c.language.value_or("none");
  }
}
