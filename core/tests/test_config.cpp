/*
 * Exercises the two settings files of the agent folder, zandrel.json and desktop.json, together
 * with the lookup of that folder and the parsing of on/off environment values. Reading is lenient:
 * a missing or malformed file gives empty results, not an error. Writing reads what is there,
 * merges the change and replaces the file, and it reports failures as text. Most tests put a file
 * into a fresh TempDir, call the function and compare either the parsed result or the exact bytes
 * on disk. Separate tests kill a writer midway and run several writers at once.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "config.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using namespace zandrel;
using zandrel::testing::read_file;
using zandrel::testing::TempDir;
using zandrel::testing::write_file;

// An override counts unless it is absent or empty. It is not trimmed, so a single space is taken
// as a path. With neither an override nor a home there is no result.
TEST(AgentDir, OverrideElseHome) {
  EXPECT_EQ(resolve_agent_dir("/x/agent", "/home/u"), fs::path("/x/agent"));
  EXPECT_EQ(resolve_agent_dir(" ", std::nullopt), fs::path(" "));
  EXPECT_EQ(resolve_agent_dir("", "/home/u"), fs::path("/home/u/.zandrel/agent"));
  EXPECT_EQ(resolve_agent_dir(std::nullopt, "/home/u"), fs::path("/home/u/.zandrel/agent"));
  EXPECT_FALSE(resolve_agent_dir("", std::nullopt));
}

TEST(Prefs, ReadOnlyListedStrings) {
  TempDir dir;
  // The two members are judged apart: an unknown language or a number in its place leaves a valid
  // permission mode readable. Matching is exact, so "pt-br" and "Auto" are dropped. A file that is
  // not one clean JSON object, whether through a byte order mark, a trailing comma, an array at
  // the top or text after the end, yields neither.
  struct Case { std::string file; std::optional<std::string> language, mode; } cases[] = {
      {R"({"language":"de","permissionMode":"auto"})", "de", "auto"},
      {R"({"language":"klingon","permissionMode":"ask"})", std::nullopt, "ask"},
      {R"({"language":7,"permissionMode":"accept-edits"})", std::nullopt, "accept-edits"},
      {R"({"language":"pt-br","permissionMode":"Auto"})", std::nullopt, std::nullopt},
      {"\xEF\xBB\xBF{\"language\":\"de\"}", std::nullopt, std::nullopt},
      {R"({"language":"de",})", std::nullopt, std::nullopt},
      {R"(["language","de"])", std::nullopt, std::nullopt},
      {R"({"language":"de"} x)", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    write_file(dir / "zandrel.json", c.file);
    Prefs prefs = read_prefs(dir.path());
    EXPECT_EQ(prefs.language, c.language) << c.file;
    EXPECT_EQ(prefs.permission_mode, c.mode) << c.file;
  }
  // A missing file is an ordinary state and reads as no preference.
  fs::remove(dir / "zandrel.json");
  EXPECT_FALSE(read_prefs(dir.path()).language);
}

TEST(Prefs, RewriteKeepsForeignMembersSortedAndPretty) {
  TempDir dir;
  write_file(dir / "zandrel.json",
             R"({"zeta":{"b":[],"a":{}},"permissionMode":"auto","big":12345678901234567890,"f":1.50})");
  // A nullopt argument means leave that member alone, so the stored mode survives. The big number
  // is past the signed 64-bit range but fits the unsigned one, and must not turn into a rounded
  // double. Nested keys are sorted too, and 1.50 comes back as 1.5 because the value is kept, not
  // its spelling.
  auto prefs = write_prefs(dir.path(), "fr", std::nullopt);
  ASSERT_TRUE(prefs) << prefs.error();
  EXPECT_EQ(prefs->language, "fr");
  EXPECT_EQ(prefs->permission_mode, "auto");
  EXPECT_EQ(read_file(dir / "zandrel.json"),
            "{\n"
            "  \"big\": 12345678901234567890,\n"
            "  \"f\": 1.5,\n"
            "  \"language\": \"fr\",\n"
            "  \"permissionMode\": \"auto\",\n"
            "  \"zeta\": {\n"
            "    \"a\": {},\n"
            "    \"b\": []\n"
            "  }\n"
            "}\n");
}

TEST(Prefs, RefusedValuesWriteNothing) {
  TempDir dir;
  const std::string original = "{\"language\":\"en\"}";
  // The second case has two bad values and expects the language error, which fixes the order of
  // the checks. The last has a valid language, yet nothing of it may be written once the mode is
  // refused.
  struct Case { std::optional<std::string> language, mode; std::string error; } cases[] = {
      {"DE", std::nullopt, "unsupported language: DE"},
      {"pt-br", "Auto", "unsupported language: pt-br"},
      {"pt_BR", std::nullopt, "unsupported language: pt_BR"},
      {"de", "Auto", "unsupported permission mode: Auto"},
  };
  for (const auto& c : cases) {
    write_file(dir / "zandrel.json", original);
    auto result = write_prefs(dir.path(), c.language, c.mode);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(read_file(dir / "zandrel.json"), original);
  }
}

// The rewrite of a file that does not read as an object replaces it, as before, but a copy of
// what it held stays beside it.
TEST(Prefs, AFileThatIsNoObjectIsKeptBesideTheRewrite) {
  TempDir dir;
  const fs::path file = dir / "zandrel.json";
  const fs::path kept = dir / "zandrel.json.broken";
  // An empty file is no object either and leaves an empty copy, while a missing file leaves none.
  // Valid objects are merged, so they need no copy.
  struct Case { std::optional<std::string> original; bool keeps; } cases[] = {
      {R"({"model":"m1","language":"de",})", true},
      {"\xEF\xBB\xBF{\"model\":\"m1\"}", true},
      {R"(["model","m1"])", true},
      {"", true},
      {R"({"model":"m1"})", false},
      {"{}", false},
      {std::nullopt, false},
  };
  for (const auto& c : cases) {
    // Both files go before each case, or a copy left by an earlier one would satisfy the exists
    // check below.
    fs::remove(file);
    fs::remove(kept);
    if (c.original) write_file(file, *c.original);
    auto prefs = write_prefs(dir.path(), "fr", std::nullopt);
    ASSERT_TRUE(prefs) << prefs.error();
    EXPECT_EQ(prefs->language, "fr");
    EXPECT_EQ(fs::exists(kept), c.keeps) << c.original.value_or("(no file)");
    if (c.keeps) {
      EXPECT_EQ(read_file(kept), *c.original);
      // Nothing from the unreadable text is salvaged into the new file: only the language just
      // written is there.
      EXPECT_EQ(read_file(file), "{\n  \"language\": \"fr\"\n}\n");
    }
  }
}

TEST(Prefs, WritingNothingCreatesAnEmptyObjectAndTheFolder) {
  TempDir dir;
  auto prefs = write_prefs(dir / "new" / "agent", std::nullopt, std::nullopt);
  ASSERT_TRUE(prefs);
  EXPECT_EQ(read_file(dir / "new" / "agent" / "zandrel.json"), "{}\n");
}

TEST(Prefs, OperatingSystemErrorsPassThrough) {
  TempDir dir;
  write_file(dir / "blocker", "a file where the agent folder should be");
  // The parent of the target folder is a regular file, so creating the folder fails. The expected
  // text is built from the error code because its wording belongs to the platform.
  auto result = write_prefs(dir / "blocker" / "agent", "en", std::nullopt);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), std::make_error_code(std::errc::not_a_directory).message());
}

// The process id in the name keeps two processes that write the same target off each other's
// temporary file. Threads of one process share the name, so it does not separate them.
TEST(AtomicWrite, UsesTheProcessTemporaryName) {
  EXPECT_EQ(temporary_path_for("/a/zandrel.json"),
            fs::path("/a/zandrel.json." + std::to_string(::getpid()) + ".tmp"));
}

TEST(AtomicWrite, KilledWriterNeverLeavesAHalfWrittenFile) {
  TempDir dir;
  // The padding takes the file past 20,000 bytes, so a cut-off write would be plainly shorter than
  // either expected text.
  const std::string padding(20000, 'p');
  write_file(dir / "zandrel.json", "{\"pad\":\"" + padding + "\"}");
  auto expected_for = [&](const char* language) {
    return "{\n  \"language\": \"" + std::string(language) + "\",\n  \"pad\": \"" + padding + "\"\n}\n";
  };
  // Start from a whole rewritten file, so every round must find one of the two rewrites
  // however little the killed writer got to do.
  ASSERT_TRUE(write_prefs(dir.path(), "tr", std::nullopt));
  // A fixed seed gives the same series of delays on every run.
  std::mt19937 random(42);
  for (int round = 0; round < 40; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child never leaves this loop, so it cannot fall through into the rest of the test run;
      // only the signal ends it. Alternating the language makes each rewrite differ from the one
      // before.
      for (int i = 0;; ++i) (void)write_prefs(dir.path(), i % 2 ? "de" : "tr", std::nullopt);
    }
    // The delay of 0 to 19,999 microseconds moves the kill to a different point of the write in
    // each round.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The child has been waited for by now, so nothing is writing while the file is read.
    std::string bytes = read_file(dir / "zandrel.json");
    EXPECT_TRUE(bytes == expected_for("de") || bytes == expected_for("tr"))
        << "round " << round << ": " << bytes.size() << " bytes";
  }
}

TEST(DesktopState, ReadsBothFormsAndRejectsTheRest) {
  TempDir dir;
  using List = std::vector<std::string>;
  // The list may sit in an object or be the only element of an outer array; two lists in that
  // array are refused. One entry that is no string discards the whole list, and so does a repeated
  // recent_projects key, though the same name inside another object is ignored. The NUL case
  // passes its length of 29, because without it the string would end at the NUL and look like a
  // valid file.
  struct Case { std::string file; List list; } cases[] = {
      {R"({"x":1,"recent_projects":["/a","/b"]})", {"/a", "/b"}},
      {R"([["/a"]])", {"/a"}},
      {R"({"recent_projects":["/a"],"recent_projects":["/b"]})", {}},
      {R"({"recent_projects":null})", {}},
      {R"({"recent_projects":["/a",3]})", {}},
      {R"({"other":{"recent_projects":1},"recent_projects":["/a"]})", {"/a"}},
      {R"([["/a"],["/b"]])", {}},
      {R"({"recent_projects":["/a"]} [])", {}},
      {std::string("{\"recent_projects\":[\"/a\"]}\0[]", 29), {}},
      {"not json", {}},
  };
  for (const auto& c : cases) {
    write_file(dir / "desktop.json", c.file);
    EXPECT_EQ(read_desktop_state(dir.path()).recent_projects, c.list) << c.file;
  }
}

TEST(DesktopState, RememberMovesToTheFrontAndKeepsTwelve) {
  TempDir dir;
  // "/b" is already listed and must move, not appear twice, while "/B" differs by case and stays a
  // separate entry. The unknown member is not carried over into the rewrite, unlike foreign
  // members of zandrel.json.
  write_file(dir / "desktop.json", R"({"unknown":true,"recent_projects":["/a","/b","/c","/B"]})");
  auto list = remember_project(dir.path(), "/b");
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, (std::vector<std::string>{"/b", "/a", "/c", "/B"}));
  EXPECT_EQ(read_file(dir / "desktop.json"),
            "{\n  \"recent_projects\": [\n    \"/b\",\n    \"/a\",\n    \"/c\",\n    \"/B\"\n  ]\n}\n");

  // These twelve push out the four older entries, leaving /p11 down to /p0. The next call makes
  // thirteen, so /p0 drops off and /p1 is last.
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(remember_project(dir.path(), "/p" + std::to_string(i)));
  list = remember_project(dir.path(), "C:\\quote\"d");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 12u);
  EXPECT_EQ(list->front(), "C:\\quote\"d");
  EXPECT_EQ(list->back(), "/p1");
  EXPECT_EQ(read_desktop_state(dir.path()).recent_projects, *list);
  // On disk the backslash and the quote must be escaped, or the file could not be read back.
  EXPECT_NE(read_file(dir / "desktop.json").find(R"("C:\\quote\"d")"), std::string::npos);
}

TEST(DesktopState, ConcurrentRemembersLoseNoEntry) {
  TempDir dir;
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      // Six threads with two paths each give /t0 to /t11, exactly the twelve the list can hold. An
      // update lost between one thread's read and its write would leave fewer.
      for (int i = 0; i < 2; ++i) (void)remember_project(dir.path(), "/t" + std::to_string(t * 2 + i));
    });
  for (auto& thread : threads) thread.join();
  auto list = read_desktop_state(dir.path()).recent_projects;
  // Sorting comes first because std::unique only finds equal neighbours; it returns the end when
  // there are no duplicates.
  std::sort(list.begin(), list.end());
  EXPECT_EQ(list.size(), 12u);
  EXPECT_EQ(std::unique(list.begin(), list.end()), list.end());
}

TEST(DesktopState, ExistingProjectsAreFilteredButKept) {
  TempDir dir;
  fs::create_directories(dir / "kept");
  fs::create_directories(dir / "gone");
  write_file(dir / "file", "");
  for (auto name : {"gone", "file", "kept"}) ASSERT_TRUE(remember_project(dir.path(), (dir / name).string()));
  fs::remove(dir / "gone");
  auto state = read_desktop_state(dir.path());
  // The stored list still holds the deleted folder and the plain file. Only the filtered view
  // leaves them out, so a folder that comes back would be listed again.
  EXPECT_EQ(state.recent_projects.size(), 3u);
  EXPECT_EQ(existing_recent_projects(state), (std::vector<std::string>{(dir / "kept").string()}));
}

TEST(EnvFlag, OffWordsInAnyCaseAndBlanks) {
  // Blanks around the word are ignored, the no-break space included, and unset or blank counts as
  // off. The whole word has to match: "nope" and "00" below are on.
  for (std::optional<std::string_view> off :
       {std::optional<std::string_view>{}, {""}, {"  "}, {"0"}, {"no"}, {" NO "}, {"Off"}, {"FALSE"}, {"\tfalse\u00a0"}})
    EXPECT_FALSE(env_flag(off)) << off.value_or("(none)");
  for (std::string_view on : {"1", "yes", "on", "true", "nope", "00"}) EXPECT_TRUE(env_flag(on)) << on;
}
