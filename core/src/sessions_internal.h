#pragma once
// File pieces shared by the listing and the rename of saved sessions.

#include <string_view>

namespace zandrel {

// Closes the descriptor it holds, if any.
struct FileDescriptor {
  int fd;
  explicit FileDescriptor(int open_fd) : fd(open_fd) {}
  ~FileDescriptor();
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
};

// The extension after the last "." is exactly "jsonl"; ".jsonl" alone has none.
bool has_session_extension(std::string_view file_name);

}  // namespace zandrel
