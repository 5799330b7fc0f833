/*
 * Turns the raw text of a request into decisions: a parsed head, an allowed or refused Host, a
 * file, redirect or refusal for the target, and a byte range. A target passes through two stages.
 * join_request_target works on text alone, decoding the path and vetting its segments;
 * resolve_request_target then follows links on disk and checks the result against the root.
 * parse_number and percent_decode report malformed text as nullopt, which becomes a bad request
 * for a target and the whole file for a range.
 */
#include "preview_rules.h"

#include <array>
#include <charconv>
#include <system_error>
#include <utility>

#include "text.h"

namespace zandrel {
namespace fs = std::filesystem;

namespace {

constexpr char32_t replacement = 0xFFFD;

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte that the two characters after a "%" stand for: two hex digits, or "+" and one.
std::optional<unsigned char> escaped_byte(char a, char b) {
  int low = hex_value(b);
  if (low < 0) return std::nullopt;
  if (a == '+') return static_cast<unsigned char>(low);
  int high = hex_value(a);
  if (high < 0) return std::nullopt;
  return static_cast<unsigned char>(high * 16 + low);
}

// Decodes once, left to right, and does not look at its own output again: "%252e" becomes "%2e",
// not ".".
std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    auto byte = escaped_byte(text[i + 1], text[i + 2]);
    if (!byte) return std::nullopt;
    out.push_back(static_cast<char>(*byte));
    i += 2;
  }
  return out;
}

bool has_control_character(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  return false;
}

// An optional "+" then decimal digits, within 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars reports an error for a value past 18446744073709551615, so an overflow gives
  // nullopt instead of a wrapped number.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool inside_root_unhidden(const fs::path& root, const fs::path& canonical) {
  auto below = path_below(root, canonical);
  return below && !has_hidden_component(*below);
}

bool is_regular(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    std::size_t start = pos;
    // A real U+FFFD takes three bytes in UTF-8. The same code point after a step of any other
    // length counts as a malformed sequence.
    if (next_code_point(bytes, pos) == replacement && pos - start != 3) return false;
  }
  return true;
}

std::optional<RequestHead> parse_request_head(std::string_view head) {
  if (!is_valid_utf8(head)) return std::nullopt;
  std::size_t line_end = head.find("\r\n");
  std::string_view request_line = head.substr(0, line_end);

  std::size_t first_space = request_line.find(' ');
  if (first_space == std::string_view::npos) return std::nullopt;
  std::size_t second_space = request_line.find(' ', first_space + 1);
  if (second_space == std::string_view::npos) return std::nullopt;
  std::string_view version = request_line.substr(second_space + 1);
  // Exactly two spaces are allowed: "GET /a b HTTP/1.1" leaves "b HTTP/1.1" as the version and is
  // refused.
  if (version.find(' ') != std::string_view::npos) return std::nullopt;

  RequestHead parsed;
  std::string_view method = request_line.substr(0, first_space);
  if (method.empty()) return std::nullopt;
  for (char c : method)
    if (c < 'A' || c > 'Z') return std::nullopt;
  if (version.size() < 7 || !version.starts_with("HTTP/1.")) return std::nullopt;
  parsed.method = method;
  parsed.target = request_line.substr(first_space + 1, second_space - first_space - 1);

  // Each pass takes one line and leaves line_end at its end, or at npos on the last. An empty line
  // has no colon and makes the head malformed, so `head` must not end in a line break.
  while (line_end != std::string_view::npos) {
    std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    std::string_view line = head.substr(start, line_end == std::string_view::npos
                                                   ? std::string_view::npos
                                                   : line_end - start);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string name = ascii_lowered(trim_unicode_space(line.substr(0, colon)));
    std::string_view value = trim_unicode_space(line.substr(colon + 1));
    if (name == "host") {
      // `host` keeps only the last value, so the count is what tells a caller of a repeated
      // header.
      ++parsed.host_count;
      parsed.host = std::string(value);
    } else if (name == "range") {
      parsed.range = std::string(value);
    }
  }
  return parsed;
}

