/*
 * Carries calls and events between the page and the application. The page script turns a call into
 * a window event, the second script adds the token and posts it, and read_bridge_message checks
 * the token, repairs the JSON and applies the permissions before it yields a request. answer_text
 * shapes the reply that travels back by the same id. Events go the other way, as answers to
 * token-bearing GET requests that is_event_pull recognises.
 */
#include "shell/bridge.h"

#include <algorithm>
#include <string>

#include <sodium.h>

namespace zandrel::shell {

namespace {

std::string not_allowed(std::string_view op, std::string_view window) {
  return "\"" + std::string(op) + "\" is not allowed on window \"" + std::string(window) + "\"";
}

// Answers a pointer into `object`, valid while that object is unchanged, or null when the key is
// absent.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

// A message is the token followed directly by JSON text. The checks run from cheap to costly:
// token, size, repair, parse, window, operation. Nothing is parsed for a caller without the token.
std::expected<BridgeRequest, std::string> read_bridge_message(std::string_view text, std::string_view token,
                                                              std::string_view window_label,
                                                              const PagePermissions& permissions) {
  // The length test must come first, since sodium_memcmp reads token.size() bytes from both sides.
  // Its running time does not depend on where the bytes differ. An empty token would match
  // everything, so it is refused.
  if (token.empty() || text.size() < token.size() ||
      sodium_memcmp(text.data(), token.data(), token.size()) != 0)
    return std::unexpected(std::string(foreign_caller_text));
  // The limit covers the token too and counts bytes, whereas the script counts UTF-16 units: an
  // "é" is one there and two here, so a text can pass there and still be refused here.
  if (text.size() > max_bridge_message_bytes) return std::unexpected(std::string(message_too_large_text));
  auto repaired = repair_lone_surrogates(text.substr(token.size()));
  // Parsing without exceptions gives a discarded value for malformed text, which the object test
  // below refuses along with arrays and plain values.
  auto message = nlohmann::json::parse(repaired.text, nullptr, false);
  repaired.text.clear();
  if (!message.is_object()) return std::unexpected(std::string("invalid bridge call"));
  // A member that held a lone surrogate is marked, so that its command refuses it by key.
  if (auto args = message.find("args"); args != message.end() && args->is_object())
    for (const auto& key : repaired.flawed_args)
      if (auto flawed = args->find(key); flawed != args->end()) *flawed = nlohmann::json(nlohmann::json::value_t::discarded);
  const auto* op = member(message, "op");
  if (!op || !op->is_string()) return std::unexpected(std::string("invalid bridge call"));
  const auto& name = op->get_ref<const std::string&>();

  // The window grant covers "invoke" as well, so it is tested before the operations are told
  // apart.
  const bool window_granted = std::ranges::find(permissions.windows, window_label) != permissions.windows.end();
  if (!window_granted) return std::unexpected(not_allowed(name, window_label));

  BridgeRequest request{};
  if (name == "invoke") {
    // The program's own commands need no grant; the dispatcher knows their names.
    const auto* command = member(message, "cmd");
    if (!command || !command->is_string()) return std::unexpected(std::string("invalid bridge call"));
    request.op = BridgeOp::invoke;
    request.command = command->get<std::string>();
    auto args = message.find("args");
    // Missing and null arguments both become an empty object, so a handler always receives an
    // object; other types are refused by command name.
    if (args == message.end() || args->is_null()) {
      request.args = nlohmann::json::object();
    } else if (args->is_object()) {
      request.args = std::move(*args);
    } else {
      return std::unexpected("the arguments of command " + request.command + " must be an object");
    }
    return request;
  }

  // The granted operation must match the whole name: a grant for "event:listen" does not cover
  // "event:unlisten".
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
    // Options that are missing or not an object are treated as empty rather than refused.
    request.options = options && options->is_object() ? *options : nlohmann::json::object();
    return request;
  }
  // An operation that is granted but has no branch above gets the same answer as one that is not
  // granted.
  return std::unexpected(not_allowed(name, window_label));
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a "\uXXXX" escape at `pos` (which points at the backslash), or -1.
int escaped_unit(std::string_view json, std::size_t pos) {
  if (pos + 6 > json.size() || json[pos] != '\\' || json[pos + 1] != 'u') return -1;
  int unit = 0;
  for (std::size_t i = pos + 2; i < pos + 6; ++i) {
    const int digit = hex_value(json[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

std::string decoded_key(const std::string& raw) {
  auto key = nlohmann::json::parse("\"" + raw + "\"", nullptr, false);
  return key.is_string() ? key.get<std::string>() : raw;
}

}  // namespace

RepairedJson repair_lone_surrogates(std::string_view json) {
  struct Level {
    bool object;
    bool expect_key;
    std::string key;  // the member being read, as written
  };
  RepairedJson out;
  // A replacement is six characters, like the escape it replaces, so the output is as long as the
  // input and this reservation suffices.
  out.text.reserve(json.size());
  std::vector<Level> levels;
  bool in_string = false, is_key = false, flawed = false;
  std::string key;
  auto end_string = [&] {
    in_string = false;
    // A flawed key is repaired but not reported. For a flawed value, level 0 is the message and
    // level 1 the args object, so a string nested deeper is still charged to its top-level
    // argument.
    if (is_key) levels.back().key = std::move(key);
    else if (flawed && levels.size() >= 2 && levels[0].object && levels[1].object && decoded_key(levels[0].key) == "args")
      out.flawed_args.push_back(decoded_key(levels[1].key));
    key.clear();
    flawed = false;
  };
  for (std::size_t pos = 0; pos < json.size();) {
    const char c = json[pos];
    if (!in_string) {
      out.text += c;
      ++pos;
      // In {"a":1,"b":2} the brace expects a key, the colon ends that, and the comma expects one
      // again. Commas in arrays leave it alone, so their strings count as values.
      if (c == '{' || c == '[') levels.push_back({c == '{', c == '{', {}});
      else if ((c == '}' || c == ']') && !levels.empty()) levels.pop_back();
      else if (c == ':' && !levels.empty()) levels.back().expect_key = false;
      else if (c == ',' && !levels.empty() && levels.back().object) levels.back().expect_key = true;
      else if (c == '"') {
        in_string = true;
        is_key = !levels.empty() && levels.back().object && levels.back().expect_key;
      }
      continue;
    }
    // This quote does end the string, because an escaped one is consumed together with its
    // backslash below.
    if (c == '"') {
      out.text += c;
      ++pos;
      end_string();
      continue;
    }
    std::size_t length = 1;
    if (c == '\\') {
      const int unit = escaped_unit(json, pos);
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        const int low = escaped_unit(json, pos + 6);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          length = 12;
        } else {
          out.text += "\\ufffd";
          // The key gets the same replacement as the text, so that the recorded name matches the
          // one the parser will produce.
          if (is_key) key += "\\ufffd";
          flawed = true;
          pos += 6;
          continue;
        }
      } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        // A low surrogate seen here has no partner, since a valid pair is consumed in one step
        // above.
        out.text += "\\ufffd";
        if (is_key) key += "\\ufffd";
        flawed = true;
        pos += 6;
        continue;
      } else {
        length = unit >= 0 ? 6 : 2;
      }
    }
    // A backslash as the last character would claim two characters with one left; the clamp keeps
    // pos within the text.
    length = std::min(length, json.size() - pos);
    const auto piece = json.substr(pos, length);
    out.text += piece;
    if (is_key) key += piece;
    pos += length;
  }
  return out;
}

std::string answer_text(const CommandResult& result) {
  nlohmann::ordered_json answer = nlohmann::ordered_json::object();
  // The page tests whether "ok" is present, not its value, so a null result still resolves the
  // call.
  if (result) answer["ok"] = *result;
  else answer["error"] = result.error();
  // Text that is not UTF-8 is replaced rather than failing the whole answer.
  return answer.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Builds the script that holds the token and talks to the application. A call event carries id,
// newline and text: "7\n{…}" is cut at index 1, the token and the rest are posted, and the reply
// goes out as an answer event under id 7. Oversized text is answered with an error without being
// posted. The token stays out of the window events. A failed event request is tried again after
// 200 ms.
std::string bridge_world_script(std::string_view handler_name, std::string_view token) {
  std::string script = R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[HANDLER];
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const token = TOKEN;
  const answer = (id, text) =>
    window.dispatchEvent(new CustomEvent("zandrel:answer", { detail: id + "\n" + text }));
  window.addEventListener("zandrel:call", (event) => {
    const detail = event.detail;
    if (typeof detail !== "string") return;
    const cut = detail.indexOf("\n");
    if (cut <= 0) return;
    const id = detail.slice(0, cut);
    if (detail.length - cut > LIMIT) {
      answer(id, JSON.stringify({ error: TOO_LARGE }));
      return;
    }
    post(token + detail.slice(cut + 1)).then(
      (text) => answer(id, text),
      (error) => answer(id, JSON.stringify({ error: String((error && error.message) || error) })));
  });
  // Events come as the answers of one open request at a time; asking again only after the
  // page has handed a batch to its listeners tells the application that it took the batch. A
  // page that hands a batch on over several tasks says so by cancelling its event, and says when
  // it is done with "zandrel:events-taken".
  let handing = false;
  const pull = () => {
    fetch(EVENTS_PATH, { headers: { [TOKEN_HEADER]: token }, cache: "no-store" })
      .then((response) => (response.ok ? response.text() : Promise.reject(new Error(String(response.status)))))
      .then((text) => {
        handing = !window.dispatchEvent(new CustomEvent("zandrel:events", { detail: text, cancelable: true }));
        if (!handing) pull();
      }, () => setTimeout(pull, 200));
  };
  window.addEventListener("zandrel:events-taken", () => {
    if (!handing) return;
    handing = false;
    pull();
  });
  pull();
})();)JS";
  // Replaces the first match only. With a key missing from the script, find gives npos and replace
  // throws std::out_of_range, so placeholders must be renamed in both places.
  auto replace = [&](std::string_view key, const std::string& value) {
    script.replace(script.find(key), key.size(), value);
  };
  // Dumping as JSON gives quoted and escaped text that serves as a JavaScript string literal.
  replace("HANDLER", nlohmann::json(std::string(handler_name)).dump());
  // TOKEN is also the start of TOKEN_HEADER; filling the longer one first leaves a single TOKEN to
  // match.
  replace("TOKEN_HEADER", nlohmann::json(std::string(event_pull_token_header)).dump());
  replace("TOKEN", nlohmann::json(std::string(token)).dump());
  replace("LIMIT", std::to_string(max_bridge_message_bytes));
  replace("TOO_LARGE", nlohmann::json(std::string(message_too_large_text)).dump());
  replace("EVENTS_PATH", nlohmann::json(std::string(event_pull_path)).dump());
  return script;
}

