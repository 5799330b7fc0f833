#pragma once
// Pieces shared by the listing and the rename of saved sessions, and the one-pass reader
// behind a session's row, which tests and the fuzzer feed with bytes of their own.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "sessions.h"

namespace zandrel {

// Closes the descriptor it holds, if any.
struct FileDescriptor {
  int fd;
  explicit FileDescriptor(int open_fd) : fd(open_fd) {}
  ~FileDescriptor();
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
};

// What the first 2 MiB of a session file give for its row.
struct SessionHead {
  std::string id;
  std::string title;
  std::optional<std::string> parent_path;

  bool operator==(const SessionHead&) const = default;
};

// Fills up to `size` bytes; answers the count, 0 at the end, or -1 on a read error.
using ChunkReader = std::function<std::ptrdiff_t(char* buffer, std::size_t size)>;

// `always` parses every record; the default passes over, unparsed, the records that cannot
// change the row. Both give the same answer; the fuzzer holds them to that.
enum class RecordParsing { when_it_can_matter, always };

std::optional<SessionHead> scan_session(const ChunkReader& read, std::string_view project,
                                        RecordParsing parsing = RecordParsing::when_it_can_matter,
                                        std::size_t buffer_size = session_read_buffer);

// False only when no JSON string in `record` can decode to `word` (ASCII, no backslash):
// the word is not there literally and no \u escape spells one of its letters.
bool may_hold_string(std::string_view record, std::string_view word);

// The text's words joined by single spaces, at most `max_chars` code points of it; `cut`
// tells whether more would have followed.
std::string collapse_words(std::string_view text, std::size_t max_chars, bool& cut);

// The extension after the last "." is exactly "jsonl"; ".jsonl" alone has none.
bool has_session_extension(std::string_view file_name);

}  // namespace zandrel
