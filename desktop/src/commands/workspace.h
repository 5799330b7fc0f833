#pragma once
// New, uniquely named workspace folders under the agent folder.

#include <filesystem>
#include <optional>
#include <string>

#include "command.h"

namespace zandrel {

inline constexpr int max_workspace_number = 10'000;

// The folder name made from the wanted name: trimmed, characters a file name cannot hold
// replaced, outer full stops and spaces removed, "workspace" when nothing is left, at most
// 64 characters.
std::string clean_workspace_name(const std::optional<std::string>& wanted);

// The first free candidate in `parent`: the name, then name-2 … name-10000.
std::optional<std::filesystem::path> free_workspace_path(const std::filesystem::path& parent,
                                                         const std::string& name);

CommandResult create_workspace(const Args& args, CommandContext& context);

}  // namespace zandrel
