// Fuzzes the record framing and the JSON check with chunk boundaries chosen by the input:
// the first bytes choose a small limit and the cut points, the rest is the output; and the
// quick JSON check against the full reader, on the output as one text.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_check.h"
#include "json_scan.h"
#include "process_records.h"

using namespace zandrel;

namespace {

// The reference: split the whole output at once, by the rules, with no chunking at all.
std::vector<FramedRecord> reference(std::string_view out, std::size_t limit) {
  std::vector<FramedRecord> records;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t nl = out.find('\n', start);
    const bool ended = nl != std::string_view::npos;
    std::string_view rec = out.substr(start, (ended ? nl : out.size()) - start);
    start = ended ? nl + 1 : out.size();
    if (rec.size() > limit) {
      records.emplace_back(RecordTooLong{});
      continue;
    }
    if (!rec.empty() && rec.back() == '\r') rec.remove_suffix(1);
    if (rec.empty()) continue;
    if (valid_utf8(rec)) records.emplace_back(RecordText{SharedText(std::string(rec))});
    else records.emplace_back(RecordNotUtf8{});
  }
  return records;
}

// The full reader's verdict, less what it lets pass: a byte order mark, and a NUL byte
// (which it takes for the end of its input).
bool accepted_json(std::string_view text) {
  return nlohmann::json::accept(text) && !text.starts_with("\xEF\xBB\xBF") &&
         text.find('\0') == std::string_view::npos;
}

// Numbers the quick check may leave to the full reader: an exponent, or many digits.
bool may_hold_a_huge_number(std::string_view text) {
  if (text.find_first_of("eE") != std::string_view::npos) return true;
  std::size_t run = 0;
  for (char c : text) {
    run = c >= '0' && c <= '9' ? run + 1 : 0;
    if (run > 300) return true;
  }
  return false;
}

// Hands `out` to `feed` in pieces of 1 to 13 bytes, cut where `cut_seed` says.
template <class Feed>
void in_pieces(std::string_view out, std::size_t cut_seed, Feed feed) {
  std::size_t pos = 0, step = 1 + cut_seed % 7;
  while (pos < out.size()) {
    const std::size_t n = std::min(step, out.size() - pos);
    feed(out.substr(pos, n));
    pos += n;
    step = 1 + (step * 5 + cut_seed) % 13;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t limit = 1 + data[0] % 32;
  const std::size_t cut_seed = data[1];
  std::string_view out(reinterpret_cast<const char*>(data) + 2, size - 2);

  RecordFramer framer;
  framer.limit = limit;
  std::vector<FramedRecord> records;
  in_pieces(out, cut_seed, [&](std::string_view piece) {
    split_records(framer, piece, records);
    check(framer.pending.size() <= limit);
  });
  if (auto last = finish_records(framer)) records.push_back(std::move(*last));
  check(framer.pending.empty() && !framer.dropping);
  const auto expected = reference(out, limit);
  check(records == expected);

  // The reader's road, which finds and checks a record in one pass, at the same cuts and
  // limit: the events of the reference's records, one by one.
  {
    RecordFramer events_framer;
    events_framer.limit = limit;
    std::vector<ProcessEvent> events;
    in_pieces(out, cut_seed, [&](std::string_view piece) {
      chunk_to_events(events_framer, std::make_shared<const std::string>(piece), piece.size(), events);
    });
    if (auto last = finish_records(events_framer)) events.push_back(record_to_event(std::move(*last)));
    std::vector<ProcessEvent> one_by_one;
    for (const auto& r : expected) one_by_one.push_back(record_to_event(r));
    check(events == one_by_one);
  }

  for (auto& r : records) {
    if (auto* t = std::get_if<RecordText>(&r)) {
      check(t->bytes.size() <= limit && !t->bytes.empty() && t->bytes.view().find('\n') == std::string::npos);
      const bool json = accepted_json(t->bytes);
      ProcessEvent e = record_to_event(r);
      if (json) {
        check(std::holds_alternative<LineEvent>(e) && std::get<LineEvent>(e).text == t->bytes);
      } else {
        check(std::holds_alternative<InvalidEvent>(e) && std::get<InvalidEvent>(e).text.starts_with("not JSON ("));
      }
    }
  }
  // The records of one chunk checked together give what checking each alone gives.
  RecordFramer one_chunk;
  auto together = split_records(one_chunk, out);
  if (auto last = finish_records(one_chunk)) together.push_back(std::move(*last));
  std::vector<ProcessEvent> alone;
  for (const auto& r : together) alone.push_back(record_to_event(r));
  std::vector<ProcessEvent> batched;
  records_to_events(together, batched);
  check(batched == alone);
  // And so does the reader's road from the chunk straight to its events.
  RecordFramer direct_framer;
  std::vector<ProcessEvent> direct;
  chunk_to_events(direct_framer, std::make_shared<const std::string>(out), out.size(), direct);
  if (auto last = finish_records(direct_framer)) direct.push_back(record_to_event(std::move(*last)));
  check(direct == alone);

  // The quick check vouches only for what the full reader accepts, and for all of that but
  // texts with numbers that may not fit a double.
  if (valid_utf8(out)) {
    const bool accepted = accepted_json(out);
    if (surely_json(out)) check(accepted);
    else if (accepted) check(may_hold_a_huge_number(out));
  }

  // Whole JSON documents from the raw input too, beyond the tiny limit above.
  std::string whole(out);
  whole.erase(std::remove(whole.begin(), whole.end(), '\n'), whole.end());
  RecordFramer big;
  for (auto& r : split_records(big, whole + "\n")) {
    if (auto* t = std::get_if<RecordText>(&r)) {
      const bool json = accepted_json(t->bytes);
      check(std::holds_alternative<LineEvent>(record_to_event(r)) == json);
    }
  }
  return 0;
}
