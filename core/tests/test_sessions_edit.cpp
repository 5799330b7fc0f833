/*
 * Checks renaming and deleting saved sessions on real files, along with the parts of a rename: a
 * free record id, a UTC timestamp and the JSON line itself. A rename only appends a record, so the
 * tests write a known file, rename it and look at the last line and the bytes before it. The
 * fixture provides two project folders and one file beside the sessions folder, and its destructor
 * confirms that this outer file was not touched. The refusal cases fix which paths and names are
 * turned down and with which message.
 */
#include <gtest/gtest.h>

#include <regex>

#include "sessions.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using namespace zandrel;
using nlohmann::json;
using zandrel::testing::read_file;
using zandrel::testing::TempDir;
using zandrel::testing::write_file;

namespace {

// Has no line feed, so a test can also write a header that lacks one. Its id has letters that are
// not hex digits, so no generated id can equal it.
const std::string header_line = R"({"type":"session","id":"hdr00001","cwd":"/home/u/app"})";

// Text after the last line feed counts as a line, but a final line feed adds no empty one. A
// carriage return stays part of its line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1)
    lines.push_back(text.substr(start, lf - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Needs a file with at least one line, since back() on an empty vector is undefined. json::parse
// throws on a broken line, which fails the test.
json last_record(const fs::path& file) { return json::parse(lines_of(read_file(file)).back()); }

// An agent folder with a session folder for two projects and a file beside the sessions.
class SessionFiles : public ::testing::Test {
 protected:
  SessionFiles() {
    write_file(session, header_line + "\n");
    write_file(other_project, header_line + "\n");
    write_file(outside, header_line + "\n");
  }
  // Every refused call must have left the file outside the sessions folder as it was.
  ~SessionFiles() override { EXPECT_EQ(read_file(outside), header_line + "\n"); }

  std::string text(const fs::path& path) const { return path.string(); }

  // Has to be declared first: the paths below are built from it, and it outlives the destructor's
  // body, which still reads the outside file.
  TempDir agent;
  fs::path sessions = agent.path() / "sessions";
  fs::path session = sessions / "--home-u-app--" / "one.jsonl";
  fs::path other_project = sessions / "--home-u-other--" / "two.jsonl";
  fs::path outside = agent.path() / "outside.jsonl";
};

}  // namespace

TEST(RecordId, FirstCandidateNotInUse) {
  // The first candidate is nanos as eight hex digits, and each further one adds 0x9e3779b1 modulo
  // 2^32. In the last case 0x1234 is in use, so 0x1234 + 0x9e3779b1 = 0x9e378be5 is taken. The
  // step is odd, so the walk would meet each 32-bit value before repeating one.
  struct Case { std::unordered_set<std::string> in_use; std::uint32_t nanos; std::string id; } cases[] = {
      {{}, 0, "00000000"},
      {{}, 999'999'999, "3b9ac9ff"},
      {{"00000000"}, 0, "9e3779b1"},
      {{"00000000", "9e3779b1"}, 0, "3c6ef362"},
      {{"3b9ac9ff"}, 999'999'999, "d9d243b0"},
      {{"3b9ac9ff", "d9d243b0"}, 999'999'999, "7809bd61"},  // wraps past 2^32
      {{"00001234", "hdr00001", "not-hex"}, 0x1234, "9e378be5"},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_record_id(c.in_use, c.nanos), c.id) << c.nanos;
}

TEST(RecordTimestamp, UtcWithMillisecondsCut) {
  using namespace std::chrono;
  // Fractions are cut: 1,999,999,999 ns is second 1 and 999 ms. A time before 1970 becomes the
  // epoch itself.
  struct Case { system_clock::time_point when; std::string text; } cases[] = {
      {system_clock::time_point{}, "1970-01-01T00:00:00.000Z"},
      {system_clock::time_point{nanoseconds(1'999'999'999)}, "1970-01-01T00:00:01.999Z"},
      {sys_days{2024y / February / 29} + 23h + 59min + 59s + 999ms + 999us, "2024-02-29T23:59:59.999Z"},
      {sys_days{2000y / January / 1} + 7h + 5min + 3s + 42ms, "2000-01-01T07:05:03.042Z"},
      {sys_days{1969y / December / 31} + 23h, "1970-01-01T00:00:00.000Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(utc_timestamp(c.when), c.text);
}

TEST(RenameRecord, CompactSortedAndEscaped) {
  // Keys come in alphabetical order. JSON requires 0x01 to be escaped but not 0x7f, which stays a
  // raw byte. The name is split after 0x01 because the b that follows is a hex digit and would
  // join the escape.
  EXPECT_EQ(session_info_record("0000abcd", "a\x01" "b\"c\\d\x7f", std::nullopt, "2024-01-02T03:04:05.006Z"),
            R"({"id":"0000abcd","name":"a\u0001b\"c\\d)" "\x7f" R"(","parentId":null,"timestamp":"2024-01-02T03:04:05.006Z","type":"session_info"})");
  EXPECT_EQ(json::parse(session_info_record("1", "\u00e9\u4e2d", "p", "t")),
            json::parse(R"({"id":"1","name":"é中","parentId":"p","timestamp":"t","type":"session_info"})"));
}

TEST_F(SessionFiles, RenameAppendsOneRecord) {
  auto title = rename_saved_session(agent.path(), text(session), "  Release \n\t notes  ");
  ASSERT_TRUE(title) << title.error();
  EXPECT_EQ(*title, "Release notes");
  auto lines = lines_of(read_file(session));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], header_line);
  json record = json::parse(lines[1]);
  EXPECT_EQ(record["name"], "Release notes");
  EXPECT_EQ(record["type"], "session_info");
  EXPECT_TRUE(record["parentId"].is_null());  // the header's id is never the parent
  EXPECT_TRUE(std::regex_match(record["id"].get<std::string>(), std::regex("[0-9a-f]{8}")));
  EXPECT_NE(record["id"], "hdr00001");
  EXPECT_TRUE(std::regex_match(record["timestamp"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
  // The first space in the line has to be the one inside the name, after the 7 letters of Release.
  EXPECT_EQ(lines[1].find(' '), lines[1].find("Release notes") + 7);  // no white space between tokens
  EXPECT_LT(lines[1].find("\"id\""), lines[1].find("\"name\""));

  auto second = rename_saved_session(agent.path(), text(session), "Again");
  ASSERT_TRUE(second) << second.error();
  json next = last_record(session);
  // The first rename is now the last record with an id, so the renames form a chain.
  EXPECT_EQ(next["parentId"], record["id"]);
  EXPECT_NE(next["id"], record["id"]);

  // The listing reads the appended name.
  auto rows = list_saved_sessions(agent.path(), "/home/u/app", 60);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].title, "Again");
}

TEST_F(SessionFiles, ParentIsTheLastIdOfARecordThatIsNotTheHeader) {
  // Only x2 qualifies: it comes after m1 and needs no type. The records after it drop out for a
  // number as id, broken JSON, the header type and being an array.
  write_file(session, header_line + "\n" +
                          R"({"type":"message","id":"m1"})" "\n"
                          R"({"id":"x2"})" "\r\n"
                          R"({"type":"message","id":5})" "\n"
                          "{broken\n"
                          R"({"type":"session","id":"h2"})" "\n"
                          R"(["id","a1"])" "\n");
  ASSERT_TRUE(rename_saved_session(agent.path(), text(session), "N"));
  json record = last_record(session);
  EXPECT_EQ(record["parentId"], "x2");
  for (const char* used : {"hdr00001", "m1", "x2", "h2"}) EXPECT_NE(record["id"], used);
}

TEST_F(SessionFiles, LineFeedBeforeTheRecordOnlyWhenMissing) {
  // prefix is the offset where the new record starts. In the last case it counts the header, its
  // line feed, 26 bytes of the cut record and the line feed that the rename adds, so the broken
  // piece stays a line of its own and does not swallow the new record.
  struct Case { std::string before; std::size_t prefix; } cases[] = {
      {header_line + "\n", header_line.size() + 1},
      {header_line, header_line.size() + 1},  // gains the line feed it lacked
      {"", 0},
      {header_line + "\n{\"type\":\"session_info\",\"na", header_line.size() + 1 + 26 + 1},  // a cut write
  };
  for (const auto& c : cases) {
    write_file(session, c.before);
    ASSERT_TRUE(rename_saved_session(agent.path(), text(session), "Name"));
    std::string after = read_file(session);
    EXPECT_EQ(after.substr(0, c.before.size()), c.before);
    EXPECT_EQ(after.substr(c.prefix, 7), R"({"id":")") << c.before;
    EXPECT_EQ(after.back(), '\n');
    // The first line feed from prefix on is the last byte, so exactly one record was added.
    EXPECT_EQ(after.find('\n', c.prefix), after.size() - 1);
  }
}

TEST_F(SessionFiles, LongAndOddNames) {
  std::string long_name;
  // Each tenth character takes two bytes, so a cut by bytes would show. The file keeps 200
  // characters, the returned title 79 and an ellipsis; 7 of those 79 are two bytes long, which
  // gives 72 + 7 x 2 bytes.
  for (int i = 0; i < 250; ++i) long_name += (i % 10 == 9) ? "\u00e9" : "a";
  auto title = rename_saved_session(agent.path(), text(session), long_name);
  ASSERT_TRUE(title);
  std::string stored = last_record(session)["name"];
  EXPECT_EQ(stored, long_name.substr(0, 180 + 20 * 2));  // 200 characters, 20 of them two bytes
  EXPECT_EQ(*title, long_name.substr(0, 72 + 7 * 2) + "\u2026");

  // Control characters are escaped, so the file keeps one record per line.
  std::string odd = "tab\there \x01" "bell\x07 quote\" back\\slash";
  ASSERT_TRUE(rename_saved_session(agent.path(), text(session), odd));
  auto lines = lines_of(read_file(session));
  ASSERT_EQ(lines.size(), 3u);
  // The tab is white space and becomes a space; 0x01 and 0x07 are not and stay in the name.
  EXPECT_EQ(json::parse(lines[2])["name"], "tab here \x01" "bell\x07 quote\" back\\slash");
  EXPECT_EQ(lines[2].find_first_of(std::string("\x01\x07\r", 3)), std::string::npos);

  // Invalid bytes in the name are replaced rather than written.
  ASSERT_TRUE(rename_saved_session(agent.path(), text(session), "bad \xff byte"));
  EXPECT_EQ(last_record(session)["name"], "bad \ufffd byte");
}

TEST_F(SessionFiles, RefusalsLeaveEverythingAsItWas) {
  fs::create_directories(sessions / "--home-u-app--" / "dir.jsonl");
  write_file(sessions / "--home-u-app--" / "notes.json", header_line + "\n");
  fs::create_symlink(outside, sessions / "--home-u-app--" / "link.jsonl");
  write_file(sessions / "--home-u-app--" / "latin1.jsonl", header_line + "\n\xe9t\xe9\n");
  const std::string not_session = "that is not a saved session";
  // The first case has a blank name and a missing file and expects the name error, so the name is
  // checked first. Paths are judged by where they lead: the link sits in the right folder with the
  // right ending, but its target lies outside.
  struct Case { std::string path, name, error; } cases[] = {
      {text(sessions / "missing.jsonl"), " \n\t ", "the name cannot be empty"},
      {text(session), "", "the name cannot be empty"},
      {text(sessions / "--home-u-app--" / "missing.jsonl"), "N", "that session file does not exist"},
      {"", "N", "that session file does not exist"},
      {text(outside), "N", not_session},
      {text(sessions / "--home-u-app--" / "link.jsonl"), "N", not_session},
      {text(sessions / "--home-u-app--" / ".." / ".." / "outside.jsonl"), "N", not_session},
      {text(sessions / "--home-u-app--" / "dir.jsonl"), "N", not_session},
      {text(sessions / "--home-u-app--" / "notes.json"), "N", not_session},
      {text(sessions), "N", not_session},
      {text(sessions / "--home-u-app--" / "latin1.jsonl"), "N", "stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    auto renamed = rename_saved_session(agent.path(), c.path, c.name);
    ASSERT_FALSE(renamed) << c.path;
    EXPECT_EQ(renamed.error(), c.error) << c.path;
    // These two errors belong to renaming alone. Delete takes no name, and the second case points
    // at the good session file, which a delete here would remove.
    if (c.error != "the name cannot be empty" && c.error != "stream did not contain valid UTF-8") {
      auto deleted = delete_saved_session(agent.path(), c.path);
      ASSERT_FALSE(deleted) << c.path;
      EXPECT_EQ(deleted.error(), c.error) << c.path;
    }
  }
  EXPECT_EQ(read_file(session), header_line + "\n");
  EXPECT_EQ(read_file(sessions / "--home-u-app--" / "latin1.jsonl"), header_line + "\n\xe9t\xe9\n");
  EXPECT_TRUE(fs::is_directory(sessions / "--home-u-app--" / "dir.jsonl"));
  EXPECT_TRUE(fs::is_symlink(sessions / "--home-u-app--" / "link.jsonl"));

  // A missing sessions folder has its own message, even though the path given names an existing
  // session of another agent folder.
  TempDir empty_agent;
  EXPECT_EQ(rename_saved_session(empty_agent.path(), text(session), "N").error(),
            "there are no saved sessions");
  EXPECT_EQ(delete_saved_session(empty_agent.path(), text(session)).error(),
            "there are no saved sessions");
}

TEST_F(SessionFiles, AnyProjectsSessionAndPathsThatLeadBackInside) {
  // Another project's file, a link from outside into the sessions folder, and a path
  // through ".." that ends inside it are all sessions.
  fs::create_symlink(other_project, agent.path() / "shortcut.jsonl");
  // The reverse of the refused link: this one lies outside but leads into the sessions folder, and
  // the record is appended to its target.
  auto title = rename_saved_session(agent.path(), text(agent.path() / "shortcut.jsonl"), "Linked");
  ASSERT_TRUE(title) << title.error();
  EXPECT_EQ(last_record(other_project)["name"], "Linked");
  auto resolved = resolve_saved_session(agent.path(), text(sessions / "--home-u-app--" / ".." /
                                                            "--home-u-other--" / "two.jsonl"));
  ASSERT_TRUE(resolved) << resolved.error();
  EXPECT_EQ(*resolved, other_project);
}

TEST_F(SessionFiles, DeleteRemovesTheFileOnce) {
  ASSERT_TRUE(delete_saved_session(agent.path(), text(other_project)));
  EXPECT_FALSE(fs::exists(other_project));
  // A repeated delete reports the missing file rather than success.
  auto again = delete_saved_session(agent.path(), text(other_project));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "that session file does not exist");
  EXPECT_TRUE(fs::exists(session));
}
