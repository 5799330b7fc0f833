#pragma once
// The command bridge between the page and the shell: the script that gives the page its
// bridge, and the reading and permission check of every message the page sends.

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app_definition.h"

namespace zandrel::shell {

enum class BridgeOp { invoke, event_listen, event_unlisten, dialog_open };

struct BridgeRequest {
  BridgeOp op;
  std::string command;   // invoke
  nlohmann::json args;   // invoke: an object
  std::string event;     // listen, unlisten
  nlohmann::json options;  // dialog_open: an object
};

// Refusal of a message that does not carry this launch's token: frames and foreign pages.
inline constexpr std::string_view foreign_caller_text = "this frame may not call the application";

// Reads one message. Only the program's own commands and the granted shell operations of the
// window pass; everything else is refused with a text.
std::expected<BridgeRequest, std::string> read_bridge_message(const nlohmann::json& message,
                                                              std::string_view token,
                                                              std::string_view window_label,
                                                              const PagePermissions& permissions);

// The script injected at document start into the app's top-level document only: it holds
// the token in a closure behind a frozen, non-writable `window.__ZANDREL__`.
std::string bridge_script(std::string_view handler_name, std::string_view token);

// The script that hands a batch of events (a JSON array of [name, payload]) to the page.
std::string event_delivery_script(std::string_view batch_json);

// A fresh random token for this launch.
std::string new_bridge_token();

}  // namespace zandrel::shell
