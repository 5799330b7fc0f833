#pragma once
// The preview server's event loops: each runs on a thread of its own with its own listener,
// and keeps the list of its connections, the connections waiting for a permit, the sweep of
// time limits and spare body buffers. Everything here is touched only by the loop's thread,
// but for the permits and the count of waiting connections.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "preview_server.h"

namespace zandrel {
namespace preview_detail {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using Clock = asio::steady_timer::clock_type;

inline constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

inline constexpr std::size_t body_buffer_size = 65'536;

struct PreviewConfig {
  std::filesystem::path root;
  unsigned max_connections = preview_max_connections;
  std::chrono::milliseconds head_timeout;
  std::chrono::milliseconds write_stall_timeout;
  bool inline_file_io = true;
  std::uint16_t port = 0;
};

struct Loop;

}  // namespace preview_detail

// What the server's loops share: the settings, the permits and the loops themselves, which
// live as long as any of their threads runs. The server's handle holds it to stop it.
struct PreviewStop {
  explicit PreviewStop(preview_detail::PreviewConfig c) : config(std::move(c)), free_permits(config.max_connections) {}
  void trigger();

  preview_detail::PreviewConfig config;  // read-only once the loops run
  std::atomic<unsigned> free_permits;
  std::atomic<bool> stopped{false};
  std::vector<std::unique_ptr<preview_detail::Loop>> loops;  // fixed before the first loop runs
};

namespace preview_detail {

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

inline constexpr std::size_t spare_buffers_kept = 8;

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

inline void arm_deadline(Connection& c, Phase phase, Clock::duration limit) {
  c.phase = phase;
  c.deadline = Clock::now() + limit;
  c.deadline_passed = false;
}

// Ends what waits on the connection; the sweep does it to connections out of time.
inline void cancel_pending(Connection& c) {
  error_code ignored;
  c.socket.cancel(ignored);
}

// A permit of the server's count; given back on the loop of the connection that held it.
class Permit {
 public:
  static std::optional<Permit> try_take(Loop& loop);
  Permit(Permit&& other) noexcept : loop_(std::exchange(other.loop_, nullptr)) {}
  Permit& operator=(Permit&&) = delete;
  ~Permit();

 private:
  explicit Permit(Loop& loop) : loop_(&loop) {}
  Loop* loop_;
};

// Starts the connection task, which holds the permit until it ends.
void start_connection(std::shared_ptr<Connection> c, Permit permit);

// Queues a connection that found no free permit; it is served when one is given back
// within the grace, else answered 503.
void wait_for_permit(std::shared_ptr<Connection> c);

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

}  // namespace preview_detail
}  // namespace zandrel
