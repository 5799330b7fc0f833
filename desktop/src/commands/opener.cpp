/*
 * Checks what the page wants opened before the system's handler gets it. Web addresses must pass
 * is_plain_web_address, and file paths must resolve through resolve_user_file with the optional
 * cwd. Both then go to context.opener, whose error text becomes the answer.
 */
#include "commands/opener.h"

#include "paths.h"
#include "text.h"

namespace zandrel {

bool is_plain_web_address(std::string_view url) {
  if (!url.starts_with("https://") && !url.starts_with("http://")) return false;
  if (url.size() > max_external_url_bytes) return false;
  for (std::size_t pos = 0; pos < url.size();) {
    const std::size_t start = pos;
    const char32_t c = next_code_point(url, pos);
    // Covers the space and the control characters. Wider blanks such as U+2003 pass this test and
    // are caught by the trimming below.
    if (c <= 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    // A character is white space exactly when trimming leaves nothing of it.
    if (trim_unicode_space(url.substr(start, pos - start)).empty()) return false;
  }
  return true;
}

CommandResult open_external(const Args& args, CommandContext& context) {
  const auto url = args.text("url");
  if (!is_plain_web_address(url)) return std::unexpected(std::string(not_plain_address_text));
  if (!context.opener) return std::unexpected(std::string("the system opener is not available"));
  if (auto opened = context.opener->open_url(url); !opened) return std::unexpected(opened.error());
  return nullptr;
}

CommandResult open_path(const Args& args, CommandContext& context) {
  const auto path = args.text("path");
  const auto cwd = args.optional_text("cwd");
  auto resolved = resolve_user_file(path, cwd);
  if (!resolved) return std::unexpected(resolved.error());
  const std::string text = resolved->string();
  // lossy_utf8 alters text that is not valid UTF-8, so a difference means the handler would be
  // given a name other than the file's own.
  if (lossy_utf8(text) != text) return std::unexpected(std::string("the file path is not valid text"));
  if (!context.opener) return std::unexpected(std::string("the system opener is not available"));
  if (auto opened = context.opener->open_file(text); !opened) return std::unexpected(opened.error());
  return nullptr;
}

}  // namespace zandrel
