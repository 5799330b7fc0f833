#pragma once
// Small text helpers shared by the core modules.

#include <string>
#include <string_view>

namespace zandrel {

// Whether the code point has the Unicode White_Space property.
bool is_unicode_space(char32_t c);

// Trims the Unicode White_Space characters at both ends of a UTF-8 text.
std::string_view trim_unicode_space(std::string_view text);

// Decodes one UTF-8 code point at `pos`, advancing it; invalid bytes yield U+FFFD and
// advance by one.
char32_t next_code_point(std::string_view text, std::size_t& pos);

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Whether a path text holds a NUL: the system would see only the part before it, which
// names another file.
inline bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace zandrel
