// Fuzzes the request head parser and the Host check: whatever parses must hold a method of
// capital letters, a target without spaces or line ends, and counts that match the head.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "preview_rules.h"

using namespace zandrel;

namespace {

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view head(reinterpret_cast<const char*>(data), size);
  auto parsed = parse_request_head(head);
  if (!parsed) return 0;

  check(is_valid_utf8(head));
  check(!parsed->method.empty());
  for (char c : parsed->method) check(c >= 'A' && c <= 'Z');
  check(parsed->target.find(' ') == std::string::npos);
  check(parsed->target.find("\r\n") == std::string::npos);
  check(head.starts_with(parsed->method + " " + parsed->target + " HTTP/1."));
  check(parsed->host.has_value() == (parsed->host_count > 0));
  check(parsed->host_count <= size / 6 + 1);

  for (std::uint16_t port : {std::uint16_t{80}, std::uint16_t{41234}}) {
    if (!host_allowed(parsed->host, port)) continue;
    const std::string value = lowered(*parsed->host);
    const std::string suffix = ":" + std::to_string(port);
    check(value == "127.0.0.1" + suffix || value == "localhost" + suffix);
  }
  return 0;
}
