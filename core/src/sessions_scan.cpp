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

#include "json_rules.h"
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
  if (bytes.starts_with("\xEF\xBB\xBF") || nul_byte_error(bytes)) return std::nullopt;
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
// Bytes before a read that a spelling of the word ending in it can start in.
constexpr std::size_t word_reach = rename_word.size() - 1;

// Where the look at records in place stops: a line feed, or a place that may start a
// spelling of "session_info" (its "s", "i" and "_" in place, or a backslash with a high
// digit of 4 to 7 four bytes on, the escapes that can spell one of its letters). Looser
// than the word, never tighter.
bool mark_at(const char* data, std::size_t at, std::size_t end) {
  switch (data[at]) {
    case '\n': return true;
    case 's': return at + word_reach < end && data[at + 4] == 'i' && data[at + 7] == '_';
    case '\\': return at + 4 < end && (static_cast<unsigned char>(data[at + 4]) & 0xFC) == '4';
    default: return false;
  }
}

#if defined(ZANDREL_AVX2_SCAN)
// The marks among 32 places.
__attribute__((target("avx2"))) inline unsigned marks_of_32(const char* place) {
  const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(place));
  const __m256i four_on = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(place + 4));
  const __m256i seven_on = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(place + 7));
  const __m256i word = _mm256_and_si256(
      _mm256_cmpeq_epi8(here, _mm256_set1_epi8('s')),
      _mm256_and_si256(_mm256_cmpeq_epi8(four_on, _mm256_set1_epi8('i')),
                       _mm256_cmpeq_epi8(seven_on, _mm256_set1_epi8('_'))));
  const __m256i escape = _mm256_and_si256(
      _mm256_cmpeq_epi8(here, _mm256_set1_epi8('\\')),
      _mm256_cmpeq_epi8(_mm256_and_si256(four_on, _mm256_set1_epi8('\xFC')), _mm256_set1_epi8('4')));
  const __m256i marks =
      _mm256_or_si256(_mm256_cmpeq_epi8(here, _mm256_set1_epi8('\n')), _mm256_or_si256(word, escape));
  return static_cast<unsigned>(_mm256_movemask_epi8(marks));
}

// Bytes after a read that the wide look may load; they are zero, which marks nothing.
constexpr std::size_t look_past_end = 64 + 8;

// The same look 64 places at a time, to the end; near the end it may mark a place that has
// no room for the word, which the check of the mark then refuses.
__attribute__((target("avx2"))) std::size_t next_mark_wide(const char* data, std::size_t at, std::size_t end) {
  for (; at < end; at += 64) {
    const std::uint64_t marks = marks_of_32(data + at) | std::uint64_t{marks_of_32(data + at + 32)} << 32;
    if (marks != 0) return at + static_cast<unsigned>(__builtin_ctzll(marks));
  }
  return end;
}
#else
constexpr std::size_t look_past_end = 0;
#endif

// The first mark at or after `at`, or `end`; the `look_past_end` bytes after `end` are zero.
std::size_t next_mark(const char* data, std::size_t at, std::size_t end) {
#if defined(ZANDREL_AVX2_SCAN)
  if (has_avx2()) return next_mark_wide(data, at, end);
#endif
  while (at < end && !mark_at(data, at, end)) ++at;
  return at;
}

// Whether the mark at `at` really starts the word or a \u00XX escape of one of its letters.
bool mark_spells_word(const char* at, std::size_t available) {
  if (at[0] != '\\') return available >= rename_word.size() && word_or_escape_at(at, rename_word);
  return available >= 6 && at[1] == 'u' && at[2] == '0' && at[3] == '0' && word_or_escape_at(at, rename_word);
}

}  // namespace

