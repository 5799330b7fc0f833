#include "preview_server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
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
constexpr std::size_t drain_read_size = 4096;
constexpr std::size_t drain_limit = 262'144;
constexpr auto drain_time = 500ms;
constexpr auto overload_answer_time = 1s;
constexpr auto accept_retry_pause = 50ms;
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
  std::uint16_t port = 0;
};

// A counting semaphore that is only ever tried, never waited on.
struct Permits {
  explicit Permits(unsigned count) : free(count) {}
  std::atomic<unsigned> free;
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
  Permit& operator=(Permit&&) = delete;
  ~Permit() {
    if (permits_) permits_->free.fetch_add(1);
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
  static asio::thread_pool pool(8);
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

struct OpenedFile {
  FileHandle file;  // invalid when opening failed or it is no regular file
  std::uint64_t length = 0;
};

OpenedFile open_regular_file(const fs::path& path) {
  // O_NONBLOCK keeps a fifo swapped in after the checks from blocking the open.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return {};
  FileHandle file(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return {};
  return {std::move(file), static_cast<std::uint64_t>(info.st_size)};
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

enum class Phase { head, answer, drain, overload };

// One accepted connection. Its socket, timer and flags are touched only on its strand.
struct Connection {
  explicit Connection(tcp::socket s) : socket(std::move(s)), deadline(socket.get_executor()) {}
  tcp::socket socket;
  asio::steady_timer deadline;
  Phase phase = Phase::head;
  bool deadline_passed = false;
  bool stopped = false;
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
  co_await asio::async_write(c.socket, asio::buffer(answer), use_tuple);
}

enum class HeadRead { complete, timed_out, too_large, closed };

asio::awaitable<HeadRead> read_head(Connection& c, std::string& buffer, std::size_t& head_end) {
  buffer.reserve(head_first_capacity);
  for (;;) {
    std::size_t old_size = buffer.size();
    buffer.resize(old_size + head_read_size);
    auto [error, count] = co_await c.socket.async_read_some(
        asio::buffer(buffer.data() + old_size, head_read_size), use_tuple);
    buffer.resize(old_size + count);
    if (c.deadline_passed) co_return HeadRead::timed_out;
    if (error || count == 0) co_return HeadRead::closed;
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

asio::awaitable<void> send_body(Connection& c, const FileHandle& file, std::uint64_t offset,
                                std::uint64_t due) {
  auto buffer = std::make_unique<char[]>(body_buffer_size);
  while (due > 0 && !c.stopped) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(due, body_buffer_size));
    auto read_job = [fd = file.get(), data = buffer.get(), want, offset] {
      return ::pread(fd, data, want, static_cast<off_t>(offset));
    };
    ssize_t got = co_await run_blocking(read_job);
    if (got <= 0) co_return;  // a failed read, or the file became shorter
    auto [error, written] = co_await asio::async_write(
        c.socket, asio::buffer(buffer.get(), static_cast<std::size_t>(got)), use_tuple);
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
  std::string buffer;
  std::size_t head_end = 0;
  HeadRead read = co_await read_head(c, buffer, head_end);
  c.phase = Phase::answer;
  c.deadline.cancel();
  if (read == HeadRead::closed || c.stopped) co_return false;
  if (read == HeadRead::timed_out) {
    co_await send_plain_error(c, 408, true);
    co_return true;
  }
  if (read == HeadRead::too_large) {
    co_await send_plain_error(c, 431, true);
    co_return true;
  }

  auto head = parse_request_head(std::string_view(buffer).substr(0, head_end));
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

  fs::path path = std::get<ServeFile>(outcome).path;
  auto open_job = [&path] { return open_regular_file(path); };
  OpenedFile opened = co_await run_blocking(open_job);
  if (c.stopped) co_return true;
  if (opened.file.get() < 0) {
    co_await send_plain_error(c, 404, with_body);
    co_return true;
  }

  const std::uint64_t length = opened.length;
  RangeOutcome range = parse_range(head->range, length);
  if (std::holds_alternative<NotSatisfiable>(range)) {
    Header content_range{"Content-Range", "bytes */" + std::to_string(length)};
    co_await send_plain_error(c, 416, with_body, content_range);
    co_return true;
  }
  const ByteRange* part = std::get_if<ByteRange>(&range);
  const std::uint64_t first = part ? part->first : 0;
  const std::uint64_t due = part ? part->last - part->first + 1 : length;
  std::string response = file_head(path, part, length);
  auto [error, written] = co_await asio::async_write(c.socket, asio::buffer(response), use_tuple);
  if (error || !with_body || due == 0) co_return true;
  co_await send_body(c, opened.file, first, due);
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
    if (co_await serve_connection(c, *config)) co_await close_with_drain(c);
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

bool loopback_peer(const tcp::socket& socket) {
  error_code error;
  tcp::endpoint peer = socket.remote_endpoint(error);
  if (error) return false;
  const auto address = peer.address();
  if (address.is_v4()) return address.to_v4().to_bytes()[0] == 127;
  return address.to_v6() == asio::ip::address_v6::loopback();
}

struct Listener {
  explicit Listener(tcp::acceptor a) : acceptor(std::move(a)), retry(acceptor.get_executor()) {}
  tcp::acceptor acceptor;
  asio::steady_timer retry;
  bool stopped = false;
};

asio::awaitable<void> accept_loop(std::shared_ptr<Listener> listener, asio::any_io_executor base,
                                  std::shared_ptr<const PreviewConfig> config,
                                  std::shared_ptr<PreviewStop> stop) {
  StopWatch watch(stop, [listener] {
    asio::post(listener->acceptor.get_executor(), [listener] {
      listener->stopped = true;
      error_code ignored;
      listener->acceptor.close(ignored);
      listener->retry.cancel();
    });
  });
  auto permits = std::make_shared<Permits>(config->max_connections);
  while (!watch.stopped_already() && !listener->stopped) {
    try {
      auto [error, socket] = co_await listener->acceptor.async_accept(
          asio::any_io_executor(asio::make_strand(base)), use_tuple);
      if (listener->stopped) break;
      if (error) {
        listener->retry.expires_after(accept_retry_pause);
        co_await listener->retry.async_wait(use_tuple);
        continue;
      }
      if (!loopback_peer(socket)) continue;  // the socket closes unanswered
      auto c = std::make_shared<Connection>(std::move(socket));
      auto executor = c->socket.get_executor();
      if (auto permit = Permit::try_take(permits))
        asio::co_spawn(executor, connection_task(c, config, stop, std::move(*permit)),
                       asio::detached);
      else
        asio::co_spawn(executor, reject_overloaded(c, stop), asio::detached);
    } catch (const std::exception&) {
      // Allocation failed; try again with the next connection.
    }
  }
  error_code ignored;
  listener->acceptor.close(ignored);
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

std::expected<PreviewServer, std::string> start_preview_server(asio::any_io_executor executor,
                                                               const fs::path& root,
                                                               PreviewOptions options) {
  std::error_code fs_error;
  fs::path canonical = fs::canonical(root, fs_error);
  if (fs_error) return std::unexpected(fs_error.message());
  if (!fs::is_directory(canonical, fs_error)) return std::unexpected("the preview root is not a folder");

  auto strand = asio::any_io_executor(asio::make_strand(executor));
  tcp::acceptor acceptor(strand);
  error_code error;
  const tcp::endpoint wanted(asio::ip::address_v4::loopback(), 0);
  acceptor.open(wanted.protocol(), error);
  if (!error) acceptor.bind(wanted, error);
  if (!error) acceptor.listen(listen_backlog, error);
  if (!error) acceptor.non_blocking(true, error);
  if (error) return std::unexpected(error.message());
  tcp::endpoint bound = acceptor.local_endpoint(error);
  if (error) return std::unexpected(error.message());

  auto config = std::make_shared<const PreviewConfig>(
      PreviewConfig{canonical, preview_max_connections, options.head_timeout, bound.port()});
  auto stop = std::make_shared<PreviewStop>();
  auto listener = std::make_shared<Listener>(std::move(acceptor));
  asio::co_spawn(strand, accept_loop(listener, executor, config, stop), asio::detached);
  return PreviewServer(std::move(canonical), bound, std::move(stop));
}

}  // namespace zandrel
