/*
 * Checks path texts against the disk and resolves a user's file path to its canonical form.
 * resolve_user_file first judges the text alone, then expands a leading home mark or prepends the
 * project folder, and only then looks for the file. File system failures come back as values
 * through error codes, not as exceptions.
 */
#include "paths.h"

#include <cstdlib>
#include <system_error>

#include "text.h"

namespace zandrel {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t max_path_bytes = 2048;

// Covers NUL as well, since it is below 0x20.
bool cannot_be_opened(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == U'"' || c == U'<' || c == U'>' ||
         c == U'`';
}

// Judges code points, not bytes: "À" is C3 80 in UTF-8, and its second byte alone would look like
// a control character.
bool has_unopenable_character(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();)
    if (cannot_be_opened(next_code_point(text, pos))) return true;
  return false;
}

}  // namespace

std::optional<fs::path> home_dir_from_env() {
  const char* value = std::getenv("HOME");
  if (value == nullptr) value = std::getenv("USERPROFILE");
  if (value == nullptr || *value == '\0') return std::nullopt;
  return fs::path(value);
}

bool is_existing_folder(std::string_view text) {
  // The system call would stop at the NUL and test only the part before it.
  if (has_nul(text)) return false;
  std::error_code error;
  return fs::is_directory(fs::path(text), error) && !error;
}

std::expected<fs::path, std::string> resolve_user_file(std::string_view raw,
                                                       const std::optional<std::string>& project) {
  using std::unexpected;
  const std::string_view text = trim_unicode_space(raw);
  // Must precede the front() and back() calls below, which are undefined on an empty view.
  if (text.empty()) return unexpected("the file path is empty");
  if (text.size() > max_path_bytes) return unexpected("the file path is too long");
  if (has_unopenable_character(text))
    return unexpected("the file path contains characters that cannot be opened");
  if (text.front() == '-') return unexpected("the file path cannot start with a dash");
  if (text.back() == '/' || text.back() == '\\' || text == "~")
    return unexpected("the file path does not name a file");

  fs::path path;
  // "~/" alone was refused above, so something follows the two characters cut here. "~name/x" is
  // not expanded and counts as relative.
  if (text.starts_with("~/") || text.starts_with("~\\")) {
    auto home = home_dir_from_env();
    if (!home) return unexpected("the home folder could not be found");
    path = *home / fs::path(text.substr(2));
  } else {
    path = fs::path(text);
  }

  std::error_code error;
  if (!path.is_absolute()) {
    if (!project) return unexpected("the file path needs a project folder");
    if (has_nul(*project)) return unexpected("the project folder could not be found");
    fs::path root = fs::canonical(fs::path(*project), error);
    if (error) return unexpected("the project folder could not be found");
    if (!fs::is_directory(root, error)) return unexpected("the project folder is not a folder");
    path = root / path;
  }

  // Follows links and fails if any part is missing, so the check below judges the link's target
  // and refuses folders, pipes and devices.
  fs::path canonical = fs::canonical(path, error);
  if (error) return unexpected("the file does not exist: " + std::string(text));
  if (!fs::is_regular_file(canonical, error)) return unexpected("not a file: " + std::string(text));
  return canonical;
}

}  // namespace zandrel
