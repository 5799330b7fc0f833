#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <string>
#include <thread>

#include "commands/one_shot.h"
#include "support/command_runner.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using namespace zandrel;
using namespace zandrel::testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// The one-shot fixture CLI under /bin/sh; FIXTURE_ARGS records what it was handed.
class OneShotCommands : public ::testing::Test {
 protected:
  // Declaration order matters here: record is built from home, and record_env from record. The
  // runner comes last, so it is built with the whole environment in place.
  TempDir home;
  ScopedEnv agent_dir{"ZANDREL_CODING_AGENT_DIR", (home / "agent").string()};
  ScopedEnv cli{"ZANDREL_CLI", (command_fixtures / "one_shot_cli.sh").string()};
  ScopedEnv runtime{"ZANDREL_NODE", std::string("/bin/sh")};
  ScopedEnv no_language{"ZANDREL_LANG", std::nullopt};
  fs::path record = home / "handed.txt";
  ScopedEnv record_env{"FIXTURE_ARGS", record.string()};
  CommandRunner runner;

  // Calls run_one_shot directly, since a command called by name offers no way to pass a deadline.
  CommandResult run(OneShotCommand command, json args, SteadyClock::duration deadline = 20s) {
    return runner.run(run_one_shot(command, Args("one_shot", std::move(args)), runner.context(), deadline));
  }
  // Empty when the CLI left no record, so a test can search the result without checking for the
  // file first.
  std::string handed() { return fs::exists(record) ? read_file(record) : std::string(); }
};

// Tests that need a variant change a copy of this.
const json byok_key_args = {{"verb", "key"}, {"provider", "openrouter"}, {"key", "sk-or-v1-secret-0123456789"}};

}  // namespace

TEST(OneShotDeadlines, WholeSecondsPerCommand) {
  EXPECT_EQ(one_shot_deadline(OneShotCommand::usage), 25s);
  EXPECT_EQ(one_shot_deadline(OneShotCommand::memory), 20s);
  EXPECT_EQ(one_shot_deadline(OneShotCommand::byok_status), 20s);
  EXPECT_EQ(one_shot_deadline(OneShotCommand::byok_provider), 20s);
  EXPECT_EQ(one_shot_deadline(OneShotCommand::sign_out), 15s);
}

// An empty secret leaves the text alone, although an empty string would match at every position.
// In "aaaa" the search goes on behind each match, so "aa" is found twice and gives six stars. The
// mark has the same length for any secret and so does not tell how long it was.
TEST(OneShotRedaction, EveryOccurrenceOfTheSecretGoes) {
  EXPECT_EQ(redact("k=abc; again abc", "abc"), "k=***; again ***");
  EXPECT_EQ(redact("nothing here", ""), "nothing here");
  EXPECT_EQ(redact("aaaa", "aa"), "******");
}

// The expected answers are JSON strings that hold the CLI's text, not parsed objects. Lines that
// are not JSON are skipped and the first JSON line wins, even when the run fails afterwards.
// Without one, the text on standard error becomes the error, and with nothing there either it is
// "no answer".
TEST_F(OneShotCommands, AnswerRules) {
  struct Case {
    std::string mode;
    CommandResult answer;
  } cases[] = {
      {"noise_then_json", nlohmann::ordered_json(R"({"plan":"pro"})")},
      {"two_json", nlohmann::ordered_json(R"({"first":1})")},
      {"stderr_word", error_answer("oops")},
      {"silent", error_answer("no answer")},
      {"json_then_fail", nlohmann::ordered_json(R"({"error":{"code":"not_signed_in"}})")},
  };
  for (const auto& c : cases) {
    ScopedEnv mode("FIXTURE_MODE", c.mode);
    EXPECT_EQ(runner.call("usage"), c.answer) << c.mode;
    EXPECT_EQ(runner.call("byok_status"), c.answer) << c.mode;
    EXPECT_EQ(runner.call("memory", {{"verb", "list"}, {"payload", "{}"}}), c.answer) << c.mode;
    EXPECT_EQ(runner.call("byok_provider", {{"verb", "remove"}, {"provider", "opencode"}}), c.answer) << c.mode;
    // sign_out answers null whatever the CLI printed and whatever its exit code.
    EXPECT_EQ(runner.call("sign_out"), null_answer()) << c.mode;
  }
}

