/*
 * Decides on GLib's parsed form of an address whether it has the app's scheme, or is the app's own
 * page. Both checks share a small owner that frees the parsed address.
 */
#include "shell/app_origin.h"

#include <glib.h>

namespace zandrel::shell {

namespace {

// The pointer stays null for null or unparsable text, and the scheme check then answers false.
struct ParsedUri {
  GUri* uri = nullptr;
  explicit ParsedUri(const char* text) {
    if (text) uri = g_uri_parse(text, G_URI_FLAGS_ENCODED, nullptr);
  }
  ~ParsedUri() {
    if (uri) g_uri_unref(uri);
  }
  bool has_app_scheme() const {
    const char* scheme = uri ? g_uri_get_scheme(uri) : nullptr;
    return scheme && g_ascii_strcasecmp(scheme, app_scheme) == 0;
  }
};

}  // namespace

bool is_app_scheme_uri(const char* uri) {
  // An address GLib cannot parse counts as the app's when it starts like one.
  if (!uri) return false;
  ParsedUri parsed(uri);
  if (!parsed.uri) return g_ascii_strncasecmp(uri, "zandrel:", 8) == 0;
  return parsed.has_app_scheme();
}

bool is_app_page_uri(const char* uri) {
  ParsedUri parsed(uri);
  if (!parsed.has_app_scheme()) return false;
  const char* host = g_uri_get_host(parsed.uri);
  return host && g_strcmp0(host, app_host) == 0 && !g_uri_get_userinfo(parsed.uri) && g_uri_get_port(parsed.uri) == -1;
}

}  // namespace zandrel::shell
