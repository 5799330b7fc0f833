/*
 * Checks how saved session files, one JSON record per line, become titled rows for a project, from
 * the small text rules up to whole folders. The helpers at the top build header, message and
 * rename records, and the tests join them into file contents. Those go to a real file through
 * read_session_summary or to memory readers through scan_session, which let a test choose where
 * reads end or fail. The listing tests then fill one project's folder with files of set
 * modification times and look at order, limit, a concurrent writer and another owner.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "sessions.h"
#include "json_rules.h"
#include "sessions_scan.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using namespace zandrel;
using nlohmann::json;
using zandrel::testing::TempDir;
using zandrel::testing::write_file;

namespace {

const std::string project = "/home/u/app";
const std::string cowork = "[Cowork Mode — emphasize structured summaries, clear Markdown tables, "
                           "and actionable briefs]\n\n";

// id and parent are json rather than text so that a case can put a number or an empty string in
// their place. A null parent leaves the key out entirely.
std::string header(std::string_view cwd = project, json id = "s1", json parent = nullptr) {
  json record = {{"type", "session"}, {"cwd", cwd}, {"id", id}};
  if (!parent.is_null()) record["parentSession"] = parent;
  return record.dump() + "\n";
}

// dump() escapes line feeds inside the content, so the one added at the end is the only one and
// the record stays on a single line.
std::string message(std::string_view role, json content) {
  return json{{"type", "message"}, {"message", {{"role", role}, {"content", content}}}}.dump() + "\n";
}

std::string user(json content) { return message("user", content); }

std::string rename_to(json name) {
  json record = {{"type", "session_info"}};
  if (!name.is_null()) record["name"] = name;
  return record.dump() + "\n";
}

// A message record of exactly `size` bytes with its line feed.
std::string filler(std::size_t size) {
  // The fixed parts take 59 and 4 bytes, so size has to be at least 63; below that the unsigned
  // subtraction wraps. filler(100) holds 37 letters x.
  std::string start = R"({"type":"message","message":{"role":"assistant","content":")";
  std::string end = "\"}}\n";
  return start + std::string(size - start.size() - end.size(), 'x') + end;
}

// Returns void because ASSERT_EQ leaves with a plain return. A failure ends this helper only; the
// calling test goes on, marked as failed.
void set_mtime(const fs::path& file, std::int64_t seconds, long nanos) {
  timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// Feeds `bytes` in pieces of `step`, then fails when `fail_after` is reached.
ChunkReader memory_reader(std::string_view bytes, std::size_t step,
                          std::size_t fail_after = std::string::npos) {
  // The position lives inside the lambda, so each call goes on where the last one stopped. The
  // bytes are only viewed and have to outlive the reader. What lies before fail_after is handed
  // over first: 20 bytes with step 8 and fail_after 10 give 8, 2 and then -1. The normal end shows
  // as 0.
  return [bytes, step, fail_after, at = std::size_t{0}](char* out, std::size_t size) mutable
             -> std::ptrdiff_t {
    if (at >= fail_after) return -1;
    std::size_t n = std::min({size, step, bytes.size() - at, fail_after - at});
    std::copy_n(bytes.data() + at, n, out);
    at += n;
    return static_cast<std::ptrdiff_t>(n);
  };
}

// Keeps no position, so a range can be asked for again in any order. An offset equal to the size
// returns 0; one beyond it is an error, tested first so that the subtraction cannot wrap.
ChunkReaderAt memory_reader_at(std::string_view bytes) {
  return [bytes](char* out, std::size_t size, std::uint64_t offset) -> std::ptrdiff_t {
    if (offset > bytes.size()) return -1;
    std::size_t n = std::min<std::size_t>(size, bytes.size() - offset);
    std::copy_n(bytes.data() + offset, n, out);
    return static_cast<std::ptrdiff_t>(n);
  };
}

}  // namespace

TEST(SessionRecord, ParsedByTheSharedJsonRule) {
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  // The object adds one level, so this is 126 deep and the object around nested(126) below is 127.
  std::string mixed = "{\"a\":" + nested(125) + "}";
  // No case says whether its text is valid; only agreement between the two parsers is asked. The
  // last two give their length because a string built from the literal alone would stop at the
  // zero byte.
  const std::string cases[] = {
      R"({"type":"x","type":"y"})", "\xEF\xBB\xBF{}", " {} ", "{} {}", "", "\"\xff\"", "[1,]",
      nested(127), nested(128), mixed, "{\"a\":" + nested(126) + "}", R"({"a":"\u0000"})",
      std::string("{}\0{}", 5), std::string("1\0x", 3),
  };
  for (const auto& text : cases) {
    auto shared = parse_json_value(text);
    auto record = parse_session_record(text);
    ASSERT_EQ(record.has_value(), shared.has_value()) << text;
    if (record) {
      EXPECT_EQ(*record, *shared) << text;
    }
  }
}

TEST(SessionFolderName, SeparatorsAndColonsBecomeDashes) {
  // The expected names drop one leading separator, turn each other slash, backslash and colon into
  // a dash and add two dashes at either end. So //srv/share loses one slash, the second becomes a
  // dash, and the name starts with three. Spaces and letter case stay.
  struct Case { std::string project, folder; } cases[] = {
      {"/home/u/app", "--home-u-app--"},
      {"X:\\work\\app", "--X--work-app--"},
      {"\\work\\app", "--work-app--"},
      {"//srv/share", "---srv-share--"},
      {"rel/My App/", "--rel-My App---"},
      {"", "----"},
      {" /a ", "-- -a --"},
  };
  for (const auto& c : cases) EXPECT_EQ(session_folder_name(c.project), c.folder) << c.project;
}

TEST(ContentText, StringsAndTextParts) {
  // Text parts are joined with one space, and an empty part still counts: a, an empty text and b
  // give a, two spaces, b. A plain empty string is a text, but an array whose joined text is empty
  // gives no value. RecordRules shows the same difference: an empty string ends the search for a
  // title, an image-only message does not.
  struct Case { json content; std::optional<std::string> text; } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {json::parse(R"([{"type":"text","text":"a"},{"type":"image","data":"x"},{"text":""},{"text":"b"}])"),
       "a  b"},
      {json::parse(R"([{"type":"image","data":"x","mimeType":"image/png"}])"), std::nullopt},
      {json::parse(R"([{"text":""}])"), std::nullopt},
      {json::parse(R"(["loose", {"text":7}, {"text":"only"}])"), "only"},
      {json::array(), std::nullopt},
      {42, std::nullopt},
      {json::object({{"text", "no"}}), std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(content_text(c.content), c.text) << c.content.dump();
}

TEST(CoworkPrefix, RemovedUpToTheFirstBlankLine) {
  // The prefix counts only at the very start, in this letter case and with a blank line after it;
  // otherwise the text comes back whole. The cut is at the first blank line, so the second one in
  // the third case survives.
  struct Case { std::string text, stripped; } cases[] = {
      {cowork + "hello", "hello"},
      {cowork, ""},
      {"[Cowork Mode]\n\nA]\n\nB", "A]\n\nB"},
      {"[Cowork Mode] no blank line", "[Cowork Mode] no blank line"},
      {"[Cowork Mode", "[Cowork Mode"},
      {"say [Cowork Mode]\n\nx", "say [Cowork Mode]\n\nx"},
      {"[cowork mode]\n\nx", "[cowork mode]\n\nx"},
      {cowork + "  spaced ", "  spaced "},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_cowork_prefix(c.text), c.stripped) << c.text;
}

TEST(NonBlank, KeepsTextWithAVisibleCharacterUnchanged) {
  EXPECT_EQ(non_blank(std::nullopt), std::nullopt);
  EXPECT_EQ(non_blank(""), std::nullopt);
  EXPECT_EQ(non_blank(" \t\r\n\u00a0\u3000\u2028"), std::nullopt);
  EXPECT_EQ(non_blank(" a\n"), " a\n");
}

TEST(CollapseTitle, WhiteSpaceAndLength) {
  // Lengths count characters, not bytes: up to 80 pass whole, and from 81 on the first 79 are kept
  // and an ellipsis makes the 80th. White space is collapsed before counting, so 40 + 1 + 39 fits
  // although the raw text is longer.
  std::string eighty(80, 'a');
  std::string wide;  // 81 two-byte characters
  for (int i = 0; i < 81; ++i) wide += "\u00e9";
  std::string wide_79;
  for (int i = 0; i < 79; ++i) wide_79 += "\u00e9";
  struct Case { std::string text, title; } cases[] = {
      {"  fix \t the\r\n\n build\u00a0now\u3000 ", "fix the build now"},
      {"", ""},
      {" \n\t ", ""},
      {eighty, eighty},
      {eighty + "b", std::string(79, 'a') + "\u2026"},
      {"  " + std::string(40, 'a') + "\n\n\n" + std::string(39, 'b') + "  ", std::string(40, 'a') + " " + std::string(39, 'b')},
      {std::string(79, 'a') + " b", std::string(79, 'a') + "\u2026"},
      {std::string(78, 'a') + " bc", std::string(78, 'a') + " \u2026"},
      {wide, wide_79 + "\u2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(collapse_title(c.text), c.title) << c.text;
}

// Each file's rules, checked through the real file and through the reader fed in odd
// pieces, with and without the fast path: all must agree.
TEST(SessionSummary, RecordRules) {
  // A case without a title expects no row at all, either because the header does not fit or
  // because no title is found. The first user message with text decides the fallback title, even
  // when that text is blank. The latest rename overrides it as long as its name is text and not
  // blank.
  struct Case {
    std::string label, bytes;
    std::optional<std::string> title;
    std::string id = "s1";
    std::optional<std::string> parent = std::nullopt;
  } cases[] = {
      {"exact cwd", header() + user("hello"), "hello"},
      {"cwd differs in case", header("/home/u/App") + user("hello"), std::nullopt},
      {"cwd with trailing separator", header("/home/u/app/") + user("hello"), std::nullopt},
      {"cwd with other separators", header("\\home\\u\\app") + user("hello"), std::nullopt},
      {"first line empty", "\n" + header() + user("hello"), std::nullopt},
      {"header not first", user("hello") + header(), std::nullopt},
      {"id missing", R"({"type":"session","cwd":"/home/u/app"})" "\n" + user("hello"), std::nullopt},
      {"id not text", header(project, 7) + user("hello"), std::nullopt},
      {"empty id", header(project, "") + user("hello"), "hello", ""},
      {"header type other", R"({"type":"sessions","cwd":"/home/u/app","id":"s1"})" "\n" + user("hi"),
       std::nullopt},
      {"header only", header(), std::nullopt},
      {"empty file", "", std::nullopt},
      {"no user message", header() + message("assistant", "hi there"), std::nullopt},
      {"image first, then text",
       header() + user(json::parse(R"([{"type":"image","data":"AA==","mimeType":"image/png"}])")) +
           user(json::parse(R"([{"type":"text","text":"what is this"}])")),
       "what is this"},
      {"cowork prefix stripped", header() + user(cowork + "plan the week"), "plan the week"},
      {"cowork prefix alone", header() + user(cowork) + user("later"), std::nullopt},
      {"empty first text", header() + user("") + user("later"), std::nullopt},
      {"empty first text with a name", header() + user("") + rename_to("Named"), "Named"},
      {"message without message member",
       header() + R"({"type":"message","id":"m0"})" "\n" + R"({"type":"message","message":"text"})" "\n" +
           user("second"),
       "second"},
      {"assistant before user", header() + message("assistant", "hi") + user("question"), "question"},
      {"malformed records passed over",
       header() + "{oops\n[1,2]\n\"text\"\n{\"type\":5}\n{}\n" + user("still") + "\xff\xfe\n", "still"},
      {"name wins", header() + user("question") + rename_to("  My \n name "), "My name"},
      {"name before the first message", header() + rename_to("Early") + user("question"), "Early"},
      {"name cleared by a record without a text name",
       header() + user("question") + rename_to("Named") + rename_to(nullptr), "question"},
      {"name cleared by a non-text name",
       header() + user("question") + rename_to("Named") + rename_to(12), "question"},
      {"blank name falls back", header() + user("question") + rename_to(" \t "), "question"},
      {"empty name falls back", header() + user("question") + rename_to(""), "question"},
      {"latest name counts", header() + user("q") + rename_to("One") + rename_to("Two"), "Two"},
      {"escaped type still renames",
       header() + user("q") + R"({"type":"session\u005finfo","name":"Escaped"})" "\n", "Escaped"},
      {"escaped first letter still renames",
       header() + user("q") + R"({"type":"\u0073ession_info","name":"Esc2"})" "\n", "Esc2"},
      {"escaped key still renames",
       header() + user("q") + R"({"\u0074ype":"session_info","name":"Key"})" "\n", "Key"},
      {"the word in a message is no rename",
       header() + user("q") + message("user", "type session_info name X") +
           R"({"type":"note","text":"session_info"})" "\n",
       "q"},
      {"would-be renames that are none",
       header() + user("q") + R"({"type":"session_info","name":"Broken")" "\n" +
           R"({"session_info":"Key only","name":"K"})" "\n" + message("assistant", "\u0073o \\u0069") +
           R"({"type":"session_inf\u006F_","name":"Near"})" "\n",
       "q"},
      {"a rename after would-be ones",
       header() + user("q") + message("assistant", "session_info \u005f") + R"({"type":"session_in)" "\n" +
           rename_to("Real"),
       "Real"},
      {"later user messages are not looked at", header() + user("first") + user("second"), "first"},
      {"a rename spanning several reads, after long records",
       header() + user("q") + message("assistant", std::string(30'000, 'a')) +
           rename_to(std::string(20'000, 'n') + " end") + message("assistant", std::string(9'000, 'b')),
       std::string(79, 'n') + "…"},
      {"lone carriage returns between records", header() + "\r\n" + user("windows") + "\r\n", "windows"},
      {"crlf after each record",
       R"({"type":"session","cwd":"/home/u/app","id":"s1"})" "\r\n" R"({"type":"message","message":{"role":"user","content":"win"}})" "\r\n",
       "win"},
      {"last record without line feed", header() + user("q") + R"({"type":"session_info","name":"Last"})",
       "Last"},
      {"half-written last record", header() + user("q") + R"({"type":"session_info","name":"Ne)", "q"},
      {"parent path", header(project, "s1", "/a/b.jsonl") + user("q"), "q", "s1", "/a/b.jsonl"},
      {"empty parent path", header(project, "s1", "") + user("q"), "q"},
      {"parent path not text", header(project, "s1", 5) + user("q"), "q"},
      {"nesting too deep is passed over",
       header() + user("q") + R"({"type":"session_info","name":"Deep","x":)" + std::string(200, '[') +
           std::string(200, ']') + "}\n",
       "q"},
  };

  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::path file = dir / "case.jsonl";
    write_file(file, c.bytes);
    auto row = read_session_summary(file, project);
    ASSERT_EQ(row.has_value(), c.title.has_value());
    if (row) {
      EXPECT_EQ(row->title, *c.title);
      EXPECT_EQ(row->id, c.id);
      EXPECT_EQ(row->parent_path, c.parent);
      EXPECT_EQ(row->path, file.string());
    }
    // Reads by offset from the same bytes. The loops below pass it or null, so each case is
    // scanned 3 x 2 x 2 = 12 times; one-byte steps put a read boundary inside each word and
    // escape.
    const ChunkReaderAt read_again = memory_reader_at(c.bytes);
    for (std::size_t step : {std::size_t{1}, std::size_t{7}, std::size_t{8192}})
      for (auto parsing : {RecordParsing::when_it_can_matter, RecordParsing::always})
        for (const ChunkReaderAt* again : {static_cast<const ChunkReaderAt*>(nullptr), &read_again}) {
          auto head = scan_session(memory_reader(c.bytes, step), project, parsing, session_read_buffer, again);
          EXPECT_EQ(head.has_value(), c.title.has_value()) << step;
          if (head && row) {
            EXPECT_EQ(head->title, row->title) << step;
          }
        }
  }
}

TEST(SessionSummary, OnlyTheFirstTwoMebibytesCount) {
  constexpr std::size_t limit = session_read_limit;
  std::string start = header() + user("question");
  std::string rename = R"({"type":"session_info","name":"Renamed"})";
  // The rename has no line feed of its own, so its closing brace is byte end_of_rename. At limit
  // the record is complete and only its line feed lies outside; at limit + 1 the brace is lost,
  // the JSON is incomplete and the question stays the title.
  auto up_to = [&](std::size_t end_of_rename) {  // filler so that the rename ends at that byte
    return start + filler(end_of_rename - start.size() - rename.size()) + rename;
  };
  struct Case { std::string label, bytes, title; } cases[] = {
      {"rename well inside", up_to(limit - 100) + "\n", "Renamed"},
      {"rename ending exactly at the limit", up_to(limit) + "\n", "Renamed"},
      {"rename cut by the limit", up_to(limit + 1) + "\n", "question"},
      {"rename beyond the limit", up_to(limit + 5000) + "\n" + rename + "\n", "question"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(dir / "big.jsonl", c.bytes);
    auto row = read_session_summary(dir / "big.jsonl", project);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->title, c.title);
  }
}

TEST(SessionSummary, ReadErrorKeepsWhatCameBefore) {
  std::string bytes = header() + user("question") + rename_to("Named");
  // Five bytes into the rename the reader starts to return -1. Header and question are complete by
  // then and make the row; the five bytes are dropped.
  std::size_t before_rename = bytes.size() - rename_to("Named").size();
  auto head = scan_session(memory_reader(bytes, 8192, before_rename + 5), project);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->title, "question");
  // A record cut by the error is not taken: here the header itself.
  EXPECT_FALSE(scan_session(memory_reader(bytes, 8192, 10), project));
}

// The file is read in pieces of 8 KiB; a rename whose word or escape is cut by the end of
// one read must still count, at every place of the cut (and well inside one read).
TEST(SessionSummary, RenameCutByTheEndOfARead) {
  const std::string start = header() + user("question");
  // cut_near is the offset of the place to cut: the first letter of a word or the backslash of an
  // escape. In the first record the brace, key, colon and opening quote take 9 bytes before it.
  struct Spelling { std::string record; std::size_t cut_near; } spellings[] = {
      {R"({"type":"session_info","name":"Across"})", 9},
      {R"({"type":"sessio\u006e_info","name":"Across"})", 15},
      {R"({"type":"session_inf\u006F","name":"Across"})", 20},
      {R"({"type":"session\u005finfo","name":"Across"})", 16},
      // an escaped letter just after a line feed that the next read sees again
      {R"({"\u0073":0,"type":"session_info","name":"Across"})", 2},
  };
  TempDir dir;
  // shift takes -1000 once, the uncut case, then jumps to -13 and climbs to 13 in single steps, 28
  // places in all. The byte at cut_near lands at session_read_buffer + shift: with 9 and shift 0
  // the first read ends after the opening quote and the word begins the next.
  for (const auto& [record, cut_near] : spellings)
    for (int shift = -1000; shift <= 13; shift = shift < -13 ? -13 : shift + 1) {
      SCOPED_TRACE(record + " " + std::to_string(shift));
      const std::size_t at = session_read_buffer + shift - cut_near;  // where the record starts
      const std::string bytes = start + filler(at - start.size()) + record + "\n" + message("assistant", "after");
      // Guards the arithmetic above: with a wrong offset the cut would miss the record and the
      // test would still pass.
      ASSERT_EQ(bytes.substr(at, record.size()), record);
      write_file(dir / "cut.jsonl", bytes);
      auto row = read_session_summary(dir / "cut.jsonl", project);
      ASSERT_TRUE(row);
      EXPECT_EQ(row->title, "Across");
      // Cut once more, by a read of 5 bytes just before the record.
      const ChunkReaderAt read_again = memory_reader_at(bytes);
      // Reads of 5 bytes are shorter than session_info, so the word is cut in this run whatever
      // shift is.
      auto head = scan_session(memory_reader(bytes, 5), project, RecordParsing::when_it_can_matter,
                               session_read_buffer, &read_again);
      ASSERT_TRUE(head);
      EXPECT_EQ(head->title, "Across");
    }
}

TEST(SessionSummary, FailedSecondReadKeepsWhatCameBefore) {
  const std::string before = header() + user("question") + rename_to("First");
  const std::string bytes = before + message("assistant", "about session_info") + rename_to("Second");
  const ChunkReaderAt failing_after = [&](char* out, std::size_t size, std::uint64_t offset) -> std::ptrdiff_t {
    // Offsets inside the part before still work; only a second look at the message or the rename
    // after it fails. The scan has to keep First, without taking Second and without losing the
    // row.
    if (offset >= before.size()) return -1;
    return memory_reader_at(bytes)(out, size, offset);
  };
  auto head = scan_session(memory_reader(bytes, 8192), project, RecordParsing::when_it_can_matter,
                           session_read_buffer, &failing_after);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->title, "First");
}

TEST(SessionSummary, NamesAndTimesOfFiles) {
  TempDir dir;
  std::string content = header() + user("q");
  // Something has to stand before the final lower-case .jsonl, even if it is only a dot.
  struct Case { std::string name; bool listed; } cases[] = {
      {"a.jsonl", true}, {"a.b.jsonl", true}, {"..jsonl", true},
      {"a.JSONL", false}, {".jsonl", false}, {"a.jsonl.bak", false}, {"jsonl", false}, {"a.json", false},
  };
  for (const auto& c : cases) {
    write_file(dir / c.name, content);
    EXPECT_EQ(read_session_summary(dir / c.name, project).has_value(), c.listed) << c.name;
  }
  fs::create_directory(dir / "folder.jsonl");
  EXPECT_FALSE(read_session_summary(dir / "folder.jsonl", project));
  EXPECT_FALSE(read_session_summary(dir / "missing.jsonl", project));
  // Opening a pipe for reading normally waits for a writer, and none comes here.
  ASSERT_EQ(::mkfifo((dir / "pipe.jsonl").c_str(), 0600), 0);
  EXPECT_FALSE(read_session_summary(dir / "pipe.jsonl", project));  // and does not hang

  // Milliseconds are cut, not rounded: 123,999,999 ns gives 123.
  set_mtime(dir / "a.jsonl", 1'700'000'000, 123'999'999);
  EXPECT_EQ(read_session_summary(dir / "a.jsonl", project)->modified_ms, 1'700'000'000'123u);
  set_mtime(dir / "a.jsonl", 0, 0);
  EXPECT_EQ(read_session_summary(dir / "a.jsonl", project)->modified_ms, 0u);
  // Half a second before 1970 has no unsigned millisecond value, so the file gets no row rather
  // than a wrapped or zero time. The epoch itself, just above, is accepted.
  set_mtime(dir / "a.jsonl", -1, 500'000'000);
  EXPECT_FALSE(read_session_summary(dir / "a.jsonl", project));
}

TEST(SessionSummary, JsonFormKeepsItsKeyOrder) {
  SessionSummary row{"/a/s.jsonl", "id1", "Title", 1'700'000'000'123u, std::nullopt};
  // ordered_json keeps keys in insertion order, while plain json would sort them. An absent parent
  // is written as null, so the key is there in both forms.
  EXPECT_EQ(nlohmann::ordered_json(row).dump(),
            R"({"path":"/a/s.jsonl","id":"id1","title":"Title","modified_ms":1700000000123,"parent_path":null})");
  row.parent_path = "/a/p.jsonl";
  EXPECT_EQ(nlohmann::ordered_json(row)["parent_path"], "/a/p.jsonl");
}

TEST(SortSessions, NewestFirstThenPathBytes) {
  // UINT64_MAX has to come first, which would fail if times were compared as signed numbers. The
  // four rows with time 5 go by path bytes: a, ab, b, then the one with 0xC3, which would lead if
  // bytes were compared as signed.
  std::vector<SessionSummary> rows = {
      {"/s/b", "1", "t", 5, {}}, {"/s/a", "2", "t", 5, {}}, {"/s/ab", "3", "t", 5, {}},
      {"/s/z", "4", "t", 9, {}}, {"/s/\xc3\xa9", "5", "t", 5, {}}, {"/s/c", "6", "t", 1, {}},
      {"/s/A", "7", "t", UINT64_MAX, {}},
  };
  sort_session_summaries(rows);
  std::vector<std::string> ids;
  for (const auto& row : rows) ids.push_back(row.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"7", "4", "2", "3", "1", "5", "6"}));
}

// Each test gets an agent folder that starts without a sessions folder; add() creates it, so the
// state before the first add() can be tested too.
class SessionListing : public ::testing::Test {
 protected:
  fs::path folder() const { return agent.path() / "sessions" / session_folder_name(project); }
  fs::path add(std::string_view name, std::string_view bytes, std::int64_t mtime) {
    fs::path file = folder() / name;
    write_file(file, bytes);
    // Has to follow the write, which sets the modification time to now.
    set_mtime(file, mtime, 0);
    return file;
  }
  std::vector<std::string> titles(std::size_t limit) {
    std::vector<std::string> out;
    for (const auto& row : list_saved_sessions(agent.path(), project, limit)) out.push_back(row.title);
    return out;
  }
  TempDir agent;
};

TEST_F(SessionListing, NewestFirstCutToTheLimit) {
  EXPECT_TRUE(titles(60).empty());  // no sessions folder at all
  add("c.jsonl", header() + user("C"), 300);
  add("b.jsonl", header() + user("B"), 200);
  add("a.jsonl", header() + user("A"), 200);
  // This and the next three files are newer than C, and none makes a row. That titles(1) still
  // gives C shows that the limit counts rows, not candidate files.
  add("new-but-untitled.jsonl", header(), 900);
  add("other-project.jsonl", header("/home/u/other") + user("X"), 800);
  add("notes.txt", header() + user("T"), 700);
  add("UPPER.JSONL", header() + user("U"), 600);
  fs::create_directories(folder() / "dir.jsonl");

  EXPECT_EQ(titles(60), (std::vector<std::string>{"C", "A", "B"}));
  EXPECT_EQ(titles(2), (std::vector<std::string>{"C", "A"}));
  EXPECT_EQ(titles(1), (std::vector<std::string>{"C"}));
  EXPECT_TRUE(titles(0).empty());

  auto rows = list_saved_sessions(agent.path(), project, 1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].path, (folder() / "c.jsonl").string());
  EXPECT_EQ(rows[0].modified_ms, 300'000u);
  // Another project's folder is never looked at.
  EXPECT_TRUE(list_saved_sessions(agent.path(), "/home/u/other", 60).empty());
}

TEST_F(SessionListing, FileBeingAppendedToWhileListed) {
  fs::path file = add("live.jsonl", header() + user("question"), 100);
  std::string record = R"({"type":"session_info","name":"Fresh name"})" "\n";
  std::atomic<bool> done = false;
  // One flushed byte at a time lets a listing meet the file after any prefix of the record. Until
  // the closing brace is there the piece does not parse and the question stays; from then on the
  // new name may show, even before the line feed.
  std::thread writer([&] {
    std::ofstream out(file, std::ios::app | std::ios::binary);
    for (char c : record) {
      out.put(c);
      out.flush();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    done = true;
  });
  int listings = 0;
  while (!done || listings == 0) {
    auto now = titles(60);
    ASSERT_EQ(now.size(), 1u);
    ASSERT_TRUE(now[0] == "question" || now[0] == "Fresh name") << now[0];
    ++listings;
  }
  writer.join();
  EXPECT_EQ(titles(60), std::vector<std::string>{"Fresh name"});
}

// A file that is not the reader's own cannot be opened without an access-time update; it is
// read all the same, alone and in the listing.
TEST_F(SessionListing, FileOfAnotherOwnerIsListed) {
  if (::geteuid() != 0) GTEST_SKIP() << "reading as another user needs root";
  add("s.jsonl", header() + user("question"), 100);
  using fs::perms;
  // Gives other users search permission on each level from the session folder up to the agent
  // folder, and read permission on the lowest one, because the listing has to enumerate it.
  for (fs::path dir = folder(); dir != agent.path().parent_path(); dir = dir.parent_path())
    fs::permissions(dir, perms::owner_all | perms::others_exec | (dir == folder() ? perms::others_read : perms::none));
  // Giving up root cannot be undone within a process, so a child does it and the test process
  // keeps its rights.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first, as a process that has given up root may no longer change it. Exit code
    // 2 marks a failed change, apart from 1 for a wrong result. _exit runs no destructors, so the
    // child leaves the temporary folder to its parent.
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(2);
    auto row = read_session_summary(folder() / "s.jsonl", project);
    ::_exit(row && row->title == "question" && titles(60) == std::vector<std::string>{"question"} ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child ended by a signal has no exit code, so that is ruled out before the code is read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
