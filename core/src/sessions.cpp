// Listing a project's saved sessions.

#include "sessions.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "sessions_internal.h"
#include "sessions_scan.h"
#include "text.h"

namespace zandrel {
namespace fs = std::filesystem;

namespace {

std::optional<std::uint64_t> modified_ms_of(const struct stat& info) {
  if (info.st_mtim.tv_sec < 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000 +
         static_cast<std::uint64_t>(info.st_mtim.tv_nsec) / 1'000'000;
}

bool newer_first(std::uint64_t a_ms, std::string_view a_path, std::uint64_t b_ms,
                 std::string_view b_path) {
  if (a_ms != b_ms) return a_ms > b_ms;
  return a_path < b_path;  // char_traits<char> compares bytes as unsigned
}

// A file of the folder with the time its metadata showed before it was read.
struct Candidate {
  std::string name;  // within the folder
  std::string text;  // the whole path, as the row gives it
  std::uint64_t modified_ms;
};

}  // namespace

FileDescriptor::~FileDescriptor() {
  if (fd >= 0) ::close(fd);
}

void to_json(nlohmann::ordered_json& out, const SessionSummary& row) {
  out = nlohmann::ordered_json::object();
  out["path"] = row.path;
  out["id"] = row.id;
  out["title"] = row.title;
  out["modified_ms"] = row.modified_ms;
  out["parent_path"] = row.parent_path ? nlohmann::ordered_json(*row.parent_path) : nullptr;
}

std::string session_folder_name(std::string_view project) {
  if (project.starts_with('/') || project.starts_with('\\')) project.remove_prefix(1);
  std::string name = "--";
  for (char c : project) name += (c == '/' || c == '\\' || c == ':') ? '-' : c;
  name += "--";
  return name;
}

bool has_session_extension(std::string_view file_name) {
  std::size_t dot = file_name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && file_name.substr(dot + 1) == "jsonl";
}

namespace {

// Opens a session file for reading, relative to `folder` (or AT_FDCWD). Non-blocking, so
// that a pipe someone left in the folder cannot hang the window; without an access-time
// update where the file's owner allows it, since listing only reads.
int open_session_file(int folder, const char* name) {
  constexpr int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
  int fd = ::openat(folder, name, flags | O_NOATIME);
  if (fd < 0 && errno == EPERM) fd = ::openat(folder, name, flags);
  return fd;
}

std::optional<SessionSummary> summary_of_open_file(int fd, std::string path_text, std::string_view project) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return std::nullopt;
  auto modified_ms = modified_ms_of(info);
  if (!modified_ms) return std::nullopt;
  auto read_chunk = [fd](char* buffer, std::size_t size) -> std::ptrdiff_t {
    for (;;) {
      ssize_t got = ::read(fd, buffer, size);
      if (got >= 0 || errno != EINTR) return got;
    }
  };
  const ChunkReaderAt read_again = [fd](char* buffer, std::size_t size, std::uint64_t offset) -> std::ptrdiff_t {
    std::size_t done = 0;
    while (done < size) {
      ssize_t got = ::pread(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return got < 0 ? -1 : static_cast<std::ptrdiff_t>(done);
      done += static_cast<std::size_t>(got);
    }
    return static_cast<std::ptrdiff_t>(done);
  };
  auto head = scan_session(read_chunk, project, RecordParsing::when_it_can_matter, session_read_buffer, &read_again);
  if (!head) return std::nullopt;
  return SessionSummary{std::move(path_text), std::move(head->id), std::move(head->title), *modified_ms,
                        std::move(head->parent_path)};
}

// The time of a folder entry, following a link as opening it would.
std::optional<std::uint64_t> modified_ms_in(int folder, const char* name) {
  struct stat info;
  return ::fstatat(folder, name, &info, 0) == 0 ? modified_ms_of(info) : std::nullopt;
}

}  // namespace

std::optional<SessionSummary> read_session_summary(const fs::path& file,
                                                   std::string_view project) {
  if (!has_session_extension(file.filename().native())) return std::nullopt;
  FileDescriptor in{open_session_file(AT_FDCWD, file.c_str())};
  if (in.fd < 0) return std::nullopt;
  return summary_of_open_file(in.fd, lossy_utf8(file.native()), project);
}

std::vector<SessionSummary> list_saved_sessions(const fs::path& agent_dir,
                                                std::string_view project, std::size_t limit) {
  std::vector<SessionSummary> rows;
  if (limit == 0 || has_nul(project)) return rows;
  const fs::path folder_path = agent_dir / "sessions" / session_folder_name(project);
  // Entries are looked at relative to the open folder, so that a deep agent folder is not
  // walked again for each of them.
  FileDescriptor folder{::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (folder.fd < 0) return rows;
  const int listed = ::dup(folder.fd);
  DIR* listing = listed < 0 ? nullptr : ::fdopendir(listed);
  if (listing == nullptr) {
    if (listed >= 0) ::close(listed);
    return rows;
  }

  // The order depends only on the time and the path, so the files are read newest first
  // and the reading stops once the limit is reached: a long history costs no more than a
  // short one.
  std::vector<Candidate> candidates;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) break;  // the end, or an entry that cannot be read: what came before stands
    std::string_view name = entry->d_name;
    if (name == "." || name == ".." || !has_session_extension(name)) continue;
    auto modified_ms = modified_ms_in(folder.fd, entry->d_name);
    if (!modified_ms) continue;
    fs::path file = folder_path / name;
    std::string text = lossy_utf8(file.native());
    candidates.push_back({std::string(name), std::move(text), *modified_ms});
  }
  ::closedir(listing);
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return newer_first(a.modified_ms, a.text, b.modified_ms, b.text);
  });

  for (std::size_t i = 0; i < candidates.size(); ++i) {
    FileDescriptor in{open_session_file(folder.fd, candidates[i].name.c_str())};
    if (in.fd >= 0)
      if (auto row = summary_of_open_file(in.fd, candidates[i].text, project)) rows.push_back(std::move(*row));
    if (rows.size() < limit) continue;
    // A file written to since it was looked at may now belong further up.
    sort_session_summaries(rows);
    bool later_changed = false;
    for (std::size_t j = i + 1; j < candidates.size() && !later_changed; ++j) {
      auto now_ms = modified_ms_in(folder.fd, candidates[j].name.c_str());
      later_changed = now_ms && newer_first(*now_ms, candidates[j].text, rows.back().modified_ms,
                                            rows.back().path);
    }
    if (!later_changed) break;
  }
  sort_session_summaries(rows);
  if (rows.size() > limit) rows.resize(limit);
  return rows;
}

void sort_session_summaries(std::vector<SessionSummary>& rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const SessionSummary& a, const SessionSummary& b) {
    return newer_first(a.modified_ms, a.path, b.modified_ms, b.path);
  });
}

}  // namespace zandrel
