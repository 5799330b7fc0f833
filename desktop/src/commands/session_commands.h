#pragma once
// The page's view of the saved sessions: list, rename, delete.

#include "command.h"

namespace zandrel {

inline constexpr std::size_t listed_sessions_limit = 60;

CommandResult list_sessions(const Args& args, CommandContext& context);
CommandResult rename_session(const Args& args, CommandContext& context);
CommandResult delete_session(const Args& args, CommandContext& context);

}  // namespace zandrel
