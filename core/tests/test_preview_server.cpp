#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "preview_server.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace zandrel;
using zandrel::testing::TempDir;
using zandrel::testing::write_file;

namespace {

constexpr std::string_view fixed_block =
    "X-Content-Type-Options: nosniff\r\n"
    "Cache-Control: no-store\r\n"
    "Cross-Origin-Resource-Policy: same-origin\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "Connection: close\r\n";

// A plain blocking client socket with a receive time-out.
class Client {
 public:
  explicit Client(std::uint16_t port, int receive_buffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval timeout{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (receive_buffer > 0)
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  Client(const Client&) = delete;
  ~Client() { ::close(fd_); }

  bool connected() const { return connected_; }
  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
  }
  void shutdown_send() { ::shutdown(fd_, SHUT_WR); }
  bool try_send(std::string_view bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }

  // Reads up to `limit` bytes; `ended` tells whether the server closed the connection.
  std::string read(std::size_t limit = SIZE_MAX) {
    std::string data;
    char buffer[65536];
    while (data.size() < limit) {
      ssize_t got = ::recv(fd_, buffer, std::min(sizeof buffer, limit - data.size()), 0);
      if (got < 0) {
        timed_out = errno == EAGAIN || errno == EWOULDBLOCK;
        reset = errno == ECONNRESET;
        break;
      }
      if (got == 0) {
        ended = true;
        break;
      }
      data.append(buffer, static_cast<std::size_t>(got));
    }
    return data;
  }

  bool ended = false;
  bool timed_out = false;
  bool reset = false;

 private:
  int fd_ = -1;
  bool connected_ = false;
};

struct Response {
  int status = 0;
  std::string status_line;
  std::string head;  // everything before the blank line
  std::string body;

  std::optional<std::string> header(std::string_view name) const {
    std::optional<std::string> value;
    std::size_t pos = head.find("\r\n");
    while (pos != std::string::npos) {
      std::size_t end = head.find("\r\n", pos + 2);
      std::string line = head.substr(pos + 2, end == std::string::npos ? end : end - pos - 2);
      if (line.starts_with(std::string(name) + ": ")) value = line.substr(name.size() + 2);
      pos = end;
    }
    return value;
  }
};

Response parse_response(const std::string& raw) {
  Response response;
  std::size_t end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return response;
  response.head = raw.substr(0, end);
  response.body = raw.substr(end + 4);
  response.status_line = raw.substr(0, raw.find("\r\n"));
  if (response.status_line.starts_with("HTTP/1.1 "))
    response.status = std::stoi(response.status_line.substr(9, 3));
  return response;
}

// Every case runs twice: with file work on the connection's thread from the kernel's caches,
// and with all of it on the blocking pool, the road taken whenever the caches miss.
class PreviewServerTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    root = dir / "root";
    write_file(root / "index.html", "<h1>home</h1>");
    write_file(root / "page.txt", "0123456789");
    write_file(root / "empty.txt", "");
    write_file(root / "docs/index.html", "docs");
    write_file(root / "a/b.css", "b{}");
    write_file(root / ".git/config", "SECRET-git");
    write_file(root / "a/.env", "SECRET-env");
    write_file(dir / "outside.txt", "SECRET-outside");
    fs::create_symlink(dir / "outside.txt", root / "out-link");
    fs::create_symlink(root / ".git/config", root / "hidden-link");
    fs::create_symlink("page.txt", root / "in-link");
    fs::create_directory_symlink(root / "docs", root / "docs-link");
    ::mkfifo((root / "pipe").c_str(), 0600);
  }

  void start(PreviewOptions options = {}) {
    options.inline_file_io = GetParam();
    auto started = start_preview_server(root, options);
    ASSERT_TRUE(started) << started.error();
    server.emplace(std::move(*started));
    port = server->port();
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(port); }

  std::string request(std::string_view method, std::string_view target,
                      std::string_view extra = "") const {
    return std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: " + host() +
           "\r\n" + std::string(extra) + "\r\n";
  }

