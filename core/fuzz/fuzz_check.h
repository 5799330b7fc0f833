/*
 * Gives fuzz targets an assertion that aborts the process and a UTF-8 validator that shares no
 * code with the library, so it can serve as a yardstick for it.
 */
#pragma once
// The fuzz targets' assertion: names the broken invariant before the fuzzer saves the input.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

// The do/while wrapper makes a use one statement, so it can stand under an unbraced if or else. It
// does not depend on NDEBUG.
#define check(ok)                                                                 \
  do {                                                                            \
    if (!(ok)) {                                                                  \
      std::fprintf(stderr, "invariant broken at line %d: %s\n", __LINE__, #ok); \
      std::abort();                                                               \
    }                                                                             \
  } while (0)

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF), written plainly.
inline bool valid_utf8(std::string_view s) {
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
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const unsigned char c = s[i + k];
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Indexed by len: C0 80 decodes to 0, below the 0x80 that two bytes require, so it is refused.
    static constexpr std::uint32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < min_for_len[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}
