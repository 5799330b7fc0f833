#include "shutdown.h"

#include <vector>

#include "run_time.h"

namespace zandrel {

// Releasing a slot's handle kills its child; the graceful stop (close the input, wait the
// grace, then kill) joins here with the process module.
boost::asio::awaitable<void> shutdown(std::shared_ptr<AppState> state) {
  std::vector<std::shared_ptr<AgentProcess>> agents;
  {
    auto slot = co_await state->agents.lock();
    auto map = std::exchange(*slot, {});
    slot.unlock();
    for (auto& [id, process] : map) agents.push_back(std::move(process));
  }
  for (auto& process : agents) process.reset();
  {
    auto slot = co_await state->login_process.lock();
    slot->reset();
  }
  {
    auto slot = co_await state->preview_server.lock();
    slot->reset();
  }
}

void on_run_event(shell::App& app, const shell::RunEvent& event) {
  if (event.kind != shell::RunEventKind::exit) return;
  run_time().block_on(shutdown(app.state<AppState>()));
}

}  // namespace zandrel
