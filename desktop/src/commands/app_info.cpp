/*
 * Gathers the facts the page starts with and stores its preferences. Both commands find the agent
 * folder through app_agent_dir, which, like locate_app_cli, reads the environment anew on each
 * call. app_info only reads and turns what it cannot find into null or an empty list, while
 * set_prefs writes and reports a failure as its error.
 */
#include "commands/app_info.h"

#include <cstdlib>

#include "config.h"
#include "paths.h"
#include "text.h"

namespace zandrel {

namespace {

nlohmann::ordered_json optional_json(const std::optional<std::string>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  std::string text(value);
  // Text that changes under the lossy conversion held invalid UTF-8, and such a variable counts as
  // unset.
  if (lossy_utf8(text) != text) return std::nullopt;
  return text;
}

std::expected<std::filesystem::path, std::string> app_agent_dir() {
  auto dir = resolve_agent_dir(env_text("ZANDREL_CODING_AGENT_DIR"), home_dir_from_env());
  if (!dir) return std::unexpected(std::string(no_home_text));
  return *dir;
}

std::expected<CliLocation, std::string> locate_app_cli(const ShellPaths& paths) {
  CliSearch search;
  // An override is filled in only when its variable is usable; otherwise the search keeps its
  // default for that field.
  if (auto cli = env_text("ZANDREL_CLI")) search.cli_override = *cli;
  if (auto node = env_text("ZANDREL_NODE")) search.runtime_override = *node;
  search.exe_dir = paths.exe_dir;
  search.resource_dir = paths.resource_dir;
  auto location = locate_cli(search);
  if (!location) return std::unexpected(location.error().text());
  return *location;
}

// A missing folder or CLI does not fail the call. Without an agent folder the first three facts
// stay null and the project list stays empty; a CLI that is not found puts its error text in
// `cli_error`.
CommandResult app_info(const Args&, CommandContext& context) {
  nlohmann::ordered_json agent_dir = nullptr, language = nullptr, permission_mode = nullptr;
  nlohmann::ordered_json recent = nlohmann::ordered_json::array();
  if (auto dir = app_agent_dir()) {
    // A path may hold bytes that are not UTF-8, which JSON text cannot carry.
    agent_dir = lossy_utf8(dir->string());
    auto prefs = read_prefs(*dir);
    language = optional_json(prefs.language);
    permission_mode = optional_json(prefs.permission_mode);
    for (auto& project : existing_recent_projects(read_desktop_state(*dir))) recent.push_back(project);
  }
  auto cli = locate_app_cli(context.paths);
  nlohmann::ordered_json answer;
  answer["version"] = context.definition->identity.version;
  answer["agent_dir"] = agent_dir;
  answer["cli_error"] = cli ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(cli.error());
  answer["language"] = language;
  answer["permission_mode"] = permission_mode;
  answer["recent_projects"] = recent;
  answer["web_url"] = env_text("ZANDREL_WEB_URL").value_or(std::string(context.definition->default_web_url));
  return answer;
}

// Both arguments are decoded before the folder is looked up, so a wrongly typed one throws with
// nothing written. The answer is built from what write_prefs returned, not from the arguments, and
// its key is `permissionMode` where app_info writes `permission_mode`.
CommandResult set_prefs(const Args& args, CommandContext&) {
  auto language = args.optional_text("language");
  auto permission_mode = args.optional_text("permissionMode");
  auto dir = app_agent_dir();
  if (!dir) return std::unexpected(dir.error());
  auto prefs = write_prefs(*dir, language, permission_mode);
  if (!prefs) return std::unexpected(prefs.error());
  nlohmann::ordered_json answer;
  answer["language"] = optional_json(prefs->language);
  answer["permissionMode"] = optional_json(prefs->permission_mode);
  return answer;
}

}  // namespace zandrel
