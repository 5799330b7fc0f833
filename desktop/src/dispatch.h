#pragma once
// The command table and the dispatcher that the bridge hands every page call to.

#include <span>
#include <string_view>

#include "command.h"

namespace zandrel {

struct CommandEntry {
  std::string_view name;
  SyncCommand sync = nullptr;    // runs on the main thread inside dispatch_command
  AsyncCommand async = nullptr;  // runs as a task on the run time

  constexpr CommandEntry(std::string_view n, SyncCommand s) : name(n), sync(s) {}
  constexpr CommandEntry(std::string_view n, AsyncCommand a) : name(n), async(a) {}
};

std::span<const CommandEntry> command_table();

// Answers a synchronous command at once, or starts the task that answers an asynchronous
// one, and returns true; returns false, leaving the call unanswered, for an unknown name
// (names are compared byte for byte).
bool dispatch_command(shell::Call& call, CommandContext context);

}  // namespace zandrel
