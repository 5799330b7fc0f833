/*
 * Checks where the command-line script and its runtime are found, which command lines are built,
 * which values are refused and how verbatim Windows paths are shortened. The search tests lay out
 * files in a temporary folder, while the command-line tests share one fixed location and compare
 * its paths as text. Fallible calls are mostly reduced to "ok" or their error text, so one table
 * can hold accepted and refused values side by side.
 */
#include <gtest/gtest.h>

#include <string>

#include "cli.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using namespace zandrel;
using zandrel::testing::TempDir;
using zandrel::testing::write_file;

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;
const CliLocation location{"/opt/zandrel/zandrel-node", "/opt/zandrel/cli/dist/bin.js"};

std::string error_text(const auto& result) { return result ? "ok" : result.error().text(); }

}  // namespace

TEST(LocateCli, TakesTheOverrideOrTheResourceFolderScript) {
  TempDir dir;
  const fs::path script = dir / "res" / "cli" / "dist" / "bin.js";
  // Empty files are enough, because the test looks only at the paths that come back and runs
  // nothing.
  write_file(script, "");
  write_file(dir / "custom.js", "");
  write_file(dir / "exe" / "zandrel-node", "");

  // The values are, in order, the script override, the runtime override, the folder that holds
  // zandrel-node and the resource folder.
  auto found = locate_cli({std::nullopt, std::nullopt, dir / "exe", dir / "res"});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->script, script);
  EXPECT_EQ(found->runtime, dir / "exe" / "zandrel-node");

  // The script override wins over the script in the resource folder. The runtime override comes
  // back as given although no such file was made here.
  found = locate_cli({dir / "custom.js", "/no/such/node", dir / "elsewhere", dir / "res"});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->script, dir / "custom.js");
  EXPECT_EQ(found->runtime, "/no/such/node");

  // With no folder to look for zandrel-node in, the runtime is expected to be the bare name
  // "node".
  found = locate_cli({fs::path(), fs::path(), std::nullopt, dir / "res"});
  ASSERT_TRUE(found) << "empty overrides count as none";
  EXPECT_EQ(found->script, script);
  EXPECT_EQ(found->runtime, "node");
}

