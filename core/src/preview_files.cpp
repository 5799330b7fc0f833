#include "preview_files.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>

#ifndef SYS_cachestat
#define SYS_cachestat 451
#endif

namespace zandrel::preview_detail {
namespace fs = std::filesystem;

asio::thread_pool& blocking_pool() {
  static asio::thread_pool pool(4);
  return pool;
}

namespace {

// Opens a file for reading. With `resolve`, RESOLVE_CACHED opens it only when that needs no
// disk (every component in the kernel's lookup cache), and RESOLVE_NO_SYMLINKS refuses any
// link on the way. O_NONBLOCK keeps the open of a fifo from waiting for a writer; it is no
// regular file and is refused after the open.
int open_for_reading(const fs::path& path, std::uint64_t resolve) {
  open_how how{};
  how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  how.resolve = resolve;
  return static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how));
}

// Reads the open file's length and chooses the range; no file when it is no regular file.
FilePlan plan_file(FileHandle file, const std::optional<std::string>& range_text) {
  FilePlan plan;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return plan;
  plan.file = std::move(file);
  plan.length = static_cast<std::uint64_t>(info.st_size);
  plan.range = parse_range(range_text, plan.length);
  if (std::holds_alternative<NotSatisfiable>(plan.range)) return plan;
  const ByteRange* part = std::get_if<ByteRange>(&plan.range);
  plan.first = part ? part->first : 0;
  plan.due = part ? part->last - part->first + 1 : plan.length;
  return plan;
}

// Opens the file, reads its length and chooses the range. With `only_if_cached` nothing may
// block: any failure of the open leaves the decision to a blocking open.
FilePlan open_file(const fs::path& path, const std::optional<std::string>& range_text, bool only_if_cached) {
  const int fd = open_for_reading(path, only_if_cached ? RESOLVE_CACHED : 0);
  if (fd < 0) {
    FilePlan plan;
    plan.would_block = only_if_cached;
    return plan;
  }
  return plan_file(FileHandle(fd), range_text);
}

}  // namespace

bool in_page_cache(int fd, std::uint64_t offset, std::uint64_t length) {
  struct {
    std::uint64_t offset, length;
  } range{offset, length};
  struct {
    std::uint64_t cache, dirty, writeback, evicted, recently_evicted;
  } counts{};
  if (::syscall(SYS_cachestat, fd, &range, &counts, 0) != 0) return false;
  static const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  const std::uint64_t pages = (offset + length + page - 1) / page - offset / page;
  return counts.cache >= pages;
}

// A path without links is already canonical, inside the root and on no hidden name, so a plain file there is opened
// at once; links, folders and failures go through the full rules. With `only_if_cached`
// nothing may block: a lookup or open that would needs a second try on the blocking pool.
TargetPlan plan_target(const fs::path& root, const RequestHead& head, bool only_if_cached) {
  TargetPlan plan;
  JoinedOutcome joined = join_request_target(root, head.target);
  if (std::holds_alternative<BadRequest>(joined)) {
    plan.outcome = BadRequest{};
    return plan;
  }
  if (std::holds_alternative<NotFound>(joined)) return plan;
  fs::path& path = std::get<JoinedTarget>(joined).path;
  const int fd = open_for_reading(path, RESOLVE_NO_SYMLINKS | (only_if_cached ? RESOLVE_CACHED : 0));
  if (fd >= 0) {
    plan.file = plan_file(FileHandle(fd), head.range);
    if (plan.file.file.get() >= 0) {
      plan.outcome = ServeFile{std::move(path)};
      return plan;
    }
  } else if (only_if_cached && errno == EAGAIN) {
    plan.file.would_block = true;
    return plan;
  }
  plan.outcome = resolve_request_target(root, head.target);
  if (const auto* file = std::get_if<ServeFile>(&plan.outcome))
    plan.file = open_file(file->path, head.range, only_if_cached);
  return plan;
}

ssize_t read_if_cached(int fd, char* buffer, std::size_t size, std::uint64_t offset) {
  iovec piece{buffer, size};
  return ::preadv2(fd, &piece, 1, static_cast<off_t>(offset), RWF_NOWAIT);
}

}  // namespace zandrel::preview_detail
