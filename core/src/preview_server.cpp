#include "preview_server.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <charconv>
#include <deque>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/version.hpp>

#include "preview_rules.h"

namespace zandrel {
namespace asio = boost::asio;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using namespace std::chrono_literals;
using Clock = asio::steady_timer::clock_type;

namespace {

constexpr std::size_t head_read_size = 2048;
constexpr std::size_t head_first_capacity = 1024;
constexpr std::size_t head_limit = 16'384;
constexpr std::size_t body_buffer_size = 65'536;
// The page cache is asked about the body a window at a time: a file cached in part still goes
// out from the cache where it is, and pages evicted while it is sent cost a window at most.
constexpr std::size_t cache_window = 2u << 20;
constexpr std::size_t drain_read_size = 4096;
constexpr std::size_t drain_limit = 262'144;
constexpr auto drain_time = 500ms;
constexpr auto overload_answer_time = 1s;
constexpr auto accept_retry_pause = 50ms;
// A client that closes one connection and opens the next at once can be accepted before the
// closed one has given its permit back; this grace keeps such a client from a false 503.
constexpr auto permit_grace = 100ms;
// Time limits are checked by one sweep per loop at this pace, not by a timer per connection.
constexpr auto sweep_interval = 10ms;
constexpr std::size_t spare_buffers_kept = 8;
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

struct Loop;

}  // namespace

// What the server's loops share: the settings, the permits and the loops themselves, which
// live as long as any of their threads runs. The server's handle holds it to stop it.
struct PreviewStop {
  explicit PreviewStop(PreviewConfig c) : config(std::move(c)), free_permits(config.max_connections) {}
  void trigger();

  PreviewConfig config;  // read-only once the loops run
  std::atomic<unsigned> free_permits;
  std::atomic<bool> stopped{false};
  std::vector<std::unique_ptr<Loop>> loops;  // fixed before the first loop runs
};

namespace {

enum class Phase { admit, head, answer, drain, overload };

// One accepted connection. Touched only by its loop's thread.
struct Connection {
  Connection(Loop& loop, tcp::socket socket);
  Connection(const Connection&) = delete;
  ~Connection();

  Loop& loop;
  tcp::socket socket;
  Connection* prev = nullptr;  // the loop's list of its connections
  Connection* next = nullptr;
  Phase phase = Phase::admit;
  Clock::time_point deadline{};  // of the admit, head, drain and overload phases
  bool deadline_passed = false;
  bool stopped = false;
  // While answering: whether a write is pending, and when the last one began or moved on.
  bool writing = false;
  bool stalled = false;
  Clock::time_point progress{};
};

// One event loop of the server on a thread of its own, and what its connections share: the
// list that the stop and the time sweep walk, the connections waiting for a permit, spare
// body buffers. Touched only by its thread, but for the count of waiting connections.
struct Loop {
  explicit Loop(PreviewStop& s) : server(s) {
    sweep_timer.emplace(context);
    retry_timer.emplace(context);
    spare_buffers.reserve(spare_buffers_kept);
  }
  // The timers and the listener go first; pending handlers are destroyed with the context
  // while the rest is still there.
  ~Loop() {
    listener.reset();
    sweep_timer.reset();
    retry_timer.reset();
  }

