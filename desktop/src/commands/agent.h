#pragma once
// The agent commands: one CLI child per conversation, kept in AppState's `agents` map under
// the page's agent id, fed one JSON line at a time and stopped gracefully.

#include <cstddef>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "command.h"
#include "runtime.h"

namespace zandrel {

inline constexpr std::size_t max_agent_id_bytes = 64;

inline constexpr std::string_view bad_agent_id_text = "bad agent id";
inline constexpr std::string_view not_a_folder_text = "not a folder: ";
inline constexpr std::string_view agent_spawn_failed_text = "could not start the agent: ";
inline constexpr std::string_view agent_not_running_text = "the agent is not running";

// The command bodies with the grace given to a stopped process as a parameter, so tests can
// shorten it; the commands of the table use agent_stop_grace.
boost::asio::awaitable<CommandResult> start_agent(Args args, CommandContext context, SteadyClock::duration grace);
boost::asio::awaitable<CommandResult> stop_agent(Args args, CommandContext context, SteadyClock::duration grace);

boost::asio::awaitable<CommandResult> agent_start(Args args, CommandContext context);
boost::asio::awaitable<CommandResult> agent_send(Args args, CommandContext context);
boost::asio::awaitable<CommandResult> agent_stop(Args args, CommandContext context);

}  // namespace zandrel
