/*
 * Builds throwaway repositories with the real git in temporary folders and compares what
 * read_git_info, read_project_files and git_stdout return with exact expected values. The setup
 * helper and the code under test both find git through PATH, which belongs to the whole process,
 * so repositories must be set up before a test hides or replaces git there. The last two tests
 * turn to what git may run and inherit, and look for traces left by child processes.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "commands/git.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using namespace zandrel;
using zandrel::testing::TempDir;
using zandrel::testing::write_file;

namespace {

// A failed ASSERT here returns from this helper only, so the calling test goes on with a
// half-built repository. The arguments reach the shell unquoted, so callers quote paths
// themselves.
void git(const fs::path& repo, const std::string& args) {
  // The identity lets commit work on a machine without git settings, and the default branch fixes
  // the name "main" that the tests expect.
  std::string command = "git -C '" + repo.string() +
                        "' -c user.name=t -c user.email=t@example.com -c init.defaultBranch=main " +
                        args + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Runs a test body with git missing from the search path.
class NoGitOnPath {
 public:
  // The members are built in declaration order, so the empty folder exists before PATH points to
  // it. The old value is copied because setenv may invalidate the pointer getenv returned.
  NoGitOnPath() : old_(std::getenv("PATH") ? std::getenv("PATH") : "") { ::setenv("PATH", empty_.path().c_str(), 1); }
  ~NoGitOnPath() { ::setenv("PATH", old_.c_str(), 1); }

 private:
  TempDir empty_;
  std::string old_;
};

}  // namespace

// Two modified tracked files and one untracked file make 3, so untracked entries count as dirty.
TEST(GitInfo, BranchAndEveryChangedEntry) {
  TempDir dir;
  git(dir.path(), "init");
  write_file(dir / "a.txt", "1");
  write_file(dir / "b.txt", "1");
  git(dir.path(), "add -A");
  git(dir.path(), "commit -m first");
  write_file(dir / "a.txt", "2");
  write_file(dir / "b.txt", "2");
  write_file(dir / "new.txt", "u");
  auto info = read_git_info(dir.path().string());
  EXPECT_EQ(info.branch, "main");
  EXPECT_EQ(info.dirty, 3u);
  EXPECT_EQ(git_info_json(info).dump(), R"({"branch":"main","dirty":3})");
}

TEST(GitInfo, EmptyAnswersWithoutARepositoryOrGit) {
  TempDir dir;
  write_file(dir / "file.txt", "x");
  const std::string null_info = R"({"branch":null,"dirty":0})";
  EXPECT_EQ(git_info_json(read_git_info(dir.path().string())).dump(), null_info);
  EXPECT_EQ(git_info_json(read_git_info((dir / "file.txt").string())).dump(), null_info);
  EXPECT_EQ(git_info_json(read_git_info((dir / "missing").string())).dump(), null_info);
  // Must come before no_git, since the helper needs git on PATH. From then on a real repository is
  // there and only the program is missing.
  git(dir.path(), "init");
  NoGitOnPath no_git;
  EXPECT_EQ(git_info_json(read_git_info(dir.path().string())).dump(), null_info);
}

// None of the files is added, so untracked files must be listed too. The dot sorts before "f", so
// .gitignore takes the first place and the other 299 run from f1000 to f1298.
TEST(ProjectFiles, GitOrderCutAtThreeHundred) {
  TempDir dir;
  git(dir.path(), "init");
  // Starting at 1000 gives each name four digits, so text order equals number order.
  for (int i = 0; i < 500; ++i) write_file(dir / ("f" + std::to_string(1000 + i)), "");
  write_file(dir / ".gitignore", "ignored*\n");
  write_file(dir / "ignored.txt", "");
  auto files = read_project_files(dir.path().string());
  ASSERT_EQ(files.size(), 300u);
  EXPECT_EQ(files.front(), ".gitignore");
  EXPECT_EQ(files[1], "f1000");
  EXPECT_EQ(files.back(), "f1298");
}

// The names dist, target and node_modules are left out even as plain files, but "Dist" stays, so
// case matters. A link counts as what it points to: file-link stays, while folder-link and
// dangling go. Capitals sort before small letters.
TEST(ProjectFiles, FallbackListsTopLevelFilesSorted) {
  TempDir dir;
  for (auto name : {".env", "dist", "Dist", "notes.txt", "target", "node_modules", "b.md"})
    write_file(dir / name, "");
  fs::create_directories(dir / "folder");
  fs::create_symlink(dir / "folder", dir / "folder-link");
  fs::create_symlink(dir / "b.md", dir / "file-link");
  fs::create_symlink(dir / "gone", dir / "dangling");
  const std::vector<std::string> expected{"Dist", "b.md", "file-link", "notes.txt"};
  EXPECT_EQ(read_project_files(dir.path().string()), expected);

  // A repository whose every file is ignored falls back too.
  git(dir.path(), "init");
  // The pattern also covers .gitignore itself, so git has nothing to list.
  write_file(dir / ".gitignore", "*\n");
  EXPECT_EQ(read_project_files(dir.path().string()), expected);

  NoGitOnPath no_git;
  EXPECT_EQ(read_project_files(dir.path().string()), expected);
  EXPECT_TRUE(read_project_files((dir / "b.md").string()).empty());
}

// No names are checked, because a directory is read in no fixed order. After the removals 100
// files and one folder are left, so at most 100 names can come back.
TEST(ProjectFiles, FallbackExaminesAtMostOneHundredTwentyEntries) {
  TempDir dir;
  for (int i = 0; i < 200; ++i) write_file(dir / ("n" + std::to_string(i)), "");
  auto files = read_project_files(dir.path().string());
  EXPECT_EQ(files.size(), 120u);
  fs::create_directories(dir / "sub");
  for (int i = 0; i < 200; i += 2) fs::remove(dir / ("n" + std::to_string(i)));
  EXPECT_LE(read_project_files(dir.path().string()).size(), 100u);
}

// Opening a folder never runs what its own git configuration names: the fsmonitor hook,
// the hooks, a clean filter, a long-running process filter.
TEST(GitSafety, AHostileRepositoryRunsNoneOfItsCommands) {
  TempDir dir;
  const fs::path repo = dir / "repo";
  const fs::path marks = dir / "marks";
  fs::create_directories(repo);
  fs::create_directories(marks);
  git(repo, "init");
  write_file(repo / "a.txt", "1\n");
  write_file(repo / "b.bin", "1\n");
  write_file(repo / ".gitattributes", "*.txt filter=clean1\n*.bin filter=proc1\n");
  git(repo, "add -A");
  git(repo, "commit -m first");
  const struct {
    const char* key;
    const char* mark;
  } hostile[] = {
      {"core.fsmonitor", "fsmonitor"},
      {"filter.clean1.clean", "clean"},
      {"filter.proc1.process", "process"},
      {"core.hooksPath", nullptr},
  };
  // The settings come after the commit, so preparing the repository cannot leave marks. Each
  // script touches its mark and then copies its input through, as a clean filter would.
  for (const auto& entry : hostile) {
    if (!entry.mark) continue;
    const fs::path script = dir / (std::string(entry.mark) + ".sh");
    write_file(script, "#!/bin/sh\ntouch '" + (marks / entry.mark).string() + "'\ncat\n");
    fs::permissions(script, fs::perms::owner_all);
    git(repo, std::string("config ") + entry.key + " '" + script.string() + "'");
  }
  git(repo, "config filter.clean1.required true");
  // Touched files are hashed again, through their filters.
  write_file(repo / "a.txt", "1\n");
  write_file(repo / "b.bin", "1\n");
  // A time an hour ahead differs from the one in the index even if the rewrite falls in the same
  // clock tick. The content is the same, hence zero dirty entries below.
  fs::last_write_time(repo / "a.txt", fs::file_time_type::clock::now() + std::chrono::hours(1));
  fs::last_write_time(repo / "b.bin", fs::file_time_type::clock::now() + std::chrono::hours(1));

  auto info = read_git_info(repo.string());
  auto files = read_project_files(repo.string());
  EXPECT_EQ(info.branch, "main");
  EXPECT_EQ(info.dirty, 0u);
  EXPECT_EQ(files, (std::vector<std::string>{".gitattributes", "a.txt", "b.bin"}));
  std::vector<std::string> ran;
  for (const auto& entry : fs::directory_iterator(marks)) ran.push_back(entry.path().filename().string());
  EXPECT_TRUE(ran.empty()) << "ran: " << ::testing::PrintToString(ran);
}

// git gets the standard streams and nothing else the application holds open.
TEST(GitSafety, GitInheritsNoOtherDescriptor) {
  TempDir dir;
  // If this leaked as descriptor 3, the folder listing would move to 4 and the output would gain a
  // line.
  const int leaky = ::open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
  ASSERT_GE(leaky, 0);
  write_file(dir / "bin" / "git", "#!/bin/sh\nexec ls /proc/self/fd\n");
  fs::permissions(dir / "bin" / "git", fs::perms::owner_all);
  const char* old = std::getenv("PATH");
  const std::string saved = old ? old : "";
  ::setenv("PATH", ((dir / "bin").string() + ":" + saved).c_str(), 1);
  auto listing = git_stdout(dir.path().string(), {"status"});
  ::setenv("PATH", saved.c_str(), 1);
  ::close(leaky);
  // PATH is restored and the descriptor closed before this check, because a failed ASSERT leaves
  // the test at once.
  ASSERT_TRUE(listing);
  // ls's own listing of the folder is descriptor 3.
  EXPECT_EQ(*listing, "0\n1\n2\n3\n");
}
