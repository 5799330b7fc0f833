#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "process_records.h"

using namespace zandrel;

namespace {

// Records as short texts: the bytes of a Text, "<long>" or "<utf8>".
std::string show(const FramedRecord& r) {
  if (auto* t = std::get_if<RecordText>(&r)) return t->bytes.str();
  return std::holds_alternative<RecordTooLong>(r) ? "<long>" : "<utf8>";
}

std::vector<std::string> frame(const std::vector<std::string>& chunks, std::size_t limit) {
  RecordFramer framer;
  framer.limit = limit;
  std::vector<std::string> out;
  for (const auto& c : chunks) {
    for (auto& r : split_records(framer, c)) out.push_back(show(r));
  }
  if (auto last = finish_records(framer)) out.push_back(show(*last));
  EXPECT_TRUE(framer.pending.empty());
  return out;
}

std::string event_text(const ProcessEvent& e) {
  if (auto* l = std::get_if<LineEvent>(&e)) return "line:" + l->text.str();
  if (auto* i = std::get_if<InvalidEvent>(&e)) return "invalid:" + i->text;
  return "exit";
}

FramedRecord text(std::string bytes) { return RecordText{SharedText(std::move(bytes))}; }

}  // namespace

TEST(RecordFraming, FramesTheSameWhateverTheChunkBoundaries) {
  struct Case { std::string output; std::vector<std::string> records; } cases[] = {
      {"{\"a\":1}\r\n", {"{\"a\":1}"}},
      {"\r\n\n\n", {}},
      {"a\nb", {"a", "b"}},                       // the last record needs no newline
      {"a\r\r\n\r", {"a\r"}},                     // one CR goes; a lone CR at the end is nothing
      {"ok\n\xff\xfe\nnext\n", {"ok", "<utf8>", "next"}},
      {"\xe2\x82\n", {"<utf8>"}},                  // a cut-off character
      {"12345678\n", {"12345678"}},               // exactly the limit (8 here)
      {"1234567\r\n", {"1234567"}},
      {"12345678\r\nafter\n", {"<long>", "after"}},  // the CR counts
      {"123456789012345678901234\nx\n", {"<long>", "x"}},
      {"x\n123456789", {"x", "<long>"}},          // an over-long tail yields only that
  };
  for (const auto& c : cases) {
    EXPECT_EQ(frame({c.output}, 8), c.records) << "whole: " << c.output;
    std::vector<std::string> bytes;
    for (char ch : c.output) bytes.emplace_back(1, ch);
    EXPECT_EQ(frame(bytes, 8), c.records) << "byte by byte: " << c.output;
    for (std::size_t cut = 1; cut < c.output.size(); ++cut) {
      EXPECT_EQ(frame({c.output.substr(0, cut), c.output.substr(cut)}, 8), c.records)
          << "cut at " << cut << ": " << c.output;
    }
  }
}

TEST(RecordFraming, DropsAnOverLongRecordOnceWithoutBufferingIt) {
  RecordFramer framer;
  framer.limit = 16;
  std::vector<std::string> out;
  for (int i = 0; i < 100; ++i) {
    for (auto& r : split_records(framer, std::string(10, 'x'))) out.push_back(show(r));
    EXPECT_LE(framer.pending.size(), 16u);
  }
  for (auto& r : split_records(framer, "tail\n{}\n")) out.push_back(show(r));
  EXPECT_EQ(out, (std::vector<std::string>{"<long>", "{}"}));
}

