// Listing a project's saved sessions.

#include "sessions.h"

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
  fs::path file;
  std::string text;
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

std::optional<SessionSummary> read_session_summary(const fs::path& file,
                                                   std::string_view project) {
  if (!has_session_extension(file.filename().native())) return std::nullopt;
  // Non-blocking, so that a pipe someone left in the folder cannot hang the window.
  FileDescriptor in{::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (in.fd < 0) return std::nullopt;
  struct stat info;
  if (::fstat(in.fd, &info) != 0) return std::nullopt;
  auto modified_ms = modified_ms_of(info);
  if (!modified_ms) return std::nullopt;
  auto read_chunk = [fd = in.fd](char* buffer, std::size_t size) -> std::ptrdiff_t {
    for (;;) {
      ssize_t got = ::read(fd, buffer, size);
      if (got >= 0 || errno != EINTR) return got;
    }
  };
  const ChunkReaderAt read_again = [fd = in.fd](char* buffer, std::size_t size, std::uint64_t offset) -> std::ptrdiff_t {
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
  return SessionSummary{lossy_utf8(file.native()), std::move(head->id), std::move(head->title),
                        *modified_ms, std::move(head->parent_path)};
}

std::vector<SessionSummary> list_saved_sessions(const fs::path& agent_dir,
                                                std::string_view project, std::size_t limit) {
  std::vector<SessionSummary> rows;
  if (limit == 0 || has_nul(project)) return rows;
  std::error_code ec;
  fs::directory_iterator entries(agent_dir / "sessions" / session_folder_name(project), ec);
  if (ec) return rows;

  // The order depends only on the time and the path, so the files are read newest first
  // and the reading stops once the limit is reached: a long history costs no more than a
  // short one.
  std::vector<Candidate> candidates;
  for (; entries != fs::directory_iterator(); entries.increment(ec)) {
    if (ec) break;
    const fs::path& file = entries->path();
    if (!has_session_extension(file.filename().native())) continue;
    struct stat info;
    if (::stat(file.c_str(), &info) != 0) continue;
    auto modified_ms = modified_ms_of(info);
    if (!modified_ms) continue;
    candidates.push_back({file, lossy_utf8(file.native()), *modified_ms});
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return newer_first(a.modified_ms, a.text, b.modified_ms, b.text);
  });

  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (auto row = read_session_summary(candidates[i].file, project)) rows.push_back(std::move(*row));
    if (rows.size() < limit) continue;
    // A file written to since it was looked at may now belong further up.
    sort_session_summaries(rows);
    struct stat info;
    bool later_changed = false;
    for (std::size_t j = i + 1; j < candidates.size() && !later_changed; ++j) {
      auto now_ms = ::stat(candidates[j].file.c_str(), &info) == 0 ? modified_ms_of(info) : std::nullopt;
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
