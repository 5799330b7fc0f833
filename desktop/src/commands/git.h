#pragma once
// What git says about a project folder: its branch, its changed entries and its files.
// These calls block until git exits; the commands run them on the blocking pool.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "command.h"

namespace zandrel {

struct GitInfo {
  std::optional<std::string> branch;
  std::uint64_t dirty = 0;
};

inline constexpr std::size_t max_git_paths = 300;
inline constexpr std::size_t max_fallback_entries = 120;

// git's whole standard output as text, or nothing when it cannot start or exits non-zero.
std::optional<std::string> git_stdout(const std::string& cwd, const std::vector<std::string>& args);

GitInfo read_git_info(const std::string& cwd);
std::vector<std::string> read_project_files(const std::string& cwd);

nlohmann::ordered_json git_info_json(const GitInfo& info);

// The commands: git runs on the blocking pool, so a slow repository holds up no worker.
boost::asio::awaitable<CommandResult> git_info(Args args, CommandContext context);
boost::asio::awaitable<CommandResult> list_project_files(Args args, CommandContext context);

}  // namespace zandrel
