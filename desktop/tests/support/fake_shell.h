#pragma once
// A shell without a window for command tests: records what the commands asked of it.

#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "dispatch.h"

namespace zandrel::testing {

struct FakeWindow : shell::WindowOps {
  bool maximized = false;
  std::vector<std::string> calls;
  std::optional<std::string> failure;  // every operation fails with it when set

  shell::OpResult op(const char* name) {
    calls.emplace_back(name);
    if (failure) return std::unexpected(*failure);
    return {};
  }
  shell::OpResult start_drag() override { return op("drag"); }
  shell::OpResult minimize() override { return op("minimize"); }
  shell::OpResult maximize() override {
    auto done = op("maximize");
    if (done) maximized = true;
    return done;
  }
  shell::OpResult unmaximize() override {
    auto done = op("unmaximize");
    if (done) maximized = false;
    return done;
  }
  std::expected<bool, std::string> is_maximized() override {
    if (failure) return std::unexpected(*failure);
    return maximized;
  }
  shell::OpResult close() override { return op("close"); }
};

struct FakeOpener : shell::Opener {
  std::vector<std::string> urls, files;
  std::optional<std::string> failure;
  shell::OpResult open_url(std::string_view url) override {
    urls.emplace_back(url);
    if (failure) return std::unexpected(*failure);
    return {};
  }
  shell::OpResult open_file(std::string_view path) override {
    files.emplace_back(path);
    if (failure) return std::unexpected(*failure);
    return {};
  }
};

struct FakeEvents : shell::EventSink {
  std::vector<std::pair<std::string, nlohmann::ordered_json>> sent;
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    sent.emplace_back(std::string(event), payload);
  }
};

// Keeps the answer of a call.
struct CapturingResponder : shell::Responder {
  std::shared_ptr<std::optional<CommandResult>> out = std::make_shared<std::optional<CommandResult>>();
  void answer(CommandResult result) override { *out = std::move(result); }
};

// Hands the answer of a call to whoever waits for it on another thread.
struct AnswerWaiter : shell::Responder {
  std::promise<CommandResult> promise;
  std::future<CommandResult> answer_future() { return promise.get_future(); }
  void answer(CommandResult result) override { promise.set_value(std::move(result)); }
};

// Answers every read with `image`.
struct FakeClipboard : shell::Clipboard {
  shell::ClipboardImage image = std::optional<shell::RgbaImage>();
  void read_image(std::function<void(shell::ClipboardImage)> done) override { done(image); }
};

struct FakeShell {
  FakeWindow window;
  FakeOpener opener;
  FakeEvents events;
  FakeClipboard clipboard;
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  AppDefinition definition = build_app_definition();

  CommandContext context() {
    return {state, &window, &events, &opener, &run_time(), &definition, ShellPaths{}, &clipboard};
  }

  // Dispatches a synchronous call; nullopt when the name is unknown.
  std::optional<CommandResult> call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    auto responder = std::make_unique<CapturingResponder>();
    auto out = responder->out;
    shell::Call call{name, std::move(args), std::move(responder)};
    if (!dispatch_command(call, context())) return std::nullopt;
    return *out;
  }

  // Dispatches any call and waits until it is answered (asynchronous ones run on the run time).
  CommandResult call_and_wait(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    auto responder = std::make_unique<AnswerWaiter>();
    auto answer = responder->answer_future();
    shell::Call call{name, std::move(args), std::move(responder)};
    if (!dispatch_command(call, context())) return std::unexpected("unknown command " + name);
    return answer.get();
  }
};

// Sets or removes an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~ScopedEnv() { set(old_); }

 private:
  void set(const std::optional<std::string>& value) {
    if (value) ::setenv(name_, value->c_str(), 1);
    else ::unsetenv(name_);
  }
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace zandrel::testing
