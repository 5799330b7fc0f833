#include "preview_server.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "preview_rules.h"

namespace zandrel {
namespace asio = boost::asio;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using namespace std::chrono_literals;

// Each task registers a hook that closes its socket; stopping runs every hook once.
struct PreviewStop {
  std::mutex mutex;
  bool stopped = false;
  std::uint64_t next_id = 0;
  std::unordered_map<std::uint64_t, std::function<void()>> hooks;

  std::optional<std::uint64_t> watch(std::function<void()> hook) {
    std::lock_guard lock(mutex);
    if (stopped) return std::nullopt;
    hooks.emplace(next_id, std::move(hook));
    return next_id++;
  }
  void unwatch(std::uint64_t id) {
    std::lock_guard lock(mutex);
    hooks.erase(id);
  }
  void trigger() {
    std::unordered_map<std::uint64_t, std::function<void()>> taken;
    {
      std::lock_guard lock(mutex);
      if (stopped) return;
      stopped = true;
      taken.swap(hooks);
    }
    for (auto& [id, hook] : taken) hook();
  }
};

namespace {

constexpr std::size_t head_read_size = 2048;
constexpr std::size_t head_first_capacity = 1024;
constexpr std::size_t head_limit = 16'384;
constexpr std::size_t body_buffer_size = 65'536;
constexpr std::size_t cache_window = 8u << 20;
constexpr std::size_t drain_read_size = 4096;
constexpr std::size_t drain_limit = 262'144;
constexpr auto drain_time = 500ms;
constexpr auto overload_answer_time = 1s;
constexpr auto accept_retry_pause = 50ms;
// A client that closes one connection and opens the next at once can be accepted before the
// closed one has given its permit back; this grace keeps such a client from a false 503.
constexpr auto permit_grace = 100ms;
constexpr int listen_backlog = 128;

constexpr std::string_view fixed_headers =
    "X-Content-Type-Options: nosniff\r\n"
    "Cache-Control: no-store\r\n"
    "Cross-Origin-Resource-Policy: same-origin\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "Connection: close\r\n";

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

struct PreviewConfig {
  fs::path root;
  unsigned max_connections = preview_max_connections;
  std::chrono::milliseconds head_timeout;
  std::chrono::milliseconds write_stall_timeout;
  bool inline_file_io = true;
  std::uint16_t port = 0;
};

// A counting semaphore. The accept loop only tries it; a connection over the limit may wait a
// short grace for a permit, and each release wakes the waiters to try again.
struct Permits {
  explicit Permits(unsigned count) : free(count) {}
  std::atomic<unsigned> free;
  std::atomic<bool> awaited{false};
  std::mutex mutex;
  std::vector<std::function<void()>> wakers;

  void on_release(std::function<void()> waker) {
    std::lock_guard lock(mutex);
    wakers.push_back(std::move(waker));
    awaited = true;
  }
  void release() {
    free.fetch_add(1);
    // A waiter registers before it tries, so one that registers after this sees the permit.
    if (!awaited.exchange(false)) return;
    std::vector<std::function<void()>> woken;
    {
      std::lock_guard lock(mutex);
      woken.swap(wakers);
    }
    for (auto& waker : woken) waker();
  }
};

class Permit {
 public:
  static std::optional<Permit> try_take(const std::shared_ptr<Permits>& permits) {
    unsigned free = permits->free.load();
    while (free > 0)
      if (permits->free.compare_exchange_weak(free, free - 1)) return Permit(permits);
    return std::nullopt;
  }
  Permit(Permit&& other) noexcept : permits_(std::move(other.permits_)) {}
  Permit& operator=(Permit&& other) noexcept {
    std::swap(permits_, other.permits_);
    return *this;
  }
  ~Permit() {
    if (permits_) permits_->release();
  }

 private:
  explicit Permit(std::shared_ptr<Permits> permits) : permits_(std::move(permits)) {}
  std::shared_ptr<Permits> permits_;
};

// Ends the registration of a task's stop hook when the task ends.
class StopWatch {
 public:
  StopWatch(std::shared_ptr<PreviewStop> stop, std::function<void()> hook)
      : stop_(std::move(stop)), id_(stop_->watch(std::move(hook))) {}
  StopWatch(const StopWatch&) = delete;
  ~StopWatch() {
    if (id_) stop_->unwatch(*id_);
  }
  bool stopped_already() const { return !id_; }

