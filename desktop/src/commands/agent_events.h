#pragma once
// Forwarding of a child's event stream to the page: one `agent` (or `login`) event per
// process event, in the stream's order, each tagged with the agent id and the generation of
// the start that created the process.

#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "process.h"
#include "run_time.h"
#include "shell/shell.h"

namespace zandrel {

inline constexpr std::string_view agent_event_name = "agent";
inline constexpr std::string_view login_event_name = "login";

// Events taken from the stream in one go and handed to the emitter in one blocking job.
inline constexpr std::size_t forward_batch_events = 256;

// Where the events go. The emitter may block while the page is behind, so emissions run on
// the blocking pool, never on a worker of the run time.
struct EventTarget {
  shell::EventSink* sink = nullptr;
  RunTime* run_time = nullptr;
};

// {agent, generation, kind, data, code} in this order.
nlohmann::ordered_json process_event_payload(std::string_view agent, std::uint64_t generation,
                                             const ProcessEvent& event);

// Emits every event of `events` until the stream closes or an emission fails (throws).
boost::asio::awaitable<void> forward_process_events(EventTarget target, std::string event_name, std::string agent,
                                                    std::uint64_t generation, Receiver<ProcessEvent> events);

// Starts forward_process_events as a detached task and returns at once.
void spawn_event_forwarder(EventTarget target, std::string_view event_name, std::string agent,
                           std::uint64_t generation, Receiver<ProcessEvent> events);

}  // namespace zandrel