  PreviewStop& server;
  std::optional<tcp::acceptor> listener;
  int listener_fd = -1;
  std::optional<asio::steady_timer> sweep_timer;
  std::optional<asio::steady_timer> retry_timer;
  bool sweeping = false;
  bool stopped = false;
  Connection* connections = nullptr;
  std::deque<std::shared_ptr<Connection>> waiting;  // for a permit, oldest first
  std::atomic<unsigned> waiting_count{0};
  std::vector<std::unique_ptr<char[]>> spare_buffers;
  asio::io_context context{1};
};

void keep_sweeping(Loop& loop);

Connection::Connection(Loop& l, tcp::socket s) : loop(l), socket(std::move(s)) {
  next = loop.connections;
  if (next) next->prev = this;
  loop.connections = this;
  keep_sweeping(loop);
}

Connection::~Connection() {
  if (prev)
    prev->next = next;
  else
    loop.connections = next;
  if (next) next->prev = prev;
}

void arm_deadline(Connection& c, Phase phase, Clock::duration limit) {
  c.phase = phase;
  c.deadline = Clock::now() + limit;
  c.deadline_passed = false;
}

void cancel_pending(Connection& c) {
  error_code ignored;
  c.socket.cancel(ignored);
}

std::shared_ptr<Connection> pop_waiting(Loop& loop) {
  std::shared_ptr<Connection> c = std::move(loop.waiting.front());
  loop.waiting.pop_front();
  loop.waiting_count.fetch_sub(1);
  return c;
}

asio::awaitable<void> reject_overloaded(std::shared_ptr<Connection> c);

// Cancels what waits on a connection whose phase ran out of time, and answers 503 to those
// that waited the grace for a permit in vain. A cancelled wait keeps being cancelled each
// round, so an operation begun after the deadline ends too.
void sweep(Loop& loop) {
  const auto now = Clock::now();
  std::vector<std::shared_ptr<Connection>> refused;
  while (!loop.waiting.empty() && loop.waiting.front()->deadline <= now) refused.push_back(pop_waiting(loop));
  const auto stall_limit = loop.server.config.write_stall_timeout;
  for (Connection* c = loop.connections; c; c = c->next) {
    switch (c->phase) {
      case Phase::head:
      case Phase::drain:
      case Phase::overload:
        if (now >= c->deadline) {
          c->deadline_passed = true;
          cancel_pending(*c);
        }
        break;
      case Phase::answer:
        if (c->writing && now - c->progress >= stall_limit) {
          c->stalled = true;
          cancel_pending(*c);
        }
        break;
      case Phase::admit:
        break;
    }
  }
  for (auto& c : refused) asio::co_spawn(loop.context, reject_overloaded(std::move(c)), asio::detached);
}

// The sweep runs while the loop has connections.
void keep_sweeping(Loop& loop) {
  if (loop.sweeping || loop.stopped) return;
  loop.sweeping = true;
  loop.sweep_timer->expires_after(sweep_interval);
  loop.sweep_timer->async_wait([&loop](error_code error) {
    loop.sweeping = false;
    if (error || loop.stopped) return;
    sweep(loop);
    if (loop.connections) keep_sweeping(loop);
  });
}

// A permit of the server's count; given back on the loop of the connection that held it.
class Permit {
 public:
  static std::optional<Permit> try_take(Loop& loop) {
    std::atomic<unsigned>& free = loop.server.free_permits;
    unsigned count = free.load();
    while (count > 0)
      if (free.compare_exchange_weak(count, count - 1)) return Permit(loop);
    return std::nullopt;
  }
  Permit(Permit&& other) noexcept : loop_(std::exchange(other.loop_, nullptr)) {}
  Permit& operator=(Permit&&) = delete;
  ~Permit();

 private:
  explicit Permit(Loop& loop) : loop_(&loop) {}
  Loop* loop_;
};

asio::awaitable<void> connection_task(std::shared_ptr<Connection> c, Permit permit);

void start_connection(std::shared_ptr<Connection> c, Permit permit) {
  Loop& loop = c->loop;
  asio::co_spawn(loop.context, connection_task(std::move(c), std::move(permit)), asio::detached);
}

// Serves the connections waiting on this loop for as long as permits are free.
void admit_waiting(Loop& loop) {
  while (!loop.stopped && !loop.waiting.empty()) {
    auto permit = Permit::try_take(loop);
    if (!permit) return;
    start_connection(pop_waiting(loop), std::move(*permit));
  }
}

// A connection waiting on the same loop takes the permit over; otherwise it is freed and a
// loop with waiting connections is told. A waiter counts itself before it tries for a
// permit, and a release frees the permit before it looks, so no waiter is missed.
Permit::~Permit() {
  if (!loop_) return;
  Loop& here = *loop_;
  if (!here.stopped && !here.waiting.empty()) {
    // Started from the loop rather than from inside the ending task.
    asio::post(here.context, [c = pop_waiting(here), permit = Permit(here)]() mutable {
      start_connection(std::move(c), std::move(permit));
    });
    return;
  }
  here.server.free_permits.fetch_add(1);
  if (here.stopped) return;
  for (const auto& loop : here.server.loops)
    if (loop->waiting_count.load() > 0) {
      asio::post(loop->context, [other = loop.get()] { admit_waiting(*other); });
      return;
    }
}

void wait_for_permit(std::shared_ptr<Connection> c) {
  Loop& loop = c->loop;
  arm_deadline(*c, Phase::admit, permit_grace);
  loop.waiting.push_back(std::move(c));
  loop.waiting_count.fetch_add(1);
  admit_waiting(loop);
}

// The body buffer of one connection, taken from and given back to its loop's spares.
class BodyBuffer {
 public:
  explicit BodyBuffer(Loop& loop) : loop_(loop) {
    if (loop.spare_buffers.empty()) {
      data_ = std::make_unique_for_overwrite<char[]>(body_buffer_size);
    } else {
      data_ = std::move(loop.spare_buffers.back());
      loop.spare_buffers.pop_back();
    }
  }
  BodyBuffer(const BodyBuffer&) = delete;
  ~BodyBuffer() {
    if (loop_.spare_buffers.size() < spare_buffers_kept) loop_.spare_buffers.push_back(std::move(data_));
  }
  char* get() const { return data_.get(); }

