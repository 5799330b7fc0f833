// The one pass over the beginning of a session file that gives its row.

#include <algorithm>
#include <cstring>
#include <memory>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#define ZANDREL_AVX2_SCAN 1
#endif

#include "sessions_scan.h"
#include "sessions_text.h"

namespace zandrel {
namespace {

const std::string* text_member(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The record-by-record state: the header's facts, then the latest name and the first text
// the user wrote.
class SessionScanner {
 public:
  SessionScanner(std::string_view project, RecordParsing parsing)
      : project_(project), parsing_(parsing) {}

  // Whether the next record can change the row only by being a rename.
  bool only_a_rename_matters() const {
    return first_user_.has_value() && parsing_ == RecordParsing::when_it_can_matter;
  }

  // False once the header is refused: nothing later can give a row.
  bool take(std::string_view record) {
    if (!header_seen_) {
      header_seen_ = true;
      return take_header(record);
    }
    // With the first user text set, only a rename can change the row, and a record that
    // cannot even spell "session_info" is not one.
    if (first_user_ && parsing_ == RecordParsing::when_it_can_matter &&
        !may_hold_string(record, "session_info"))
      return true;
    auto value = parse_session_record(record);
    if (!value || !value->is_object()) return true;
    const std::string* type = text_member(*value, "type");
    if (type == nullptr) return true;
    if (*type == "session_info") {
      const std::string* name = text_member(*value, "name");
      name_ = name ? std::optional(*name) : std::nullopt;
    } else if (*type == "message" && !first_user_) {
      take_message(*value);
    }
    return true;
  }

  std::optional<SessionHead> finish() {
    if (!header_seen_) return std::nullopt;
    std::string title;
    if (non_blank(name_)) title = collapse_title(*name_);
    else if (first_user_) title = collapse_title(*first_user_);
    if (title.empty()) return std::nullopt;
    head_.title = std::move(title);
    return std::move(head_);
  }

 private:
  bool take_header(std::string_view record) {
    auto value = parse_session_record(record);
    if (!value || !value->is_object()) return false;
    const std::string* type = text_member(*value, "type");
    const std::string* cwd = text_member(*value, "cwd");
    const std::string* id = text_member(*value, "id");
    if (type == nullptr || *type != "session" || cwd == nullptr || *cwd != project_ ||
        id == nullptr)
      return false;
    head_.id = *id;
    const std::string* parent = text_member(*value, "parentSession");
    if (parent != nullptr && !parent->empty()) head_.parent_path = *parent;
    return true;
  }

  void take_message(const nlohmann::json& record) {
    auto message = record.find("message");
    if (message == record.end() || !message->is_object()) return;
    const std::string* role = text_member(*message, "role");
    if (role == nullptr || *role != "user") return;
    auto content = message->find("content");
    if (content == message->end()) return;
    if (auto text = content_text(*content)) first_user_ = std::string(strip_cowork_prefix(*text));
  }

  std::string_view project_;
  RecordParsing parsing_;
  bool header_seen_ = false;
  SessionHead head_;
  std::optional<std::string> name_;
  std::optional<std::string> first_user_;
};

// The letter that the escape "\u00XX" at `at` spells, or 0.
char escaped_ascii(const char* at) {
  int high = hex_digit(at[4]);
  int low = hex_digit(at[5]);
  return high < 0 || low < 0 ? 0 : static_cast<char>(high * 16 + low);
}

bool word_or_escape_at(const char* at, std::string_view word) {
  if (at[0] == '\\') {
    char letter = escaped_ascii(at);
    return letter > 0 && static_cast<unsigned char>(letter) < 0x80 &&
           word.find(letter) != std::string_view::npos;
  }
  return std::memcmp(at, word.data(), word.size()) == 0;
}

}  // namespace

std::optional<nlohmann::json> parse_session_record(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  bool too_deep = false;
  // A level too deep is dropped as soon as it opens, so a hostile record never builds a
  // deep tree.
  auto depth_rule = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    if ((event == nlohmann::json::parse_event_t::object_start ||
         event == nlohmann::json::parse_event_t::array_start) &&
        depth >= session_record_max_depth)
      too_deep = true;
    return !too_deep;
  };
  auto value = nlohmann::json::parse(bytes.begin(), bytes.end(), depth_rule, false);
  if (too_deep || value.is_discarded()) return std::nullopt;
  return value;
}

#if defined(ZANDREL_AVX2_SCAN)
// The same search 32 bytes at a time, with a looser first look (the first and last letters
// in place, or a backslash with a high digit of 4 to 7 four bytes on) and every place it
// finds checked in full; from `at` on, up to where a whole window still fits. Answers where
// it stopped.
__attribute__((target("avx2"))) std::size_t scan_wide(const char* data, std::size_t size, std::size_t at,
                                                    std::string_view word, std::size_t reach, bool& found) {
  const std::size_t last = word.size() - 1;
  const __m256i first = _mm256_set1_epi8(word[0]), final = _mm256_set1_epi8(word[last]);
  const __m256i backslash = _mm256_set1_epi8('\\'), digit_bits = _mm256_set1_epi8('\xFC'),
                low_letters = _mm256_set1_epi8('4');
  for (; at + 32 + reach <= size; at += 32) {
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
    const __m256i word_start = _mm256_and_si256(
        _mm256_cmpeq_epi8(here, first),
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + last)), final));
    const __m256i high_digit = _mm256_and_si256(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + 4)), digit_bits);
    const __m256i escape_start =
        _mm256_and_si256(_mm256_cmpeq_epi8(here, backslash), _mm256_cmpeq_epi8(high_digit, low_letters));
    auto mask = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_or_si256(word_start, escape_start)));
    for (; mask != 0; mask &= mask - 1) {
      const char* place = data + at + static_cast<unsigned>(__builtin_ctz(mask));
      if (place[0] == '\\' && (place[1] != 'u' || place[2] != '0' || place[3] != '0')) continue;
      if (word_or_escape_at(place, word)) {
        found = true;
        return at;
      }
    }
  }
  return at;
}