bool host_allowed(const std::optional<std::string>& host, std::uint16_t port) {
  if (!host) return false;
  std::string value = ascii_lowered(*host);
  std::string suffix = ":" + std::to_string(port);
  // The port is required: for port 8080 "LOCALHOST:8080" matches, plain "localhost" does not.
  return value == "127.0.0.1" + suffix || value == "localhost" + suffix;
}

// Compares whole components, so "/srv/site2" is not below "/srv/site". Both paths are taken as
// written, without resolving links or "..". Equal paths give an empty path, not nullopt.
std::optional<fs::path> path_below(const fs::path& root, const fs::path& path) {
  auto r = root.begin();
  auto p = path.begin();
  for (; r != root.end(); ++r, ++p) {
    if (r->empty() && std::next(r) == root.end()) break;  // a trailing separator of the root
    if (p == path.end() || *r != *p) return std::nullopt;
  }
  fs::path below;
  for (; p != path.end(); ++p)
    if (!p->empty()) below /= *p;
  return below;
}

bool has_hidden_component(const fs::path& relative) {
  for (const fs::path& component : relative) {
    const std::string& name = component.native();
    if (name.empty() || name == "/" || name == "." || name == "..") continue;
    if (!is_valid_utf8(name) || name.front() == '.') return true;
  }
  return false;
}

JoinedOutcome join_request_target(const fs::path& root, std::string_view target) {
  // A control character would reach the Location header of a redirect.
  if (!target.starts_with('/') || has_control_character(target)) return BadRequest{};
  std::string_view path_part = target.substr(0, target.find_first_of("?#"));

  // Decoding comes before the split, so "%2F" separates segments and "%2e%2e" is seen as "..".
  auto decoded = percent_decode(path_part);
  // The length 2 is given because the literal starts with a NUL and would otherwise be read as
  // empty.
  if (!decoded || !is_valid_utf8(*decoded) ||
      decoded->find_first_of(std::string_view("\0\\", 2)) != std::string::npos)
    return BadRequest{};

  fs::path joined = root;
  std::string_view rest = *decoded;
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (segment.empty()) continue;
    if (segment == ".." || segment.find(':') != std::string_view::npos) return BadRequest{};
    // Tested after "..", which also begins with a dot but is a bad request. A lone "." ends here
    // too.
    if (segment.front() == '.') return NotFound{};
    // Appending an absolute path would replace `joined`; a segment holds no slash, so it can only
    // extend it.
    joined /= segment;
  }
  return JoinedTarget{std::move(joined), path_part};
}

TargetOutcome resolve_request_target(const fs::path& root, std::string_view target) {
  JoinedOutcome joined_outcome = join_request_target(root, target);
  if (std::holds_alternative<BadRequest>(joined_outcome)) return BadRequest{};
  if (std::holds_alternative<NotFound>(joined_outcome)) return NotFound{};
  auto& [joined, path_part] = std::get<JoinedTarget>(joined_outcome);

  std::error_code error;
  // canonical follows links, which may lead out of the root or to a hidden name that the text
  // check could not see, so both rules are tested on the result.
  fs::path canonical = fs::canonical(joined, error);
  if (error || !inside_root_unhidden(root, canonical)) return NotFound{};

  const fs::file_status status = fs::status(canonical, error);
  if (fs::is_directory(status)) {
    if (path_part.ends_with('/')) {
      // index.html may itself be a link, so it gets the same check as its folder.
      fs::path index = fs::canonical(canonical / "index.html", error);
      if (error || !inside_root_unhidden(root, index) || !is_regular(index)) return NotFound{};
      return ServeFile{std::move(index)};
    }
    // A Location starting with "//" would name a host, so the leading slashes are cut down to one.
    // path_part does not end in a slash here, so there is another character to find.
    // "//docs?v=1#top" redirects to "/docs/?v=1".
    std::string_view trimmed = path_part.substr(path_part.find_first_not_of('/'));
    std::string location = "/" + std::string(trimmed) + "/";
    if (std::size_t query = target.find('?'); query != std::string_view::npos) {
      std::string_view tail = target.substr(query);
      location += tail.substr(0, tail.find('#'));
    }
    return Redirect{std::move(location)};
  }
  if (!fs::is_regular_file(status)) return NotFound{};
  return ServeFile{std::move(canonical)};
}