  Response exchange(const std::string& bytes) {
    Client client(port);
    EXPECT_TRUE(client.connected());
    client.send(bytes);
    std::string raw = client.read();
    EXPECT_TRUE(client.ended) << "the server must close the connection";
    return parse_response(raw);
  }

  TempDir dir;
  fs::path root;
  std::optional<PreviewServer> server;
  std::uint16_t port = 0;
};

void expect_fixed_block(const Response& response) {
  std::size_t after_status = response.status_line.size() + 2;
  EXPECT_EQ(response.head.substr(after_status, fixed_block.size()), fixed_block)
      << response.status_line;
}

TEST_P(PreviewServerTest, AnswersEveryStatusWithTheFixedHeaders) {
  start();
  struct Case {
    std::string request;
    int status;
    std::string body;
    std::string header;  // "Name: value" that must be present, or empty
  };
  const std::string wrong_port = "127.0.0.1:" + std::to_string(port == 65535 ? 1 : port + 1);
  const Case cases[] = {
      {request("GET", "/page.txt"), 200, "0123456789", "Content-Type: text/plain; charset=utf-8"},
      {request("GET", "/"), 200, "<h1>home</h1>", "Content-Type: text/html; charset=utf-8"},
      {request("GET", "/a/b.css"), 200, "b{}", "Accept-Ranges: bytes"},
      {request("GET", "/page.txt", "Range: bytes=2-4\r\n"), 206, "234", "Content-Range: bytes 2-4/10"},
      {request("GET", "/page.txt", "Range: bytes=-3\r\n"), 206, "789", "Content-Range: bytes 7-9/10"},
      {request("GET", "/page.txt", "Range: bytes=0-1,4-5\r\n"), 200, "0123456789", ""},
      {request("GET", "/docs"), 301, "Moved Permanently", "Location: /docs/"},
      {request("GET", "/docs?x=1#top"), 301, "Moved Permanently", "Location: /docs/?x=1"},
      {request("GET", "//docs"), 301, "Moved Permanently", "Location: /docs/"},
      {request("GET", "/docs/"), 200, "docs", ""},
      // Links that stay inside the root and off hidden names are followed.
      {request("GET", "/in-link"), 200, "0123456789", "Content-Type: text/plain; charset=utf-8"},
      {request("GET", "/docs-link/"), 200, "docs", ""},
      {request("GET", "/docs-link/index.html"), 200, "docs", ""},
      {request("GET", "/docs-link"), 301, "Moved Permanently", "Location: /docs-link/"},
      // A fifo is no regular file, and opening it must not wait for a writer.
      {request("GET", "/pipe"), 404, "Not Found", ""},
      {request("GET", "/page.txt/"), 200, "0123456789", ""},
      {request("GET", "/page.txt/more"), 404, "Not Found", ""},
      {"get / HTTP/1.1\r\nHost: " + host() + "\r\n\r\n", 400, "Bad Request", ""},
      {"GET / HTTP/2\r\nHost: " + host() + "\r\n\r\n", 400, "Bad Request", ""},
      {request("GET", "/%2e%2e/outside.txt"), 400, "Bad Request", ""},
      {request("GET", "/docs%0D%0ASet-Cookie:%20x"), 400, "Bad Request", ""},
      {"GET / HTTP/1.1\r\n\r\n", 403, "Forbidden", ""},
      {"GET / HTTP/1.1\r\nHost: " + wrong_port + "\r\n\r\n", 403, "Forbidden", ""},
      {"GET / HTTP/1.1\r\nHost: " + host() + "\r\nHost: " + host() + "\r\n\r\n", 403, "Forbidden", ""},
      {request("GET", "/missing"), 404, "Not Found", "Content-Length: 9"},
      {request("POST", "/page.txt"), 405, "Method Not Allowed", "Allow: GET, HEAD"},
      {request("DELETE", "/page.txt"), 405, "Method Not Allowed", "Allow: GET, HEAD"},
      {request("GET", "/page.txt", "Range: bytes=10-\r\n"), 416, "Range Not Satisfiable",
       "Content-Range: bytes */10"},
      {request("GET", "/empty.txt"), 200, "", "Content-Length: 0"},
      // Bytes after the blank line are not read as part of the head.
      {request("GET", "/page.txt") + "garbage\r\n\r\n", 200, "0123456789", ""},
  };
  for (const Case& c : cases) {
    Response response = exchange(c.request);
    SCOPED_TRACE(c.request);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, c.body);
    expect_fixed_block(response);
    EXPECT_EQ(response.header("Content-Length"), std::to_string(response.body.size()));
    if (!c.header.empty()) {
      std::size_t colon = c.header.find(": ");
      EXPECT_EQ(response.header(c.header.substr(0, colon)), c.header.substr(colon + 2));
    }
  }
}

