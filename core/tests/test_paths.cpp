/*
 * Checks how resolve_user_file turns text typed by a user into a path, or into an error message.
 * The fixture builds a small tree with a project, a file beside it and a home folder, and points
 * HOME into that tree. error_of folds both outcomes into one string, so tables can list expected
 * paths and messages side by side. The tests go from checks on the text alone, through length and
 * path forms, to links and the lookup of the home folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "paths.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using zandrel::resolve_user_file;
using zandrel::testing::TempDir;
using zandrel::testing::write_file;

namespace {

// Sets or clears environment variables for one test and restores them afterwards.
class ScopedEnv {
 public:
  // A null value removes the variable, which is not the same as setting it to an empty string; the
  // home folder test depends on that difference. The old value has to be saved before the change.
  void set(const char* name, const char* value) {
    save(name);
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    for (auto& [name, value] : saved_)
      value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
  }

 private:
  void save(const char* name) {
    const char* old = std::getenv(name);
    // The text is copied because the pointer from getenv may no longer be valid after the next
    // setenv. An empty optional records that the variable was not set.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The "ok: " prefix keeps a resolved path from ever being mistaken for an error text in a
// comparison.
std::string error_of(std::string_view text, std::optional<std::string> project = std::nullopt) {
  auto result = resolve_user_file(text, project);
  return result ? "ok: " + result->string() : result.error();
}

}  // namespace

class UserPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    project = dir / "project";
    write_file(project / "notes.md", "x");
    // This file lies outside the project folder so that a relative path with ".." can be shown to
    // reach it.
    write_file(dir / "beside.txt", "y");
    write_file(dir / "home" / "todo.txt", "z");
    fs::create_directories(project / "sub");
    env.set("HOME", (dir / "home").c_str());
  }
  TempDir dir;
  fs::path project;
  ScopedEnv env;
};

TEST_F(UserPaths, RefusesTextsBeforeTouchingTheFileSystem) {
  const std::string p = project.string();
  // Several cases fix the order of the checks. A quote followed by 2,048 letters is 2,049 bytes
  // and is called too long, not unopenable; "-<x" fails for its character before its dash; "  -rf"
  // is trimmed first and then fails for the dash. The \x7F literal is split because the b after it
  // would otherwise be read as another hex digit.
  struct Case { std::string text; std::string error; } cases[] = {
      {"", "the file path is empty"},
      {" \t\u3000\n", "the file path is empty"},
      {std::string(2049, 'a'), "the file path is too long"},
      {"\"" + std::string(2048, 'a'), "the file path is too long"},
      {"a\tb", "the file path contains characters that cannot be opened"},
      {"a\u0085b", "the file path contains characters that cannot be opened"},
      {"a\u009Fb", "the file path contains characters that cannot be opened"},
      {"a\x7F" "b", "the file path contains characters that cannot be opened"},
      {"say\"hi", "the file path contains characters that cannot be opened"},
      {"a<b", "the file path contains characters that cannot be opened"},
      {"a>b", "the file path contains characters that cannot be opened"},
      {"a`b", "the file path contains characters that cannot be opened"},
      {"-<x", "the file path contains characters that cannot be opened"},
      {"-rf", "the file path cannot start with a dash"},
      {"  -rf", "the file path cannot start with a dash"},
      {"notes/", "the file path does not name a file"},
      {"notes\\", "the file path does not name a file"},
      {"~", "the file path does not name a file"},
      {"~/", "the file path does not name a file"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text, p), c.error) << c.text.substr(0, 40);
}

TEST_F(UserPaths, CountsLengthInUtf8Bytes) {
  // 1,024 two-byte characters are exactly 2,048 bytes: examined further, not too long.
  std::string two_byte;
  for (int i = 0; i < 1024; ++i) two_byte += "\u00e9";
  // Getting as far as the missing-file error proves that the length check let the text through;
  // one more byte makes it 2,049 and fails.
  EXPECT_EQ(error_of(two_byte, project.string()), "the file does not exist: " + two_byte);
  EXPECT_EQ(error_of(two_byte + "a", project.string()), "the file path is too long");
}

TEST_F(UserPaths, ResolvesRelativeAbsoluteAndHomeForms) {
  const std::string p = project.string();
  const std::string notes = (project / "notes.md").string();
  struct Case { std::string text; std::optional<std::string> project; std::string result; } cases[] = {
      {"notes.md", p, "ok: " + notes},
      {"  notes.md \n", p, "ok: " + notes},
      {"./sub/../notes.md", p, "ok: " + notes},
      {"../beside.txt", p, "ok: " + (dir / "beside.txt").string()},
      {notes, std::nullopt, "ok: " + notes},
      {"~/todo.txt", std::nullopt, "ok: " + (dir / "home" / "todo.txt").string()},
      {"~todo.txt", p, "the file does not exist: ~todo.txt"},
      {"a|b*?", p, "the file does not exist: a|b*?"},
      {" missing.md ", p, "the file does not exist: missing.md"},
      {"sub", p, "not a file: sub"},
      {"notes.md", std::nullopt, "the file path needs a project folder"},
      {"notes.md", (dir / "nowhere").string(), "the project folder could not be found"},
      {"notes.md", "", "the project folder could not be found"},
      {"notes.md", notes, "the project folder is not a folder"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text, c.project), c.result) << c.text;
}

TEST_F(UserPaths, FollowsLinksToTheCanonicalFile) {
  fs::create_symlink(project / "notes.md", project / "link.md");
  // The result names the target and not the link, so a file reached both ways gives one path. A
  // link whose target is missing is reported like a missing file, under the name that was typed.
  EXPECT_EQ(error_of("link.md", project.string()), "ok: " + (project / "notes.md").string());
  fs::create_symlink(project / "gone.md", project / "dangling.md");
  EXPECT_EQ(error_of("dangling.md", project.string()), "the file does not exist: dangling.md");
}

TEST_F(UserPaths, HomeComesFromHomeThenUserProfile) {
  env.set("USERPROFILE", (dir / "home").c_str());
  // HOME set to an empty string still counts as set, so the lookup fails here although USERPROFILE
  // holds a usable folder. Only after HOME is removed does USERPROFILE get its turn.
  env.set("HOME", "");
  EXPECT_EQ(error_of("~/todo.txt"), "the home folder could not be found");
  env.set("HOME", nullptr);
  EXPECT_EQ(error_of("~/todo.txt"), "ok: " + (dir / "home" / "todo.txt").string());
  env.set("USERPROFILE", nullptr);
  EXPECT_EQ(error_of("~/todo.txt"), "the home folder could not be found");
  EXPECT_FALSE(zandrel::home_dir_from_env());
}
