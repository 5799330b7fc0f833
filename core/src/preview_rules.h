#pragma once
// The preview server's request rules: reading a request head, checking the Host, turning a
// target into a file under the root, reading a Range and choosing a Content-Type.
// Plain functions without state; only the target resolution looks at the file system.
// Kept free of C++23 library types so the fuzz targets (built by clang) can compile it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zandrel {

struct RequestHead {
  std::string method;
  std::string target;  // as received, not decoded
  std::optional<std::string> host;  // the last Host header
  unsigned host_count = 0;
  std::optional<std::string> range;  // the last Range header
};

// `head` is the bytes before the first blank line; nullopt when it is malformed.
std::optional<RequestHead> parse_request_head(std::string_view head);

// Only "127.0.0.1:<port>" and "localhost:<port>" (letters in any case) are allowed.
bool host_allowed(const std::optional<std::string>& host, std::uint16_t port);

struct ServeFile {
  std::filesystem::path path;  // canonical, inside the root, on no hidden path
};
struct Redirect {
  std::string location;
};
struct NotFound {};
struct BadRequest {};
using TargetOutcome = std::variant<ServeFile, Redirect, NotFound, BadRequest>;

// The path under the root that a target's segments name, links not yet followed, and the
// target's path part (before any "?" or "#"); or the refusal due before the file system is
// looked at. When no component of `path` is a link, it is already the canonical path that
// resolve_request_target checks: inside the root and on no hidden name.
struct JoinedTarget {
  std::filesystem::path path;
  std::string_view path_part;  // a view into the target
};
using JoinedOutcome = std::variant<JoinedTarget, NotFound, BadRequest>;

// `root` must be canonical.
JoinedOutcome join_request_target(const std::filesystem::path& root, std::string_view target);

// `root` must be canonical.
TargetOutcome resolve_request_target(const std::filesystem::path& root, std::string_view target);

// True when a name component of `relative` is not valid UTF-8 or begins with ".".
bool has_hidden_component(const std::filesystem::path& relative);

// The part of `path` below `root` when `root` is a component-wise prefix of it.
std::optional<std::filesystem::path> path_below(const std::filesystem::path& root,
                                                const std::filesystem::path& path);

struct WholeFile {};
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // included
  bool operator==(const ByteRange&) const = default;
};
struct NotSatisfiable {};
using RangeOutcome = std::variant<WholeFile, ByteRange, NotSatisfiable>;

RangeOutcome parse_range(const std::optional<std::string>& range, std::uint64_t file_length);

// The extension after the last "." of a file name, or nullopt ("a", ".hidden", "..",
// "a." and names that are not valid UTF-8 have none).
std::optional<std::string_view> file_extension(std::string_view name);

std::string_view content_type_for(const std::filesystem::path& file);

bool is_valid_utf8(std::string_view bytes);

}  // namespace zandrel
