// A load client for bench/preview_load.sh: like `wrk -t THREADS -c CONNECTIONS`, one GET per
// connection and the server's close as its end, but cheap for large bodies. wrk reads 8 KiB
// at a time, asks the socket's queue length after each read and copies every byte: for a
// 4 MiB body it spends several times the server's CPU and is the limit on two cores, so the
// rate is the client's. Here the body is counted and dropped in the kernel (MSG_TRUNC, up to
// 1 MiB a call), which changes nothing of what the server does, and the server is the limit.
// Every answer is checked: status 200 and exactly Content-Length bytes of body.
// Prints "requests seconds failed" on one line.
// Usage: preview_load_client PORT PATH CONNECTIONS SECONDS THREADS
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t read_size = 1u << 20;
constexpr std::size_t head_limit = 16'384;

struct Connection {
  int fd = -1;
  bool sent = false;
  std::string head;               // until the blank line is found
  std::uint64_t body_due = 0;     // from Content-Length
  std::uint64_t body_seen = 0;
  bool head_done = false;
  bool ok = false;
};

struct Totals {
  std::atomic<std::uint64_t> requests{0};
  std::atomic<std::uint64_t> failed{0};
};

sockaddr_in target_address(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Looks at the head once it is whole: a 200 with a Content-Length, else the answer fails.
bool read_head(Connection& c) {
  const std::string_view head(c.head);
  if (!head.starts_with("HTTP/1.1 200 ")) return false;
  constexpr std::string_view name = "\r\nContent-Length: ";
  const std::size_t at = head.find(name);
  if (at == std::string_view::npos) return false;
  const char* first = head.data() + at + name.size();
  return std::from_chars(first, head.data() + head.size(), c.body_due).ec == std::errc{};
}

// Takes in what was read; false when the answer has already failed.
bool take(Connection& c, const char* data, std::size_t size) {
  if (c.head_done) {
    c.body_seen += size;
    return c.body_seen <= c.body_due;
  }
  const std::size_t old = c.head.size();
  c.head.append(data, std::min(size, head_limit));
  const std::size_t end = c.head.find("\r\n\r\n", old >= 3 ? old - 3 : 0);
  if (end == std::string::npos) return c.head.size() < head_limit && size < head_limit;
  const std::size_t head_bytes = end + 4 - old;  // of this piece
  c.head.resize(end + 4);
  c.head_done = true;
  if (!read_head(c)) return false;
  c.body_seen = size - head_bytes;
  return c.body_seen <= c.body_due;
}

void run(std::uint16_t port, std::string request, unsigned connections, std::chrono::steady_clock::time_point end,
         Totals& totals) {
  const int poller = ::epoll_create1(EPOLL_CLOEXEC);
  const sockaddr_in address = target_address(port);
  std::vector<Connection> slots(connections);
  auto buffer = std::make_unique_for_overwrite<char[]>(head_limit);
  auto open = [&](std::size_t i) {
    Connection& c = slots[i];
    c = Connection{};
    c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (::connect(c.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
      ::close(c.fd);
      c.fd = -1;
      totals.failed.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    epoll_event event{};
    event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    event.data.u64 = i;
    ::epoll_ctl(poller, EPOLL_CTL_ADD, c.fd, &event);
  };
  auto finish = [&](std::size_t i) {
    Connection& c = slots[i];
    const bool whole = c.ok && c.head_done && c.body_seen == c.body_due;
    (whole ? totals.requests : totals.failed).fetch_add(1, std::memory_order_relaxed);
    ::close(c.fd);  // a closed descriptor leaves epoll by itself
    c.fd = -1;
  };
  for (std::size_t i = 0; i < slots.size(); ++i) open(i);
  epoll_event events[64];
  while (std::chrono::steady_clock::now() < end) {
    const int ready = ::epoll_wait(poller, events, 64, 100);
    for (int e = 0; e < ready; ++e) {
      const std::size_t i = events[e].data.u64;
      Connection& c = slots[i];
      if (c.fd < 0) continue;
      if (!c.sent && (events[e].events & EPOLLOUT)) {
        c.sent = ::send(c.fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
        c.ok = c.sent;
        if (!c.sent) {
          finish(i);
          open(i);
          continue;
        }
      }
      bool ended = false;
      for (;;) {
        // The head is read into the buffer; the body only counted.
        const std::size_t want = c.head_done ? read_size : head_limit;
        const ssize_t got = ::recv(c.fd, buffer.get(), want, c.head_done ? MSG_TRUNC : 0);
        if (got > 0) {
          if (!take(c, buffer.get(), static_cast<std::size_t>(got))) c.ok = false;
          if (static_cast<std::size_t>(got) < want) {
            // Short read: the queue is empty unless the close came with it.
            if (!(events[e].events & (EPOLLRDHUP | EPOLLHUP))) break;
          }
          continue;
        }
        if (got == 0) ended = true;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno != EAGAIN) {
          c.ok = false;
          ended = true;
        }
        break;
      }
      if (ended) {
        finish(i);
        open(i);
      }
    }
  }
  for (Connection& c : slots)
    if (c.fd >= 0) ::close(c.fd);
  ::close(poller);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: preview_load_client PORT PATH CONNECTIONS SECONDS THREADS\n");
    return 2;
  }
  const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
  const std::string path = argv[2];
  const unsigned connections = static_cast<unsigned>(std::atoi(argv[3]));
  const double seconds = std::atof(argv[4]);
  const unsigned threads = std::max(1u, static_cast<unsigned>(std::atoi(argv[5])));
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  Totals totals;
  const auto begin = std::chrono::steady_clock::now();
  const auto end = begin + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::duration<double>(seconds));
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    const unsigned share = connections / threads + (t < connections % threads ? 1 : 0);
    workers.emplace_back(run, port, request, share, end, std::ref(totals));
  }
  for (auto& worker : workers) worker.join();
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  std::printf("%llu %.3f %llu\n", static_cast<unsigned long long>(totals.requests.load()), took,
              static_cast<unsigned long long>(totals.failed.load()));
  return 0;
}
