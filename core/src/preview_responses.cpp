/*
 * Builds HTTP response heads as text. response_head is the one place where a head is put together;
 * plain_error and file_head fill a small array of headers and pass it the used part. Header holds
 * views, so whatever a header points to, such as a Decimal or a local string, must live until
 * response_head has copied it into the result.
 */
#include "preview_responses.h"

#include <array>
#include <charconv>

namespace zandrel::preview_detail {

namespace {

// Each line ends in CRLF, the last one too, because response_head appends the response's own
// headers directly after it.
constexpr std::string_view fixed_headers =
    "X-Content-Type-Options: nosniff\r\n"
    "Cache-Control: no-store\r\n"
    "Cross-Origin-Resource-Policy: same-origin\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "Connection: close\r\n";

// A number in decimal, without an allocation.
class Decimal {
 public:
  explicit Decimal(std::uint64_t value)
      : size_(static_cast<std::size_t>(std::to_chars(digits_, digits_ + sizeof digits_, value).ptr - digits_)) {}
  std::string_view view() const { return {digits_, size_}; }

 private:
  // The largest 64-bit value, 18446744073709551615, has exactly 20 digits, so to_chars cannot run
  // out of room.
  char digits_[20];
  std::size_t size_;
};

}  // namespace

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

std::string response_head(int status, std::span<const Header> headers) {
  std::string head;
  head.reserve(320);
  head += "HTTP/1.1 ";
  head += Decimal(static_cast<std::uint64_t>(status)).view();
  head += ' ';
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

std::string plain_error(int status, std::optional<Header> extra, bool with_body) {
  std::string_view reason = reason_phrase(status);
  // The length is sent even when the body is not: a 404 gives 9, the size of "Not Found".
  const Decimal length(reason.size());
  std::array<Header, 3> headers{{{"Content-Type", "text/plain; charset=utf-8"}, {"Content-Length", length.view()}}};
  std::size_t count = 2;
  if (extra) headers[count++] = *extra;
  // Only the first `count` slots are passed: an unused one would come out as a line holding just
  // ": ".
  std::string answer = response_head(status, std::span<const Header>(headers.data(), count));
  if (with_body) answer += reason;
  return answer;
}

std::string file_head(const std::filesystem::path& path, const ByteRange* part, std::uint64_t length) {
  std::array<Header, 4> headers{{{"Content-Type", content_type_for(path)}, {"Accept-Ranges", "bytes"}}};
  std::size_t count = 2;
  std::string content_range;
  if (part) {
    content_range = "bytes ";
    content_range += Decimal(part->first).view();
    content_range += '-';
    content_range += Decimal(part->last).view();
    content_range += '/';
    content_range += Decimal(length).view();
    headers[count++] = {"Content-Range", content_range};
  }
  // `last` is included, hence the 1: bytes 0 to 499 of 1234 give "bytes 0-499/1234" and a length
  // of 500.
  const Decimal due(part ? part->last - part->first + 1 : length);
  headers[count++] = {"Content-Length", due.view()};
  return response_head(part ? 206 : 200, std::span<const Header>(headers.data(), count));
}

}  // namespace zandrel::preview_detail