 private:
  std::shared_ptr<PreviewStop> stop_;
  std::optional<std::uint64_t> id_;
};

// Runs blocking file work on a pool of its own and resumes the coroutine on its executor.
asio::thread_pool& blocking_pool() {
  static asio::thread_pool pool(4);
  return pool;
}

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

#ifndef SYS_cachestat
#define SYS_cachestat 451
#endif

// Opens the file only when that needs no disk: every component in the kernel's lookup cache.
int open_if_cached(const fs::path& path) {
  open_how how{};
  how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  how.resolve = RESOLVE_CACHED;
  return static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how));
}

// Whether every page of the range is in the page cache; false when the kernel cannot tell.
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

// Opens the file, reads its length and chooses the range. With `only_if_cached` nothing may
// block: any failure of the open leaves the decision to a blocking open.
FilePlan open_file(const fs::path& path, const std::optional<std::string>& range_text, bool only_if_cached) {
  FilePlan plan;
  // O_NONBLOCK keeps a fifo swapped in after the checks from blocking the open.
  int fd = only_if_cached ? open_if_cached(path)
                          : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    plan.would_block = only_if_cached;
    return plan;
  }
  FileHandle file(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return plan;
  plan.file = std::move(file);
  plan.length = static_cast<std::uint64_t>(info.st_size);
  plan.range = parse_range(range_text, plan.length);
  if (std::holds_alternative<NotSatisfiable>(plan.range)) return plan;
  const ByteRange* part = std::get_if<ByteRange>(&plan.range);
  plan.first = part ? part->first : 0;
  plan.due = part ? part->last - part->first + 1 : plan.length;
  return plan;
}

// Reads from the page cache only; -1 (EAGAIN) when the bytes are not there.
ssize_t read_if_cached(int fd, char* buffer, std::size_t size, std::uint64_t offset) {
  iovec piece{buffer, size};
  return ::preadv2(fd, &piece, 1, static_cast<off_t>(offset), RWF_NOWAIT);
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}

struct Header {
  std::string_view name;
  std::string value;
};

std::string response_head(int status, std::span<const Header> headers) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " ";
  head += reason_phrase(status);
  head += "\r\n";
  head += fixed_headers;
  for (const Header& header : headers) {
    head += header.name;
    head += ": ";
    head += header.value;
    head += "\r\n";
  }
  head += "\r\n";
  return head;
}

enum class Phase { admit, head, answer, drain, overload };

// One accepted connection. Its socket, timer and flags are touched only by its event loop.
struct Connection {
  explicit Connection(tcp::socket s) : socket(std::move(s)), deadline(socket.get_executor()) {}
  tcp::socket socket;
  asio::steady_timer deadline;
  Phase phase = Phase::admit;
  bool deadline_passed = false;
  bool stopped = false;
  // While answering: whether a write is pending, and when the last one began or moved on.
  bool writing = false;
  bool stalled = false;
  asio::steady_timer::time_point progress{};
};

// Cancels the connection's pending socket operation when `limit` passes while it is still in
// `phase`; a late expiry from an earlier phase does nothing.
void arm_deadline(const std::shared_ptr<Connection>& c, Phase phase,
                  asio::steady_timer::duration limit) {
  c->phase = phase;
  c->deadline_passed = false;
  c->deadline.expires_after(limit);
  c->deadline.async_wait([c, phase](error_code error) {
    if (error || c->phase != phase) return;
    c->deadline_passed = true;
    error_code ignored;
    c->socket.cancel(ignored);
  });
}

// While the connection answers, cancels a write that has moved no byte for `limit`. Time
// spent on anything but writing does not count.
void watch_write_stall(const std::shared_ptr<Connection>& c, std::chrono::milliseconds limit) {
  c->deadline.expires_at((c->writing ? c->progress : asio::steady_timer::clock_type::now()) + limit);
  c->deadline.async_wait([c, limit](error_code error) {
    if (error || c->phase != Phase::answer) return;
    if (c->writing && asio::steady_timer::clock_type::now() - c->progress >= limit) {
      c->stalled = true;
      error_code ignored;
      c->socket.cancel(ignored);
      return;
    }
    watch_write_stall(c, limit);
  });
}

