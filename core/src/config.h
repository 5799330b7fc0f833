#pragma once
// The agent folder and the application's two settings files in it.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

namespace zandrel {

struct Prefs {
  std::optional<std::string> language;
  std::optional<std::string> permission_mode;
};

struct DesktopState {
  std::vector<std::string> recent_projects;  // newest first
};

inline constexpr std::size_t max_recent_projects = 12;

// The override when present and not empty, else `agent` in `.zandrel` in the home folder.
std::optional<std::filesystem::path> resolve_agent_dir(
    const std::optional<std::string>& override_dir,
    const std::optional<std::filesystem::path>& home);

// The file's top-level object; anything unreadable or not an object reads as {}.
nlohmann::json read_json_object(const std::filesystem::path& file);

Prefs read_prefs(const std::filesystem::path& agent_dir);

// Sets the given preferences in zandrel.json, keeping every other member; answers the
// preferences read back, or an error text.
std::expected<Prefs, std::string> write_prefs(const std::filesystem::path& agent_dir,
                                              const std::optional<std::string>& language,
                                              const std::optional<std::string>& permission_mode);

// Writes a temporary file beside the target, then renames it over the target.
std::expected<void, std::error_code> write_atomically(const std::filesystem::path& target,
                                                      std::string_view bytes);

// The temporary file that write_atomically uses for `target` in this process.
std::filesystem::path temporary_path_for(const std::filesystem::path& target);

// Where write_prefs keeps a copy of a file that it found not to hold a JSON object.
std::filesystem::path kept_path_for(const std::filesystem::path& target);

DesktopState read_desktop_state(const std::filesystem::path& agent_dir);

std::vector<std::string> existing_recent_projects(const DesktopState& state);

// Puts the project first in desktop.json; answers the new list or an error text.
std::expected<std::vector<std::string>, std::string> remember_project(
    const std::filesystem::path& agent_dir, std::string_view project);

// Off for none, blank, "0", "no", "off" and "false" in any case; on for anything else.
bool env_flag(std::optional<std::string_view> value);

// The exact bytes of desktop.json for a list.
std::string desktop_json_text(const std::vector<std::string>& projects);

}  // namespace zandrel
