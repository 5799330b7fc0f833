#pragma once
// The one pass over the beginning of a session file that gives its row, fed by any reader
// so that tests and the fuzzer can give it bytes of their own. Free of std::expected, which
// the fuzz target's compiler lacks.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zandrel {

// Only this much of a session file is read for its row, through a buffer of this size.
inline constexpr std::size_t session_read_limit = 2 * 1024 * 1024;
inline constexpr std::size_t session_read_buffer = 8192;

// Records nest at most this deep, as every JSON line the application reads.
inline constexpr int session_record_max_depth = 127;

// One record as JSON, or none: no byte-order mark, no NUL byte, nesting within the limit. The rule of
// parse_json_value, without its error text.
std::optional<nlohmann::json> parse_session_record(std::string_view bytes);

// What the first 2 MiB of a session file give for its row.
struct SessionHead {
  std::string id;
  std::string title;
  std::optional<std::string> parent_path;

  bool operator==(const SessionHead&) const = default;
};

// Fills up to `size` bytes; answers the count, 0 at the end, or -1 on a read error.
using ChunkReader = std::function<std::ptrdiff_t(char* buffer, std::size_t size)>;
// Reads `size` bytes at `offset` again; answers the count, or -1 on a read error.
using ChunkReaderAt = std::function<std::ptrdiff_t(char* buffer, std::size_t size, std::uint64_t offset)>;

// `always` parses every record; the default passes over, unparsed, the records that cannot
// change the row. Both give the same answer; the fuzzer holds them to that.
enum class RecordParsing { when_it_can_matter, always };

// With `read_at`, records that can only matter as renames are looked at in the read buffer,
// unkept, and the rare one that could be a rename is read again whole; without it every
// record that spans reads is kept until it ends.
std::optional<SessionHead> scan_session(const ChunkReader& read, std::string_view project,
                                        RecordParsing parsing = RecordParsing::when_it_can_matter,
                                        std::size_t buffer_size = session_read_buffer,
                                        const ChunkReaderAt* read_at = nullptr);

// False only when no JSON string in `record` can decode to `word` (ASCII, no backslash):
// the word is not there literally and no \u escape spells one of its letters.
bool may_hold_string(std::string_view record, std::string_view word);

}  // namespace zandrel
