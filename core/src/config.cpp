/*
 * Reads and rewrites two JSON files in the agent folder: preferences in zandrel.json and recent
 * projects in desktop.json. Reading is lenient, so a missing or malformed file gives empty results
 * instead of an error. Both writers take the file's lock, read it again, change the data in memory
 * and pass the whole new text to write_atomically. Readers take no lock, because the final rename
 * shows them either the old file or the new one.
 */
#include "config.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "cli.h"
#include "json_rules.h"
#include "paths.h"
#include "text.h"

namespace zandrel {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A settings file may nest 128 levels; at 129 parse_json_value refuses it and it reads as empty.
constexpr int settings_max_depth = 128;

// Writes of one settings file share one temporary name, and its read-modify-write cycles must
// not interleave, so every such cycle holds the file's own lock.
std::mutex& file_lock(const fs::path& file) {
  // `guard` covers only the lookup. Map nodes never move and none is erased, so the returned
  // reference stays valid while other threads add files. Keys compare as spelled, so callers must
  // build a file's path the same way to share its lock.
  static std::mutex guard;
  static std::map<fs::path, std::mutex> locks;
  std::lock_guard lock(guard);
  return locks[file];
}

std::optional<std::string> read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // An empty file sets failbit on `bytes`, not on `in`, so it still comes back as an empty string.
  if (in.bad()) return std::nullopt;
  return std::move(bytes).str();
}

// A stored value of the wrong type, or one that `allowed` rejects, counts as not set.
std::optional<std::string> string_member(const json& object, const char* key,
                                         bool (*allowed)(std::string_view)) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  const auto& value = found->get_ref<const std::string&>();
  if (!allowed(value)) return std::nullopt;
  return value;
}

std::error_code last_error() { return {errno, std::generic_category()}; }

std::expected<void, std::error_code> write_file(const fs::path& file, std::string_view bytes) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(last_error());
  // One write may take only part: if 4096 of 10000 bytes go out, the next turn sends the remaining
  // 5904. An interrupted call has consumed nothing and is repeated.
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      // Taken before the close, which may overwrite errno.
      auto error = last_error();
      ::close(fd);
      return std::unexpected(error);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  // The rename must never publish bytes that are not yet on disk.
  if (::fsync(fd) != 0 || ::close(fd) != 0) return std::unexpected(last_error());
  return {};
}

// One entry that is not a string rejects the whole list.
std::optional<std::vector<std::string>> string_list(const json& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<std::string> list;
  for (const auto& entry : value) {
    if (!entry.is_string()) return std::nullopt;
    list.push_back(entry.get<std::string>());
  }
  return list;
}

// Two shapes are accepted: {"recent_projects": ["/a"]} and [["/a"]] both give the list "/a". An
// object without the key gives an empty list.
std::optional<std::vector<std::string>> decode_desktop_state(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF") || nul_byte_error(bytes)) return std::nullopt;
  int recent_keys = 0;
  auto count_keys = [&](int depth, json::parse_event_t event, json& parsed) {
    // The parsed object keeps only the last of repeated keys, so repeats must be counted during
    // the parse. Depth 1 is the top-level object; the same name nested deeper is not counted.
    if (event == json::parse_event_t::key && depth == 1 && parsed == "recent_projects")
      ++recent_keys;
    return true;
  };
  json value;
  try {
    value = json::parse(bytes.begin(), bytes.end(), count_keys);
  } catch (const json::exception&) {
    return std::nullopt;
  }
  if (value.is_object()) {
    if (recent_keys > 1) return std::nullopt;
    auto found = value.find("recent_projects");
    if (found == value.end()) return std::vector<std::string>{};
    return string_list(*found);
  }
  if (value.is_array() && value.size() == 1) return string_list(value[0]);
  return std::nullopt;
}

// A settings file that exists but does not read as an object still holds someone's settings;
// a copy is kept beside it, so that rewriting it loses nothing.
std::expected<void, std::error_code> keep_if_not_an_object(const fs::path& file) {
  std::error_code error;
  const auto status = fs::symlink_status(file, error);
  // Tested before `error`, because a missing file sets that too. The status is that of a link
  // itself, so a dangling link does not pass as missing: the copy below fails and write_prefs
  // stops before replacing it.
  if (status.type() == fs::file_type::not_found) return {};
  if (error) return std::unexpected(error);
  if (auto bytes = read_bytes(file)) {
    auto value = parse_json_value(*bytes, settings_max_depth);
    if (value && value->is_object()) return {};
  }
  // Also reached when the file could not be read. Only the latest copy is kept.
  fs::copy_file(file, kept_path_for(file), fs::copy_options::overwrite_existing, error);
  if (error) return std::unexpected(error);
  return {};
}

}  // namespace

// Appends to the full name, so zandrel.json becomes zandrel.json.broken.
fs::path kept_path_for(const fs::path& target) {
  fs::path kept = target;
  kept += ".broken";
  return kept;
}

std::optional<fs::path> resolve_agent_dir(const std::optional<std::string>& override_dir,
                                          const std::optional<fs::path>& home) {
  if (override_dir && !override_dir->empty()) return fs::path(*override_dir);
  if (home) return *home / ".zandrel" / "agent";
  return std::nullopt;
}