void arm_stall_watch(const std::shared_ptr<Connection>& c, std::chrono::milliseconds limit) {
  c->phase = Phase::answer;
  c->deadline_passed = false;
  watch_write_stall(c, limit);
}

// Writes everything, noting each step forward for the stall watch.
template <class Buffers>
asio::awaitable<error_code> write_all(Connection& c, const Buffers& buffers) {
  asio::const_buffer pieces[2];
  std::size_t count = 0;
  for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers); ++it)
    if (it->size() > 0) pieces[count++] = *it;
  std::span<asio::const_buffer> rest(pieces, count);
  c.writing = true;
  error_code result;
  while (!rest.empty()) {
    c.progress = asio::steady_timer::clock_type::now();
    auto [error, written] = co_await c.socket.async_write_some(rest, use_tuple);
    if (error || c.stalled) {
      result = error ? error : asio::error::timed_out;
      break;
    }
    while (!rest.empty() && written >= rest.front().size()) {
      written -= rest.front().size();
      rest = rest.subspan(1);
    }
    if (!rest.empty()) rest.front() += written;
  }
  c.writing = false;
  co_return result;
}

std::function<void()> close_on_stop(const std::shared_ptr<Connection>& c) {
  return [weak = std::weak_ptr<Connection>(c)] {
    auto c = weak.lock();
    if (!c) return;
    asio::post(c->socket.get_executor(), [c] {
      c->stopped = true;
      error_code ignored;
      c->socket.close(ignored);
      c->deadline.cancel();
    });
  };
}

// Builds the plain error answer: the head, and the reason phrase as body when asked.
std::string plain_error(int status, std::span<const Header> extra, bool with_body) {
  std::string_view reason = reason_phrase(status);
  std::vector<Header> headers;
  headers.push_back({"Content-Type", "text/plain; charset=utf-8"});
  headers.push_back({"Content-Length", std::to_string(reason.size())});
  headers.insert(headers.end(), extra.begin(), extra.end());
  std::string answer = response_head(status, headers);
  if (with_body) answer += reason;
  return answer;
}

asio::awaitable<void> send_plain_error(Connection& c, int status, bool with_body,
                                       std::optional<Header> extra = std::nullopt) {
  std::span<const Header> extras;
  if (extra) extras = std::span<const Header>(&*extra, 1);
  std::string answer = plain_error(status, extras, with_body);
  co_await write_all(c, std::array{asio::buffer(answer)});
}

enum class HeadRead { complete, timed_out, too_large, closed };

asio::awaitable<HeadRead> read_head(Connection& c, std::string& buffer, std::size_t& head_end) {
  buffer.reserve(head_first_capacity);
  std::array<char, head_read_size> chunk;
  for (;;) {
    auto [error, count] = co_await c.socket.async_read_some(asio::buffer(chunk), use_tuple);
    if (c.deadline_passed) co_return HeadRead::timed_out;
    if (error || count == 0) co_return HeadRead::closed;
    const std::size_t old_size = buffer.size();
    buffer.append(chunk.data(), count);
    if (buffer.size() < 4) continue;
    // Earlier reads held no blank line, so the search can start just before the new bytes.
    std::size_t found = buffer.find("\r\n\r\n", old_size >= 3 ? old_size - 3 : 0);
    if (found != std::string::npos) {
      if (found > head_limit) co_return HeadRead::too_large;
      head_end = found;
      co_return HeadRead::complete;
    }
    if (buffer.size() > head_limit) co_return HeadRead::too_large;
  }
}

// The head of a 200, or of a 206 for `part`.
std::string file_head(const fs::path& path, const ByteRange* part, std::uint64_t length) {
  std::vector<Header> headers;
  headers.push_back({"Content-Type", std::string(content_type_for(path))});
  headers.push_back({"Accept-Ranges", "bytes"});
  std::uint64_t due = length;
  if (part) {
    due = part->last - part->first + 1;
    headers.push_back({"Content-Range", "bytes " + std::to_string(part->first) + "-" +
                                            std::to_string(part->last) + "/" +
                                            std::to_string(length)});
  }
  headers.push_back({"Content-Length", std::to_string(due)});
  return response_head(part ? 206 : 200, headers);
}

