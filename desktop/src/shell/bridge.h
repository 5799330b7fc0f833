#pragma once
// The command bridge between the page and the shell: the scripts that give the page its
// bridge, the reading and permission check of every message, and the text of every answer.
//
// The message handler lives in a script world of its own that only the app's top-level
// document gets; a frame's scripts never see it, so nothing a frame sends reaches the shell.
// The page reaches that world through DOM events carrying JSON texts.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_definition.h"
#include "shell/shell.h"

namespace zandrel::shell {

enum class BridgeOp { invoke, event_listen, event_unlisten, dialog_open };

struct BridgeRequest {
  BridgeOp op;
  std::string command;   // invoke
  nlohmann::json args;   // invoke: an object
  std::string event;     // listen, unlisten
  nlohmann::json options;  // dialog_open: an object
};

inline constexpr std::string_view bridge_world_name = "zandrel-bridge";

// Far above the largest call the page makes (a prompt with several pasted images of at most
// a few MB of base64 each).
inline constexpr std::size_t max_bridge_message_bytes = std::size_t{64} << 20;

// Refusal of a message that does not carry this launch's token.
inline constexpr std::string_view foreign_caller_text = "this frame may not call the application";
inline constexpr std::string_view message_too_large_text = "the call is too large for the bridge";

// Reads one message: this launch's token, then the call as a JSON text. Only the program's
// own commands and the granted shell operations of the window pass; everything else is
// refused with a text.
std::expected<BridgeRequest, std::string> read_bridge_message(std::string_view message, std::string_view token,
                                                              std::string_view window_label,
                                                              const PagePermissions& permissions);

// A JSON text with every escaped lone surrogate replaced by U+FFFD, and the members of its
// top-level "args" object whose value held one (JSON.stringify writes such strings, but
// they are not text).
struct RepairedJson {
  std::string text;
  std::vector<std::string> flawed_args;
};
RepairedJson repair_lone_surrogates(std::string_view json);

// The answer as the page's bridge reads it: {"ok": value} or {"error": text}, always
// valid UTF-8.
std::string answer_text(const CommandResult& result);

// The script of the bridge's own world, in the app's top-level document only: it holds the
// token and forwards the page's calls to the handler.
std::string bridge_world_script(std::string_view handler_name, std::string_view token);

// The script of the page's world, in the app's top-level document only: the frozen,
// non-writable `window.__ZANDREL__` that the page calls.
std::string bridge_page_script();

// Where the bridge's world fetches the page's events, each answer a JSON array of
// [name, payload], and the request header that carries this launch's token.
inline constexpr std::string_view event_pull_path = "/events";
inline constexpr std::string_view event_pull_token_header = "X-Zandrel-Token";

// Whether a request for the events comes from the bridge's own world: a GET with this
// launch's token and, if it names an origin, the app's. `origin` and `header` are null when
// the request has none.
bool is_event_pull(const char* method, const char* origin, const char* header, std::string_view token);

// A fresh random token for this launch.
std::string new_bridge_token();

}  // namespace zandrel::shell
