/*
 * Connects the page's calls to the saved-session store. Each command decodes its arguments, looks
 * up the agent folder and passes both to the store, and a failed lookup ends the call before the
 * store is touched.
 */
#include "commands/session_commands.h"

#include "commands/app_info.h"
#include "sessions.h"

namespace zandrel {

CommandResult list_sessions(const Args& args, CommandContext&) {
  const std::string cwd = args.text("cwd");
  auto agent_dir = app_agent_dir();
  if (!agent_dir) return std::unexpected(agent_dir.error());
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  // The store reports no error here, so without rows the page gets an empty array.
  for (const auto& row : list_saved_sessions(*agent_dir, cwd, listed_sessions_limit)) rows.push_back(row);
  return rows;
}

CommandResult rename_session(const Args& args, CommandContext&) {
  const std::string path = args.text("path");
  const std::string name = args.text("name");
  auto agent_dir = app_agent_dir();
  if (!agent_dir) return std::unexpected(agent_dir.error());
  auto title = rename_saved_session(*agent_dir, path, name);
  if (!title) return std::unexpected(title.error());
  // The answer is the title the store handed back, not the name argument.
  return *title;
}

CommandResult delete_session(const Args& args, CommandContext&) {
  const std::string path = args.text("path");
  auto agent_dir = app_agent_dir();
  if (!agent_dir) return std::unexpected(agent_dir.error());
  if (auto deleted = delete_saved_session(*agent_dir, path); !deleted) return std::unexpected(deleted.error());
  return nullptr;
}

}  // namespace zandrel
