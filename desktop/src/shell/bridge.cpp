#include "shell/bridge.h"

#include <algorithm>

#include <sodium.h>

namespace zandrel::shell {

namespace {

std::string not_allowed(std::string_view op, std::string_view window) {
  return "\"" + std::string(op) + "\" is not allowed on window \"" + std::string(window) + "\"";
}

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

std::expected<BridgeRequest, std::string> read_bridge_message(const nlohmann::json& message,
                                                              std::string_view token,
                                                              std::string_view window_label,
                                                              const PagePermissions& permissions) {
  if (!message.is_object()) return std::unexpected(std::string(foreign_caller_text));
  const auto* sent_token = member(message, "token");
  if (token.empty() || !sent_token || !sent_token->is_string() ||
      sent_token->get_ref<const std::string&>() != token)
    return std::unexpected(std::string(foreign_caller_text));
  const auto* op = member(message, "op");
  if (!op || !op->is_string()) return std::unexpected(std::string("invalid bridge call"));
  const auto& name = op->get_ref<const std::string&>();

  const bool window_granted = std::ranges::find(permissions.windows, window_label) != permissions.windows.end();
  if (!window_granted) return std::unexpected(not_allowed(name, window_label));

  BridgeRequest request{};
  if (name == "invoke") {
    // The program's own commands need no grant; the dispatcher knows their names.
    const auto* command = member(message, "cmd");
    if (!command || !command->is_string()) return std::unexpected(std::string("invalid bridge call"));
    request.op = BridgeOp::invoke;
    request.command = command->get<std::string>();
    const auto* args = member(message, "args");
    if (!args || args->is_null()) {
      request.args = nlohmann::json::object();
    } else if (args->is_object()) {
      request.args = *args;
    } else {
      return std::unexpected("the arguments of command " + request.command + " must be an object");
    }
    return request;
  }

  if (std::ranges::find(permissions.operations, name) == permissions.operations.end())
    return std::unexpected(not_allowed(name, window_label));
  if (name == "event:listen" || name == "event:unlisten") {
    const auto* event = member(message, "event");
    if (!event || !event->is_string() || event->get_ref<const std::string&>().empty())
      return std::unexpected(std::string("invalid event name"));
    request.op = name == "event:listen" ? BridgeOp::event_listen : BridgeOp::event_unlisten;
    request.event = event->get<std::string>();
    return request;
  }
  if (name == "dialog:open") {
    const auto* options = member(message, "options");
    request.op = BridgeOp::dialog_open;
    request.options = options && options->is_object() ? *options : nlohmann::json::object();
    return request;
  }
  return std::unexpected(not_allowed(name, window_label));
}

std::string bridge_script(std::string_view handler_name, std::string_view token) {
  const auto handler = nlohmann::json(std::string(handler_name)).dump();
  const auto secret = nlohmann::json(std::string(token)).dump();
  std::string script = R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers[HANDLER];
  if (!handler || window.__ZANDREL__) return;
  const post = handler.postMessage.bind(handler);
  const token = TOKEN;
  const send = (op, body) => post(Object.assign({}, body, { op, token })).then((text) => JSON.parse(text));
  const listeners = new Map();
  let nextId = 1;
  const bridge = {
    invoke: (cmd, args) => send("invoke", { cmd, args: args === undefined ? {} : args }),
    openDialog: (options) => send("dialog:open", { options: options || {} }),
    listen: async (event, handler) => {
      await send("event:listen", { event });
      const id = nextId++;
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event).set(id, handler);
      return id;
    },
    unlisten: async (event, id) => {
      const handlers = listeners.get(event);
      if (!handlers || !handlers.delete(id)) return;
      await send("event:unlisten", { event });
    },
    deliver: (batch) => {
      for (const [event, payload] of batch) {
        const handlers = listeners.get(event);
        if (!handlers) continue;
        for (const handler of [...handlers.values()]) {
          try { handler({ event, payload }); } catch (error) { console.error(error); }
        }
      }
    },
  };
  Object.defineProperty(window, "__ZANDREL__", {
    value: Object.freeze(bridge), writable: false, configurable: false, enumerable: false,
  });
})();)JS";
  auto replace = [&](std::string_view key, const std::string& value) {
    script.replace(script.find(key), key.size(), value);
  };
  replace("HANDLER", handler);
  replace("TOKEN", secret);
  return script;
}

std::string event_delivery_script(std::string_view batch_json) {
  std::string script = "window.__ZANDREL__ && window.__ZANDREL__.deliver(";
  script += batch_json;
  script += ");";
  return script;
}

std::string new_bridge_token() {
  if (sodium_init() < 0) std::abort();
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

}  // namespace zandrel::shell
