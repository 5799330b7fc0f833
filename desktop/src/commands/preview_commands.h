#pragma once
// Project pages in the in-app browser, through one loopback preview server at a time.

#include "command.h"

namespace zandrel {

boost::asio::awaitable<CommandResult> preview_file(Args args, CommandContext context);

}  // namespace zandrel
