#include "git.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "text.h"

extern char** environ;

namespace zandrel {
namespace fs = std::filesystem;

namespace {

bool is_folder(const std::string& path) {
  std::error_code error;
  return fs::is_directory(fs::path(path), error);
}

// Lines split at "\n", each trimmed, blank ones dropped.
std::vector<std::string> non_blank_lines(const std::string& text, std::size_t limit) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size() && lines.size() < limit) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line = trim_unicode_space(std::string_view(text).substr(start, end - start));
    if (!line.empty()) lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
  bool open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
  void close_write() {
    ::close(write);
    write = -1;
  }
};

// Reads both pipes to their ends, keeping only the first one's bytes.
std::string drain(int out, int err) {
  std::string bytes;
  std::array<pollfd, 2> fds{pollfd{out, POLLIN, 0}, pollfd{err, POLLIN, 0}};
  char buffer[65536];
  int open = 2;
  while (open > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (auto& fd : fds) {
      if (fd.fd < 0 || fd.revents == 0) continue;
      ssize_t n = ::read(fd.fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fd.fd = -1;
        --open;
      } else if (&fd == &fds[0]) {
        bytes.append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  return bytes;
}

}  // namespace

std::optional<std::string> git_stdout(const std::string& cwd, const std::vector<std::string>& args) {
  Pipe out, err;
  if (!out.open() || !err.open()) return std::nullopt;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write, 1);
  posix_spawn_file_actions_adddup2(&actions, err.write, 2);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

  std::vector<std::string> words{"git"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  int spawned = ::posix_spawnp(&pid, "git", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;

  out.close_write();
  err.close_write();
  std::string bytes = drain(out.read, err.read);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return lossy_utf8(bytes);
}

GitInfo read_git_info(const std::string& cwd) {
  GitInfo info;
  if (!is_folder(cwd)) return info;
  if (auto head = git_stdout(cwd, {"rev-parse", "--abbrev-ref", "HEAD"})) {
    std::string_view branch = trim_unicode_space(*head);
    if (!branch.empty()) info.branch = std::string(branch);
  }
  if (!info.branch) return info;
  if (auto status = git_stdout(cwd, {"status", "--porcelain"}))
    info.dirty = non_blank_lines(*status, SIZE_MAX).size();
  return info;
}

std::vector<std::string> read_project_files(const std::string& cwd) {
  if (!is_folder(cwd)) return {};
  if (auto listing = git_stdout(cwd, {"ls-files", "--cached", "--others", "--exclude-standard"})) {
    auto paths = non_blank_lines(*listing, max_git_paths);
    if (!paths.empty()) return paths;
  }

  std::error_code error;
  fs::directory_iterator entries(fs::path(cwd), error);
  if (error) return {};
  std::vector<std::string> names;
  std::size_t examined = 0;
  for (auto it = entries; it != fs::directory_iterator() && examined < max_fallback_entries;
       it.increment(error)) {
    if (error) break;
    ++examined;
    std::string name = lossy_utf8(it->path().filename().native());
    if (name.starts_with('.') || name == "dist" || name == "target" || name == "node_modules")
      continue;
    std::error_code status_error;
    auto status = fs::status(it->path(), status_error);
    if (status_error || !fs::exists(status) || fs::is_directory(status)) continue;
    names.push_back(std::move(name));
  }
  std::stable_sort(names.begin(), names.end());
  return names;
}

nlohmann::ordered_json git_info_json(const GitInfo& info) {
  nlohmann::ordered_json answer;
  answer["branch"] = info.branch ? nlohmann::ordered_json(*info.branch) : nullptr;
  answer["dirty"] = info.dirty;
  return answer;
}

boost::asio::awaitable<CommandResult> git_info(Args args, CommandContext context) {
  // g++ 12 destroys a lambda temporary inside a co_await expression twice: keep it named.
  auto job = [cwd = args.text("cwd")] { return read_git_info(cwd); };
  GitInfo info = co_await context.run_time->blocking(std::move(job));
  co_return git_info_json(info);
}

boost::asio::awaitable<CommandResult> list_project_files(Args args, CommandContext context) {
  auto job = [cwd = args.text("cwd")] { return read_project_files(cwd); };
  auto files = co_await context.run_time->blocking(std::move(job));
  co_return nlohmann::ordered_json(files);
}

}  // namespace zandrel
