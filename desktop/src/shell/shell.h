#pragma once
// What the commands ask of the webview application shell: answering a call, the calling
// window, event emission and the system opener. The GTK backend implements these; tests
// implement them without a window.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zandrel::shell {

// A command's answer: its JSON value (members in the order the command gives) or an error text.
using CommandResult = std::expected<nlohmann::ordered_json, std::string>;

// Takes the one answer of a call; may be used from any thread.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void answer(CommandResult result) = 0;
};

// One command call from the page. Answering consumes the responder, so a call is answered at
// most once; a call dropped unanswered is answered by whoever owns the responder.
struct Call {
  std::string name;
  nlohmann::json args;  // always an object
  std::unique_ptr<Responder> responder;

  void answer(CommandResult result) {
    if (auto r = std::move(responder)) r->answer(std::move(result));
  }
};

using OpResult = std::expected<void, std::string>;

// The window whose page made the call.
class WindowOps {
 public:
  virtual ~WindowOps() = default;
  virtual OpResult start_drag() = 0;
  virtual OpResult minimize() = 0;
  virtual OpResult maximize() = 0;
  virtual OpResult unmaximize() = 0;
  virtual std::expected<bool, std::string> is_maximized() = 0;
  // Posts a close request to the event loop, as the user's close does.
  virtual OpResult close() = 0;
};

// Emits an event to every page; callable from any thread. Returns once the page has been
// handed the event; blocks while too many events are still in flight.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
};

// The system's default handler for addresses and files.
class Opener {
 public:
  virtual ~Opener() = default;
  virtual OpResult open_url(std::string_view url) = 0;
  virtual OpResult open_file(std::string_view path) = 0;
};

}  // namespace zandrel::shell
