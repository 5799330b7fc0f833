#pragma once
// The page's starting facts and its stored preferences, and the two lookups that many
// commands share: the agent folder and the agent CLI.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "cli.h"
#include "command.h"

namespace zandrel {

inline constexpr std::string_view no_home_text = "the home folder could not be found";

// An environment variable that is set, valid UTF-8 and not empty.
std::optional<std::string> env_text(const char* name);

std::expected<std::filesystem::path, std::string> app_agent_dir();
std::expected<CliLocation, std::string> locate_app_cli(const ShellPaths& paths);

CommandResult app_info(const Args& args, CommandContext& context);
CommandResult set_prefs(const Args& args, CommandContext& context);

}  // namespace zandrel
