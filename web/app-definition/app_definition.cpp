/*
 * Gathers the desktop app's fixed settings into one value and writes its content security policy
 * as text. build_app_definition fills the value from constants, build macros and the embedded
 * assets; csp_text then reads the policy and the script hash from that same value. Neither
 * function keeps state, so each call depends only on the build and its arguments.
 */
#include "app_definition.h"

#ifndef ZANDREL_UPDATE_ENDPOINT
#error "ZANDREL_UPDATE_ENDPOINT is a build setting"
#endif

namespace zandrel {

AppDefinition build_app_definition() {
  AppDefinition d;
  d.identity = {
      .product_name = "Zandrel",
      .version = "0.1.0",
      .description = "Zandrel desktop app",
      .identifier = "app.zandrel.desktop",
      .package_name = "zandrel-desktop",
  };
  // Designated initializers must follow the order in which the header declares the fields, or this
  // does not compile.
  d.main_window = {
      .label = "main",
      .content = "index.html",
      .title = "Zandrel",
      .width = 1180, .height = 780,
      .min_width = 820, .min_height = 560,
      .centered = false,
      .resizable = true, .maximizable = true, .minimizable = true, .closable = true,
      .decorations = false,
      .shadow = true,
      .visible = true, .focus = true, .focusable = true,
      .maximized = false, .fullscreen = false, .transparent = false,
      .always_on_top = false, .always_on_bottom = false,
      .all_workspaces = false, .skip_taskbar = false, .content_protected = false,
      .devtools = false,
      .zoom_hotkeys = false,
      .browser_accelerator_keys = true,
      .incognito = false,
      .drag_drop_handler = false,
  };
  // Inline styles are allowed but inline scripts are not, unless csp_text adds their hash. Frames
  // may show any http or https page, while the page's own requests reach only the ipc addresses.
  // Keywords carry their single quotes here because csp_text copies sources unchanged.
  d.csp = {
      {"default-src", {"'self'"}},
      {"script-src", {"'self'"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"img-src", {"'self'", "data:"}},
      {"font-src", {"'self'"}},
      {"frame-src", {"http:", "https:"}},
      {"connect-src", {"ipc:", "http://ipc.localhost"}},
      {"object-src", {"'none'"}},
      {"base-uri", {"'none'"}},
      {"form-action", {"'none'"}},
  };
  // The page cannot emit events, and changes the window only through the own commands.
  d.permissions = {
      .windows = {"main"},
      .operations = {"event:listen", "event:unlisten", "dialog:open"},
  };
  d.updater = {
      .endpoint = ZANDREL_UPDATE_ENDPOINT,
      .public_key = ZANDREL_UPDATE_PUBKEY,
      .signed_version_required = true,
      .install_mode = "passive",
  };
  d.bundle = {
      .external_binary = "binaries/zandrel-node",
      .icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png"},
      .dev_url = "http://localhost:1420/",
      .frontend_dist = "../dist",
  };
  d.default_web_url = ZANDREL_DEFAULT_WEB_URL;
  d.assets = embedded_assets();
  d.script_hash = embedded_script_hash();
  return d;
}

// Directives keep their order and are joined as in "default-src 'self'; script-src 'self'". The
// hash goes after the last script-src source, and an empty hash adds nothing, not even a blank.
std::string csp_text(const AppDefinition& definition, bool with_script_hash) {
  std::string text;
  for (const auto& directive : definition.csp) {
    if (!text.empty()) text += "; ";
    text += directive.name;
    // The parentheses are needed: += groups from the right, so without them the source would be
    // added to the blank character.
    for (auto source : directive.sources) (text += ' ') += source;
    if (with_script_hash && directive.name == "script-src" && !definition.script_hash.empty())
      (text += ' ') += definition.script_hash;
  }
  return text;
}

}  // namespace zandrel
