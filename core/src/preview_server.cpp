#include "preview_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <expected>
#include <string>
#include <system_error>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/version.hpp>

#include "preview_loop.h"

namespace zandrel {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace preview_detail;

namespace {

constexpr auto accept_retry_pause = 50ms;
constexpr int listen_backlog = 128;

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
