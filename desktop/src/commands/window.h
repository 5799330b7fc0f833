#pragma once
// The frameless main window driven from the page's own title bar.

#include "command.h"

namespace zandrel {

CommandResult window_drag(const Args& args, CommandContext& context);
CommandResult window_minimize(const Args& args, CommandContext& context);
CommandResult window_toggle_maximize(const Args& args, CommandContext& context);
CommandResult window_is_maximized(const Args& args, CommandContext& context);
CommandResult window_close(const Args& args, CommandContext& context);

}  // namespace zandrel