TEST(RecordToEvent, PassesJsonUnchangedAndExplainsEverythingElse) {
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  std::string long_bad = "{";
  for (int i = 0; i < 299; ++i) long_bad += "\xc3\xa9";  // 300 characters, 599 bytes
  std::string quoted = "{";
  for (int i = 0; i < 119; ++i) quoted += "\xc3\xa9";

  struct Case { FramedRecord record; std::string expected; } cases[] = {
      {text("42"), "line:42"},
      {text(" [1, 2] \t"), "line: [1, 2] \t"},
      {text("{\"a\":1,\"a\":2}"), "line:{\"a\":1,\"a\":2}"},
      {text("123456789012345678901234567890"), "line:123456789012345678901234567890"},
      {text(deep), "line:" + deep},  // no nesting limit when only checking
      // Left by the quick check to the full reader, which passes them.
      {text("1.5e308"), "line:1.5e308"},
      {text("[0e400]"), "line:[0e400]"},
      {RecordTooLong{}, "invalid:a record was too long and was dropped"},
      {RecordNotUtf8{}, "invalid:a record was not valid UTF-8"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(event_text(record_to_event(c.record)).substr(0, 200), c.expected.substr(0, 200));
  }

  struct Bad { std::string text; std::string quote; std::string reader_says; } bad[] = {
      {"{", "{", "unexpected end of input; expected string literal"},
      {"1 2", "1 2", "expected end of input"},
      {"[1,]", "[1,]", "line 1, column 4"},
      {"\xEF\xBB\xBF{}", "\xEF\xBB\xBF{}", "byte order mark"},
      {long_bad, quoted, "line 1, column"},
      {"not json", "not json", "syntax error"},
      {"[1e309]", "[1e309]", "number overflow"},
      {std::string("{}\0{", 4), std::string("{}\0{", 4), "line 1, column 3: a NUL byte is not JSON"},
  };
  for (const auto& b : bad) {
    const std::string got = event_text(record_to_event(text(b.text)));
    ASSERT_EQ(got.rfind("invalid:not JSON (", 0), 0u) << got;
    EXPECT_NE(got.find(b.reader_says), std::string::npos) << got;
    const std::string suffix = "): " + b.quote;
    EXPECT_TRUE(got.ends_with(suffix)) << got;
  }
}

namespace {

// The events of `chunks` read one after another: each record checked on its own, and all of
// them through records_to_events, which checks the records of one chunk together; the
// reader's road from a chunk straight to its events gives the same.
std::pair<std::vector<std::string>, std::vector<std::string>> alone_and_together(
    const std::vector<std::string>& chunks, std::size_t limit = record_limit) {
  RecordFramer framer, direct_framer;
  framer.limit = direct_framer.limit = limit;
  std::vector<std::string> alone, together, direct;
  for (const auto& chunk : chunks) {
    auto records = split_records(framer, chunk);
    for (const auto& r : records) alone.push_back(event_text(record_to_event(r)));
    std::vector<ProcessEvent> events;
    records_to_events(records, events);
    for (const auto& e : events) together.push_back(event_text(e));
    std::vector<ProcessEvent> direct_events;
    chunk_to_events(direct_framer, std::make_shared<const std::string>(chunk), chunk.size(), direct_events);
    for (const auto& e : direct_events) direct.push_back(event_text(e));
  }
  if (auto last = finish_records(direct_framer)) direct.push_back(event_text(record_to_event(std::move(*last))));
  if (auto last = finish_records(framer)) {
    alone.push_back(event_text(record_to_event(*last)));
    together.push_back(event_text(record_to_event(std::move(*last))));
  }
  EXPECT_EQ(direct, together);
  return {alone, together};
}

}  // namespace

TEST(RecordsToEvents, ChecksTheRecordsOfAChunkTogetherWithTheSameOutcomeAsOneByOne) {
  const std::string deep = std::string(1100, '[') + std::string(1100, ']');
  const std::string outputs[] = {
      "{\"a\":1}\n[2]\n\"s\"\n3\nnull\n",
      "{\"a\":1}\n{\n[2]\n",                 // a fault between good records
      "x\n{}\n[]\n",                        // at the start
      "{}\n[]\n{\n",                        // at the end
      "{}\n1 2\n[]\n",                      // two values in one record
      "{}\n[1,\n2] 3\n{}\n",                // a value that would run across records
      "[1,\n2]\n{}\n",
      "{}\n \n[]\n\t\n{}\n",                // records of white space only
      "{}\n\xEF\xBB\xBF{}\n[]\n",           // a byte order mark inside the chunk
      "\xEF\xBB\xBF{}\n[]\n",
      "1\r\n2\r\n\"x\"\r\n{}\r\n",
      "{}\r\r\n[]\n1\r2\n",                 // a CR inside a record is white space for JSON
      "{}\n\n\r\n\n[]\n",                   // empty records between
      "{}\n" + deep + "\n[]\n",             // deeper than the fast reader goes
      "123456789012345678901234567890\n{}\n-0\n1e5\n01\n",
      "truefalse\ntrue\n",
      "{}\n{} {\n",                         // an unfinished value after a good one
      "{}\n\"abc\n",                        // an unclosed string at the end
      "{}\n\"abc\n[]\n",
      "{}}\n[]\n[]]\n",
      "{}\n\xff\n[]\n",                     // a record that is not UTF-8 splits the chunk
      "\"a\tb\"\n\"\\u00e9\"\n\"\\ud800\"\n\"\\x\"\n{}\n",
      "{\"a\":[1,{\"b\":null}]}\n{\"a\":}\n{\"a\":[1,{\"b\":null}]}\n",
      // The reader finds a record's end while checking it: a newline ends a record wherever
      // it falls, also where JSON would take it for white space.
      "{\"a\":\n1}\n{}\n",
      "[1,\n2]\n",
      "{\"a\"\n:1}\n[\n]\n",
      "{} \t \r\n[] \r\r\n",
      "\"}\\\"{[\\n]\"\n{\"}\":\"{\\\"\",\"\\\\\":[\"]\"]}\n",  // braces, quotes and escapes in strings
      "\"a\\\nb\"\n{}\n",                  // a backslash before the newline
      "{\"t\":\"\xc3\xa9\xe2\x82\xac\"}\n{\"t\":\"\xe2\x82\"}\n{}\n",  // a cut-off character inside a string
      "{\"n\":-12.5e+3}\n{\"n\":1}2\n{\"n\":12",     // numbers, the last one at the end of the output
  };
  for (const auto& output : outputs) {
    auto [alone, together] = alone_and_together({output});
    EXPECT_EQ(together, alone) << "whole: " << output;
    for (std::size_t cut = 1; cut < output.size(); ++cut) {
      auto [alone_cut, together_cut] = alone_and_together({output.substr(0, cut), output.substr(cut)});
      EXPECT_EQ(together_cut, alone) << "cut at " << cut << ": " << output;
      EXPECT_EQ(alone_cut, alone) << "cut at " << cut << ": " << output;
    }
  }
  // Records over the limit (9 bytes here, a CR included) are dropped whole, however good
  // their JSON, on every road.
  const std::string long_records = "{\"a\":123}\n{\"a\":1234}\n{\"a\":123}\r\n[1,2,3,4,5,6]\n{}\n\"abcdefghijklmn\"\n";
  for (std::size_t cut = 0; cut < long_records.size(); ++cut) {
    auto [alone, together] = alone_and_together({long_records.substr(0, cut), long_records.substr(cut)}, 9);
    EXPECT_EQ(together, (std::vector<std::string>{"line:{\"a\":123}", "invalid:a record was too long and was dropped",
                                                  "invalid:a record was too long and was dropped",
                                                  "invalid:a record was too long and was dropped", "line:{}",
                                                  "invalid:a record was too long and was dropped"}))
        << "cut at " << cut;
    EXPECT_EQ(alone, together) << "cut at " << cut;
  }
}

TEST(RecordsToEvents, ReportsFaultsAmongManyGoodRecordsInPlace) {
  // A chunk as a busy child fills it: hundreds of records, faults among them.
  struct Case { std::vector<std::size_t> bad; } cases[] = {{{}}, {{300}}, {{0, 599}}, {{10, 11, 12, 400}}};
  for (const auto& c : cases) {
    std::string chunk;
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < 600; ++i) {
      const bool bad = std::ranges::find(c.bad, i) != c.bad.end();
      const std::string record = bad ? "{\"i\":" + std::to_string(i) : "{\"i\":" + std::to_string(i) + "}";
      chunk += record + "\n";
      expected.push_back(bad ? "invalid:not JSON (" : "line:" + record);
    }
    auto [alone, together] = alone_and_together({chunk});
    ASSERT_EQ(together.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_TRUE(together[i].starts_with(expected[i])) << i << ": " << together[i];
    }
    EXPECT_EQ(together, alone);
  }
  // Every other record broken: the result is still the one-by-one result.
  std::string chunk;
  for (int i = 0; i < 400; ++i) chunk += i % 2 ? "[" + std::to_string(i) + "]\n" : "[" + std::to_string(i) + "\n";
  auto [alone, together] = alone_and_together({chunk});
  EXPECT_EQ(together, alone);
}

