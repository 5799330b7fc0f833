#pragma once
// The preview server's road from a request target to an open file: the target resolved and
// the file opened on the connection's thread when the kernel's caches hold what that needs,
// else on the blocking pool; and the page-cache checks that keep body reads from waiting.

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "preview_rules.h"

namespace zandrel::preview_detail {

namespace asio = boost::asio;

// Runs blocking file work on a pool of its own and resumes the coroutine on its executor.
asio::thread_pool& blocking_pool();

// Callers pass a named job: g++ 12 mis-destroys a lambda temporary that holds a path when it
// is created inside a co_await expression.
template <class Job>
asio::awaitable<std::invoke_result_t<Job>> run_blocking(Job job) {
  using Result = std::invoke_result_t<Job>;
  return asio::async_initiate<const asio::use_awaitable_t<>, void(Result)>(
      [](auto handler, Job job) {
        auto work = asio::make_work_guard(asio::get_associated_executor(handler));
        asio::post(blocking_pool(), [handler = std::move(handler), job = std::move(job),
                                     work = std::move(work)]() mutable {
          Result result = job();
          auto executor = work.get_executor();
          asio::post(executor, [handler = std::move(handler), result = std::move(result)]() mutable {
            std::move(handler)(std::move(result));
          });
        });
      },
      asio::use_awaitable, std::move(job));
}

class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileHandle& operator=(FileHandle&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

// What opening the file tells about the answer: the file, its length and the range.
struct FilePlan {
  FileHandle file;  // invalid when opening failed or it is no regular file
  bool would_block = false;  // the cached-only open gave up: the blocking pool opens it
  std::uint64_t length = 0;
  RangeOutcome range;
  std::uint64_t first = 0;  // the body's first byte
  std::uint64_t due = 0;    // the body's length
};

// What a request target comes to: the rules' outcome and, for a file, the file opened.
struct TargetPlan {
  TargetOutcome outcome = NotFound{};
  FilePlan file;
};

// Turns the target into its outcome and opens the file it names. With `only_if_cached`
// nothing may block: a lookup or open that would is marked to be tried again on the pool.
TargetPlan plan_target(const std::filesystem::path& root, const RequestHead& head, bool only_if_cached);

// Whether every page of the range is in the page cache; false when the kernel cannot tell.
bool in_page_cache(int fd, std::uint64_t offset, std::uint64_t length);

// Reads from the page cache only; -1 (EAGAIN) when the bytes are not there.
ssize_t read_if_cached(int fd, char* buffer, std::size_t size, std::uint64_t offset);

}  // namespace zandrel::preview_detail
