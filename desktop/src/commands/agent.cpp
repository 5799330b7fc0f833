#include "agent.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "app_info.h"
#include "commands/agent_events.h"
#include "config.h"
#include "paths.h"
#include "process.h"
#include "shutdown.h"

namespace zandrel {

namespace {

// Failures are nobody's business: the list of recent projects is a convenience.
void remember_project_quietly(const std::string& cwd) {
  try {
    if (auto dir = app_agent_dir()) (void)remember_project(*dir, cwd);
  } catch (...) {
  }
}

}  // namespace

boost::asio::awaitable<CommandResult> start_agent(Args args, CommandContext context, SteadyClock::duration grace) {
  // Every argument is decoded before anything happens.
  std::string agent = args.text("agent");
  const std::uint64_t generation = args.u64("generation");
  const std::string cwd = args.text("cwd");
  const std::string mode = args.text("permissionMode");
  const auto language = args.optional_text("language");

  if (agent.empty() || agent.size() > max_agent_id_bytes) co_return std::unexpected(std::string(bad_agent_id_text));
  if (!is_existing_folder(cwd)) co_return std::unexpected(std::string(not_a_folder_text) + cwd);
  auto location = locate_app_cli(context.paths);
  if (!location) co_return std::unexpected(location.error());
  auto invocation = agent_invocation(*location, cwd, mode, language);
  if (!invocation) co_return std::unexpected(invocation.error().text());

  SpawnedProcess spawned;
  {
    // Held across the stop of a same-id process and the spawn, so no other command sees the
    // id half replaced.
    auto agents = co_await context.state->agents.lock();
    if (auto old = agents->extract(agent)) {
      ProcessHandle process = std::move(old.mapped());
      co_await stop_gracefully(std::move(process), grace);
    }
    auto started = spawn_agent_process(context.run_time->executor(), *invocation);
    if (!started) co_return std::unexpected(std::string(agent_spawn_failed_text) + started.error().message);
    spawned = std::move(*started);
    agents->insert_or_assign(agent, spawned.process);
  }
  spawned.process.reset();  // the map holds the only handle

  auto remember = [cwd] {
    remember_project_quietly(cwd);
    return true;
  };
  co_await context.run_time->blocking(std::move(remember));

  // Until the forwarder takes them, the events wait in the bounded channel.
  spawn_event_forwarder({context.events, context.run_time}, agent_event_name, std::move(agent), generation,
                        std::move(spawned.events));
  co_return nullptr;
}

boost::asio::awaitable<CommandResult> agent_send(Args args, CommandContext context) {
  const std::string agent = args.text("agent");
  std::string line = args.text("line");
  ProcessHandle process;
  {
    auto agents = co_await context.state->agents.lock();
    if (auto it = agents->find(agent); it != agents->end()) process = it->second;
  }
  // The map is unlocked before the write: a slow child holds only its own input.
  if (!process) co_return std::unexpected(std::string(agent_not_running_text));
  auto sent = co_await send_json_line(std::move(process), std::move(line));
  if (!sent) co_return std::unexpected(sent.error().message);
  co_return nullptr;
}

boost::asio::awaitable<CommandResult> stop_agent(Args args, CommandContext context, SteadyClock::duration grace) {
  const std::string agent = args.text("agent");
  ProcessHandle process;
  {
    auto agents = co_await context.state->agents.lock();
    if (auto old = agents->extract(agent)) process = std::move(old.mapped());
  }
  if (process) co_await stop_gracefully(std::move(process), grace);
  co_return nullptr;
}

boost::asio::awaitable<CommandResult> agent_start(Args args, CommandContext context) {
  co_return co_await start_agent(std::move(args), std::move(context), agent_stop_grace);
}

boost::asio::awaitable<CommandResult> agent_stop(Args args, CommandContext context) {
  co_return co_await stop_agent(std::move(args), std::move(context), agent_stop_grace);
}

}  // namespace zandrel