// Sends file bytes straight from the page cache while they are all there. False when the
// body has ended (all sent, the file became shorter, or a failure); true when the pages left
// the cache and the rest must go through the blocking pool.
asio::awaitable<bool> send_from_cache(Connection& c, int fd, std::uint64_t& offset, std::uint64_t& due) {
  error_code mode_error;
  c.socket.native_non_blocking(true, mode_error);
  if (mode_error) co_return true;
  c.writing = true;
  c.progress = asio::steady_timer::clock_type::now();
  bool through_pool = false;
  while (due > 0 && !c.stopped && !c.stalled) {
    // Looked at a window at a time, so a file that is cached only in part still goes out
    // from the cache where it is.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(due, cache_window));
    if (!in_page_cache(fd, offset, want)) {
      through_pool = true;
      break;
    }
    off_t at = static_cast<off_t>(offset);
    const ssize_t sent = ::sendfile(c.socket.native_handle(), fd, &at, want);
    if (sent > 0) {
      offset += static_cast<std::uint64_t>(sent);
      due -= static_cast<std::uint64_t>(sent);
      c.progress = asio::steady_timer::clock_type::now();
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && errno == EAGAIN) {
      auto [error] = co_await c.socket.async_wait(tcp::socket::wait_write, use_tuple);
      if (error) break;
      continue;
    }
    break;  // 0: the file became shorter; or a failed send
  }
  c.writing = false;
  co_return through_pool;
}

// Sends the rest of the body: from the page cache when it is there, else through the one
// buffer with reads on the blocking pool. A read of no bytes (the file became shorter) or any
// failure ends it early.
asio::awaitable<void> send_body(Connection& c, const FileHandle& file, char* buffer,
                                std::uint64_t offset, std::uint64_t due, bool inline_file_io) {
  while (due > 0 && !c.stopped) {
    if (inline_file_io && !co_await send_from_cache(c, file.get(), offset, due)) co_return;
    if (due == 0 || c.stopped || c.stalled) co_return;
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(due, body_buffer_size));
    auto read_job = [fd = file.get(), buffer, want, offset] {
      return ::pread(fd, buffer, want, static_cast<off_t>(offset));
    };
    ssize_t got = co_await run_blocking(read_job);
    if (got <= 0) co_return;
    error_code error = co_await write_all(c, std::array{asio::buffer(buffer, static_cast<std::size_t>(got))});
    if (error) co_return;
    offset += static_cast<std::uint64_t>(got);
    due -= static_cast<std::uint64_t>(got);
  }
}

