#include "json_rules.h"

#include <algorithm>

namespace zandrel {
namespace {

// Deepest nesting of arrays and objects outside strings. Checked before the parse so that a
// hostile text never builds a deep tree.
int nesting_depth(std::string_view text) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > deepest) deepest = depth;
        break;
      case ']':
      case '}': --depth; break;
      default: break;
    }
  }
  return deepest;
}

}  // namespace

std::optional<std::string> nul_byte_error(std::string_view text) {
  const std::size_t nul = text.find('\0');
  if (nul == std::string_view::npos) return std::nullopt;
  const std::size_t line_start = text.rfind('\n', nul) + 1;  // 0 when there is none
  const auto line = 1 + std::count(text.begin(), text.begin() + nul, '\n');
  return "syntax error at line " + std::to_string(line) + ", column " + std::to_string(nul - line_start + 1) +
         ": a NUL byte is not JSON";
}

std::expected<nlohmann::json, std::string> parse_json_value(std::string_view text, int max_depth) {
  // The reader would skip a byte-order mark; a JSON text may not begin with one.
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected("byte-order mark before the JSON value");
  if (nesting_depth(text) > max_depth)
    return std::unexpected("nesting deeper than " + std::to_string(max_depth) + " levels");
  if (auto nul = nul_byte_error(text)) return std::unexpected(*nul);
  try {
    return nlohmann::json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace zandrel
