#include "json_scan.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zandrel {
namespace {

// The scanners of the usual tokens are inlined into the one loop: a call per token costs
// about as much as the token.

// A number whose value may reach 10^308 might not fit a double (at most about 1.8e308); the
// full reader refuses those, so only it can tell.
constexpr long surely_finite_digits = 308;

// `InRecord`: the text is a record that a newline ends, which is then no white space.
template <bool InRecord>
bool is_space(char c) { return c == ' ' || c == '\t' || (c == '\n' && !InRecord) || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

template <bool InRecord>
[[gnu::always_inline]] inline const char* skip_space(const char* p, const char* end) {
  // Compact text, the usual case, has none.
  if (p != end && static_cast<unsigned char>(*p) > ' ') [[likely]] return p;
  while (p != end && is_space<InRecord>(*p)) ++p;
  return p;
}

// Which open containers are objects, one bit per level. Only nesting deeper than 512
// levels allocates.
class LevelKinds {
 public:
  void set(std::size_t level, bool object) {
    std::uint64_t& bits = word(level / 64);
    const std::uint64_t bit = std::uint64_t{1} << (level % 64);
    // A word is first written at its lowest level, which clears the levels above it.
    if (level % 64 == 0) bits = 0;
    bits = object ? bits | bit : bits & ~bit;
  }
  bool object_at(std::size_t level) { return (word(level / 64) >> (level % 64)) & 1; }

 private:
  std::uint64_t& word(std::size_t index) {
    if (index < std::size(near_)) [[likely]] return near_[index];
    index -= std::size(near_);
    if (index >= far_.size()) far_.resize(index + 1);
    return far_[index];
  }

  std::uint64_t near_[8];  // a word is read only after set() wrote it
  std::vector<std::uint64_t> far_;
};

bool hex4(const char*& p, const char* end, unsigned& unit) {
  if (end - p < 4) return false;
  unit = 0;
  for (int i = 0; i < 4; ++i, ++p) {
    const char c = *p;
    unsigned digit;
    if (is_digit(c)) digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return false;
    unit = unit * 16 + digit;
  }
  return true;
}

// Past the escape after a backslash, or null. A \u escape of one half of a surrogate pair
// must be the high half followed by the low one.
const char* skip_escape(const char* p, const char* end) {
  if (p == end) return nullptr;
  switch (*p++) {
    case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
      return p;
    case 'u': {
      unsigned unit;
      if (!hex4(p, end, unit) || (unit >= 0xDC00 && unit <= 0xDFFF)) return nullptr;
      if (unit < 0xD800 || unit > 0xDBFF) return p;
      if (end - p < 2 || p[0] != '\\' || p[1] != 'u') return nullptr;
      p += 2;
      return hex4(p, end, unit) && unit >= 0xDC00 && unit <= 0xDFFF ? p : nullptr;
    }
    default:
      return nullptr;
  }
}

bool ends_plain_run(char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; }

#if defined(__SSE2__)
// One bit for each of the 16 bytes at `p` that ends a run of plain string bytes.
[[gnu::always_inline]] inline int string_stops(const char* p) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
  const __m128i backslash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
  const __m128i low = _mm_set1_epi8(0x1F);
  const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(bytes, low), low);
  return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(quote, backslash), control));
}
#endif

// Past the closing quote of the string whose opening quote is just before `p`, or null.
// `text_begin`: where the whole text starts, which a block read may reach back to.
[[gnu::always_inline]] inline const char* skip_string(const char* p, const char* end, const char* text_begin) {
  while (true) {
#if defined(__SSE2__)
    // Sixteen bytes at a time up to the first quote, backslash or control character.
    unsigned stops = 0;
    while (end - p >= 16 && (stops = static_cast<unsigned>(string_stops(p))) == 0) p += 16;
    if (stops == 0 && p != end && end - text_begin >= 16) {
      // The rest in one block that overlaps the bytes before it, which are not looked at.
      const char* const block = end - 16;
      stops = static_cast<unsigned>(string_stops(block)) >> (p - block);
      if (stops == 0) return nullptr;
    }
    if (stops != 0) {
      p += __builtin_ctz(stops);
      if (*p == '"') return p + 1;
    }
#endif
    while (p != end && !ends_plain_run(*p)) ++p;
    if (p == end) return nullptr;
    const char c = *p++;
    if (c == '"') return p;
    if (c != '\\') return nullptr;  // a control character
    if (!(p = skip_escape(p, end))) return nullptr;
  }
}

