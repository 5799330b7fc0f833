#pragma once
// Saved conversations of the agent CLI: the rows of a project's session tree, and renaming
// and deleting one session file. The files belong to the CLI; listing only reads them, a
// rename only appends one record.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "sessions_scan.h"
#include "sessions_text.h"

namespace zandrel {

struct SessionSummary {
  std::string path;   // the session file, as text
  std::string id;     // the header's id, may be empty
  std::string title;  // never empty
  std::uint64_t modified_ms = 0;
  std::optional<std::string> parent_path;

  bool operator==(const SessionSummary&) const = default;
};

// The shell's JSON form: exactly path, id, title, modified_ms, parent_path, in that order.
void to_json(nlohmann::ordered_json& out, const SessionSummary& row);

// "--{project with separators and colons as dashes}--", one leading separator dropped.
std::string session_folder_name(std::string_view project);

// The project's sessions, newest first, at most `limit` rows. Never fails: what cannot be
// read is left out.
std::vector<SessionSummary> list_saved_sessions(const std::filesystem::path& agent_dir,
                                                std::string_view project, std::size_t limit);

// The row of one session file started in exactly `project`, or none.
std::optional<SessionSummary> read_session_summary(const std::filesystem::path& file,
                                                   std::string_view project);

// Newest first; equal times by path in byte order. Stable.
void sort_session_summaries(std::vector<SessionSummary>& rows);

// The canonical path of an existing session file inside the sessions folder, or an error text.
std::expected<std::filesystem::path, std::string> resolve_saved_session(
    const std::filesystem::path& agent_dir, std::string_view session_path);

std::expected<void, std::string> delete_saved_session(const std::filesystem::path& agent_dir,
                                                      std::string_view session_path);

// Appends a session_info record with the collapsed name; answers the new title.
std::expected<std::string, std::string> rename_saved_session(
    const std::filesystem::path& agent_dir, std::string_view session_path, std::string_view name);

// Pieces of the rename, apart so that their rules can be checked on fixed inputs.

// The first of (nanos + k * 2654435761) mod 2^32, as eight hex digits, that is not in use.
std::string choose_record_id(const std::unordered_set<std::string>& in_use, std::uint32_t nanos);

// "YYYY-MM-DDTHH:MM:SS.mmmZ" in UTC, milliseconds cut; a time before 1970 gives 1970's first.
std::string utc_timestamp(std::chrono::system_clock::time_point when);

// One compact line (without its line feed), keys in byte order.
std::string session_info_record(std::string_view id, std::string_view name,
                                const std::optional<std::string>& parent_id,
                                std::string_view timestamp);

}  // namespace zandrel