TEST_P(PreviewServerTest, PlainErrorsCarryTextTypeAndReasonLength) {
  start();
  Response response = exchange(request("POST", "/"));
  EXPECT_EQ(response.head, std::string("HTTP/1.1 405 Method Not Allowed\r\n") +
                               std::string(fixed_block) +
                               "Content-Type: text/plain; charset=utf-8\r\n"
                               "Content-Length: 18\r\n"
                               "Allow: GET, HEAD");
}

TEST_P(PreviewServerTest, HeadGivesTheHeadersOfGetWithoutBody) {
  start();
  Response get = exchange(request("GET", "/page.txt"));
  Response head = exchange(request("HEAD", "/page.txt"));
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.head, get.head);
  EXPECT_EQ(head.body, "");

  struct Case {
    std::string target;
    int status;
    std::string length;
  };
  const Case cases[] = {{"/missing", 404, "9"}, {"/docs", 301, "17"}, {"/%2e%2e/x", 400, "11"}};
  for (const Case& c : cases) {
    Response missing = exchange(request("HEAD", c.target));
    EXPECT_EQ(missing.status, c.status) << c.target;
    EXPECT_EQ(missing.header("Content-Length"), c.length) << c.target;
    EXPECT_EQ(missing.body, "") << c.target;
  }
}