// An object member's name and its colon, from `p` on (white space first); past the colon,
// or null. Compact text is tried first.
template <bool InRecord>
[[gnu::always_inline]] inline const char* skip_name(const char* p, const char* end, const char* text_begin) {
  if (p == end) return nullptr;
  if (*p != '"') {
    p = skip_space<InRecord>(p, end);
    if (p == end || *p != '"') return nullptr;
  }
  if (!(p = skip_string(p + 1, end, text_begin)) || p == end) return nullptr;
  if (*p != ':') {
    p = skip_space<InRecord>(p, end);
    if (p == end || *p != ':') return nullptr;
  }
  return p + 1;
}

// Past the number that starts at `p`, or null: also when it may be too large for a double.
[[gnu::always_inline]] inline const char* skip_number(const char* p, const char* end) {
  if (*p == '-') ++p;
  const char* const digits = p;
  if (p != end && *p == '0') {
    ++p;
  } else {
    while (p != end && is_digit(*p)) ++p;
    if (p == digits) return nullptr;
  }
  long magnitude = p - digits;  // the value is below 10^magnitude
  if (p != end && *p == '.') {
    const char* const fraction = ++p;
    while (p != end && is_digit(*p)) ++p;
    if (p == fraction) return nullptr;
  }
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    const char* const exponent = p;
    long value = 0;
    for (; p != end && is_digit(*p); ++p) {
      if (value <= surely_finite_digits) value = value * 10 + (*p - '0');
    }
    if (p == exponent) return nullptr;
    if (!negative) magnitude += value;
  }
  return magnitude <= surely_finite_digits ? p : nullptr;
}

const char* skip_word(const char* p, const char* end, std::string_view word) {
  return static_cast<std::size_t>(end - p) >= word.size() && std::memcmp(p, word.data(), word.size()) == 0
             ? p + word.size()
             : nullptr;
}

// The scan of surely_json. Past the text when it is certainly one JSON value; with
// `InRecord`, the newline that ends the record the value is in, found on the way. Null when
// not certain.
template <bool InRecord>
const char* scan_json(std::string_view text) {
  const char* p = text.data();
  const char* const begin = p;
  const char* const end = p + text.size();
  LevelKinds kinds;
  std::size_t depth = 0;   // open containers
  bool in_object = false;  // whether the innermost one is an object
value:  // a value starts here, or white space before it
  if (p == end) return nullptr;
  switch (*p) {
    case '\n':
      if (InRecord) return nullptr;
      [[fallthrough]];
    case ' ': case '\t': case '\r':
      ++p;
      goto value;
    case '"':
      p = skip_string(p + 1, end, begin);
      break;
    case '{': case '[': {
      const char close = *p == '{' ? '}' : ']';
      p = skip_space<InRecord>(p + 1, end);
      if (p != end && *p == close) {
        ++p;
        break;
      }
      in_object = close == '}';
      kinds.set(depth++, in_object);
      if (in_object && !(p = skip_name<InRecord>(p, end, begin))) return nullptr;
      goto value;
    }
    case '-': case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
      p = skip_number(p, end);
      break;
    case 't':
      p = skip_word(p, end, "true");
      break;
    case 'f':
      p = skip_word(p, end, "false");
      break;
    case 'n':
      p = skip_word(p, end, "null");
      break;
    default:
      return nullptr;
  }
  if (!p) return nullptr;
after_value:  // the containers that close here, up to the start of the next value
  if (p == end) return !InRecord && depth == 0 ? end : nullptr;
  switch (*p++) {
    case '\n':
      if (InRecord) return depth == 0 ? p - 1 : nullptr;
      [[fallthrough]];
    case ' ': case '\t': case '\r':
      goto after_value;
    case ',':
      if (depth == 0 || (in_object && !(p = skip_name<InRecord>(p, end, begin)))) return nullptr;
      goto value;
    case '}':
    case ']':
      if (depth == 0 || p[-1] != (in_object ? '}' : ']')) return nullptr;
      if (--depth > 0) in_object = kinds.object_at(depth - 1);
      goto after_value;
    default:
      return nullptr;
  }
}

}  // namespace

bool surely_json(std::string_view text) { return scan_json<false>(text) != nullptr; }

const char* surely_json_record(std::string_view text) { return scan_json<true>(text); }

}  // namespace zandrel