// Answers one request; false when the peer left before its head was complete.
asio::awaitable<bool> serve_connection(std::shared_ptr<Connection> cp,
                                       const PreviewConfig& config) {
  Connection& c = *cp;
  arm_deadline(cp, Phase::head, config.head_timeout);
  std::string head_bytes;
  std::size_t head_end = 0;
  HeadRead read = co_await read_head(c, head_bytes, head_end);
  arm_stall_watch(cp, config.write_stall_timeout);
  if (read == HeadRead::closed || c.stopped) co_return false;
  if (read == HeadRead::timed_out) {
    co_await send_plain_error(c, 408, true);
    co_return true;
  }
  if (read == HeadRead::too_large) {
    co_await send_plain_error(c, 431, true);
    co_return true;
  }

  auto head = parse_request_head(std::string_view(head_bytes).substr(0, head_end));
  if (!head) {
    co_await send_plain_error(c, 400, true);
    co_return true;
  }
  if (head->host_count != 1 || !host_allowed(head->host, config.port)) {
    co_await send_plain_error(c, 403, true);
    co_return true;
  }
  if (head->method != "GET" && head->method != "HEAD") {
    Header allow{"Allow", "GET, HEAD"};
    co_await send_plain_error(c, 405, true, allow);
    co_return true;
  }
  const bool with_body = head->method != "HEAD";

  TargetOutcome outcome = resolve_request_target(config.root, head->target);
  if (std::holds_alternative<BadRequest>(outcome)) {
    co_await send_plain_error(c, 400, with_body);
    co_return true;
  }
  if (std::holds_alternative<NotFound>(outcome)) {
    co_await send_plain_error(c, 404, with_body);
    co_return true;
  }
  if (auto* redirect = std::get_if<Redirect>(&outcome)) {
    Header location{"Location", std::move(redirect->location)};
    co_await send_plain_error(c, 301, with_body, location);
    co_return true;
  }

  // The file is opened, and its first block read, on this thread when the kernel can do it
  // without waiting for the disk; otherwise on the blocking pool.
  fs::path path = std::get<ServeFile>(outcome).path;
  const bool inline_io = config.inline_file_io;
  FilePlan plan;
  if (inline_io) plan = open_file(path, head->range, true);
  if (!inline_io || plan.would_block) {
    auto open_job = [&] { return open_file(path, head->range, false); };
    plan = co_await run_blocking(open_job);
    if (c.stopped) co_return true;
  }
  if (plan.file.get() < 0) {
    co_await send_plain_error(c, 404, with_body);
    co_return true;
  }
  if (std::holds_alternative<NotSatisfiable>(plan.range)) {
    Header content_range{"Content-Range", "bytes */" + std::to_string(plan.length)};
    co_await send_plain_error(c, 416, with_body, content_range);
    co_return true;
  }

  auto buffer = std::make_unique_for_overwrite<char[]>(body_buffer_size);
  ssize_t first_read = 0;
  if (with_body && plan.due > 0) {
    const int fd = plan.file.get();
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(plan.due, body_buffer_size));
    first_read = inline_io ? read_if_cached(fd, buffer.get(), want, plan.first) : -1;
    if (first_read < 0) {
      auto read_job = [fd, data = buffer.get(), want, at = plan.first] {
        return ::pread(fd, data, want, static_cast<off_t>(at));
      };
      first_read = co_await run_blocking(read_job);
      if (c.stopped) co_return true;
    }
  }

  // The head and the first block leave in one write.
  std::string response = file_head(path, std::get_if<ByteRange>(&plan.range), plan.length);
  const std::size_t block = first_read > 0 ? static_cast<std::size_t>(first_read) : 0;
  std::array buffers{asio::buffer(response), asio::buffer(buffer.get(), block)};
  error_code error = co_await write_all(c, buffers);
  if (error || !with_body || block == 0) co_return true;
  co_await send_body(c, plan.file, buffer.get(), plan.first + block, plan.due - block, inline_io);
  co_return true;
}

// Half-closes, then reads and drops what the peer still sends, bounded in bytes and time.
asio::awaitable<void> close_with_drain(std::shared_ptr<Connection> c) {
  error_code ignored;
  if (!c->stopped) {
    c->socket.shutdown(tcp::socket::shutdown_send, ignored);
    arm_deadline(c, Phase::drain, drain_time);
    std::array<char, drain_read_size> sink;
    std::size_t total = 0;
    while (total <= drain_limit) {
      auto [error, count] = co_await c->socket.async_read_some(asio::buffer(sink), use_tuple);
      if (error || count == 0) break;
      total += count;
    }
    c->deadline.cancel();
  }
  c->socket.close(ignored);
}

asio::awaitable<void> connection_task(std::shared_ptr<Connection> c,
                                      std::shared_ptr<const PreviewConfig> config,
                                      std::shared_ptr<PreviewStop> stop, Permit permit) {
  StopWatch watch(stop, close_on_stop(c));
  if (watch.stopped_already()) co_return;
  try {
    // A client that stopped reading is not drained either: it is cut off.
    if (co_await serve_connection(c, *config) && !c->stalled) co_await close_with_drain(c);
  } catch (const std::exception&) {
    // Only allocation can throw here; the connection is dropped.
  }
  c->deadline.cancel();
  error_code ignored;
  c->socket.close(ignored);
}

asio::awaitable<void> reject_overloaded(std::shared_ptr<Connection> c,
                                        std::shared_ptr<PreviewStop> stop) {
  StopWatch watch(stop, close_on_stop(c));
  if (!watch.stopped_already()) {
    arm_deadline(c, Phase::overload, overload_answer_time);
    try {
      co_await send_plain_error(*c, 503, true);
    } catch (const std::exception&) {
    }
  }
  c->deadline.cancel();
  error_code ignored;
  c->socket.close(ignored);
}

