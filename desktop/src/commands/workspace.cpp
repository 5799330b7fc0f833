/*
 * Creates a new folder under the agent folder's "workspaces" from a name the page may leave out.
 * clean_workspace_name turns the wish into a usable folder name, free_workspace_path finds a
 * variant not yet taken, and create_workspace makes the folder and answers its path.
 */
#include "commands/workspace.h"

#include "commands/app_info.h"
#include "text.h"

namespace zandrel {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t max_name_chars = 64;

bool is_refused_in_name(char32_t c) {
  switch (c) {
    case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
      return true;
    default:
      return c < 0x20 || (c >= 0x7F && c <= 0x9F);
  }
}

// Anything there, file or folder, makes a candidate taken; a path that cannot be examined
// counts as free.
bool is_free(const fs::path& candidate) {
  std::error_code error;
  // symlink_status does not follow links, so a link whose target is gone still makes the name
  // taken.
  auto status = fs::symlink_status(candidate, error);
  return error || status.type() == fs::file_type::not_found;
}

}  // namespace

std::string clean_workspace_name(const std::optional<std::string>& wanted) {
  const std::string_view trimmed = trim_unicode_space(wanted ? std::string_view(*wanted) : std::string_view());
  std::string replaced;
  for (std::size_t pos = 0; pos < trimmed.size();) {
    const std::size_t start = pos;
    const char32_t c = next_code_point(trimmed, pos);
    if (is_refused_in_name(c)) replaced += '-';
    else replaced.append(trimmed.substr(start, pos - start));
  }
  // Stripping dots and spaces at both ends keeps ".." from naming the parent folder: it ends up
  // empty and becomes "workspace". " a/b. " is trimmed to "a/b.", replaced to "a-b." and stripped
  // to "a-b".
  const auto first = replaced.find_first_not_of(". ");
  std::string name = first == std::string::npos ? std::string() : replaced.substr(first, replaced.find_last_not_of(". ") - first + 1);
  if (name.empty()) return "workspace";
  std::size_t pos = 0;
  // The limit counts code points, not bytes, so the cut never splits a character: 70 two-byte
  // letters leave pos at 128.
  for (std::size_t chars = 0; pos < name.size() && chars < max_name_chars; ++chars) next_code_point(name, pos);
  name.resize(pos);
  return name;
}

std::optional<fs::path> free_workspace_path(const fs::path& parent, const std::string& name) {
  if (auto plain = parent / name; is_free(plain)) return plain;
  // After "demo" the next candidate is "demo-2". The suffix is added after the length cut, so a
  // numbered name can exceed 64 characters.
  for (int number = 2; number <= max_workspace_number; ++number)
    if (auto numbered = parent / (name + "-" + std::to_string(number)); is_free(numbered)) return numbered;
  return std::nullopt;
}

CommandResult create_workspace(const Args& args, CommandContext&) {
  auto wanted = args.optional_text("name");
  auto agent_dir = app_agent_dir();
  if (!agent_dir) return std::unexpected(agent_dir.error());
  const fs::path parent = *agent_dir / "workspaces";
  std::error_code error;
  fs::create_directories(parent, error);
  if (error) return std::unexpected("could not create workspaces folder: " + error.message());
  auto chosen = free_workspace_path(parent, clean_workspace_name(wanted));
  if (!chosen) return std::unexpected(std::string("too many workspaces with that name"));
  fs::create_directories(*chosen, error);
  if (error) return std::unexpected("could not create workspace: " + error.message());
  return chosen->string();
}

}  // namespace zandrel
