#pragma once
// The update commands' flows: `update_disabled_reason`, the check that answers an
// UpdateStatus and the installation that reports `update-progress` events.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "command.h"
#include "runtime.h"
#include "update/pending.h"
#include "update/progress.h"

namespace zandrel {

// "env" when the variable's value (present, valid UTF-8, not empty) is on; else
// "not_bundled" without an installer type; else none.
std::optional<std::string> update_disabled_reason(const std::optional<std::string>& no_update_value,
                                                  const std::optional<std::string>& installer_type);

// The same for this process: ZANDREL_NO_UPDATE and the install folder's installer type.
std::optional<std::string> update_disabled_reason(const std::optional<std::filesystem::path>& install_dir);

// The six keys of an UpdateStatus, in order.
nlohmann::ordered_json update_status(std::string_view status, std::string_view current,
                                     const update::UpdateRecord* offered,
                                     const std::optional<std::string>& reason);

// What the flows use of the application.
struct UpdateEnv {
  AsyncLocked<std::shared_ptr<PendingUpdate>>* pending = nullptr;
  update::UpdaterSettings settings;
  std::string current_version;
  std::optional<std::filesystem::path> install_dir;  // the running executable's folder
  std::chrono::milliseconds timeout{30'000};
  // Runs a blocking job off the task threads and resumes when it is done.
  std::function<boost::asio::awaitable<void>(std::function<void()>)> blocking;
  std::function<void(const update::UpdateProgress&)> emit_progress;
  std::function<boost::asio::awaitable<void>()> shutdown;
  std::function<void()> end_process = [] { std::_Exit(0); };
};

using UpdateAnswer = std::expected<nlohmann::ordered_json, std::string>;

boost::asio::awaitable<UpdateAnswer> run_update_check(UpdateEnv env);

// Ends the process once the installer has started; answers only a failure.
boost::asio::awaitable<UpdateAnswer> run_update_install(UpdateEnv env);

// Sends `update-progress` to every page; a failure to send is ignored.
void emit_update_progress(shell::EventSink* events, const update::UpdateProgress& progress);

// The flows' environment for one command call of the application.
UpdateEnv update_env(const CommandContext& context);

boost::asio::awaitable<CommandResult> update_check(Args args, CommandContext context);
boost::asio::awaitable<CommandResult> update_install(Args args, CommandContext context);

}  // namespace zandrel