// A connection that found no free permit: it waits the grace for one, then is served, or
// answered 503.
asio::awaitable<void> admit_or_reject(std::shared_ptr<Connection> c,
                                      std::shared_ptr<const PreviewConfig> config,
                                      std::shared_ptr<PreviewStop> stop,
                                      std::shared_ptr<Permits> permits) {
  std::optional<Permit> permit;
  {
    StopWatch watch(stop, close_on_stop(c));
    const auto give_up = asio::steady_timer::clock_type::now() + permit_grace;
    auto waker = [weak = std::weak_ptr<Connection>(c)] {
      if (auto c = weak.lock())
        asio::post(c->socket.get_executor(), [c] {
          if (c->phase == Phase::admit) c->deadline.cancel();
        });
    };
    while (!watch.stopped_already() && !c->stopped) {
      permits->on_release(waker);
      if ((permit = Permit::try_take(permits))) break;
      if (asio::steady_timer::clock_type::now() >= give_up) break;
      c->deadline.expires_at(give_up);
      co_await c->deadline.async_wait(use_tuple);
    }
  }
  if (permit)
    co_await connection_task(c, config, stop, std::move(*permit));
  else
    co_await reject_overloaded(c, stop);
}

bool loopback_peer(const sockaddr_storage& peer) {
  if (peer.ss_family == AF_INET)
    return (ntohl(reinterpret_cast<const sockaddr_in&>(peer).sin_addr.s_addr) >> 24) == 127;
  if (peer.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr;
    return IN6_IS_ADDR_LOOPBACK(&v6);
  }
  return false;
}

struct Listener {
  explicit Listener(tcp::acceptor a) : acceptor(std::move(a)), retry(acceptor.get_executor()) {}
  tcp::acceptor acceptor;
  asio::steady_timer retry;
  bool stopped = false;
};

// One per event loop of the server; the kernel spreads the connections over the listeners.
// Each wake-up takes every waiting connection, already non-blocking and close-on-exec.
// The stop refuses new connections at once, from the stopping thread; the loop closes the
// listener itself. Registered before the loop starts, so no listener outlives a stop.
std::shared_ptr<StopWatch> watch_listener(const std::shared_ptr<PreviewStop>& stop,
                                          const std::shared_ptr<Listener>& listener) {
  return std::make_shared<StopWatch>(stop, [listener, fd = listener->acceptor.native_handle()] {
    ::shutdown(fd, SHUT_RD);
    asio::post(listener->acceptor.get_executor(), [listener] {
      listener->stopped = true;
      error_code ignored;
      listener->acceptor.close(ignored);
      listener->retry.cancel();
    });
  });
}

asio::awaitable<void> accept_loop(std::shared_ptr<Listener> listener, std::shared_ptr<StopWatch> watch_ptr,
                                  std::shared_ptr<const PreviewConfig> config,
                                  std::shared_ptr<PreviewStop> stop, std::shared_ptr<Permits> permits) {
  const StopWatch& watch = *watch_ptr;
  auto executor = listener->acceptor.get_executor();
  auto admit = [&](int fd) {
    error_code error;
    tcp::socket socket(executor);
    socket.assign(tcp::v4(), fd, error);
    if (error) {
      ::close(fd);
      return;
    }
    auto c = std::make_shared<Connection>(std::move(socket));
    if (auto permit = Permit::try_take(permits))
      asio::co_spawn(executor, connection_task(c, config, stop, std::move(*permit)), asio::detached);
    else
      asio::co_spawn(executor, admit_or_reject(c, config, stop, permits), asio::detached);
  };
  while (!watch.stopped_already() && !listener->stopped) {
    try {
      auto [error] = co_await listener->acceptor.async_wait(tcp::acceptor::wait_read, use_tuple);
      if (listener->stopped) break;
      bool failed = static_cast<bool>(error);
      while (!failed && !listener->stopped) {
        sockaddr_storage peer{};
        socklen_t size = sizeof peer;
        const int fd = ::accept4(listener->acceptor.native_handle(), reinterpret_cast<sockaddr*>(&peer), &size,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
          if (errno == EINTR || errno == ECONNABORTED) continue;
          failed = errno != EAGAIN && errno != EWOULDBLOCK;
          break;
        }
        if (!loopback_peer(peer)) {
          ::close(fd);  // closed unanswered
          continue;
        }
        admit(fd);
      }
      if (failed) {
        listener->retry.expires_after(accept_retry_pause);
        co_await listener->retry.async_wait(use_tuple);
      }
    } catch (const std::exception&) {
      // Allocation failed; try again with the next connection.
    }
  }
  error_code ignored;
  listener->acceptor.close(ignored);
}

