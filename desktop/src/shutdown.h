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

// Blocks the main thread on `shutdown` at the final exit event, and on `stop_children` when
// the page was lost: the page that comes back knows none of them.
void on_run_event(shell::App& app, const shell::RunEvent& event);

// Empties the agents (stopping each in turn), then stops the sign-in process.
boost::asio::awaitable<void> stop_children(std::shared_ptr<AppState> state);

// `stop_children`, then drops the preview server. Never fails; `pending_update` keeps its value.
boost::asio::awaitable<void> shutdown(std::shared_ptr<AppState> state);

}  // namespace zandrel
