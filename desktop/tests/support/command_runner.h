#pragma once
// Running asynchronous commands against a FakeShell whose events are recorded from any
// thread, with waits for answers and events, and the fixture CLIs of desktop/tests/fixtures.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "fake_shell.h"

namespace zandrel::testing {

inline const std::filesystem::path command_fixtures = std::filesystem::path(__FILE__).parent_path().parent_path() / "fixtures";

// The stand-in agent CLI as the build installs it beside the executable.
inline std::filesystem::path standin_cli() {
  auto build = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
  return build / "app" / "cli" / "dist" / "bin.js";
}

struct Emitted {
  std::string name;
  nlohmann::ordered_json payload;
  std::string kind() const { return payload["kind"].get<std::string>(); }
  std::string data() const { return payload["data"].get<std::string>(); }
};

// Records every emission; `delay` makes the page slow.
class RecordingEvents : public shell::EventSink {
 public:
  std::chrono::microseconds delay{0};

  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    std::lock_guard lock(mutex_);
    sent_.push_back({std::string(event), payload});
    changed_.notify_all();
  }

  std::vector<Emitted> all() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }

  // The events of one start: its event name, agent id and generation.
  std::vector<Emitted> of(const std::string& name, const std::string& agent, std::uint64_t generation) const {
    std::vector<Emitted> out;
    for (auto& e : all()) {
      if (e.name == name && e.payload["agent"] == agent && e.payload["generation"] == generation) out.push_back(e);
    }
    return out;
  }

  // Waits until the start's events end with an `exit` event; false after `timeout`.
  bool wait_for_exit(const std::string& name, const std::string& agent, std::uint64_t generation,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
    return wait_until([&] {
      auto events = of(name, agent, generation);
      return !events.empty() && events.back().kind() == "exit";
    }, timeout);
  }

  // Waits until one of the start's events has `text` in its data.
  bool wait_for_data(const std::string& name, const std::string& agent, std::uint64_t generation,
                     const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
    return wait_until([&] {
      for (auto& e : of(name, agent, generation)) {
        if (e.data().find(text) != std::string::npos) return true;
      }
      return false;
    }, timeout);
  }

  bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) const {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      std::unique_lock lock(mutex_);
      if (changed_.wait_until(lock, std::min(end, std::chrono::steady_clock::now() + std::chrono::milliseconds(50))) ==
              std::cv_status::timeout &&
          std::chrono::steady_clock::now() >= end) {
        lock.unlock();
        return done();
      }
    }
    return true;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Emitted> sent_;
};

// Answers in the order they arrived, for checks of which call finished first.
class AnswerLog {
 public:
  void add(const std::string& who) {
    std::lock_guard lock(mutex_);
    order_.push_back(who);
  }
  std::vector<std::string> order() const {
    std::lock_guard lock(mutex_);
    return order_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> order_;
};

// Runs on the answering thread just before the answer is handed over.
using OnAnswer = std::function<void()>;

struct PromisedAnswer : shell::Responder {
  std::promise<CommandResult> promise;
  OnAnswer on_answer;
  void answer(CommandResult result) override {
    if (on_answer) on_answer();
    promise.set_value(std::move(result));
  }
};

// A FakeShell whose events go to a thread-safe recorder.
struct CommandRunner {
  FakeShell shell;
  // Forwarders are detached and may still emit a process's last events after the test that
  // started it ended, so the recorder is never freed.
  RecordingEvents& events = *new RecordingEvents;

  CommandContext context() {
    auto c = shell.context();
    c.events = &events;
    return c;
  }

  // Dispatches the call through the command table; the answer arrives later.
  std::future<CommandResult> start(const std::string& name, nlohmann::json args = nlohmann::json::object(),
                                   OnAnswer on_answer = {}) {
    auto responder = std::make_unique<PromisedAnswer>();
    responder->on_answer = std::move(on_answer);
    auto answer = responder->promise.get_future();
    shell::Call call{name, std::move(args), std::move(responder)};
    if (!dispatch_command(call, context())) throw std::runtime_error("unknown command " + name);
    return answer;
  }

  CommandResult call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    return start(name, std::move(args)).get();
  }

  // Runs a command body directly, for the bodies that take a shortened grace or deadline.
  CommandResult run(boost::asio::awaitable<CommandResult> body) { return run_time().block_on(std::move(body)); }
};

inline CommandResult null_answer() { return nlohmann::ordered_json(nullptr); }
inline CommandResult error_answer(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace zandrel::testing
