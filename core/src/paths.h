#pragma once
// Turns a path that came from the interface into the canonical path of an existing file.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zandrel {

// HOME when present, else USERPROFILE; a present but empty value gives none.
std::optional<std::filesystem::path> home_dir_from_env();

// Whether `text` names an existing folder, following links. A text holding a NUL names none.
bool is_existing_folder(std::string_view text);

// The canonical path of the file that `text` names, relative paths taken inside `project`;
// or one short error text for the interface.
std::expected<std::filesystem::path, std::string> resolve_user_file(
    std::string_view text, const std::optional<std::string>& project);

}  // namespace zandrel
