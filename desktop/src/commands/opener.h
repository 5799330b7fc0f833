#pragma once
// Handing plain web addresses and project files to the system's default handler.

#include <string_view>

#include "command.h"

namespace zandrel {

inline constexpr std::string_view not_plain_address_text = "only plain http and https addresses can be opened";
inline constexpr std::size_t max_external_url_bytes = 2048;

// A lower-case http:// or https:// prefix, at most 2,048 bytes, and no control, blank or
// other Unicode white-space character.
bool is_plain_web_address(std::string_view url);

CommandResult open_external(const Args& args, CommandContext& context);
CommandResult open_path(const Args& args, CommandContext& context);

}  // namespace zandrel
