#pragma once
// One HTTPS GET over libcurl: TLS 1.2 or newer, verified peer and host name, redirects only
// to https, every received chunk handed to a callback before it is kept.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zandrel::update {

struct FetchOptions {
  std::string accept;                            // the Accept header
  std::optional<std::filesystem::path> ca_file;  // none: the system's trust store
  std::chrono::milliseconds timeout{30'000};
  // On: the whole request must end within the time-out. Off (large downloads): connecting
  // must, and afterwards the transfer may not stall for that long.
  bool whole_request = true;
  std::uint64_t max_bytes = std::uint64_t(1) << 20;
};

// The chunk and the size the response announced in Content-Length (none when it gave
// none). Returning false stops the transfer.
using ChunkSink = std::function<bool(std::span<const std::uint8_t> chunk,
                                     std::optional<std::uint64_t> total)>;

// Fails with a short text for a refused address, no connection, a time-out, a status
// outside 200-299 or more than max_bytes.
std::expected<void, std::string> https_get(std::string_view url, const FetchOptions& options,
                                           const ChunkSink& sink);

// The whole body as text.
std::expected<std::string, std::string> https_get_text(std::string_view url,
                                                       const FetchOptions& options);

}  // namespace zandrel::update
