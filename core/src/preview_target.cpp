/*
 * Turns a file the user names into what the preview needs to open it: a root folder, the file and
 * the URL path from one to the other. preview_target resolves the file, takes the project folder
 * as root when it holds the file and the file's own folder otherwise, then encodes each component
 * below the root. Names that join_request_target would refuse are turned down here with a message,
 * so the URL path decodes back to the same names.
 */
#include "preview_target.h"

#include <system_error>

#include "paths.h"
#include "preview_rules.h"

namespace zandrel {
namespace fs = std::filesystem;

namespace {

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

bool is_html_extension(const fs::path& file) {
  const fs::path name = file.filename();
  auto extension = file_extension(name.native());
  if (!extension) return false;
  std::string lowered(*extension);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lowered == "html" || lowered == "htm";
}

// The canonical project folder when it exists, is a folder and holds the file.
std::optional<fs::path> project_root_for(const std::optional<std::string>& project,
                                         const fs::path& file) {
  if (!project) return std::nullopt;
  std::error_code error;
  fs::path root = fs::canonical(fs::path(*project), error);
  // A project folder that cannot be used is no error: preview_target falls back to the file's own
  // folder.
  if (error || !fs::is_directory(root, error) || !path_below(root, file)) return std::nullopt;
  return root;
}

}  // namespace

std::string percent_encode_name(std::string_view name) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(name.size());
  for (char ch : name) {
    // Unsigned, since a byte from 0x80 up can be negative as a char, and c >> 4 would then index
    // outside `digits`. The bytes C3 A9 of one accented letter become "%C3%A9".
    auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 0xF]);
    }
  }
  return out;
}

std::expected<PreviewTarget, std::string> preview_target(std::string_view path,
                                                         const std::optional<std::string>& project) {
  using std::unexpected;
  auto resolved = resolve_user_file(path, project);
  if (!resolved) return unexpected(resolved.error());
  fs::path file = std::move(*resolved);
  if (!is_html_extension(file))
    return unexpected("only .html and .htm files can be opened in the browser");

  fs::path root;
  if (auto project_root = project_root_for(project, file)) {
    root = std::move(*project_root);
  } else {
    // The parent of "/" is "/" itself, which would leave no name to serve.
    if (!file.has_parent_path() || file.parent_path() == file)
      return unexpected("the file has no folder");
    root = file.parent_path();
  }

  auto below = path_below(root, file);
  if (!below || below->empty()) return unexpected("the file is not inside its folder");

  std::string url_path;
  for (const fs::path& component : *below) {
    const std::string& name = component.native();
    if (name.empty() || name == "." || name == ".." || component.has_root_directory())
      return unexpected("the file path cannot be opened in the browser");
    if (!is_valid_utf8(name)) return unexpected("the file path is not valid text");
    // The length 4 keeps the NUL in the set; without it the literal would end before the NUL.
    if (name.front() == '.' || name.find_first_of(std::string_view("/:\\\0", 4)) != std::string::npos)
      return unexpected(
          "files in hidden folders, or with unusual characters in their path, cannot be opened in "
          "the browser");
    url_path += '/';
    url_path += percent_encode_name(name);
  }
  // With the root "/srv/site", the file "/srv/site/docs/a b.html" gets the URL path
  // "/docs/a%20b.html".
  return PreviewTarget{std::move(root), std::move(file), std::move(url_path)};
}

}  // namespace zandrel
