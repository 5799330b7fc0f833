// Titles of saved sessions.

#include "sessions_text.h"

#include "text.h"

namespace zandrel {

// A string is returned as it is, even when empty, while an array without usable text gives none.
// Parts that are no object or have no string under "text" are passed over without a separator.
std::optional<std::string> content_text(const nlohmann::json& content) {
  if (content.is_string()) return content.get<std::string>();
  if (!content.is_array()) return std::nullopt;
  std::string joined;
  bool any = false;
  for (const auto& part : content) {
    if (!part.is_object()) continue;
    auto text = part.find("text");
    if (text == part.end() || !text->is_string()) continue;
    if (any) joined += ' ';
    joined += text->get_ref<const std::string&>();
    any = true;
  }
  if (joined.empty()) return std::nullopt;
  return joined;
}

std::string_view strip_cowork_prefix(std::string_view text) {
  if (!text.starts_with(cowork_prefix_start)) return text;
  // Only the first "]\n\n" ends the prefix, and the 3 skips those bytes. A prefix that never
  // closes leaves the text whole.
  std::size_t end = text.find("]\n\n");
  return end == std::string_view::npos ? text : text.substr(end + 3);
}

std::optional<std::string> non_blank(std::optional<std::string> text) {
  if (!text || trim_unicode_space(*text).empty()) return std::nullopt;
  return text;
}

std::string collapse_words(std::string_view text, std::size_t max_chars, bool& cut) {
  std::string out;
  std::size_t chars = 0;
  bool space_due = false;
  cut = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = pos;
    char32_t c = next_code_point(text, pos);
    if (is_unicode_space(c)) {
      // Leading white space owes no space because nothing is written yet, and trailing white space
      // is never paid out.
      space_due = !out.empty();
      continue;
    }
    // A due space counts with the character after it: "ab cd" at a limit of 3 stops at "c" and
    // gives "ab ". A cut result therefore holds exactly max_chars code points.
    if (chars + (space_due ? 2 : 1) > max_chars) {
      cut = true;
      if (space_due && chars < max_chars) out += ' ';
      break;
    }
    if (space_due) {
      out += ' ';
      ++chars;
      space_due = false;
    }
    out.append(text.substr(start, pos - start));
    ++chars;
  }
  return out;
}

std::string collapse_title(std::string_view text) {
  bool cut = false;
  std::string title = collapse_words(text, title_max_chars, cut);
  if (!cut) return title;
  // Drop the 80th character to make room for the ellipsis.
  std::size_t pos = 0;
  // The cut title has 80 code points, so 79 steps stay inside it and end on a character boundary.
  for (std::size_t i = 0; i + 1 < title_max_chars; ++i) next_code_point(title, pos);
  title.resize(pos);
  return title + "\u2026";
}

}  // namespace zandrel
