#pragma once
// Sign-in: the CLI's long-lived "login" child in AppState's `login_process` slot, its output
// forwarded to the page as `login` events.

#include <chrono>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "command.h"
#include "runtime.h"

namespace zandrel {

// How long a sign-in replaced by a new one gets to end after its input closed.
inline constexpr std::chrono::milliseconds login_restart_grace{500};

inline constexpr std::string_view login_spawn_failed_text = "could not start sign-in: ";

// login_start with the grace of the replaced sign-in as a parameter, for tests.
boost::asio::awaitable<CommandResult> start_login(Args args, CommandContext context, SteadyClock::duration grace);

boost::asio::awaitable<CommandResult> login_start(Args args, CommandContext context);
boost::asio::awaitable<CommandResult> login_cancel(Args args, CommandContext context);

}  // namespace zandrel
