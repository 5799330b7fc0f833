/*
 * Decodes UTF-8 one code point at a time and builds trimming and repair on that single decoder.
 * The decoder moves its position by at least one byte whatever it meets, so the loops around it
 * come to an end. Trimming and the public white space test share one fixed list of code points.
 */
#include "text.h"

namespace zandrel {
namespace {

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

constexpr char32_t replacement = 0xFFFD;

}  // namespace

bool is_unicode_space(char32_t c) { return is_white_space(c); }

// The caller must pass a `pos` below the text's size, since the lead byte is read before any
// length check.
char32_t next_code_point(std::string_view text, std::size_t& pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  std::size_t length;
  char32_t value;
  char32_t minimum;
  if ((lead & 0xE0) == 0xC0) { length = 2; value = lead & 0x1F; minimum = 0x80; }
  else if ((lead & 0xF0) == 0xE0) { length = 3; value = lead & 0x0F; minimum = 0x800; }
  else if ((lead & 0xF8) == 0xF0) { length = 4; value = lead & 0x07; minimum = 0x10000; }
  else { ++pos; return replacement; }
  if (pos + length > text.size()) { ++pos; return replacement; }
  for (std::size_t i = 1; i < length; ++i) {
    unsigned char next = byte(pos + i);
    if ((next & 0xC0) != 0x80) { ++pos; return replacement; }
    value = (value << 6) | (next & 0x3F);
  }
  // `minimum` refuses spellings longer than needed: C0 80 decodes to 0, below 0x80. ED A0 80
  // decodes to 0xD800, a surrogate, and is refused too.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ++pos;
    return replacement;
  }
  pos += length;
  return value;
}

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t next = start;
    if (!is_white_space(next_code_point(text, next))) break;
    start = next;
  }
  // `end` moves only past characters that are not white space, so inner spaces stay and trailing
  // ones fall off.
  std::size_t end = start;
  std::size_t pos = start;
  while (pos < text.size()) {
    char32_t c = next_code_point(text, pos);
    if (!is_white_space(c)) end = pos;
  }
  return text.substr(start, end - start);
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t start = pos;
    char32_t c = next_code_point(bytes, pos);
    // A U+FFFD already in the input spans three bytes and is copied, while an invalid byte spans
    // one. ED A0 80 thus becomes three replacements.
    if (c == replacement && !(pos - start == 3 && bytes.substr(start, 3) == "\xEF\xBF\xBD"))
      out += "\xEF\xBF\xBD";
    else
      out.append(bytes.substr(start, pos - start));
  }
  return out;
}

}  // namespace zandrel