bool has_avx2() {
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
}
#endif

// Looks, 16 bytes at a time, for places that could start the word (its first, second,
// middle and last letters in place) or a "\u00" escape, and checks those places one by one. An ASCII
// letter can only be escaped as \u00XX.
bool may_hold_string(std::string_view record, std::string_view word) {
  const char* data = record.data();
  const std::size_t size = record.size();
  const std::size_t reach = std::max<std::size_t>(word.size(), 6) - 1;  // bytes checked past a start
  std::size_t at = 0;
#ifdef ZANDREL_AVX2_SCAN
  if (word.size() >= 3 && has_avx2()) {
    bool found = false;
    at = scan_wide(data, size, at, word, reach, found);
    if (found) return true;
  }
#endif
#ifdef __SSE2__
  if (word.size() >= 3) {
    const std::size_t middle = word.size() / 2;
    const std::size_t last = word.size() - 1;
    auto splat = [](char c) { return _mm_set1_epi8(c); };
    const __m128i letters[] = {splat(word[0]), splat(word[1]), splat(word[middle]), splat(word[last])};
    auto load = [&](std::size_t offset) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + offset));
    };
    auto both = [](__m128i a, __m128i b) { return _mm_and_si128(a, b); };
    auto equal = [&](std::size_t offset, __m128i letter) { return _mm_cmpeq_epi8(load(offset), letter); };
    for (; at + 16 + reach <= size; at += 16) {
      __m128i word_start = both(both(equal(at, letters[0]), equal(at + 1, letters[1])),
                                both(equal(at + middle, letters[2]), equal(at + last, letters[3])));
      // "\u00" and a high digit of 4 to 7, the range of the letters.
      __m128i escape_start =
          both(both(equal(at, splat('\\')), equal(at + 1, splat('u'))),
               both(both(equal(at + 2, splat('0')), equal(at + 3, splat('0'))),
                    _mm_cmpeq_epi8(_mm_and_si128(load(at + 4), splat('\xFC')), splat('4'))));
      for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(word_start, escape_start)));
           mask != 0; mask &= mask - 1)
        if (word_or_escape_at(data + at + static_cast<unsigned>(__builtin_ctz(mask)), word)) return true;
    }
  }
#endif
  for (; at < size; ++at) {
    if (data[at] == '\\' ? at + 6 <= size && data[at + 1] == 'u' && data[at + 2] == '0' && data[at + 3] == '0'
                          : at + word.size() <= size && data[at] == word[0])
      if (word_or_escape_at(data + at, word)) return true;
  }
  return false;
}

