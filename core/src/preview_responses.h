#pragma once
// The preview server's response heads: the status line, the fixed block of protective
// headers, the response's own headers; and the plain error answers.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "preview_rules.h"

namespace zandrel::preview_detail {

std::string_view reason_phrase(int status);

struct Header {
  std::string_view name;
  std::string_view value;
};

// The whole head: status line, fixed block, `headers` in order, the blank line.
std::string response_head(int status, std::span<const Header> headers);

// The plain error answer: the head, and the reason phrase as body when asked.
std::string plain_error(int status, std::optional<Header> extra, bool with_body);

// The head of a 200, or of a 206 for `part`.
std::string file_head(const std::filesystem::path& path, const ByteRange* part, std::uint64_t length);

}  // namespace zandrel::preview_detail
