// Fuzzes the session-file reader. The first byte chooses how the rest, a session file, is
// cut into reads. The reader with its fast path must give the row that parsing every
// record of the same bytes read whole gives, and a record it passes over unparsed must
// hold no string "session_info".
#include <algorithm>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz_check.h"
#include "sessions_scan.h"
#include "sessions_text.h"
#include "text.h"

using namespace zandrel;

namespace {

const std::string_view project = "/p";

ChunkReader reader(std::string_view bytes, std::size_t seed) {
  return [bytes, seed, step = 1 + seed % 61, at = std::size_t{0}](char* out, std::size_t size) mutable
             -> std::ptrdiff_t {
    std::size_t n = std::min({size, step, bytes.size() - at});
    std::copy_n(bytes.data() + at, n, out);
    at += n;
    step = 1 + (step * 7 + seed) % 97;
    return static_cast<std::ptrdiff_t>(n);
  };
}

bool holds_word(const nlohmann::json& value, std::string_view word) {
  if (value.is_string()) return value.get_ref<const std::string&>() == word;
  if (value.is_object())
    for (const auto& [key, member] : value.items())
      if (key == word || holds_word(member, word)) return true;
  if (value.is_array())
    for (const auto& element : value)
      if (holds_word(element, word)) return true;
  return false;
}

std::size_t code_points(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) next_code_point(text, pos);
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  auto fast = scan_session(reader(bytes, data[0]), project, RecordParsing::when_it_can_matter, 1 + data[0] % 9);
  auto whole = scan_session(reader(bytes, bytes.size()), project, RecordParsing::always, session_read_buffer);
  check(fast == whole);
  // Records that only a rename could make matter, looked at in place and read again.
  const ChunkReaderAt read_again = [bytes](char* out, std::size_t size, std::uint64_t offset) -> std::ptrdiff_t {
    if (offset > bytes.size()) return -1;
    std::size_t n = std::min<std::size_t>(size, bytes.size() - offset);
    std::copy_n(bytes.data() + offset, n, out);
    return static_cast<std::ptrdiff_t>(n);
  };
  auto in_place = scan_session(reader(bytes, data[0] * 31u), project, RecordParsing::when_it_can_matter,
                               1 + data[0] % 13, &read_again);
  check(in_place == whole);
  // And through whole reads, which the wide look sees in long runs.
  const ChunkReader read_fully = [bytes, at = std::size_t{0}](char* out, std::size_t size) mutable -> std::ptrdiff_t {
    std::size_t n = std::min(size, bytes.size() - at);
    std::copy_n(bytes.data() + at, n, out);
    at += n;
    return static_cast<std::ptrdiff_t>(n);
  };
  auto in_place_whole = scan_session(read_fully, project, RecordParsing::when_it_can_matter,
                                     64 + data[0] * 32u, &read_again);
  check(in_place_whole == whole);
  if (fast) {
    check(!fast->title.empty() && code_points(fast->title) <= title_max_chars);
    check(fast->title == collapse_title(fast->title));
    check(!fast->parent_path || !fast->parent_path->empty());
  }

  for (std::size_t start = 0; start < bytes.size();) {
    std::size_t lf = bytes.find('\n', start);
    std::string_view record = bytes.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    start = lf == std::string_view::npos ? bytes.size() : lf + 1;
    if (may_hold_string(record, "session_info")) continue;
    if (auto value = parse_session_record(record)) check(!holds_word(*value, "session_info"));
  }
  return 0;
}
