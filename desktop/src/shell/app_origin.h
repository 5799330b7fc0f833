#pragma once
// Which addresses belong to the app's own origin, decided on the parsed address: a text
// prefix lets "zandrel://localhost?x", "zandrel://user@localhost/" or another host through.

namespace zandrel::shell {

inline constexpr const char* app_scheme = "zandrel";
inline constexpr const char* app_host = "localhost";

// Any address of the app's scheme, whatever its host: no frame may hold one.
bool is_app_scheme_uri(const char* uri);

// The app's own document: its scheme, host "localhost", no user information, no port.
bool is_app_page_uri(const char* uri);

}  // namespace zandrel::shell
