// Renaming and deleting one saved session. A rename never rewrites the CLI's file: it
// appends one session_info record, which the listing reads as the name.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <simdjson.h>

#include "sessions.h"
#include "sessions_internal.h"
#include "text.h"

namespace zandrel {
namespace fs = std::filesystem;

namespace {

std::string os_error_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// Compares whole path components, not characters, so "/a/sessions-old/x" is not inside
// "/a/sessions". Both paths must already be canonical, since ".." and links are not resolved here.
bool lies_inside(const fs::path& file, const fs::path& folder) {
  auto f = file.begin();
  for (auto d = folder.begin(); d != folder.end(); ++d, ++f)
    if (f == file.end() || *f != *d) return false;
  // The folder itself does not count as inside; at least one component must be left over.
  return f != file.end();
}

std::expected<std::string, std::string> read_whole_file(const fs::path& file) {
  FileDescriptor in{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return std::unexpected(os_error_text(errno));
  std::string content;
  struct stat info;
  // The size is only a hint for the allocation. The loop below reads until the end, so a file that
  // grows meanwhile or reports no size is still read whole.
  if (::fstat(in.fd, &info) == 0 && info.st_size > 0) content.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(in.fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(os_error_text(errno));
    if (got == 0) return content;
    content.append(buffer, static_cast<std::size_t>(got));
  }
}

struct RecordIds {
  std::unordered_set<std::string> in_use;
  std::optional<std::string> last;  // of a record that is not the header
};

// Collects what a new record needs to know about the old ones. Lines that do not parse, are not
// objects or lack a string id are passed over. A header "s1" followed by records "a" and "b" gives
// in_use {s1, a, b} and last "b"; a header alone leaves last empty.
RecordIds record_ids(std::string_view content) {
  RecordIds ids;
  while (!content.empty()) {
    std::size_t lf = content.find('\n');
    std::string_view line = content.substr(0, lf);
    // A last line without a line feed needs its own case: npos + 1 wraps to 0, nothing would be
    // removed and the loop would never end.
    content.remove_prefix(lf == std::string_view::npos ? content.size() : lf + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto value = parse_session_record(line);
    if (!value || !value->is_object()) continue;
    auto id = value->find("id");
    if (id == value->end() || !id->is_string()) continue;
    ids.in_use.insert(id->get<std::string>());
    auto type = value->find("type");
    // A record whose type is missing or not a string counts as an ordinary record, not as the
    // header.
    if (type == value->end() || !type->is_string() || type->get_ref<const std::string&>() != "session")
      ids.last = id->get<std::string>();
  }
  return ids;
}

// O_APPEND puts each write at the file's current end, even if another process has added to it
// since it was read. Without O_CREAT, a file deleted in the meantime gives an error instead of
// coming back.
std::expected<void, std::string> append_to(const fs::path& file, std::string_view bytes) {
  FileDescriptor out{::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW)};
  if (out.fd < 0) return std::unexpected(os_error_text(errno));
  while (!bytes.empty()) {
    ssize_t wrote = ::write(out.fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return std::unexpected(os_error_text(errno));
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  // Takes the descriptor away from its owner, so that it is closed once and an error from close
  // can still be reported.
  int fd = out.fd;
  out.fd = -1;
  if (::close(fd) != 0) return std::unexpected(os_error_text(errno));
  return {};
}

std::uint32_t nanos_within_second(std::chrono::system_clock::time_point when) {
  auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
  return since < 0 ? 0 : static_cast<std::uint32_t>(since % 1'000'000'000);
}

}  // namespace

// The addition wraps at 2^32 and the step is odd, so every value is tried before one repeats. With
// nanos 0 the tries are "00000000", "9e3779b1", "3c6ef362" and so on.
std::string choose_record_id(const std::unordered_set<std::string>& in_use, std::uint32_t nanos) {
  char text[9];
  for (std::uint32_t candidate = nanos;; candidate += 2'654'435'761u) {
    std::snprintf(text, sizeof text, "%08x", candidate);
    if (!in_use.contains(text)) return text;
  }
}

std::string utc_timestamp(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  auto ms = floor<milliseconds>(when);
  // Must come before the split into day and clock, so that both are taken from the clamped time.
  if (ms.time_since_epoch().count() < 0) ms = sys_time<milliseconds>{};
  auto day = floor<days>(ms);
  year_month_day date{day};
  hh_mm_ss clock{ms - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
  return text;
}

std::string session_info_record(std::string_view id, std::string_view name,
                                const std::optional<std::string>& parent_id,
                                std::string_view timestamp) {
  // parentId is always written, as null when there is no earlier record to follow.
  nlohmann::json record = {
      {"id", id},
      {"name", name},
      {"parentId", parent_id ? nlohmann::json(*parent_id) : nullptr},
      {"timestamp", timestamp},
      {"type", "session_info"},
  };
  // Sorted keys, no white space; control characters come out escaped, so the line stays one.
  return record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Both paths are made canonical before they are compared, so a link or ".." that leads out of the
// sessions folder is refused. The extension is checked on the resolved name, not on the link's.
std::expected<fs::path, std::string> resolve_saved_session(const fs::path& agent_dir,
                                                           std::string_view session_path) {
  std::error_code ec;
  fs::path root = fs::canonical(agent_dir / "sessions", ec);
  if (ec) return std::unexpected("there are no saved sessions");
  // The system calls end a path at its first zero byte and would look up a shorter path than the
  // one given.
  if (has_nul(session_path)) return std::unexpected("that session file does not exist");
  fs::path file = fs::canonical(fs::path(session_path), ec);
  if (ec) return std::unexpected("that session file does not exist");
  constexpr std::string_view not_session = "that is not a saved session";
  if (!lies_inside(file, root) || !has_session_extension(file.filename().native()))
    return std::unexpected(std::string(not_session));
  auto status = fs::status(file, ec);
  if (ec || !fs::is_regular_file(status)) return std::unexpected(std::string(not_session));
  return file;
}

// Removes the resolved file, so for a path that is a link, the target goes and the link stays.
std::expected<void, std::string> delete_saved_session(const fs::path& agent_dir,
                                                      std::string_view session_path) {
  auto file = resolve_saved_session(agent_dir, session_path);
  if (!file) return std::unexpected(file.error());
  if (::unlink(file->c_str()) != 0) return std::unexpected(os_error_text(errno));
  return {};
}

// Everything that can be refused is checked before the file is opened for writing, so a bad name,
// path or encoding leaves it untouched. The whole file is read first because the new id must
// differ from those present and parentId must name the last record.
std::expected<std::string, std::string> rename_saved_session(const fs::path& agent_dir,
                                                             std::string_view session_path,
                                                             std::string_view name) {
  bool cut = false;
  std::string stored = collapse_words(lossy_utf8(name), session_name_max_chars, cut);
  if (stored.empty()) return std::unexpected("the name cannot be empty");

  auto file = resolve_saved_session(agent_dir, session_path);
  if (!file) return std::unexpected(file.error());
  auto content = read_whole_file(*file);
  if (!content) return std::unexpected(content.error());
  if (!simdjson::validate_utf8(*content)) return std::unexpected("stream did not contain valid UTF-8");

  RecordIds ids = record_ids(*content);
  std::string id = choose_record_id(ids.in_use, nanos_within_second(std::chrono::system_clock::now()));
  std::string record = session_info_record(id, stored, ids.last,
                                           utc_timestamp(std::chrono::system_clock::now()));
  std::string line;
  // If the file's last line was left open, the record would join it and neither would parse, so a
  // line feed goes first. An empty file needs none.
  if (!content->empty() && content->back() != '\n') line += '\n';
  line += record;
  line += '\n';
  content->clear();

  if (auto appended = append_to(*file, line); !appended) return std::unexpected(appended.error());
  return collapse_title(stored);
}

}  // namespace zandrel
