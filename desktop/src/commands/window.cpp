/*
 * Passes the title bar's calls on to the main window and turns each result into a command answer:
 * null or the maximized state on success, the window's error text otherwise.
 */
#include "commands/window.h"

namespace zandrel {

namespace {

CommandResult null_or_error(const shell::OpResult& done) {
  if (!done) return std::unexpected(done.error());
  return nullptr;
}

}  // namespace

CommandResult window_drag(const Args&, CommandContext& context) {
  return null_or_error(context.window->start_drag());
}

CommandResult window_minimize(const Args&, CommandContext& context) {
  return null_or_error(context.window->minimize());
}

// Answers the state asked for, not a second query.
CommandResult window_toggle_maximize(const Args&, CommandContext& context) {
  // A window that reports being maximized is restored and the answer is false; otherwise it is
  // maximized and the answer is true. If the query fails, the window is left as it is.
  auto maximized = context.window->is_maximized();
  if (!maximized) return std::unexpected(maximized.error());
  auto done = *maximized ? context.window->unmaximize() : context.window->maximize();
  if (!done) return std::unexpected(done.error());
  return !*maximized;
}

CommandResult window_is_maximized(const Args&, CommandContext& context) {
  auto maximized = context.window->is_maximized();
  if (!maximized) return std::unexpected(maximized.error());
  return *maximized;
}

CommandResult window_close(const Args&, CommandContext& context) {
  return null_or_error(context.window->close());
}

}  // namespace zandrel
