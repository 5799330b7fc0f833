#pragma once
// The JSON rules that every text going to a child shares: one value, JSON white space
// around it, bounded nesting, a repeated key keeping its last value.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zandrel {

// Lines written to a child may nest 127 levels; the 128th is refused.
inline constexpr int line_json_max_depth = 127;

// The reader takes a NUL byte outside a string for the end of its input and would pass
// whatever follows it; this names the first NUL as a syntax error, or gives nothing.
std::optional<std::string> nul_byte_error(std::string_view text);

// Parses `text` as one JSON value nested at most `max_depth` levels. The error is the
// reader's own message.
std::expected<nlohmann::json, std::string> parse_json_value(std::string_view text,
                                                            int max_depth = line_json_max_depth);

}  // namespace zandrel
