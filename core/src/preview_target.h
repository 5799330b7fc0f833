#pragma once
// Which folder the preview server must serve for a page, and the page's URL path below it.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zandrel {

struct PreviewTarget {
  std::filesystem::path root;  // the canonical project folder, or the page's own folder
  std::filesystem::path file;  // the canonical page
  std::string url_path;        // "/" and the percent-encoded components below the root
};

// A page inside the project is served with the project as root, any other from its own
// folder. Errors are short texts for the interface.
std::expected<PreviewTarget, std::string> preview_target(std::string_view path,
                                                         const std::optional<std::string>& project);

// Keeps ASCII letters, digits and "-._~"; every other byte becomes "%" and two upper-case
// hexadecimal digits.
std::string percent_encode_name(std::string_view name);

}  // namespace zandrel
