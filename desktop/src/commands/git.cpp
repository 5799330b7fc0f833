/*
 * Answers a project's branch, its number of changed entries and its file list by running git as a
 * child process. Each git call goes through run_git, which puts the restricting options first and
 * reduces any failure to none, so the callers fall back to empty facts or a plain folder listing.
 * The two commands at the end run these blocking readers as jobs on the run time's blocking side.
 */
#include "git.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <span>

#include "paths.h"
#include "process.h"
#include "text.h"

namespace zandrel {
namespace fs = std::filesystem;

namespace {

// Lines split at "\n", each trimmed, blank ones dropped.
std::vector<std::string> non_blank_lines(const std::string& text, std::size_t limit) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The limit counts kept lines, not blank ones. For "a\n\nb" the loop sees "a", an empty piece
  // and "b", and keeps two; a trailing newline only yields one more empty piece.
  while (start <= text.size() && lines.size() < limit) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line = trim_unicode_space(std::string_view(text).substr(start, end - start));
    if (!line.empty()) lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

// What git may never run when it only reads a project: the fsmonitor hook, hooks, optional
// index writes (and with them the hooks they trigger).
const std::vector<std::string> safe_options{
    "--no-optional-locks", "--no-pager", "-c", "core.fsmonitor=false", "-c", "core.hooksPath=/dev/null",
    "-c", "core.untrackedCache=false", "-c", "diff.external="};

// The `-c` options must stand before the subcommand, so the order is safe_options, then options,
// then args. With terminal prompts off, git fails instead of waiting for a password. A failed
// start and a nonzero exit both give none.
std::optional<std::string> run_git(const std::string& cwd, const std::vector<std::string>& options,
                                   const std::vector<std::string>& args) {
  CliInvocation invocation{"git", safe_options, {{"GIT_TERMINAL_PROMPT", "0"}}, fs::path(cwd)};
  invocation.args.insert(invocation.args.end(), options.begin(), options.end());
  invocation.args.insert(invocation.args.end(), args.begin(), args.end());
  auto output = run_to_end(invocation);
  if (!output || output->code != 0) return std::nullopt;
  return lossy_utf8(output->out);
}

// Every filter and diff driver that a configuration other than the user's own defines, with
// its commands emptied: git hashes touched files through their clean or process filter.
std::vector<std::string> driver_overrides(const std::string& cwd) {
  static constexpr const char* filter_settings[] = {".clean=", ".smudge=", ".process=", ".required=false"};
  static constexpr const char* diff_settings[] = {".textconv=", ".command="};
  // Git exits with 1 when no key matches, so none is the usual result for a project without
  // drivers.
  auto listing = run_git(cwd, {}, {"config", "--show-scope", "--get-regexp", "^(filter|diff)\\."});
  if (!listing) return {};
  std::set<std::string> drivers;
  for (const auto& line : non_blank_lines(*listing, SIZE_MAX)) {
    const auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string_view scope = std::string_view(line).substr(0, tab);
    if (scope == "global" || scope == "system") continue;
    // The line "local\tfilter.x.clean cmd %f" has scope "local" and key "filter.x.clean"; cutting
    // at the last dot gives the driver "filter.x", even if the driver's name holds dots itself.
    // The set keeps a driver with several settings from being listed twice.
    std::string_view key = std::string_view(line).substr(tab + 1);
    key = key.substr(0, key.find(' '));
    const auto dot = key.rfind('.');
    if (dot != key.find('.')) drivers.emplace(key.substr(0, dot));  // not diff.external, emptied anyway
  }
  std::vector<std::string> options;
  for (const auto& driver : drivers) {
    const bool filter = driver.starts_with("filter.");
    // For "filter.x" this adds four pairs, from `-c filter.x.clean=` to `-c
    // filter.x.required=false`. The last is needed because git treats a required filter that has
    // no command as an error.
    for (const char* setting : filter ? std::span<const char* const>(filter_settings) : std::span<const char* const>(diff_settings)) {
      options.emplace_back("-c");
      options.push_back(driver + setting);
    }
  }
  return options;
}

}  // namespace

std::optional<std::string> git_stdout(const std::string& cwd, const std::vector<std::string>& args) {
  return run_git(cwd, {}, args);
}

GitInfo read_git_info(const std::string& cwd) {
  GitInfo info;
  if (!is_existing_folder(cwd)) return info;
  // On a detached head git prints "HEAD", which is then the branch. In a repository without
  // commits the call fails, the branch stays unset and the status is not asked for.
  if (auto head = git_stdout(cwd, {"rev-parse", "--abbrev-ref", "HEAD"})) {
    std::string_view branch = trim_unicode_space(*head);
    if (!branch.empty()) info.branch = std::string(branch);
  }
  if (!info.branch) return info;
  // Status may hash file contents and so run filters, hence the driver overrides here. Each line
  // of the output is one changed or untracked entry.
  if (auto status = run_git(cwd, driver_overrides(cwd), {"status", "--porcelain"}))
    info.dirty = non_blank_lines(*status, SIZE_MAX).size();
  return info;
}

std::vector<std::string> read_project_files(const std::string& cwd) {
  if (!is_existing_folder(cwd)) return {};
  // Tracked files plus untracked ones that are not ignored. An empty listing is treated like a
  // failed one and leads to the folder listing below, which covers only the top level.
  if (auto listing = git_stdout(cwd, {"ls-files", "--cached", "--others", "--exclude-standard"})) {
    auto paths = non_blank_lines(*listing, max_git_paths);
    if (!paths.empty()) return paths;
  }

  std::error_code error;
  fs::directory_iterator entries(fs::path(cwd), error);
  if (error) return {};
  std::vector<std::string> names;
  std::size_t examined = 0;
  // Skipped entries count towards the cap too, so a huge folder of hidden files still ends the
  // loop. A read error partway keeps the names gathered so far.
  for (auto it = entries; it != fs::directory_iterator() && examined < max_fallback_entries;
       it.increment(error)) {
    if (error) break;
    ++examined;
    std::string name = lossy_utf8(it->path().filename().native());
    if (name.starts_with('.') || name == "dist" || name == "target" || name == "node_modules")
      continue;
    std::error_code status_error;
    auto status = fs::status(it->path(), status_error);
    // The status follows symbolic links: a link to a file is listed, while one to a folder or to
    // nothing is dropped.
    if (status_error || !fs::exists(status) || fs::is_directory(status)) continue;
    names.push_back(std::move(name));
  }
  // Directory order is unspecified; sorting makes the answer repeatable.
  std::stable_sort(names.begin(), names.end());
  return names;
}

nlohmann::ordered_json git_info_json(const GitInfo& info) {
  nlohmann::ordered_json answer;
  answer["branch"] = info.branch ? nlohmann::ordered_json(*info.branch) : nullptr;
  answer["dirty"] = info.dirty;
  return answer;
}

// A folder that is missing or not under git is no error: the branch is null. Only a bad `cwd`
// argument throws, before the job is queued.
boost::asio::awaitable<CommandResult> git_info(Args args, CommandContext context) {
  // g++ 12 destroys a lambda temporary inside a co_await expression twice: keep it named.
  auto job = [cwd = args.text("cwd")] { return read_git_info(cwd); };
  GitInfo info = co_await context.run_time->blocking(std::move(job));
  co_return git_info_json(info);
}

boost::asio::awaitable<CommandResult> list_project_files(Args args, CommandContext context) {
  // The job owns its copy of the path, so it does not depend on the arguments while it runs.
  auto job = [cwd = args.text("cwd")] { return read_project_files(cwd); };
  auto files = co_await context.run_time->blocking(std::move(job));
  co_return nlohmann::ordered_json(files);
}

}  // namespace zandrel