// The texts of one buffer count their hold on it together: it stays while any text or copy
// of one does, whichever goes first, and is let go once the last one goes (the stdout reader
// only reuses a buffer that no event holds).
TEST(SharedTexts, HoldTheirBufferUntilTheLastTextGoes) {
  for (std::size_t count : {0, 1, 4095, 4096, 4097, 9000}) {
    SCOPED_TRACE(count);
    auto buffer = std::make_shared<const std::string>("0123456789");
    std::vector<SharedText> texts;
    {
      SharedTexts source(buffer);
      for (std::size_t i = 0; i < count; ++i) texts.push_back(source.text(std::string_view(*buffer).substr(i % 10, 1)));
    }
    EXPECT_EQ(buffer.use_count(), count == 0 ? 1 : 2);
    std::vector<SharedText> copies(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(count / 2));
    // Drop every other text first, then the rest, then the copies.
    for (std::size_t i = 0; i < texts.size(); i += 2) texts[i] = SharedText();
    for (std::size_t i = 1; i < texts.size(); i += 2) {
      EXPECT_EQ(texts[i], std::string_view(*buffer).substr(i % 10, 1));
      texts[i] = SharedText();
    }
    EXPECT_EQ(buffer.use_count(), copies.empty() ? 1 : 2);
    for (std::size_t i = 0; i < copies.size(); ++i) EXPECT_EQ(copies[i], std::string_view(*buffer).substr(i % 10, 1));
    copies.clear();
    EXPECT_EQ(buffer.use_count(), 1);
  }
}