TEST_P(PreviewServerTest, NothingOutsideTheRootOrUnderAHiddenNameLeaks) {
  start();
  const std::string targets[] = {
      "/../outside.txt", "/%2e%2e/outside.txt", "/%2E%2E%2Foutside.txt", "/a/..%2F..%2Foutside.txt",
      "/..%5Coutside.txt", "/%5C..%5Coutside.txt", "/out-link", "/hidden-link", "/.git/config",
      "/%2Egit/config", "/.git%2Fconfig", "/a/.env", "/a%2F.env", "/./.git/config",
      "/.git/config%00.html", "/a/b.css%00", "/C:/outside.txt",
      (dir / "outside.txt").string(),
      "http://127.0.0.1:" + std::to_string(port) + "/out-link",
  };
  for (const std::string& target : targets) {
    Response response = exchange(request("GET", target));
    EXPECT_TRUE(response.status == 400 || response.status == 404) << target << ": " << response.status;
    EXPECT_EQ(response.body.find("SECRET"), std::string::npos) << target;
  }
  const std::string hosts[] = {
      "127.0.0.1:" + std::to_string(port + 1), "[::1]:" + std::to_string(port),
      "evil.example:" + std::to_string(port), "localhost.:" + std::to_string(port),
      "127.0.0.1",
  };
  for (const std::string& host : hosts) {
    Response response = exchange("GET /index.html HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
    EXPECT_EQ(response.status, 403) << host;
    EXPECT_EQ(response.body, "Forbidden") << host;
  }
  Response upper = exchange("GET /page.txt HTTP/1.1\r\nHost: LOCALHOST:" + std::to_string(port) +
                            "\r\n\r\n");
  EXPECT_EQ(upper.status, 200);
}

TEST_P(PreviewServerTest, SilentClientGetsRequestTimeout) {
  start(PreviewOptions{.head_timeout = 300ms});
  for (std::string_view partial : {std::string_view(), std::string_view("GET / HTTP/1.1\r\nHo")}) {
    Client client(port);
    client.send(partial);
    auto before = std::chrono::steady_clock::now();
    Response response = parse_response(client.read());
    EXPECT_GE(std::chrono::steady_clock::now() - before, 250ms);
    EXPECT_EQ(response.status, 408);
    EXPECT_EQ(response.body, "Request Timeout");
    EXPECT_TRUE(client.ended);
    expect_fixed_block(response);
  }
}

TEST_P(PreviewServerTest, ClientLeavingBeforeTheHeadEndsGetsNothing) {
  start();
  Client client(port);
  client.send("GET / HTTP/1.1\r\nHost: ");
  client.shutdown_send();
  EXPECT_EQ(client.read(), "");
  EXPECT_TRUE(client.ended);
}

TEST_P(PreviewServerTest, ClosingDrainIsBoundedInTimeAndBytes) {
  start();
  {
    // The server half-closes at once, then drains what the peer still sends for a bounded
    // time; its full close shows as a failing send.
    Client slow(port);
    slow.send(request("GET", "/page.txt"));
    Response response = parse_response(slow.read());
    EXPECT_EQ(response.body, "0123456789");
    EXPECT_TRUE(slow.ended);
    auto before = std::chrono::steady_clock::now();
    while (slow.try_send("x") && std::chrono::steady_clock::now() - before < 5s)
      std::this_thread::sleep_for(20ms);
    auto waited = std::chrono::steady_clock::now() - before;
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 3s);
  }
  {
    // A peer that keeps sending is cut off once the drain has read its limit.
    Client flood(port);
    flood.send(request("GET", "/page.txt"));
    auto before = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration cut_off{};
    std::thread sender([&] {
      const std::string chunk(65536, 'x');
      while (flood.try_send(chunk) && std::chrono::steady_clock::now() - before < 5s) {
      }
      cut_off = std::chrono::steady_clock::now() - before;
    });
    Response response = parse_response(flood.read());
    sender.join();
    EXPECT_EQ(response.status, 200);
    EXPECT_FALSE(flood.timed_out);
    EXPECT_LT(cut_off, 400ms);  // well before the drain time
  }
}

