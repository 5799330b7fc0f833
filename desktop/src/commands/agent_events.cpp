#include "agent_events.h"

#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace zandrel {

nlohmann::ordered_json process_event_payload(std::string_view agent, std::uint64_t generation,
                                             const ProcessEvent& event) {
  nlohmann::ordered_json payload;
  payload["agent"] = agent;
  payload["generation"] = generation;
  if (const auto* line = std::get_if<LineEvent>(&event)) {
    payload["kind"] = "line";
    payload["data"] = line->text.view();
    payload["code"] = nullptr;
  } else if (const auto* invalid = std::get_if<InvalidEvent>(&event)) {
    payload["kind"] = "invalid";
    payload["data"] = invalid->text;
    payload["code"] = nullptr;
  } else {
    const auto& exit = std::get<ExitEvent>(event).exit;
    payload["kind"] = "exit";
    payload["data"] = exit.stderr_text;
    payload["code"] = exit.code ? nlohmann::ordered_json(*exit.code) : nlohmann::ordered_json(nullptr);
  }
  return payload;
}

boost::asio::awaitable<void> forward_process_events(EventTarget target, std::string event_name, std::string agent,
                                                    std::uint64_t generation, Receiver<ProcessEvent> events) {
  while (true) {
    auto batch = co_await events.receive_batch(forward_batch_events);
    if (!batch) co_return;  // every sender is gone: the exit event was the last one
    // One at a time and in order; the next only after the previous emission returned. Each
    // payload is built just before its emission, so a batch of long lines is not held twice.
    auto emit_all = [sink = target.sink, &event_name, &agent, generation, events = std::move(*batch)]() mutable {
      try {
        for (auto& event : events) {
          sink->emit(event_name, process_event_payload(agent, generation, event));
          event = ProcessEvent();
        }
        return true;
      } catch (...) {
        return false;
      }
    };
    const bool emitted = co_await target.run_time->blocking(std::move(emit_all));
    if (!emitted) co_return;  // not retried; dropping the receiver tells the reader
  }
}

void spawn_event_forwarder(EventTarget target, std::string_view event_name, std::string agent,
                           std::uint64_t generation, Receiver<ProcessEvent> events) {
  auto task = forward_process_events(target, std::string(event_name), std::move(agent), generation, std::move(events));
  boost::asio::co_spawn(target.run_time->executor(), std::move(task), boost::asio::detached);
}

}  // namespace zandrel