namespace {

constexpr std::string_view rename_word = "session_info";
// Bytes on either side of a piece boundary that one spelling of the word can span.
constexpr std::size_t word_reach = rename_word.size() - 1;

// A record that is only looked at where it lies in the read buffer: whether any piece, or a
// spelling across two pieces, could hold the word.
struct UnkeptRecord {
  std::uint64_t start = 0;
  bool candidate = false;
  char tail[word_reach];
  std::size_t tail_size = 0;

  void look_at(std::string_view piece) {
    if (candidate) return;
    if (tail_size > 0) {
      char window[2 * word_reach];
      std::memcpy(window, tail, tail_size);
      const std::size_t head = std::min(piece.size(), word_reach);
      std::memcpy(window + tail_size, piece.data(), head);
      candidate = may_hold_string(std::string_view(window, tail_size + head), rename_word);
    }
    candidate = candidate || may_hold_string(piece, rename_word);
    // Keep the last bytes seen, for the next boundary.
    if (piece.size() >= word_reach) {
      std::memcpy(tail, piece.data() + piece.size() - word_reach, word_reach);
      tail_size = word_reach;
    } else {
      const std::size_t keep = std::min(tail_size, word_reach - piece.size());
      std::memmove(tail, tail + tail_size - keep, keep);
      std::memcpy(tail + keep, piece.data(), piece.size());
      tail_size = keep + piece.size();
    }
  }
};

}  // namespace

std::optional<SessionHead> scan_session(const ChunkReader& read, std::string_view project,
                                        RecordParsing parsing, std::size_t buffer_size,
                                        const ChunkReaderAt* read_at) {
  SessionScanner scanner(project, parsing);
  auto buffer = std::make_unique_for_overwrite<char[]>(buffer_size);
  std::string pending;  // the current record when it spans reads and is kept
  bool in_record = false;
  std::optional<UnkeptRecord> unkept;  // the current record, when it is not kept
  std::size_t total = 0;

  // Ends the current record at `end`; false when no row can come of the file any more or a
  // second read failed (what was gathered stands).
  enum class Next { go_on, refused, read_failed };
  auto end_record = [&](std::string_view last_piece, std::uint64_t end) -> Next {
    in_record = false;
    if (unkept) {
      UnkeptRecord record = *unkept;
      unkept.reset();
      if (!record.candidate) return Next::go_on;
      std::string whole(static_cast<std::size_t>(end - record.start), '\0');
      if ((*read_at)(whole.data(), whole.size(), record.start) != static_cast<std::ptrdiff_t>(whole.size()))
        return Next::read_failed;
      return scanner.take(whole) ? Next::go_on : Next::refused;
    }
    bool more;
    if (pending.empty()) {
      more = scanner.take(last_piece);
    } else {
      pending.append(last_piece);
      more = scanner.take(pending);
      pending.clear();
    }
    return more ? Next::go_on : Next::refused;
  };

  while (total < session_read_limit) {
    std::ptrdiff_t got = read(buffer.get(), std::min(buffer_size, session_read_limit - total));
    if (got < 0) return scanner.finish();  // what was read before the error stands
    if (got == 0) break;
    const std::uint64_t chunk_start = total;
    total += static_cast<std::size_t>(got);
    std::string_view chunk(buffer.get(), static_cast<std::size_t>(got));
    while (!chunk.empty()) {
      const std::uint64_t piece_start = chunk_start + (chunk.data() - buffer.get());
      if (!in_record) {
        in_record = true;
        if (read_at && scanner.only_a_rename_matters()) unkept = UnkeptRecord{.start = piece_start};
      }
      const void* lf = std::memchr(chunk.data(), '\n', chunk.size());
      const std::size_t length = lf ? static_cast<const char*>(lf) - chunk.data() : chunk.size();
      const std::string_view piece = chunk.substr(0, length);
      if (lf == nullptr) {
        if (unkept) unkept->look_at(piece);
        else pending.append(piece);
        break;
      }
      if (unkept) unkept->look_at(piece);
      const Next next = end_record(piece, piece_start + length);
      if (next == Next::refused) return std::nullopt;
      if (next == Next::read_failed) return scanner.finish();
      chunk.remove_prefix(length + 1);
    }
  }
  // A last record without a line feed counts, also one cut at the limit.
  if (in_record && (unkept || !pending.empty())) {
    const Next next = end_record(std::string_view(), total);
    if (next == Next::refused) return std::nullopt;
  }
  return scanner.finish();
}

}  // namespace zandrel