TEST_P(PreviewServerTest, HeadSizeLimit) {
  start();
  // The blank line at offset 16,384 exactly is still read; one byte later it is too large.
  auto head_with_blank_at = [&](std::size_t offset) {
    std::string head = "GET /page.txt HTTP/1.1\r\nHost: " + host() + "\r\nX-Pad: ";
    head.append(offset - head.size(), 'p');
    return head + "\r\n\r\n";
  };
  EXPECT_EQ(exchange(head_with_blank_at(16'384)).status, 200);
  Response large = exchange(head_with_blank_at(16'385));
  EXPECT_EQ(large.status, 431);
  EXPECT_EQ(large.body, "Request Header Fields Too Large");
  // No blank line at all within the limit.
  Client endless(port);
  endless.send("GET / HTTP/1.1\r\nX: " + std::string(20'000, 'x'));
  EXPECT_EQ(parse_response(endless.read()).status, 431);
}

TEST_P(PreviewServerTest, ConnectionsOverTheLimitGetServiceUnavailable) {
  start();
  std::vector<std::unique_ptr<Client>> idle;
  for (unsigned i = 0; i < preview_max_connections; ++i) {
    idle.push_back(std::make_unique<Client>(port));
    ASSERT_TRUE(idle.back()->connected());
  }
  // The answer comes without reading the request, so the close may reset the connection.
  // The listeners take connections in no fixed order, so until every idle one has been
  // accepted an extra one may still be served.
  Response overloaded;
  for (int attempt = 0; attempt < 100 && overloaded.status != 503; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(20ms);
    Client extra(port);
    extra.send(request("GET", "/page.txt"));
    overloaded = parse_response(extra.read());
    if (overloaded.status == 503) {
      EXPECT_TRUE(extra.ended || extra.reset);
    }
  }
  EXPECT_EQ(overloaded.status, 503);
  EXPECT_EQ(overloaded.body, "Service Unavailable");
  expect_fixed_block(overloaded);

  // Leaving connections give their permits back.
  idle.clear();
  int status = 0;
  for (int attempt = 0; attempt < 50 && status != 200; ++attempt) {
    status = exchange(request("GET", "/page.txt")).status;
    if (status != 200) std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(status, 200);
}

// Each client closes and at once opens its next connection, often before the server has seen
// the close, so the new one must wait for the permit that the old one gives back: on its own
// thread of the server or on another.
TEST_P(PreviewServerTest, ClientsThatReconnectAtOnceAreNotRefused) {
  start();
  std::atomic<int> served = 0;
  std::atomic<int> refused = 0;
  std::vector<std::thread> clients;
  for (unsigned i = 0; i < preview_max_connections; ++i)
    clients.emplace_back([&] {
      for (int n = 0; n < 10; ++n) {
        Client client(port);
        client.send(request("GET", "/page.txt"));
        Response response = parse_response(client.read());
        ++(response.status == 200 && response.body == "0123456789" ? served : refused);
      }
    });
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(served, static_cast<int>(preview_max_connections) * 10);
}

// With every permit held, a connection waits the grace for one; a permit given back within it
// serves that connection, whichever thread of the server each of the two is on.
TEST_P(PreviewServerTest, APermitGivenBackWithinTheGraceServesTheWaitingConnection) {
  start();
  std::vector<std::unique_ptr<Client>> idle;
  for (unsigned i = 0; i < preview_max_connections; ++i) idle.push_back(std::make_unique<Client>(port));
  std::this_thread::sleep_for(100ms);  // all accepted, each holding a permit
  for (std::size_t round = 0; round < 8; ++round) {
    {
      Client waiting(port);
      waiting.send(request("GET", "/page.txt"));
      std::this_thread::sleep_for(20ms);
      idle[round].reset();
      Response response = parse_response(waiting.read());
      EXPECT_EQ(response.status, 200) << "round " << round;
    }
    idle[round] = std::make_unique<Client>(port);  // takes the permit back
    std::this_thread::sleep_for(50ms);
  }
}

constexpr std::size_t large_size = 64u << 20;

// Starts a download of a large file with a small receive buffer, so most of it is still due.
std::string begin_large_download(Client& client, const std::string& get) {
  client.send(get);
  return client.read(4096);
}

TEST_P(PreviewServerTest, FileThatShrinksWhileSentEndsTheBodyEarly) {
  const std::size_t size = large_size;
  write_file(root / "big.bin", std::string(size, 'z'));
  start();
  Client client(port, 64 * 1024);
  std::string start_bytes = begin_large_download(client, request("GET", "/big.bin"));
  ASSERT_TRUE(start_bytes.starts_with("HTTP/1.1 200 OK"));
  fs::resize_file(root / "big.bin", 1u << 20);
  std::string rest = client.read();
  EXPECT_TRUE(client.ended);
  Response response = parse_response(start_bytes + rest);
  EXPECT_EQ(response.header("Content-Length"), std::to_string(size));
  EXPECT_LT(response.body.size(), size);
}

TEST_P(PreviewServerTest, DroppingTheServerClosesADownloadAtOnce) {
  const std::size_t size = large_size;
  write_file(root / "big.bin", std::string(size, 'z'));
  start();
  Client client(port, 64 * 1024);
  ASSERT_TRUE(begin_large_download(client, request("GET", "/big.bin")).starts_with("HTTP/1.1 200 OK"));
  server.reset();
  auto before = std::chrono::steady_clock::now();
  std::string rest = client.read();
  EXPECT_TRUE(client.ended || client.reset);
  EXPECT_FALSE(client.timed_out);
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
  EXPECT_LT(rest.size(), size);
  // The listener is gone too.
  Client later(port);
  EXPECT_FALSE(later.connected());
}

// A client that half-closes after its request and then leaves mid-body turns the server's
// next send into a broken pipe: that ends the connection, never the process.
TEST_P(PreviewServerTest, ClientLeavingMidBodyAfterHalfClosingEndsOnlyItsConnection) {
  write_file(root / "big.bin", std::string(large_size, 'z'));
  start();
  for (int i = 0; i < 3; ++i) {
    auto client = std::make_unique<Client>(port, 64 * 1024);
    client->send(request("GET", "/big.bin"));
    client->shutdown_send();
    ASSERT_TRUE(client->read(4096).starts_with("HTTP/1.1 200 OK"));
    std::this_thread::sleep_for(50ms);  // the server waits for room to send
    client.reset();  // unread bytes: the close resets the connection
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(exchange(request("GET", "/page.txt")).body, "0123456789");
}

// Clients that ask for a large file and never read would otherwise hold every permit;
// one that reads slowly but steadily keeps its download.
TEST_P(PreviewServerTest, ClientsThatStopReadingAreCutOffAndGiveTheirPermitsBack) {
  write_file(root / "big.bin", std::string(large_size, 'z'));
  start(PreviewOptions{.write_stall_timeout = 300ms});
  Client steady(port, 64 * 1024);
  ASSERT_TRUE(begin_large_download(steady, request("GET", "/big.bin")).starts_with("HTTP/1.1 200 OK"));
  std::vector<std::unique_ptr<Client>> deaf;
  const auto begin = std::chrono::steady_clock::now();  // no deaf client stalls before this
  for (unsigned i = 1; i < preview_max_connections; ++i) {
    deaf.push_back(std::make_unique<Client>(port, 64 * 1024));
    ASSERT_TRUE(begin_large_download(*deaf.back(), request("GET", "/big.bin")).starts_with("HTTP/1.1 200 OK"));
  }
  // Every permit is taken now; the steady reader makes progress all along.
  std::size_t steady_bytes = 0;
  int status = 0;
  while (status != 200 && std::chrono::steady_clock::now() - begin < 10s) {
    steady_bytes += steady.read(64 * 1024).size();
    EXPECT_FALSE(steady.ended || steady.reset) << "a reading client was cut off";
    Client probe(port);
    probe.send(request("GET", "/page.txt"));
    status = parse_response(probe.read()).status;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(status, 200);
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 250ms);
  EXPECT_GT(steady_bytes, 0u);
  // A cut-off client gets what was already on its way, then the end.
  std::this_thread::sleep_for(1s);
  std::string rest = deaf.front()->read();
  EXPECT_TRUE(deaf.front()->ended || deaf.front()->reset);
  EXPECT_LT(rest.size(), large_size);
}

// Drops a file's pages from the page cache; false when this file system keeps them. Pages
// still queued on a closing socket stay until it lets go of them, so this tries a while.
bool evict_from_page_cache(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ::fsync(fd);
  bool evicted = false;
  for (int attempt = 0; attempt < 50 && !evicted; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(20ms);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    char byte;
    iovec piece{&byte, 1};
    evicted = ::preadv2(fd, &piece, 1, 0, RWF_NOWAIT) < 0 && errno == EAGAIN;
  }
  ::close(fd);
  return evicted;
}

// Bytes that do not repeat at any distance (a mix of each 8-byte word's index), so a piece
// sent from the wrong place shows, however far off it is.
std::string patterned_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    std::uint64_t z = (i / 8 + 1) * 0x9E3779B97F4A7C15u;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    bytes[i] = static_cast<char>((z ^ (z >> 31)) >> (8 * (i % 8)));
  }
  return bytes;
}

// Leaves in the page cache every page of the file but those of `holes` (page-aligned
// offset and length each): evicts it all, then reads the rest back without read-ahead, a
// page at a time, until the pages lie so. False when they cannot be placed so.
bool cache_all_but(const fs::path& file, std::size_t size, std::initializer_list<std::pair<off_t, off_t>> holes) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ::fsync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
  auto in_hole = [&](off_t at) {
    for (auto [first, length] : holes)
      if (at >= first && at < first + length) return true;
    return false;
  };
  char page[4096];
  bool placed = false;
  for (int attempt = 0; attempt < 50 && !placed; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(20ms);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    for (off_t at = 0; at < static_cast<off_t>(size); at += sizeof page)
      if (!in_hole(at)) ::pread(fd, page, sizeof page, at);
    // mincore looks without reading; a read that may not wait still starts one.
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    std::vector<unsigned char> resident((size + sizeof page - 1) / sizeof page);
    placed = map != MAP_FAILED && ::mincore(map, size, resident.data()) == 0;
    for (std::size_t i = 0; i < resident.size() && placed; ++i)
      placed = (resident[i] & 1) != in_hole(static_cast<off_t>(i * sizeof page));
    if (map != MAP_FAILED) ::munmap(map, size);
  }
  ::close(fd);
  return placed;
}

// A file whose bytes must come from the disk is served whole and exactly, in full and in
// part, also when it falls out of the cache while it is sent.
TEST_P(PreviewServerTest, FilesNotInThePageCacheAreServedExactly) {
  const std::string bytes = patterned_bytes(3u << 20);
  write_file(root / "cold.bin", bytes);
  start();
  struct Case {
    std::string extra;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"", 200, bytes},
      {"Range: bytes=1000000-1999999\r\n", 206, bytes.substr(1'000'000, 1'000'000)},
      {"Range: bytes=-10\r\n", 206, bytes.substr(bytes.size() - 10)},
  };
  for (const Case& c : cases) {
    if (!evict_from_page_cache(root / "cold.bin")) GTEST_SKIP() << "this file system keeps files cached";
    Response response = exchange(request("GET", "/cold.bin", c.extra));
    EXPECT_EQ(response.status, c.status) << c.extra;
    EXPECT_EQ(response.header("Content-Length"), std::to_string(c.body.size())) << c.extra;
    EXPECT_TRUE(response.body == c.body) << c.extra << ": " << response.body.size() << " bytes";
  }
  // Evicted again while a slow client is being sent the file.
  Client slow(port, 64 * 1024);
  std::string raw = begin_large_download(slow, request("GET", "/cold.bin"));
  evict_from_page_cache(root / "cold.bin");
  raw += slow.read();
  Response response = parse_response(raw);
  EXPECT_EQ(response.status, 200);
  EXPECT_TRUE(response.body == bytes) << response.body.size() << " bytes";
}

// A file with a few pages missing from the page cache, in the middle of a window that is
// otherwise cached and at a page that a range starts on, is served whole and exactly.
TEST_P(PreviewServerTest, FilesCachedInPartAreServedExactly) {
  const std::string bytes = patterned_bytes(5u << 20);
  write_file(root / "patchy.bin", bytes);
  start();
  struct Case {
    std::string extra;
    std::size_t first;
    std::size_t length;
  };
  const Case cases[] = {
      {"", 0, bytes.size()},
      {"Range: bytes=1000000-3999999\r\n", 1'000'000, 3'000'000},
      {"Range: bytes=1572864-1600000\r\n", 1'572'864, 27'137},
  };
  for (const Case& c : cases) {
    if (!cache_all_but(root / "patchy.bin", bytes.size(), {{1'572'864, 8192}, {3'100'672, 4096}}))
      GTEST_SKIP() << "the page cache does not keep single pages of this file";
    Response response = exchange(request("GET", "/patchy.bin", c.extra));
    EXPECT_EQ(response.status, c.extra.empty() ? 200 : 206) << c.extra;
    EXPECT_TRUE(response.body == bytes.substr(c.first, c.length)) << c.extra << ": " << response.body.size() << " bytes";
  }
}

// A client that waits before it reads fills the server's send buffer (4 MiB at most by
// default), so a longer body is taken only in part, write after write: each must go on from
// the first byte not taken, through the body buffer and by sendfile from the cache alike.
TEST_P(PreviewServerTest, BodiesTakenInPartGoOnFromWhereTheyStopped) {
  const std::string bytes = patterned_bytes(16u << 20);
  write_file(root / "long.bin", bytes);
  start();
  Client client(port, 4096);
  client.send(request("GET", "/long.bin"));
  std::this_thread::sleep_for(50ms);
  std::string raw = client.read();
  EXPECT_TRUE(client.ended);
  Response response = parse_response(raw);
  EXPECT_EQ(response.status, 200);
  EXPECT_TRUE(response.body == bytes) << response.body.size() << " bytes";
}

// Names the kernel has never looked up are not in its lookup cache: the cached-only open
// gives up on them and the blocking pool answers. Each case asks for a name never asked before.
TEST_P(PreviewServerTest, NamesOutsideTheLookupCacheAreAnsweredExactly) {
  start();
  static int fresh = 0;
  auto unseen = [&] { return "unseen-" + std::to_string(::getpid()) + "-" + std::to_string(fresh++); };
  struct Case {
    std::string target;
    std::string method;
    int status;
    std::string body;
  };
  const std::string name = unseen();
  const Case cases[] = {
      {"/" + unseen(), "GET", 404, "Not Found"},
      {"/a/" + unseen() + "/b.css", "GET", 404, "Not Found"},
      {"/" + unseen() + "/", "HEAD", 404, ""},
      {"/" + name, "GET", 404, "Not Found"},
      {"/" + name, "GET", 404, "Not Found"},  // asked again: now the cache knows it is missing
  };
  for (const Case& c : cases) {
    Response response = exchange(request(c.method, c.target));
    EXPECT_EQ(response.status, c.status) << c.target;
    EXPECT_EQ(response.body, c.body) << c.target;
    EXPECT_EQ(response.header("Content-Length"), "9") << c.target;
  }
  // A file made after its name was looked up in vain is found.
  write_file(root / name, "late");
  EXPECT_EQ(exchange(request("GET", "/" + name)).body, "late");
}

TEST_P(PreviewServerTest, StartRefusesMissingRootsAndFiles) {
  auto missing = start_preview_server(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::make_error_code(std::errc::no_such_file_or_directory).message());
  auto file = start_preview_server(root / "page.txt");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), "the preview root is not a folder");
}

TEST_P(PreviewServerTest, ServesTheCanonicalRootOnLoopback) {
  fs::create_directory_symlink(root, dir / "root-link");
  auto started = start_preview_server(dir / "root-link");
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(started->root(), fs::canonical(root));
  EXPECT_EQ(started->address().address().to_string(), "127.0.0.1");
  EXPECT_NE(started->port(), 0);
}

}  // namespace

namespace {

// The descriptors of this process that a child would inherit.
std::vector<int> inheritable_descriptors() {
  std::vector<int> open;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    const int flags = ::fcntl(fd, F_GETFD);
    if (fd > 2 && flags >= 0 && !(flags & FD_CLOEXEC)) open.push_back(fd);
  }
  return open;
}

}  // namespace

TEST_P(PreviewServerTest, NoSocketOfTheServerIsInheritedByChildren) {
  const auto before = inheritable_descriptors();
  start(PreviewOptions{.head_timeout = 2s});
  Client client(port);  // accepted, waiting for its head
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(inheritable_descriptors(), before);
}

INSTANTIATE_TEST_SUITE_P(FileRoads, PreviewServerTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "FromTheCaches" : "ThroughThePool"; });
