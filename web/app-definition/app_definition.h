#pragma once
// The compiled-in description of the application: identity, main window, content security
// policy, the page's permissions, updater and bundle settings, and the embedded page.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zandrel {

struct PackageIdentity {
  std::string_view product_name;  // also the window title
  std::string_view version;
  std::string_view description;
  std::string_view identifier;
  std::string_view package_name;
};

struct WindowDefinition {
  std::string_view label;
  std::string_view content;  // asset path of the page
  std::string_view title;
  int width, height;
  int min_width, min_height;
  bool centered;
  bool resizable, maximizable, minimizable, closable;
  bool decorations;
  bool shadow;
  bool visible, focus, focusable;
  bool maximized, fullscreen, transparent, always_on_top, always_on_bottom;
  bool all_workspaces, skip_taskbar, content_protected;
  bool devtools;
  bool zoom_hotkeys;
  bool browser_accelerator_keys;
  bool incognito;
  bool drag_drop_handler;  // the window's own file-drop handling; off so the page gets drops
};

struct CspDirective {
  std::string_view name;
  std::vector<std::string_view> sources;
};

// Shell operations the page may call besides the program's own commands, per window.
struct PagePermissions {
  std::vector<std::string_view> windows;
  std::vector<std::string_view> operations;
};

struct UpdaterSettings {
  std::string_view endpoint;
  std::string_view public_key;  // base64 of the minisign public-key file
  bool signed_version_required;
  std::string_view install_mode;
};

struct BundleSettings {
  std::string_view external_binary;
  std::vector<std::string_view> icons;
  std::string_view dev_url;
  std::string_view frontend_dist;
};

struct EmbeddedAsset {
  std::string_view key;   // request path, "/index.html" or "/assets/…"
  std::string_view mime;
  std::span<const unsigned char> compressed;  // brotli
  std::size_t size;                           // decompressed bytes
};

struct AppDefinition {
  PackageIdentity identity;
  WindowDefinition main_window;
  std::vector<CspDirective> csp;
  PagePermissions permissions;
  UpdaterSettings updater;
  BundleSettings bundle;
  std::string_view default_web_url;
  std::vector<EmbeddedAsset> assets;
  std::string_view script_hash;  // 'sha256-…' of the script module
};

AppDefinition build_app_definition();

// The policy text: directives in order, "; " between them, sources separated by blanks; the
// script hash joins `script-src` when given.
std::string csp_text(const AppDefinition& definition, bool with_script_hash);

// Generated from the built page at build time.
std::vector<EmbeddedAsset> embedded_assets();
std::string_view embedded_script_hash();

}  // namespace zandrel
