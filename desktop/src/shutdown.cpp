#include "shutdown.h"

#include <chrono>
#include <vector>

#include "preview_server.h"
#include "process.h"
#include "run_time.h"

namespace zandrel {

using namespace std::chrono_literals;

// One slot lock at a time: the agents' lock is released before they are stopped; the
// sign-in slot stays locked while its process stops.
boost::asio::awaitable<void> stop_children(std::shared_ptr<AppState> state) {
  std::vector<ProcessHandle> agents;
  {
    auto slot = co_await state->agents.lock();
    auto map = std::exchange(*slot, {});
    slot.unlock();
    for (auto& [id, process] : map) agents.push_back(std::move(process));
  }
  for (auto& process : agents) {
    co_await stop_gracefully(process, agent_stop_grace);
    process.reset();
  }
  {
    auto slot = co_await state->login_process.lock();
    if (auto process = std::exchange(*slot, nullptr)) co_await stop_gracefully(process, login_shutdown_grace);
  }
}

boost::asio::awaitable<void> shutdown(std::shared_ptr<AppState> state) {
  co_await stop_children(state);
  {
    auto slot = co_await state->preview_server.lock();
    slot->reset();
  }
}

void on_run_event(shell::App& app, const shell::RunEvent& event) {
  if (event.kind == shell::RunEventKind::page_lost) run_time().block_on(stop_children(app.state<AppState>()));
  if (event.kind == shell::RunEventKind::exit) run_time().block_on(shutdown(app.state<AppState>()));
}

}  // namespace zandrel