std::optional<SessionHead> scan_session(const ChunkReader& read, std::string_view project,
                                        RecordParsing parsing, std::size_t buffer_size,
                                        const ChunkReaderAt* read_at) {
  SessionScanner scanner(project, parsing);
  // The last bytes of the stream so far sit just before each read, so that a spelling cut by
  // a read is looked at whole in the next.
  auto storage = std::make_unique_for_overwrite<char[]>(word_reach + buffer_size + look_past_end);
  char* const buffer = storage.get() + word_reach;
  std::size_t carried = 0;
  std::string pending;  // the current record when it spans reads and is kept
  bool in_record = false;
  // Once only a rename can change the row (and the file can be read again), records are
  // looked at in place: the current one starts at `record_start`, and `candidate` tells
  // whether it could be a rename and has to be read again whole and parsed.
  bool in_place = false;
  std::uint64_t record_start = 0;
  bool candidate = false;
  std::size_t total = 0;

  enum class Next { go_on, refused, read_failed };
  auto take = [&](std::string_view record) { return scanner.take(record) ? Next::go_on : Next::refused; };
  auto take_kept = [&](std::string_view last_piece) {
    in_record = false;
    if (pending.empty()) return take(last_piece);
    pending.append(last_piece);
    const Next next = take(pending);
    pending.clear();
    return next;
  };
  auto take_in_place = [&](std::uint64_t end) {
    const bool again = candidate;
    candidate = false;
    if (!again) return Next::go_on;
    std::string whole(static_cast<std::size_t>(end - record_start), '\0');
    if ((*read_at)(whole.data(), whole.size(), record_start) != static_cast<std::ptrdiff_t>(whole.size()))
      return Next::read_failed;
    return take(whole);
  };

  while (total < session_read_limit) {
    std::ptrdiff_t got = read(buffer, std::min(buffer_size, session_read_limit - total));
    if (got < 0) return scanner.finish();  // what was read before the error stands
    if (got == 0) break;
    const std::size_t size = static_cast<std::size_t>(got);
    const std::uint64_t chunk_start = total;
    total += size;
    std::memset(buffer + size, 0, look_past_end);
    std::size_t at = 0;

    while (!in_place && at < size) {
      if (!in_record) {
        if (read_at && scanner.only_a_rename_matters()) {
          in_place = true;
          record_start = chunk_start + at;
          break;
        }
        in_record = true;
      }
      const void* lf = std::memchr(buffer + at, '\n', size - at);
      if (lf == nullptr) {
        pending.append(buffer + at, size - at);
        at = size;
        break;
      }
      const std::size_t length = static_cast<const char*>(lf) - (buffer + at);
      const Next next = take_kept(std::string_view(buffer + at, length));
      if (next == Next::refused) return std::nullopt;
      at += length + 1;
    }

    if (in_place) {
      // Looked at from the carried bytes on when the chunk continues a record, else from the
      // start of the record; a carried line feed was met with the chunk before.
      const char* region = buffer - carried;
      const std::size_t end = carried + size;
      for (std::size_t mark = next_mark(region, at == 0 ? 0 : carried + at, end); mark < end;
           mark = next_mark(region, mark + 1, end)) {
        const std::uint64_t place = chunk_start + mark - carried;
        if (region[mark] == '\n') {
          if (mark < carried) continue;
          const Next next = take_in_place(place);
          if (next == Next::refused) return std::nullopt;
          if (next == Next::read_failed) return scanner.finish();
          record_start = place + 1;
        } else if (!candidate && place >= record_start && mark_spells_word(region + mark, end - mark)) {
          candidate = true;
        }
      }
    }

    const std::size_t keep = std::min(word_reach, carried + size);
    std::memmove(buffer - keep, buffer + size - keep, keep);
    carried = keep;
  }
  // A last record without a line feed counts, also one cut at the limit.
  if (in_place) {
    if (record_start < total && take_in_place(total) == Next::refused) return std::nullopt;
  } else if (in_record && !pending.empty()) {
    if (take_kept(std::string_view()) == Next::refused) return std::nullopt;
  }
  return scanner.finish();
}

}  // namespace zandrel
