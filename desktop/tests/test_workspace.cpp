// create_workspace: cleaned names, unique folders and its errors.

#include <gtest/gtest.h>
#include <unistd.h>

#include "commands/workspace.h"
#include "support/fake_shell.h"
#include "temp_dir.h"

using namespace zandrel;
using zandrel::testing::FakeShell;
using zandrel::testing::ScopedEnv;
using zandrel::testing::TempDir;
namespace fs = std::filesystem;

// Blanks and dots are trimmed from the ends in any mix, and blanks go before replacement: the
// outer tabs of "\tdocs\t" vanish while the tab inside "a\tb" becomes a dash. Each forbidden
// character gives its own dash, and a name with nothing left becomes "workspace".
TEST(WorkspaceName, IsCleaned) {
  const std::string seventy(70, 'x');
  // 65 characters in 67 bytes: the limit of 64 characters keeps the first é whole, which makes 65
  // bytes.
  const std::string long_accented = std::string(63, 'a') + "éé";
  struct Case {
    std::optional<std::string> wanted;
    std::string name;
  } cases[] = {
      {std::nullopt, "workspace"},
      {"", "workspace"},
      {"   ", "workspace"},
      {"...", "workspace"},
      {"a/b:c", "a-b-c"},
      {"  notes  ", "notes"},
      {". hidden .", "hidden"},
      {"a\tb", "a-b"},
      {"\tdocs\t", "docs"},
      {"\xC2\xA0spaced\xE3\x80\x80", "spaced"},
      {"q\"*<>?\\|", "q-------"},
      {"x\x7F\xC2\x85y", "x--y"},  // U+007F and U+0085
      {". -. ", "-"},
      {seventy, std::string(64, 'x')},
      {long_accented, std::string(63, 'a') + "é"},  // characters, not bytes
  };
  for (const auto& c : cases) EXPECT_EQ(clean_workspace_name(c.wanted), c.name) << c.wanted.value_or("<none>");
}

// The order of the members matters: dir comes first because agent and parent are built from it.
struct WorkspaceTest : ::testing::Test {
  TempDir dir;
  ScopedEnv agent{"ZANDREL_CODING_AGENT_DIR", (dir / "agent").string()};
  FakeShell shell;
  fs::path parent = dir / "agent" / "workspaces";

  std::string create(nlohmann::json args) {
    // The result has two levels: the outer one is empty when no such command exists, the inner one
    // is the command's own answer or error.
    auto result = shell.call("create_workspace", std::move(args));
    EXPECT_TRUE(result && *result) << (result ? result->error() : "not found");
    return (*result)->get<std::string>();
  }
};

// Null, a missing name and "..." all clean to "workspace", so they share one series. The first
// folder has no number and the second is -2.
TEST_F(WorkspaceTest, NumbersLaterFoldersOfTheSameName) {
  EXPECT_EQ(create({{"name", nullptr}}), (parent / "workspace").string());
  EXPECT_EQ(create(nlohmann::json::object()), (parent / "workspace-2").string());
  EXPECT_EQ(create({{"name", "..."}}), (parent / "workspace-3").string());
  EXPECT_TRUE(fs::is_directory(parent / "workspace-3"));
}

TEST_F(WorkspaceTest, AFileTakesTheNameAndLongNamesGrowBySuffix) {
  zandrel::testing::write_file(parent / "notes", "a file");
  EXPECT_EQ(create({{"name", "notes"}}), (parent / "notes-2").string());
  const std::string seventy(70, 'y');
  EXPECT_EQ(create({{"name", seventy}}), (parent / std::string(64, 'y')).string());
  // The suffix is added after the cut to 64 characters, so "-2" makes 66.
  EXPECT_EQ(fs::path(create({{"name", seventy}})).filename().string().size(), 66u);
}

TEST_F(WorkspaceTest, GivesUpAfterTheTenThousandthCandidate) {
  fs::create_directories(parent / "w");
  // The loop stops one short of the limit, which leaves w-10000 as the only free candidate.
  for (int n = 2; n < max_workspace_number; ++n) fs::create_directory(parent / ("w-" + std::to_string(n)));
  EXPECT_EQ(create({{"name", "w"}}), (parent / "w-10000").string());
  auto refused = shell.call("create_workspace", {{"name", "w"}});
  EXPECT_EQ(refused->error(), "too many workspaces with that name");
  EXPECT_FALSE(fs::exists(parent / "w-10001"));
}

TEST_F(WorkspaceTest, ReportsFoldersThatCannotBeCreated) {
  // A file stands where the parent folder should be, which stops even root, so this test needs no
  // skip.
  zandrel::testing::write_file(dir / "agent", "not a folder");
  auto refused = shell.call("create_workspace", {{"name", "x"}});
  EXPECT_TRUE(refused->error().starts_with("could not create workspaces folder: ")) << refused->error();

  // Without the variable the folder is looked for under the home folder, so both sources of that
  // must be cleared as well.
  ScopedEnv none("ZANDREL_CODING_AGENT_DIR", std::nullopt);
  ScopedEnv home("HOME", std::nullopt);
  ScopedEnv profile("USERPROFILE", std::nullopt);
  EXPECT_EQ(shell.call("create_workspace", {{"name", "x"}})->error(), "the home folder could not be found");
}

TEST_F(WorkspaceTest, ReportsAChosenFolderThatCannotBeCreated) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  fs::create_directories(parent);
  // The parent exists but cannot be written to, so the failure comes at the chosen folder and has
  // a different message from the test above.
  fs::permissions(parent, fs::perms::owner_read | fs::perms::owner_exec);
  auto refused = shell.call("create_workspace", {{"name", "x"}});
  // Write permission comes back before the check, so the temporary folder can be removed even when
  // the check fails.
  fs::permissions(parent, fs::perms::owner_all);
  EXPECT_TRUE(refused->error().starts_with("could not create workspace: ")) << refused->error();
}