// The script writes one "word:" line per argument, so the memory payload with its space must show
// up as one word. A null language and the unknown "xx" both leave the language empty.
TEST_F(OneShotCommands, WordsAndLanguageHandedToTheCli) {
  ScopedEnv mode("FIXTURE_MODE", std::string("silent"));
  struct Case {
    std::string command;
    json args;
    std::string handed;
  } cases[] = {
      {"usage", {{"language", "tr"}}, "word:usage\nword:--json\nlang:tr\n"},
      {"usage", {{"language", nullptr}}, "word:usage\nword:--json\nlang:\n"},
      {"byok_status", {{"language", "xx"}}, "word:byok\nword:status\nword:--json\nlang:\n"},
      {"sign_out", {{"language", "fr"}}, "word:logout\nlang:fr\n"},
      // Memory runs never get a language, even when one is passed.
      {"memory", {{"verb", "add"}, {"payload", R"({"text":"a b"})"}, {"language", "de"}},
       "word:memory\nword:add\nword:--json\nword:--payload\nword:{\"text\":\"a b\"}\nlang:\n"},
      {"byok_provider", {{"verb", "remove"}, {"provider", "opencode-go"}, {"language", "es"}},
       "word:byok\nword:remove\nword:opencode-go\nword:--json\nlang:es\n"},
  };
  for (const auto& c : cases) {
    // Clears the last case's record, so a command that never reached the CLI compares as empty and
    // fails.
    fs::remove(record);
    (void)runner.call(c.command, c.args);
    EXPECT_EQ(handed(), c.handed) << c.command;
  }
}

// Some cases are wrong in two ways, and the error tells which check comes first. A missing CLI
// wins over a bad verb or an absent key, and an unknown provider wins over an absent key. A null
// key counts as absent.
TEST_F(OneShotCommands, RefusedArgumentsInTheOrderTheStepsMeetThem) {
  ScopedEnv mode("FIXTURE_MODE", std::string("silent"));
  const std::string not_found = "the Zandrel CLI was not found (looked in: " + (home / "none.js").string() + ")";
  struct Case {
    std::string command;
    json args;
    bool cli_missing;
    std::string error;
  } cases[] = {
      {"usage", json::object(), true, not_found},
      {"sign_out", json::object(), true, not_found},
      {"memory", {{"verb", "nope"}, {"payload", "{}"}}, true, not_found},
      {"memory", {{"verb", "nope"}, {"payload", "{}"}}, false, "unsupported memory command: nope"},
      {"memory", {{"verb", "add"}, {"payload", "[1]"}}, false, "unsupported memory payload: not a JSON object of reasonable size"},
      {"byok_provider", {{"verb", "key"}, {"provider", "openrouter"}}, true, not_found},
      {"byok_provider", {{"verb", "key"}, {"provider", "nope"}}, false, "unsupported provider: nope"},
      {"byok_provider", {{"verb", "set"}, {"provider", "openrouter"}, {"key", "k"}}, false, "unsupported byok command: set"},
      {"byok_provider", {{"verb", "key"}, {"provider", "openrouter"}}, false, "no key given"},
      {"byok_provider", {{"verb", "key"}, {"provider", "openrouter"}, {"key", nullptr}}, false, "no key given"},
  };
  for (const auto& c : cases) {
    // The guard is filled only for cases that need a missing CLI, and its end with each round
    // brings the fixture's script back for the next.
    std::optional<ScopedEnv> missing;
    if (c.cli_missing) missing.emplace("ZANDREL_CLI", (home / "none.js").string());
    fs::remove(record);
    EXPECT_EQ(runner.call(c.command, c.args), error_answer(c.error)) << c.command << " " << c.args.dump();
    // The script writes its record on every run, so no file means the refusal came before any
    // child was started.
    EXPECT_FALSE(fs::exists(record)) << "no CLI run for " << c.args.dump();
  }
}

