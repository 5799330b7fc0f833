#pragma once
// What a command handler is given: its decoded arguments and the context of the call.
// Handlers are plain functions, so they run and are tested without a window.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "app_definition.h"
#include "app_state.h"
#include "run_time.h"
#include "shell/clipboard.h"
#include "shell/shell.h"

namespace zandrel {

namespace shell {
class Updater;
}

using shell::CommandResult;

// Where the program and its resources are, as the shell's path service gives them.
struct ShellPaths {
  std::optional<std::filesystem::path> exe_dir;
  std::optional<std::filesystem::path> resource_dir;
};

// Everything a handler may use besides its arguments. Cheap to copy into a task; what it
// points at lives as long as the application.
struct CommandContext {
  std::shared_ptr<AppState> state;
  shell::WindowOps* window = nullptr;  // the calling window
  shell::EventSink* events = nullptr;
  shell::Opener* opener = nullptr;
  RunTime* run_time = nullptr;
  const AppDefinition* definition = nullptr;
  ShellPaths paths;
  shell::Clipboard* clipboard = nullptr;
  const shell::Updater* updater = nullptr;  // null unless the shell has the updater facility
};

// A call's arguments that fail to decode; `text` names the key and the command.
struct ArgError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The argument object of one call. Only the keys a command reads are looked at.
class Args {
 public:
  Args(std::string command, nlohmann::json object) : command_(std::move(command)), object_(std::move(object)) {}

  const std::string& command() const { return command_; }
  // A required JSON string.
  std::string text(std::string_view key) const;
  // Absent or null is none; otherwise a JSON string.
  std::optional<std::string> optional_text(std::string_view key) const;
  // A JSON integer from 0 to 2^64 - 1.
  std::uint64_t u64(std::string_view key) const;

 private:
  [[noreturn]] void fail(std::string_view key, const std::string& message) const;
  std::string command_;
  nlohmann::json object_;
};

using SyncCommand = CommandResult (*)(const Args&, CommandContext&);
using AsyncCommand = boost::asio::awaitable<CommandResult> (*)(Args, CommandContext);

}  // namespace zandrel