TEST(LocateCli, ReportsEveryPathTried) {
  TempDir dir;
  write_file(dir / "res" / "cli" / "dist" / "bin.js", "");
  fs::create_directories(dir / "folder.js");
  // The first search has a usable script in its resource folder, yet only the override is listed:
  // a folder in the override's place fails without a fallback. The last one shows that a path byte
  // that is not UTF-8 appears in the message as U+FFFD.
  struct Case { CliSearch search; std::string text; } cases[] = {
      {{dir / "folder.js", {}, {}, dir / "res"},
       "the Zandrel CLI was not found (looked in: " + (dir / "folder.js").string() + ")"},
      {{{}, {}, dir.path(), dir / "empty"},
       "the Zandrel CLI was not found (looked in: " + (dir / "empty/cli/dist/bin.js").string() + ")"},
      {{}, "the Zandrel CLI was not found (looked in: )"},
      {{fs::path("/tmp/\xff.js"), {}, {}, {}},
       "the Zandrel CLI was not found (looked in: /tmp/\uFFFD.js)"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text(locate_cli(c.search)), c.text);
}

TEST(CliInvocations, BuildEveryCommandLine) {
  auto agent = agent_invocation(location, "/work/p", "ask", "tr");
  ASSERT_TRUE(agent);
  EXPECT_EQ(agent->program, location.runtime);
  EXPECT_EQ(agent->args, (std::vector<std::string>{"/opt/zandrel/cli/dist/bin.js", "--mode", "rpc",
                                                   "--permission-mode", "ask"}));
  EXPECT_EQ(agent->env, (Env{{"ZANDREL_LANG", "tr"}, {"ZANDREL_DESKTOP", "1"}}));
  EXPECT_EQ(agent->cwd, fs::path("/work/p"));

  // The spaces around the payload are deliberate: the JSON must reach the command line unchanged,
  // not parsed and written anew.
  auto memory = memory_invocation(location, "add", R"( {"text":"x"} )");
  ASSERT_TRUE(memory);
  EXPECT_EQ(memory->args, (std::vector<std::string>{location.script, "memory", "add", "--json",
                                                    "--payload", R"( {"text":"x"} )"}));
  EXPECT_TRUE(memory->env.empty());
  EXPECT_FALSE(memory->cwd);

  auto byok = byok_invocation(location, "key", "openrouter", "pt-BR");
  ASSERT_TRUE(byok);
  EXPECT_EQ(byok->args, (std::vector<std::string>{location.script, "byok", "key", "openrouter", "--json"}));
  EXPECT_EQ(byok->env, (Env{{"ZANDREL_LANG", "pt-BR"}}));

  auto login = cli_invocation(location, LOGIN_WORDS, std::nullopt, "de");
  EXPECT_EQ(login.args, (std::vector<std::string>{location.script, "login", "--json"}));
  auto status = cli_invocation(location, BYOK_STATUS_WORDS, std::nullopt, std::nullopt);
  EXPECT_EQ(status.args, (std::vector<std::string>{location.script, "byok", "status", "--json"}));
  EXPECT_EQ(cli_invocation(location, USAGE_WORDS, {}, {}).args.at(1), "usage");
  // Two arguments are the script and one word, so logout is the command here that gets no
  // "--json".
  EXPECT_EQ(cli_invocation(location, LOGOUT_WORDS, {}, {}).args.size(), 2u);
}

TEST(CliInvocations, AddTheLanguageOnlyWhenItIsListedExactly) {
  struct Case { std::optional<std::string_view> language; bool added; } cases[] = {
      {"en", true}, {"pt-BR", true}, {"EN", false}, {"pt-br", false}, {"pt_BR", false},
      {" en", false}, {"", false}, {std::nullopt, false},
  };
  // An unlisted language is no error; the variable is just left out. Case and separator both
  // count, so "pt-br" and "pt_BR" add nothing.
  for (const auto& c : cases) {
    auto invocation = cli_invocation(location, USAGE_WORDS, std::nullopt, c.language);
    EXPECT_EQ(invocation.env.size(), c.added ? 1u : 0u) << c.language.value_or("(none)");
  }
}

TEST(CliInvocations, RefuseValuesOutsideTheirLists) {
  const std::string bad_payload = "unsupported memory payload: not a JSON object of reasonable size";
  // The 8 is the JSON around the x's, six bytes before and two after, so the whole payload is
  // exactly 65536 bytes, the largest accepted. The next one is a single byte longer.
  std::string exact = R"({"t":")" + std::string(65536 - 8, 'x') + R"("})";
  ASSERT_EQ(exact.size(), 65536u);
  std::string over = R"({"t":")" + std::string(65537 - 8, 'x') + R"("})";
  // 126 arrays inside the object of the rows below make 127 levels, which pass. One more array
  // around them makes 128, which is refused.
  std::string deep = std::string(126, '[') + std::string(126, ']');
  // The calls run while the table is built, and the loop only compares texts. Rows with two bad
  // values fix the order of the checks: "forget" with "[]" reports the command, not the payload,
  // and "set" with "nobody" reports the command, not the provider.
  struct Case { std::string text; std::string error; } cases[] = {
      {error_text(agent_invocation(location, "/p", "Auto", {})), "unsupported permission mode: Auto"},
      {error_text(agent_invocation(location, "/p", "accept-edits", {})), "ok"},
      {error_text(memory_invocation(location, "forget", "{}")), "unsupported memory command: forget"},
      {error_text(memory_invocation(location, "forget", "[]")), "unsupported memory command: forget"},
      {error_text(memory_invocation(location, "delete_workspace", "{}")), "ok"},
      {error_text(memory_invocation(location, "add", "[]")), bad_payload},
      {error_text(memory_invocation(location, "add", "{")), bad_payload},
      {error_text(memory_invocation(location, "add", "{} {}")), bad_payload},
      {error_text(memory_invocation(location, "add", exact)), "ok"},
      {error_text(memory_invocation(location, "add", over)), bad_payload},
      {error_text(memory_invocation(location, "add", "{\"a\":" + deep + "}")), "ok"},
      {error_text(memory_invocation(location, "add", "{\"a\":[" + deep + "]}")), bad_payload},
      {error_text(byok_invocation(location, "set", "nobody", {})), "unsupported byok command: set"},
      {error_text(byok_invocation(location, "remove", "OpenRouter", {})), "unsupported provider: OpenRouter"},
      {error_text(byok_invocation(location, "remove", "opencode-go", {})), "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.error);
}

// "UNC" is matched in any case but only with its closing backslash, so "UNCX" loses just the
// verbatim prefix. Paths with forward slashes or without the prefix stay as they are.
TEST(VerbatimPaths, LoseTheirPrefix) {
  struct Case { std::string in, out; } cases[] = {
      {R"(\\?\C:\Tools\node.exe)", R"(C:\Tools\node.exe)"},
      {R"(\\?\unc\server\share\x)", R"(\\server\share\x)"},
      {R"(\\?\UnC\server\share)", R"(\\server\share)"},
      {R"(\\?\UNC\)", R"(\\)"},
      {R"(\\?\UNCX)", R"(UNCX)"},
      {R"(\\server\share)", R"(\\server\share)"},
      {R"(//?/C:/x)", R"(//?/C:/x)"},
      {"/usr/bin/node", "/usr/bin/node"},
  };
  // The native text is compared because path equality works by elements and could hide a
  // difference in repeated separators.
  for (const auto& c : cases) EXPECT_EQ(simplify_verbatim_path(c.in).native(), c.out) << c.in;
}
