// app_info and set_prefs over real folders and the environment.

#include <gtest/gtest.h>

#include "support/fake_shell.h"
#include "temp_dir.h"

using namespace zandrel;
using zandrel::testing::FakeShell;
using zandrel::testing::ScopedEnv;
using zandrel::testing::TempDir;
using nlohmann::json;

namespace {

// Gives each test its own temporary folder, with the agent and home folders pointed inside it and
// the CLI, runtime and web address variables left without a value, so the machine's own settings
// do not decide the results. The tests write preference files there or leave them out, run the two
// commands through a FakeShell and compare the answers and the files. A test that needs another
// environment declares further ScopedEnv objects after its Env, and these take precedence.
struct Env {
  TempDir dir;
  // The paths are built from dir, so dir has to stay the first member: members are initialised in
  // declaration order and destroyed in reverse.
  ScopedEnv agent{"ZANDREL_CODING_AGENT_DIR", (dir / "agent").string()};
  ScopedEnv home{"HOME", (dir / "home").string()};
  ScopedEnv cli{"ZANDREL_CLI", std::nullopt};
  ScopedEnv node{"ZANDREL_NODE", std::nullopt};
  ScopedEnv web{"ZANDREL_WEB_URL", std::nullopt};
};

}  // namespace

TEST(AppInfo, WithoutAgentFolderOrCliEveryOtherMemberIsFilled) {
  Env env;
  // With the agent variable empty and neither home variable holding a value, there is nothing to
  // derive the agent folder from.
  ScopedEnv agent("ZANDREL_CODING_AGENT_DIR", "");
  ScopedEnv home("HOME", std::nullopt);
  ScopedEnv profile("USERPROFILE", std::nullopt);
  FakeShell shell;
  // The outer level says whether the command exists, the inner one whether it succeeded; both are
  // taken for granted here.
  auto info = **shell.call("app_info");
  std::vector<std::string> keys;
  for (auto& [key, value] : info.items()) keys.push_back(key);
  // The keys are compared as a list, so their order in the answer is part of the check too.
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "agent_dir", "cli_error", "language", "permission_mode",
                                            "recent_projects", "web_url"}));
  EXPECT_EQ(info["version"], "0.1.0");
  EXPECT_TRUE(info["agent_dir"].is_null());
  EXPECT_TRUE(info["language"].is_null());
  EXPECT_TRUE(info["permission_mode"].is_null());
  EXPECT_EQ(info["recent_projects"], nlohmann::ordered_json::array());
  ASSERT_TRUE(info["cli_error"].is_string());
  EXPECT_NE(info["cli_error"].get<std::string>().find("not found"), std::string::npos);
  EXPECT_EQ(info["web_url"], shell.definition.default_web_url);

  // Reading answers null where no folder is known, but storing has nowhere to write and fails.
  EXPECT_EQ(shell.call("set_prefs", {{"language", "de"}})->error(), "the home folder could not be found");
}

TEST(AppInfo, ReportsStoredPrefsExistingRecentProjectsAndTheWebAddress) {
  Env env;
  const auto agent = env.dir / "agent";
  std::filesystem::create_directories(env.dir / "kept");
  zandrel::testing::write_file(agent / "zandrel.json", R"({"language": "tr", "permissionMode": "auto"})");
  // The folder "gone" is never created, so the answer must drop it and keep "kept".
  zandrel::testing::write_file(agent / "desktop.json",
                      json{{"recent_projects", {(env.dir / "gone").string(), (env.dir / "kept").string()}}}.dump());
  ScopedEnv web("ZANDREL_WEB_URL", "  https://example.test ");
  FakeShell shell;
  auto info = **shell.call("app_info");
  EXPECT_EQ(info["agent_dir"], agent.string());
  EXPECT_EQ(info["language"], "tr");
  EXPECT_EQ(info["permission_mode"], "auto");
  EXPECT_EQ(info["recent_projects"], nlohmann::ordered_json::array({(env.dir / "kept").string()}));
  // The variable is passed on as it stands, spaces included; an empty one counts as not set and
  // gives the default.
  EXPECT_EQ(info["web_url"], "  https://example.test ");

  ScopedEnv empty_web("ZANDREL_WEB_URL", "");
  EXPECT_EQ((**shell.call("app_info"))["web_url"], shell.definition.default_web_url);
}

TEST(SetPrefs, CreatesTheFolderAndKeepsWhatIsNotGiven) {
  Env env;
  FakeShell shell;
  auto first = shell.call("set_prefs", {{"language", nullptr}, {"permissionMode", "ask"}});
  ASSERT_TRUE(first && *first) << first->error();
  EXPECT_EQ((**first).dump(), R"({"language":null,"permissionMode":"ask"})");
  EXPECT_TRUE(std::filesystem::exists(env.dir / "agent" / "zandrel.json"));

  // A null member means "not given": "ask" from the first call stays, while the language goes from
  // null to "de".
  auto second = shell.call("set_prefs", {{"language", "de"}, {"permissionMode", nullptr}});
  EXPECT_EQ((**second).dump(), R"({"language":"de","permissionMode":"ask"})");
}

TEST(SetPrefs, RefusedValuesLeaveTheFileUntouched) {
  Env env;
  FakeShell shell;
  ASSERT_TRUE(*shell.call("set_prefs", {{"language", "fr"}}));
  // Taken after a valid write, so there is real content that a refused call could have changed.
  const auto before = zandrel::testing::read_file(env.dir / "agent" / "zandrel.json");
  EXPECT_EQ(shell.call("set_prefs", {{"language", "xx"}})->error(), "unsupported language: xx");
  EXPECT_EQ(shell.call("set_prefs", {{"permissionMode", "yolo"}})->error(), "unsupported permission mode: yolo");
  EXPECT_EQ(zandrel::testing::read_file(env.dir / "agent" / "zandrel.json"), before);
}
