#pragma once
// The loopback preview server: serves the regular files of one folder over HTTP/1.1 on
// 127.0.0.1, one request per connection, GET and HEAD only. Dropping the handle stops it.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include <boost/asio/ip/tcp.hpp>

namespace zandrel {

struct PreviewOptions {
  std::chrono::milliseconds head_timeout{10'000};  // shortened by tests only
  // A connection whose answer gains no written byte for this long is closed, so clients
  // that stop reading cannot keep every permit (shortened by tests only).
  std::chrono::milliseconds write_stall_timeout{30'000};
  // Files are opened, read and sent on the connection's own thread while the kernel can do
  // that from its caches without waiting; off, everything goes through the blocking pool, as
  // it does whenever the caches miss (tests only).
  bool inline_file_io = true;
  // Event loops of the server, each on a thread of its own.
  unsigned threads = 4;
};

inline constexpr unsigned preview_max_connections = 32;

struct PreviewStop;  // the stop signal shared with the server's tasks

class PreviewServer {
 public:
  PreviewServer(std::filesystem::path root, boost::asio::ip::tcp::endpoint address,
                std::shared_ptr<PreviewStop> stop);
  PreviewServer(PreviewServer&&) noexcept = default;
  PreviewServer& operator=(PreviewServer&& other) noexcept;
  ~PreviewServer();

  const std::filesystem::path& root() const { return root_; }
  const boost::asio::ip::tcp::endpoint& address() const { return address_; }
  std::uint16_t port() const { return address_.port(); }

 private:
  void stop();

  std::filesystem::path root_;
  boost::asio::ip::tcp::endpoint address_;
  std::shared_ptr<PreviewStop> stop_;
};

// Binds 127.0.0.1 on a port the system chooses and starts the accept loops, one per thread
// of the server's own. Errors are texts: the system's, or "the preview root is not a folder".
std::expected<PreviewServer, std::string> start_preview_server(const std::filesystem::path& root,
                                                               PreviewOptions options = {});

}  // namespace zandrel