// A header that cannot be read as a single byte range gives WholeFile, as if it were absent;
// NotSatisfiable is for one that was understood but selects no byte. For 1000 bytes, "bytes=500-"
// gives 500 to 999 and "bytes=-200" gives 800 to 999.
RangeOutcome parse_range(const std::optional<std::string>& range, std::uint64_t file_length) {
  constexpr std::string_view prefix = "bytes=";
  if (!range || !range->starts_with(prefix)) return WholeFile{};
  std::string_view wanted = std::string_view(*range).substr(prefix.size());
  if (wanted.find(',') != std::string_view::npos) return WholeFile{};
  wanted = trim_unicode_space(wanted);
  std::size_t dash = wanted.find('-');
  if (dash == std::string_view::npos) return WholeFile{};
  std::string_view first_text = trim_unicode_space(wanted.substr(0, dash));
  std::string_view last_text = trim_unicode_space(wanted.substr(dash + 1));

  if (!first_text.empty()) {
    auto first = parse_number(first_text);
    if (!first) return WholeFile{};
    // For an empty file the subtraction would wrap round to the largest value. Its ranges still
    // fail, at the `*first < file_length` test below.
    std::uint64_t last = file_length == 0 ? 0 : file_length - 1;
    if (!last_text.empty()) {
      auto asked = parse_number(last_text);
      if (!asked) return WholeFile{};
      last = std::min(*asked, last);
    }
    if (*first < file_length && last >= *first) return ByteRange{*first, last};
    return NotSatisfiable{};
  }

  if (last_text.empty()) return WholeFile{};
  auto suffix = parse_number(last_text);
  if (!suffix) return WholeFile{};
  if (file_length == 0 || *suffix == 0) return NotSatisfiable{};
  // A suffix longer than the file means all of it: 2000 of 1000 bytes starts at 0, where the
  // subtraction would wrap.
  return ByteRange{*suffix > file_length ? 0 : file_length - *suffix, file_length - 1};
}

std::optional<std::string_view> file_extension(std::string_view name) {
  if (name == "..") return std::nullopt;
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view extension = name.substr(dot + 1);
  if (extension.empty() || !is_valid_utf8(extension)) return std::nullopt;
  return extension;
}

std::string_view content_type_for(const fs::path& file) {
  // Keys are compared with the lowered extension, so they must be in lower case. Both halves are
  // literals, so the returned view stays valid for the whole run.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 37> table{{
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json; charset=utf-8"},
      {"map", "application/json; charset=utf-8"},
      {"webmanifest", "application/manifest+json; charset=utf-8"},
      {"txt", "text/plain; charset=utf-8"},
      {"md", "text/markdown; charset=utf-8"},
      {"markdown", "text/markdown; charset=utf-8"},
      {"xml", "application/xml; charset=utf-8"},
      {"csv", "text/csv; charset=utf-8"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"avif", "image/avif"},
      {"ico", "image/x-icon"},
      {"bmp", "image/bmp"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"wasm", "application/wasm"},
      {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},
      {"ogg", "audio/ogg"},
      {"oga", "audio/ogg"},
      {"mp4", "video/mp4"},
      {"m4v", "video/mp4"},
      {"webm", "video/webm"},
      {"ogv", "video/ogg"},
      {"gltf", "model/gltf+json"},
      {"glb", "model/gltf-binary"},
  }};
  // A named copy, because filename() returns a new path and the extension is a view into it.
  const fs::path name = file.filename();
  if (auto extension = file_extension(name.native())) {
    std::string lowered = ascii_lowered(*extension);
    for (const auto& [name, type] : table)
      if (name == lowered) return type;
  }
  return "application/octet-stream";
}

}  // namespace zandrel
