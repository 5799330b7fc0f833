#pragma once
// What happens when the application ends: the run callback and the routine that stops every
// child process and the preview server.

#include <chrono>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "app_state.h"
#include "shell/app.h"

namespace zandrel {

inline constexpr std::chrono::milliseconds agent_stop_grace{1'500};
inline constexpr std::chrono::milliseconds login_shutdown_grace{300};

// Acts only on the final exit event, blocking the main thread on `shutdown`.
void on_run_event(shell::App& app, const shell::RunEvent& event);

// Empties the agents (stopping each in turn), then the sign-in process, then drops the
// preview server. Never fails; `pending_update` keeps its value.
boost::asio::awaitable<void> shutdown(std::shared_ptr<AppState> state);

}  // namespace zandrel
