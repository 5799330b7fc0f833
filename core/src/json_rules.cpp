#include "json_rules.h"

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

std::expected<nlohmann::json, std::string> parse_json_value(std::string_view text, int max_depth) {
  // The reader would skip a byte-order mark; a JSON text may not begin with one.
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected("byte-order mark before the JSON value");
  if (nesting_depth(text) > max_depth)
    return std::unexpected("nesting deeper than " + std::to_string(max_depth) + " levels");
  try {
    return nlohmann::json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace zandrel
