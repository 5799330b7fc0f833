#pragma once
// The clipboard's image as a PNG data address, for pasting into a message.

#include "command.h"

namespace zandrel {

boost::asio::awaitable<CommandResult> clipboard_image(Args args, CommandContext context);

}  // namespace zandrel