// The page's half keeps a pending promise per id and settles it when the matching answer event
// arrives; answers with an unknown id are dropped. A handler is registered after the application
// has accepted the listen call, and removing an unknown listener id sends nothing, which keeps
// listen and unlisten calls paired.
std::string bridge_page_script() {
  // A batch starts in the event that brings it. If time runs out, that event is cancelled, which
  // holds back the next request, and a message to the channel starts the following slice. The
  // clock is read between entries, so one slow handler can overrun the 8 ms. A second run of the
  // script leaves the existing bridge in place.
  return R"JS((() => {
  if (window.__ZANDREL__) return;
  const calls = new Map();
  let nextCall = 1;
  const dispatch = EventTarget.prototype.dispatchEvent.bind(window);
  window.addEventListener("zandrel:answer", (event) => {
    const detail = event.detail;
    if (typeof detail !== "string") return;
    const cut = detail.indexOf("\n");
    const call = calls.get(detail.slice(0, cut));
    if (!call) return;
    calls.delete(detail.slice(0, cut));
    let answer;
    try {
      answer = JSON.parse(detail.slice(cut + 1));
    } catch (error) {
      call.reject(new Error("the application's answer is not JSON"));
      return;
    }
    if (answer && "ok" in answer) call.resolve(answer.ok);
    else call.reject(new Error(answer && typeof answer.error === "string" ? answer.error : "no answer"));
  });
  const send = (op, body) => new Promise((resolve, reject) => {
    const id = String(nextCall++);
    calls.set(id, { resolve, reject });
    let text;
    try {
      text = JSON.stringify(Object.assign({}, body, { op }));
    } catch (error) {
      calls.delete(id);
      reject(error);
      return;
    }
    dispatch(new CustomEvent("zandrel:call", { detail: id + "\n" + text }));
  });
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
  };
  // A batch goes to the listeners in slices of a few milliseconds, each in a task of its own (a
  // "zandrel:events" event without a text), so that a large batch holds up neither the window's
  // frames nor the user's input. Events keep their order, and the next batch is asked for only
  // once this one is handed on.
  const SLICE_MS = 8;
  const batches = [];
  let at = 0;
  const slices = new MessageChannel();
  slices.port1.onmessage = () => dispatch(new CustomEvent("zandrel:events"));
  const handOn = () => {
    const end = performance.now() + SLICE_MS;
    while (batches.length > 0) {
      const batch = batches[0];
      while (at < batch.length) {
        const entry = batch[at++];
        const handlers = Array.isArray(entry) ? listeners.get(entry[0]) : undefined;
        if (handlers) {
          for (const handler of [...handlers.values()]) {
            try { handler({ event: entry[0], payload: entry[1] }); } catch (error) { console.error(error); }
          }
        }
        if (at < batch.length && performance.now() >= end) return false;
      }
      batches.shift();
      at = 0;
    }
    return true;
  };
  window.addEventListener("zandrel:events", (event) => {
    const text = typeof event.detail === "string";
    if (text) {
      let batch;
      try {
        batch = JSON.parse(event.detail);
      } catch (error) {
        console.error(error);
        return;
      }
      if (!Array.isArray(batch)) return;
      batches.push(batch);
    } else if (event.detail !== null) return;
    if (batches.length === 0) return;
    // A batch that comes while another is handed on waits for it.
    if (text && batches.length > 1) return event.preventDefault();
    if (handOn()) {
      if (!text) dispatch(new CustomEvent("zandrel:events-taken"));
      return;
    }
    if (text) event.preventDefault();
    slices.port2.postMessage(null);
  });
  Object.defineProperty(window, "__ZANDREL__", {
    value: Object.freeze(bridge), writable: false, configurable: false, enumerable: false,
  });
})();)JS";
}

bool is_event_pull(const char* method, const char* origin, const char* header, std::string_view token) {
  if (!method || std::string_view(method) != "GET") return false;
  // A request without an Origin header is accepted; one that names an origin must name the app's
  // own.
  if (origin && std::string_view(origin) != "zandrel://localhost") return false;
  if (!header || token.empty()) return false;
  const std::string_view given(header);
  // Sizes are compared first because sodium_memcmp reads the same number of bytes from both sides.
  return given.size() == token.size() && sodium_memcmp(given.data(), token.data(), token.size()) == 0;
}

std::string new_bridge_token() {
  // sodium_init may be called repeatedly and answers 1 when already done; only a negative result
  // means failure.
  if (sodium_init() < 0) std::abort();
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  // 32 random bytes become 64 hex digits, plus one place for the closing NUL that sodium_bin2hex
  // writes.
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

}  // namespace zandrel::shell
