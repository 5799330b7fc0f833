#include "login.h"

#include <optional>
#include <string>
#include <utility>

#include "app_info.h"
#include "cli.h"
#include "commands/agent_events.h"
#include "process.h"

namespace zandrel {

boost::asio::awaitable<CommandResult> start_login(Args args, CommandContext context, SteadyClock::duration grace) {
  const std::uint64_t generation = args.u64("generation");
  const auto language = args.optional_text("language");

  auto location = locate_app_cli(context.paths);
  if (!location) co_return std::unexpected(location.error());
  // No working folder: the child keeps the application's.
  const auto invocation = cli_invocation(*location, LOGIN_WORDS, std::nullopt, language);

  Receiver<ProcessEvent> events;
  {
    auto slot = co_await context.state->login_process.lock();
    if (ProcessHandle old = std::exchange(*slot, nullptr)) co_await stop_gracefully(std::move(old), grace);
    auto started = spawn_agent_process(context.run_time->executor(), invocation);
    if (!started) co_return std::unexpected(std::string(login_spawn_failed_text) + started.error().message);
    *slot = std::move(started->process);  // the slot holds the only handle
    events = std::move(started->events);
  }
  spawn_event_forwarder({context.events, context.run_time}, login_event_name, std::string(), generation,
                        std::move(events));
  co_return nullptr;
}

boost::asio::awaitable<CommandResult> login_start(Args args, CommandContext context) {
  co_return co_await start_login(std::move(args), std::move(context), login_restart_grace);
}

boost::asio::awaitable<CommandResult> login_cancel(Args, CommandContext context) {
  auto slot = co_await context.state->login_process.lock();
  ProcessHandle process = std::exchange(*slot, nullptr);
  if (!process) co_return nullptr;
  {
    // The input lock only ever comes after the slot lock.
    auto input = co_await process->stdin_pipe.lock();
    input->reset();
  }
  // The last handle: its release kills the child at once, without a grace.
  process.reset();
  co_return nullptr;
}

}  // namespace zandrel
