#include "preview_connection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "preview_files.h"
#include "preview_responses.h"

namespace zandrel::preview_detail {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t head_read_size = 2048;
constexpr std::size_t head_first_capacity = 1024;
constexpr std::size_t head_limit = 16'384;
// The page cache is asked about the body a window at a time: a file cached in part still goes
// out from the cache where it is, and pages evicted while it is sent cost a window at most.
constexpr std::size_t cache_window = 2u << 20;
constexpr std::size_t drain_read_size = 4096;
constexpr std::size_t drain_limit = 262'144;
constexpr auto drain_time = 500ms;
constexpr auto overload_answer_time = 1s;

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

// Whether the socket's buffer takes more now; poll reads the state without the socket's lock.
bool has_room(tcp::socket& socket) {
  pollfd state{socket.native_handle(), POLLOUT, 0};
  return ::poll(&state, 1, 0) == 1 && (state.revents & POLLOUT) != 0;
}

// Holds back short segments until the connection half-closes or closes. sendfile pushes out
// the end of each call, and with the socket's buffer as the limit most calls end inside a
// segment: without the cork a 4 MiB body left in ~40% more segments, each one paid for by
// the server and by the client. Nothing is lost when this fails, the body takes more segments.
void cork(tcp::socket& socket) {
  const int on = 1;
  ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_CORK, &on, sizeof on);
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

// Sends file bytes straight from the page cache while they are all there. False when the
// body has ended (all sent, the file became shorter, or a failure); true when a window is not
// all in the cache: up to `piecewise_until` the body then goes a buffer at a time, each piece
// from the cache when it is there and from the blocking pool when it is not.
asio::awaitable<bool> send_from_cache(Connection& c, int fd, std::uint64_t& offset, std::uint64_t& due,
                                      std::uint64_t& piecewise_until) {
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
        piecewise_until = offset + window;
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
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent == 0 || (sent < 0 && errno != EAGAIN)) break;  // 0: the file became shorter; or a failed send
    // A send cut short mostly found the socket's buffer full, and then waits for room: sending
    // again at once would read pages into sendfile's pipe (~5 us) only to get EAGAIN. With
    // room left, the file's end came first, and the next send finds it.
    const bool full = sent < 0 || (static_cast<std::size_t>(sent) < rest_of_window && !has_room(c.socket));
    if (full && due > 0) {
      auto [error] = co_await c.socket.async_wait(tcp::socket::wait_write, use_tuple);
      if (error) break;
    }
  }
  c.writing = false;
  co_return through_pool;
}

// Sends the rest of the body: from the page cache when it is there, else through the one
// buffer. A piece of a window that is cached only in part is read without waiting when its
// pages are there (a read that stops at the first missing page sends what it got), and on
// the blocking pool when they are not, so a few evicted pages cost a pool trip each, not the
// window. A read of no bytes (the file became shorter) or any failure ends the body early.
asio::awaitable<void> send_body(Connection& c, const FileHandle& file, char* buffer,
                                std::uint64_t offset, std::uint64_t due, bool inline_file_io) {
  std::uint64_t piecewise_until = 0;
  while (due > 0 && !c.stopped) {
    if (inline_file_io && offset >= piecewise_until &&
        !co_await send_from_cache(c, file.get(), offset, due, piecewise_until))
      co_return;
    if (due == 0 || c.stopped || c.stalled) co_return;
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(due, body_buffer_size));
    ssize_t got = inline_file_io ? read_if_cached(file.get(), buffer, want, offset) : -1;
    if (got < 0) {
      auto read_job = [fd = file.get(), buffer, want, offset] {
        return ::pread(fd, buffer, want, static_cast<off_t>(offset));
      };
      got = co_await run_blocking(read_job);
    }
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
  if (inline_io) plan = plan_target(config.root, *head, true);
  if (!inline_io || plan.file.would_block) {
    auto plan_job = [&config, &head] { return plan_target(config.root, *head, false); };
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

  // A body that follows the head by sendfile goes out in full segments.
  if (buffer && !first_block) cork(c.socket);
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

}  // namespace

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

}  // namespace zandrel::preview_detail
