#pragma once
// Commands that run the agent CLI once, with a deadline, and hand its first JSON output
// line to the page as text: usage, memory, byok_status, byok_provider, sign_out.

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "command.h"
#include "process.h"

namespace zandrel {

enum class OneShotCommand { usage, memory, byok_status, byok_provider, sign_out };

inline constexpr std::chrono::seconds usage_deadline{25};
inline constexpr std::chrono::seconds memory_deadline{20};
inline constexpr std::chrono::seconds byok_deadline{20};
inline constexpr std::chrono::seconds sign_out_deadline{15};

inline constexpr std::string_view no_answer_text = "no answer";
inline constexpr std::string_view no_key_text = "no key given";

std::chrono::seconds one_shot_deadline(OneShotCommand command);

// The first JSON line as a JSON string; else the standard-error text; else "no answer".
// The exit code is not looked at.
CommandResult one_shot_answer(const std::expected<CliOutput, ProcessError>& run);

// Every occurrence of a non-empty `secret` in `text` replaced by "***".
std::string redact(std::string text, std::string_view secret);

// A command's body with its deadline as a parameter, for tests; the table's commands pass
// one_shot_deadline.
boost::asio::awaitable<CommandResult> run_one_shot(OneShotCommand command, Args args, CommandContext context,
                                                   SteadyClock::duration deadline);

template <OneShotCommand command>
boost::asio::awaitable<CommandResult> one_shot_command(Args args, CommandContext context) {
  co_return co_await run_one_shot(command, std::move(args), std::move(context), one_shot_deadline(command));
}

inline constexpr AsyncCommand usage = &one_shot_command<OneShotCommand::usage>;
inline constexpr AsyncCommand memory = &one_shot_command<OneShotCommand::memory>;
inline constexpr AsyncCommand byok_status = &one_shot_command<OneShotCommand::byok_status>;
inline constexpr AsyncCommand byok_provider = &one_shot_command<OneShotCommand::byok_provider>;
inline constexpr AsyncCommand sign_out = &one_shot_command<OneShotCommand::sign_out>;

}  // namespace zandrel