// Opens a listener on 127.0.0.1 and `port` (0: the system chooses), shared with the other
// listeners of the server.
std::expected<tcp::acceptor, std::string> open_listener(asio::io_context& loop, std::uint16_t port) {
  tcp::acceptor acceptor(loop);
  error_code error;
  const tcp::endpoint wanted(asio::ip::address_v4::loopback(), port);
  acceptor.open(wanted.protocol(), error);
  // Asio opens sockets inheritable; no child of ours may hold the server's.
  if (!error && ::fcntl(acceptor.native_handle(), F_SETFD, FD_CLOEXEC) != 0)
    error = error_code(errno, boost::system::system_category());
  if (!error) acceptor.set_option(asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>(true), error);
  if (!error) acceptor.bind(wanted, error);
  if (!error) acceptor.listen(listen_backlog, error);
  if (!error) acceptor.non_blocking(true, error);
  if (error) return std::unexpected(error.message());
  return acceptor;
}

}  // namespace

PreviewServer::PreviewServer(fs::path root, tcp::endpoint address,
                             std::shared_ptr<PreviewStop> stop)
    : root_(std::move(root)), address_(address), stop_(std::move(stop)) {}

PreviewServer& PreviewServer::operator=(PreviewServer&& other) noexcept {
  if (this != &other) {
    stop();
    root_ = std::move(other.root_);
    address_ = other.address_;
    stop_ = std::move(other.stop_);
  }
  return *this;
}

PreviewServer::~PreviewServer() { stop(); }

void PreviewServer::stop() {
  if (stop_) stop_->trigger();
  stop_.reset();
}

std::expected<PreviewServer, std::string> start_preview_server(const fs::path& root, PreviewOptions options) {
  std::error_code fs_error;
  fs::path canonical = fs::canonical(root, fs_error);
  if (fs_error) return std::unexpected(fs_error.message());
  if (!fs::is_directory(canonical, fs_error)) return std::unexpected("the preview root is not a folder");

  // One event loop per thread, each with its own listener on the same port: a connection
  // stays on the thread that accepted it, so it needs no lock and no hand-off.
  const unsigned thread_count = std::max(1u, options.threads);
  std::vector<std::shared_ptr<asio::io_context>> loops;
  std::vector<tcp::acceptor> acceptors;
  std::uint16_t port = 0;
  for (unsigned i = 0; i < thread_count; ++i) {
    loops.push_back(std::make_shared<asio::io_context>(1));
    auto acceptor = open_listener(*loops.back(), port);
    if (!acceptor) return std::unexpected(acceptor.error());
    error_code error;
    tcp::endpoint bound = acceptor->local_endpoint(error);
    if (error) return std::unexpected(error.message());
    port = bound.port();
    acceptors.push_back(std::move(*acceptor));
  }

  auto config = std::make_shared<const PreviewConfig>(
      PreviewConfig{canonical, preview_max_connections, options.head_timeout,
                    options.write_stall_timeout, options.inline_file_io, port});
  auto stop = std::make_shared<PreviewStop>();
  auto permits = std::make_shared<Permits>(config->max_connections);
  for (unsigned i = 0; i < thread_count; ++i) {
    auto listener = std::make_shared<Listener>(std::move(acceptors[i]));
    auto watch = watch_listener(stop, listener);
    asio::co_spawn(*loops[i], accept_loop(listener, std::move(watch), config, stop, permits), asio::detached);
    // The thread ends once its loop has no work left: after the stop has closed the
    // listener and every connection, and the pool has answered what it was asked.
    std::thread([loop = std::move(loops[i])] { loop->run(); }).detach();
  }
  return PreviewServer(std::move(canonical), tcp::endpoint(asio::ip::address_v4::loopback(), port),
                       std::move(stop));
}

}  // namespace zandrel