TEST_F(OneShotCommands, TheKeyTravelsOnlyOnStandardInput) {
  ScopedEnv mode("FIXTURE_MODE", std::string("echo_input"));
  const std::string key = byok_key_args["key"];
  auto answer = runner.call("byok_provider", byok_key_args);
  // The CLI echoed its input to standard error; the error text does not carry the key.
  EXPECT_EQ(answer, error_answer(R"(could not use {"key":"***"})"));
  const std::string seen = handed();
  EXPECT_NE(seen.find("stdin:{\"key\":\"" + key + "\"}"), std::string::npos) << seen;
  // Everything before "stdin:" is what the child got as arguments, which other processes on the
  // machine can usually read. The key may appear only behind that point.
  EXPECT_EQ(seen.substr(0, seen.find("stdin:")).find(key), std::string::npos) << "key on the command line: " << seen;
  // The key must not reach the page as an event either; the answer is the only output of the
  // command.
  EXPECT_TRUE(runner.events.all().empty());

  // "remove" ignores a key passed with it.
  fs::remove(record);
  json remove = byok_key_args;
  remove["verb"] = "remove";
  (void)runner.call("byok_provider", remove);
  EXPECT_EQ(handed().find(key), std::string::npos) << handed();

  // An empty key is sent like any other.
  fs::remove(record);
  json empty = byok_key_args;
  // An empty string is a given key, unlike null or a missing one, which are refused with "no key
  // given" before the CLI starts.
  empty["key"] = "";
  (void)runner.call("byok_provider", empty);
  EXPECT_NE(handed().find(R"(stdin:{"key":""})"), std::string::npos) << handed();
}

// Sign-out is included on purpose: it ignores the CLI's exit code and output, but still reports a
// run that was cut off.
TEST_F(OneShotCommands, AChildPastItsDeadlineIsKilled) {
  ScopedEnv mode("FIXTURE_MODE", std::string("hang"));
  const OneShotCommand commands[] = {OneShotCommand::usage, OneShotCommand::memory, OneShotCommand::byok_status,
                                     OneShotCommand::byok_provider, OneShotCommand::sign_out};
  for (auto command : commands) {
    // The arguments must be valid for each command, or it would be refused before a child starts
    // and the deadline would never be tested.
    json args = command == OneShotCommand::memory          ? json{{"verb", "list"}, {"payload", "{}"}}
                : command == OneShotCommand::byok_provider ? byok_key_args
                                                           : json::object();
    EXPECT_EQ(run(command, args, 200ms), error_answer("the process took too long"));
  }
}

// The order of calls matters: the key saved by one run must be visible to the next, and signing
// out comes last.
TEST(OneShotStandIn, AnswersOfTheRealCli) {
  TempDir home;
  ScopedEnv agent_dir("ZANDREL_CODING_AGENT_DIR", (home / "agent").string());
  ScopedEnv cli("ZANDREL_CLI", standin_cli().string());
  ScopedEnv runtime("ZANDREL_NODE", std::nullopt);
  CommandRunner runner;
  auto usage = runner.call("usage");
  ASSERT_TRUE(usage.has_value()) << usage.error();
  // Not being signed in is a successful answer whose text carries the error, so the text has to be
  // parsed again to reach the code.
  EXPECT_EQ(json::parse(usage->get<std::string>())["error"]["code"], "not_signed_in");
  auto saved = runner.call("byok_provider", byok_key_args);
  ASSERT_TRUE(saved.has_value()) << saved.error();
  auto status = runner.call("byok_status");
  ASSERT_TRUE(status.has_value()) << status.error();
  auto parsed = json::parse(status->get<std::string>());
  EXPECT_EQ(parsed["providers"][2]["id"], "openrouter");
  EXPECT_EQ(parsed["providers"][2]["saved"], true);
  // Looks for a piece from the middle of the key, so a shortened form that still shows this piece
  // fails as well.
  EXPECT_EQ(status->get<std::string>().find("secret"), std::string::npos);
  EXPECT_EQ(runner.call("sign_out"), null_answer());
}
