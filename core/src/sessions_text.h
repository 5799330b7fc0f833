#pragma once
// The texts of a session row: the name given on rename or the user's first words, as a
// title. Free of std::expected, like sessions_scan.h, so that the fuzz target's compiler
// takes them too.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zandrel {

inline constexpr std::size_t title_max_chars = 80;
inline constexpr std::size_t session_name_max_chars = 200;

inline constexpr std::string_view cowork_prefix_start = "[Cowork Mode";

// The text of a message's content: a string, or the text parts of an array joined by spaces.
std::optional<std::string> content_text(const nlohmann::json& content);

// The prompt without the Cowork mode's prefix.
std::string_view strip_cowork_prefix(std::string_view text);

// The text unless it is empty or white space only.
std::optional<std::string> non_blank(std::optional<std::string> text);

// White space runs collapsed to one space; more than 80 characters become 79 and "…".
std::string collapse_title(std::string_view text);

// The text's words joined by single spaces, at most `max_chars` code points of it; `cut`
// tells whether more would have followed.
std::string collapse_words(std::string_view text, std::size_t max_chars, bool& cut);

}  // namespace zandrel
