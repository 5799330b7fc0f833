// Fuzzes the record framing and the JSON check with chunk boundaries chosen by the input:
// the first bytes choose a small limit and the cut points, the rest is the output.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_check.h"
#include "process_records.h"

using namespace zandrel;

namespace {

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF), written plainly.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char b = s[i];
    std::size_t len;
    std::uint32_t cp;
    if (b < 0x80) { ++i; continue; }
    if ((b & 0xE0) == 0xC0) { len = 2; cp = b & 0x1F; }
    else if ((b & 0xF0) == 0xE0) { len = 3; cp = b & 0x0F; }
    else if ((b & 0xF8) == 0xF0) { len = 4; cp = b & 0x07; }
    else return false;
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const unsigned char c = s[i + k];
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr std::uint32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < min_for_len[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t limit = 1 + data[0] % 32;
  const std::size_t cut_seed = data[1];
  std::string_view out(reinterpret_cast<const char*>(data) + 2, size - 2);

  RecordFramer framer;
  framer.limit = limit;
  std::vector<FramedRecord> records;
  std::size_t pos = 0, step = 1 + cut_seed % 7;
  while (pos < out.size()) {
    const std::size_t n = std::min(step, out.size() - pos);
    split_records(framer, out.substr(pos, n), records);
    check(framer.pending.size() <= limit);
    pos += n;
    step = 1 + (step * 5 + cut_seed) % 13;
  }
  if (auto last = finish_records(framer)) records.push_back(std::move(*last));
  check(framer.pending.empty() && !framer.dropping);
  check(records == reference(out, limit));

  for (auto& r : records) {
    if (auto* t = std::get_if<RecordText>(&r)) {
      check(t->bytes.size() <= limit && !t->bytes.empty() && t->bytes.view().find('\n') == std::string::npos);
      const bool json = nlohmann::json::accept(t->bytes.view()) && !t->bytes.view().starts_with("\xEF\xBB\xBF");
      ProcessEvent e = record_to_event(r);
      if (json) {
        check(std::holds_alternative<LineEvent>(e) && std::get<LineEvent>(e).text == t->bytes);
      } else {
        check(std::holds_alternative<InvalidEvent>(e) && std::get<InvalidEvent>(e).text.starts_with("not JSON ("));
      }
    }
  }
  // Whole JSON documents from the raw input too, beyond the tiny limit above.
  std::string whole(out);
  whole.erase(std::remove(whole.begin(), whole.end(), '\n'), whole.end());
  RecordFramer big;
  for (auto& r : split_records(big, whole + "\n")) {
    if (auto* t = std::get_if<RecordText>(&r)) {
      const bool json = nlohmann::json::accept(t->bytes.view()) && !t->bytes.view().starts_with("\xEF\xBB\xBF");
      check(std::holds_alternative<LineEvent>(record_to_event(r)) == json);
    }
  }
  return 0;
}
