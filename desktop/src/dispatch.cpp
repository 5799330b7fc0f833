/*
 * Maps a command name from the page to its handler and sees that the call is answered. The table
 * pairs a name with a function, and the CommandEntry constructor that fits its signature fills
 * either the sync or the async pointer. Dispatch walks the table from the top, runs a synchronous
 * handler in place, and hands an asynchronous one to the run time as a detached task that owns the
 * call and context.
 */
#include "dispatch.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "commands/agent.h"
#include "commands/app_info.h"
#include "commands/git.h"
#include "commands/preview_commands.h"
#include "commands/session_commands.h"
#include "commands/clipboard_commands.h"
#include "commands/login.h"
#include "commands/one_shot.h"
#include "commands/opener.h"
#include "commands/update.h"
#include "commands/window.h"
#include "commands/workspace.h"

namespace zandrel {

namespace {

// One line per command; each command's module declares its handler.
constexpr CommandEntry commands[] = {
    {"app_info", app_info},
    {"set_prefs", set_prefs},
    {"create_workspace", create_workspace},
    {"window_drag", window_drag},
    {"window_minimize", window_minimize},
    {"window_toggle_maximize", window_toggle_maximize},
    {"window_is_maximized", window_is_maximized},
    {"window_close", window_close},
    {"open_external", open_external},
    {"open_path", open_path},
    {"git_info", git_info},
    {"list_project_files", list_project_files},
    {"list_sessions", list_sessions},
    {"rename_session", rename_session},
    {"delete_session", delete_session},
    {"preview_file", preview_file},
    {"clipboard_image", clipboard_image},
    {"update_check", update_check},
    {"update_install", update_install},
    {"agent_start", agent_start},
    {"agent_send", agent_send},
    {"agent_stop", agent_stop},
    {"login_start", login_start},
    {"login_cancel", login_cancel},
    {"usage", usage},
    {"memory", memory},
    {"byok_status", byok_status},
    {"byok_provider", byok_provider},
    {"sign_out", sign_out},
};

// An exception derived from std::exception becomes an error result here, so the page gets its text
// and it does not unwind into the caller.
CommandResult run_sync(SyncCommand command, const Args& args, CommandContext& context) {
  try {
    return command(args, context);
  } catch (const std::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

// The parameters are taken by value because the coroutine outlives dispatch_command: its frame
// must own the call and the context across suspensions.
boost::asio::awaitable<void> run_async(AsyncCommand command, shell::Call call, CommandContext context) {
  CommandResult result;
  try {
    result = co_await command(Args(call.name, std::move(call.args)), std::move(context));
  } catch (const std::exception& error) {
    result = std::unexpected(std::string(error.what()));
  }
  // Answering after the try block gives success and failure one shared path.
  call.answer(std::move(result));
}

}  // namespace

std::span<const CommandEntry> command_table() { return commands; }

bool dispatch_command(shell::Call& call, CommandContext context) {
  for (const auto& entry : commands) {
    if (entry.name != call.name) continue;
    if (entry.sync) {
      call.answer(run_sync(entry.sync, Args(call.name, std::move(call.args)), context));
    } else {
      // The executor is fetched before the context is moved into the task.
      auto executor = context.run_time->executor();
      boost::asio::co_spawn(executor, run_async(entry.async, std::move(call), std::move(context)),
                            boost::asio::detached);
    }
    return true;
  }
  // The call has not been moved from here, so the caller can still answer it.
  return false;
}

}  // namespace zandrel