json read_json_object(const fs::path& file) {
  auto bytes = read_bytes(file);
  if (!bytes) return json::object();
  auto value = parse_json_value(*bytes, settings_max_depth);
  if (!value || !value->is_object()) return json::object();
  return std::move(*value);
}

Prefs read_prefs(const fs::path& agent_dir) {
  json object = read_json_object(agent_dir / "zandrel.json");
  return Prefs{string_member(object, "language", is_supported_language),
               string_member(object, "permissionMode", is_permission_mode)};
}

std::expected<Prefs, std::string> write_prefs(const fs::path& agent_dir,
                                              const std::optional<std::string>& language,
                                              const std::optional<std::string>& permission_mode) {
  const fs::path file = agent_dir / "zandrel.json";
  {
    std::lock_guard lock(file_lock(file));
    json object = read_json_object(file);
    // Noted before the edits, after which the object may no longer be empty. An empty result can
    // mean a plain {} or a file that did not parse, and only then is the closer look below needed.
    const bool read_nothing = object.empty();
    if (language) {
      if (!is_supported_language(*language))
        return std::unexpected("unsupported language: " + *language);
      object["language"] = *language;
    }
    if (permission_mode) {
      // The write comes last, so a bad mode leaves the file untouched even when the language was
      // valid.
      if (!is_permission_mode(*permission_mode))
        return std::unexpected("unsupported permission mode: " + *permission_mode);
      object["permissionMode"] = *permission_mode;
    }
    if (read_nothing) {
      if (auto kept = keep_if_not_an_object(file); !kept) return std::unexpected(kept.error().message());
    }
    auto written = write_atomically(file, object.dump(2) + "\n");
    if (!written) return std::unexpected(written.error().message());
  }
  // Runs after the lock is released, so the answer may already include a later writer's change.
  return read_prefs(agent_dir);
}

// For process 4242, zandrel.json gives zandrel.json.4242.tmp. Processes running side by side get
// different names, but threads of one process share one, hence the file lock.
fs::path temporary_path_for(const fs::path& target) {
  fs::path temporary = target;
  temporary.replace_extension("json." + std::to_string(::getpid()) + ".tmp");
  return temporary;
}

// The temporary file sits in the target's folder because a rename cannot cross file systems. Any
// failure before the rename leaves the target as it was.
std::expected<void, std::error_code> write_atomically(const fs::path& target,
                                                      std::string_view bytes) {
  std::error_code error;
  if (target.has_parent_path()) {
    fs::create_directories(target.parent_path(), error);
    if (error) return std::unexpected(error);
  }
  const fs::path temporary = temporary_path_for(target);
  if (auto written = write_file(temporary, bytes); !written) return written;
  fs::rename(temporary, target, error);
  if (error) return std::unexpected(error);
  return {};
}

DesktopState read_desktop_state(const fs::path& agent_dir) {
  auto bytes = read_bytes(agent_dir / "desktop.json");
  if (!bytes) return {};
  auto list = decode_desktop_state(*bytes);
  return DesktopState{list ? std::move(*list) : std::vector<std::string>{}};
}

// Filters the answer only: desktop.json keeps a folder that is absent now, so it can show up again
// later.
std::vector<std::string> existing_recent_projects(const DesktopState& state) {
  std::vector<std::string> existing;
  for (const auto& project : state.recent_projects) {
    if (is_existing_folder(project)) existing.push_back(project);
  }
  return existing;
}

std::string desktop_json_text(const std::vector<std::string>& projects) {
  std::string text = "{\n  \"recent_projects\": [\n";
  for (std::size_t i = 0; i < projects.size(); ++i) {
    if (i > 0) text += ",\n";
    // Paths need not be valid UTF-8; `replace` substitutes U+FFFD for bad bytes where the default
    // handler would throw.
    text += "    " + json(projects[i]).dump(-1, ' ', false, json::error_handler_t::replace);
  }
  text += "\n  ]\n}\n";
  return text;
}

std::expected<std::vector<std::string>, std::string> remember_project(const fs::path& agent_dir,
                                                                      std::string_view project) {
  const fs::path file = agent_dir / "desktop.json";
  std::lock_guard lock(file_lock(file));
  auto list = read_desktop_state(agent_dir).recent_projects;
  // Removing earlier copies first makes this a move to the front: "/b", "/a" plus "/a" gives "/a",
  // "/b". With 12 other projects listed, the insert makes 13 and the oldest drops off.
  std::erase(list, project);
  list.insert(list.begin(), std::string(project));
  if (list.size() > max_recent_projects) list.resize(max_recent_projects);
  auto written = write_atomically(file, desktop_json_text(list));
  if (!written) return std::unexpected(written.error().message());
  return list;
}

// " Off " is trimmed and lowered to "off", so it is off; an unlisted word such as "disabled" is
// on.
bool env_flag(std::optional<std::string_view> value) {
  if (!value) return false;
  std::string flag(trim_unicode_space(*value));
  std::ranges::transform(flag, flag.begin(),
                         [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
  return !(flag.empty() || flag == "0" || flag == "no" || flag == "off" || flag == "false");
}

}  // namespace zandrel
