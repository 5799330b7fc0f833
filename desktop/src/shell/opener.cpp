/*
 * Opens addresses and files with the desktop's default handler through GIO, turning a GError into
 * the error text of the result, and finds the running executable's folder through /proc.
 */
#include <gio/gio.h>

#include <climits>
#include <unistd.h>

#include "shell/app.h"

namespace zandrel::shell {

namespace {

OpResult launch(const char* uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri, nullptr, &error)) return {};
  std::string text = error ? error->message : "the system opener failed";
  g_clear_error(&error);
  return std::unexpected(text);
}

class GioOpener final : public Opener {
 public:
  OpResult open_url(std::string_view url) override { return launch(std::string(url).c_str()); }

  OpResult open_file(std::string_view path) override {
    GError* error = nullptr;
    // GIO launches URIs, so the path is converted first; a relative path has no file URI and ends
    // in the error branch.
    gchar* uri = g_filename_to_uri(std::string(path).c_str(), nullptr, &error);
    if (!uri) {
      std::string text = error ? error->message : "the file path is not valid";
      g_clear_error(&error);
      return std::unexpected(text);
    }
    auto result = launch(uri);
    g_free(uri);
    return result;
  }
};

}  // namespace

std::unique_ptr<Opener> gio_opener() { return std::make_unique<GioOpener>(); }

std::optional<std::filesystem::path> executable_dir() {
  std::error_code ec;
  // The link's target is the executable itself, so /opt/app/run yields /opt/app; a failed read
  // yields none instead of throwing.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

std::optional<std::filesystem::path> resource_dir() { return executable_dir(); }

}  // namespace zandrel::shell