 private:
  Loop& loop_;
  std::unique_ptr<char[]> data_;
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

// What a request target comes to: the rules' outcome and, for a file, the file opened.
struct TargetPlan {
  TargetOutcome outcome = NotFound{};
  FilePlan file;
};

#ifndef SYS_cachestat
#define SYS_cachestat 451
#endif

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

// Turns the target into its outcome and opens the file it names. A path without links is
// already canonical, inside the root and on no hidden name, so a plain file there is opened
// at once; links, folders and failures go through the full rules. With `only_if_cached`
// nothing may block: a lookup or open that would needs a second try on the blocking pool.
TargetPlan plan_target(const PreviewConfig& config, const RequestHead& head, bool only_if_cached) {
  TargetPlan plan;
  JoinedOutcome joined = join_request_target(config.root, head.target);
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
  plan.outcome = resolve_request_target(config.root, head.target);
  if (const auto* file = std::get_if<ServeFile>(&plan.outcome))
    plan.file = open_file(file->path, head.range, only_if_cached);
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

// A number in decimal, without an allocation.
class Decimal {
 public:
  explicit Decimal(std::uint64_t value)
      : size_(static_cast<std::size_t>(std::to_chars(digits_, digits_ + sizeof digits_, value).ptr - digits_)) {}
  std::string_view view() const { return {digits_, size_}; }

 private:
  char digits_[20];
  std::size_t size_;
};

struct Header {
  std::string_view name;
  std::string_view value;
};

std::string response_head(int status, std::span<const Header> headers) {
  std::string head;
  head.reserve(320);
  head += "HTTP/1.1 ";
  head += Decimal(static_cast<std::uint64_t>(status)).view();
  head += ' ';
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

// Writes everything, noting each step forward for the stall watch. The kernel may hold back
// the last part of a segment for what follows: the next write, or the half-close that ends
// every served answer and then leaves in the same segment. A 503 is closed without one, with
// the request perhaps unread, and such a close resets the connection and drops what is still
// held: its bytes leave at once.
template <class Buffers>
asio::awaitable<error_code> write_all(Connection& c, const Buffers& buffers) {
  const int flags = c.phase == Phase::overload ? 0 : MSG_MORE;
  asio::const_buffer pieces[2];
  std::size_t count = 0;
  for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers); ++it)
    if (it->size() > 0) pieces[count++] = *it;
  std::span<asio::const_buffer> rest(pieces, count);
  c.writing = true;
  error_code result;
  while (!rest.empty()) {
    c.progress = Clock::now();
    auto [error, written] = co_await c.socket.async_send(rest, flags, use_tuple);
    if (error || c.stalled || c.deadline_passed) {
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

// Builds the plain error answer: the head, and the reason phrase as body when asked.
std::string plain_error(int status, std::optional<Header> extra, bool with_body) {
  std::string_view reason = reason_phrase(status);
  const Decimal length(reason.size());
  std::array<Header, 3> headers{{{"Content-Type", "text/plain; charset=utf-8"}, {"Content-Length", length.view()}}};
  std::size_t count = 2;
  if (extra) headers[count++] = *extra;
  std::string answer = response_head(status, std::span<const Header>(headers.data(), count));
  if (with_body) answer += reason;
  return answer;
}

asio::awaitable<void> send_plain_error(Connection& c, int status, bool with_body,
                                       std::optional<Header> extra = std::nullopt) {
  std::string answer = plain_error(status, extra, with_body);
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
  std::array<Header, 4> headers{{{"Content-Type", content_type_for(path)}, {"Accept-Ranges", "bytes"}}};
  std::size_t count = 2;
  std::string content_range;
  if (part) {
    content_range = "bytes ";
    content_range += Decimal(part->first).view();
    content_range += '-';
    content_range += Decimal(part->last).view();
    content_range += '/';
    content_range += Decimal(length).view();
    headers[count++] = {"Content-Range", content_range};
  }
  const Decimal due(part ? part->last - part->first + 1 : length);
  headers[count++] = {"Content-Length", due.view()};
  return response_head(part ? 206 : 200, std::span<const Header>(headers.data(), count));
}

// Sends file bytes straight from the page cache while they are all there. False when the
// body has ended (all sent, the file became shorter, or a failure); true when the pages left
// the cache and the rest must go through the blocking pool.
asio::awaitable<bool> send_from_cache(Connection& c, int fd, std::uint64_t& offset, std::uint64_t& due) {
  // The socket is non-blocking since its accept.
  c.writing = true;
  c.progress = Clock::now();
  bool through_pool = false;
  std::uint64_t cached_until = offset;  // the end of the window last found in the cache
  while (due > 0 && !c.stopped && !c.stalled) {
    // Looked at a window at a time, once, so a file that is cached only in part still goes
    // out from the cache where it is, and the pages are not counted again after every send.
    if (offset >= cached_until) {
      const std::uint64_t window = std::min<std::uint64_t>(due, cache_window);
      if (!in_page_cache(fd, offset, window)) {
        through_pool = true;
        break;
      }
      cached_until = offset + window;
    }
    off_t at = static_cast<off_t>(offset);
    const auto rest_of_window = static_cast<std::size_t>(cached_until - offset);
    const ssize_t sent = ::sendfile(c.socket.native_handle(), fd, &at, rest_of_window);
    if (sent > 0) {
      offset += static_cast<std::uint64_t>(sent);
      due -= static_cast<std::uint64_t>(sent);
      c.progress = Clock::now();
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
asio::awaitable<bool> serve_connection(Connection& c) {
  const PreviewConfig& config = c.loop.server.config;
  arm_deadline(c, Phase::head, config.head_timeout);
  std::string head_bytes;
  std::size_t head_end = 0;
  HeadRead read = co_await read_head(c, head_bytes, head_end);
  c.phase = Phase::answer;
  c.deadline_passed = false;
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
    co_await send_plain_error(c, 405, true, Header{"Allow", "GET, HEAD"});
    co_return true;
  }
  const bool with_body = head->method != "HEAD";

  // The target is resolved, the file opened and its first block read on this thread when the
  // kernel can do it without waiting for the disk; otherwise on the blocking pool.
  const bool inline_io = config.inline_file_io;
  TargetPlan plan;
  if (inline_io) plan = plan_target(config, *head, true);
  if (!inline_io || plan.file.would_block) {
    auto plan_job = [&config, &head] { return plan_target(config, *head, false); };
    plan = co_await run_blocking(plan_job);
    if (c.stopped) co_return true;
  }
  if (std::holds_alternative<BadRequest>(plan.outcome)) {
    co_await send_plain_error(c, 400, with_body);
    co_return true;
  }
  if (std::holds_alternative<NotFound>(plan.outcome)) {
    co_await send_plain_error(c, 404, with_body);
    co_return true;
  }
  if (const auto* redirect = std::get_if<Redirect>(&plan.outcome)) {
    co_await send_plain_error(c, 301, with_body, Header{"Location", redirect->location});
    co_return true;
  }
  const fs::path& path = std::get<ServeFile>(plan.outcome).path;
  if (plan.file.file.get() < 0) {
    co_await send_plain_error(c, 404, with_body);
    co_return true;
  }
  if (std::holds_alternative<NotSatisfiable>(plan.file.range)) {
    const std::string content_range = "bytes */" + std::to_string(plan.file.length);
    co_await send_plain_error(c, 416, with_body, Header{"Content-Range", content_range});
    co_return true;
  }

  // A body that fits the buffer leaves with the head in one write. A longer one that the
  // page cache holds follows the head by sendfile, without a copy through the buffer.
  std::optional<BodyBuffer> buffer;
  if (with_body && plan.file.due > 0) buffer.emplace(c.loop);
  const bool first_block = buffer && (!inline_io || plan.file.due <= body_buffer_size);
  ssize_t first_read = 0;
  if (first_block) {
    const int fd = plan.file.file.get();
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(plan.file.due, body_buffer_size));
    first_read = inline_io ? read_if_cached(fd, buffer->get(), want, plan.file.first) : -1;
    if (first_read < 0) {
      auto read_job = [fd, data = buffer->get(), want, at = plan.file.first] {
        return ::pread(fd, data, want, static_cast<off_t>(at));
      };
      first_read = co_await run_blocking(read_job);
      if (c.stopped) co_return true;
    }
  }

  std::string response = file_head(path, std::get_if<ByteRange>(&plan.file.range), plan.file.length);
  const std::size_t block = first_read > 0 ? static_cast<std::size_t>(first_read) : 0;
  std::array buffers{asio::buffer(response), asio::buffer(buffer ? buffer->get() : nullptr, block)};
  error_code error = co_await write_all(c, buffers);
  // A first read of nothing: the file became shorter, or the read failed.
  if (error || !buffer || (first_block && block == 0)) co_return true;
  co_await send_body(c, plan.file.file, buffer->get(), plan.file.first + block, plan.file.due - block, inline_io);
  co_return true;
}

// Half-closes, then reads and drops what the peer still sends, bounded in bytes and time.
asio::awaitable<void> close_with_drain(Connection& c) {
  error_code ignored;
  if (!c.stopped) {
    c.socket.shutdown(tcp::socket::shutdown_send, ignored);
    arm_deadline(c, Phase::drain, drain_time);
    std::array<char, drain_read_size> sink;
    std::size_t total = 0;
    while (total <= drain_limit) {
      auto [error, count] = co_await c.socket.async_read_some(asio::buffer(sink), use_tuple);
      if (error || count == 0 || c.deadline_passed) break;
      total += count;
    }
  }
  c.socket.close(ignored);
}

// The permit is held until the task ends, after the drain.
asio::awaitable<void> connection_task(std::shared_ptr<Connection> c, [[maybe_unused]] Permit permit) {
  if (!c->loop.stopped) {
    try {
      // A client that stopped reading is not drained either: it is cut off.
      if (co_await serve_connection(*c) && !c->stalled) co_await close_with_drain(*c);
    } catch (const std::exception&) {
      // Only allocation can throw here; the connection is dropped.
    }
  }
  error_code ignored;
  c->socket.close(ignored);
}

asio::awaitable<void> reject_overloaded(std::shared_ptr<Connection> c) {
  if (!c->loop.stopped) {
    arm_deadline(*c, Phase::overload, overload_answer_time);
    try {
      co_await send_plain_error(*c, 503, true);
    } catch (const std::exception&) {
    }
  }
  error_code ignored;
  c->socket.close(ignored);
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

// An accepted descriptor given to asio as what it is: non-blocking already and never
// duplicated. So asio neither switches its mode before the first operation nor takes it out
// of epoll by hand before closing it (a closed descriptor leaves epoll by itself): two system
// calls less per connection. The flags are asio's own; a new Boost must be checked again.
class AcceptedSocket : public tcp::socket {
 public:
  AcceptedSocket(asio::io_context& context, int fd, error_code& error) : tcp::socket(context) {
    static_assert(BOOST_VERSION == 108100, "check the socket state flags of this Boost");
    assign(tcp::v4(), fd, error);
    if (error) return;
    namespace ops = asio::detail::socket_ops;
    auto& state = impl_.get_implementation().state_;
    state = static_cast<ops::state_type>((state & ~ops::possible_dup) | ops::non_blocking);
  }
};

void admit(Loop& loop, int fd) {
  error_code error;
  AcceptedSocket socket(loop.context, fd, error);
  if (error) {
    ::close(fd);
    return;
  }
  auto c = std::make_shared<Connection>(loop, std::move(socket));
  if (auto permit = Permit::try_take(loop))
    start_connection(std::move(c), std::move(*permit));
  else
    wait_for_permit(std::move(c));
}

// One per loop; the kernel spreads the connections over the listeners. Each wake-up takes
// every waiting connection, already non-blocking and close-on-exec.
asio::awaitable<void> accept_loop(Loop& loop) {
  tcp::acceptor& acceptor = *loop.listener;
  while (!loop.stopped) {
    try {
      auto [error] = co_await acceptor.async_wait(tcp::acceptor::wait_read, use_tuple);
      if (loop.stopped) break;
      bool failed = static_cast<bool>(error);
      while (!failed && !loop.stopped) {
        sockaddr_storage peer{};
        socklen_t size = sizeof peer;
        const int fd = ::accept4(loop.listener_fd, reinterpret_cast<sockaddr*>(&peer), &size,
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
        admit(loop, fd);
      }
      if (failed && !loop.stopped) {
        loop.retry_timer->expires_after(accept_retry_pause);
        co_await loop.retry_timer->async_wait(use_tuple);
      }
    } catch (const std::exception&) {
      // Allocation failed; try again with the next connection.
    }
  }
}

// Closes the listener and every connection of the loop; runs on the loop's thread.
void close_loop(Loop& loop) {
  loop.stopped = true;
  error_code ignored;
  loop.listener->close(ignored);
  loop.retry_timer->cancel();
  loop.sweep_timer->cancel();
  for (Connection* c = loop.connections; c; c = c->next) {
    c->stopped = true;
    c->socket.close(ignored);
  }
  loop.waiting.clear();
  loop.waiting_count = 0;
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

// New connections are refused at once, from the stopping thread; each loop then closes its
// listener and connections itself.
void PreviewStop::trigger() {
  if (stopped.exchange(true)) return;
  for (const auto& loop : loops) {
    ::shutdown(loop->listener_fd, SHUT_RD);
    asio::post(loop->context, [l = loop.get()] { close_loop(*l); });
  }
}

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
  // stays on the thread that accepted it, so it needs no lock and no hand-off. The port is
  // known once the first listener is bound.
  const unsigned thread_count = std::max(1u, options.threads);
  std::uint16_t port = 0;
  PreviewConfig config{canonical, preview_max_connections, options.head_timeout,
                       options.write_stall_timeout, options.inline_file_io, 0};
  auto server = std::make_shared<PreviewStop>(config);
  for (unsigned i = 0; i < thread_count; ++i) {
    server->loops.push_back(std::make_unique<Loop>(*server));
    Loop& loop = *server->loops.back();
    auto acceptor = open_listener(loop.context, port);
    if (!acceptor) return std::unexpected(acceptor.error());
    error_code error;
    tcp::endpoint bound = acceptor->local_endpoint(error);
    if (error) return std::unexpected(error.message());
    port = bound.port();
    loop.listener_fd = acceptor->native_handle();
    loop.listener.emplace(std::move(*acceptor));
  }
  server->config.port = port;

  for (const auto& loop : server->loops) {
    asio::co_spawn(loop->context, accept_loop(*loop), asio::detached);
    // The thread ends once its loop has no work left: after the stop has closed the
    // listener and every connection, and the pool has answered what it was asked.
    std::thread([server, loop = loop.get()] {
      // sendfile has no MSG_NOSIGNAL: a peer gone mid-body must end its connection with
      // EPIPE, not the process. The signal goes to the sending thread, so blocking it here
      // leaves the rest of the process as it was.
      sigset_t pipe_signal;
      sigemptyset(&pipe_signal);
      sigaddset(&pipe_signal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
      loop->context.run();
    }).detach();
  }
  return PreviewServer(std::move(canonical), tcp::endpoint(asio::ip::address_v4::loopback(), port),
                       std::move(server));
}

}  // namespace zandrel
