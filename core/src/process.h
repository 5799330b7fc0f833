#pragma once
// Agent-CLI children under supervision: spawning with three pipes, the bounded event stream
// of their standard output, the tail of their standard error, the exit record, kills, and
// the operations on a running child (one JSON line in, waiting, graceful stop, one-shot runs).
//
// Each child gets three tasks on the caller's executor: the stdout reader, the stderr
// collector and the supervisor. A child never outlives the application (it dies with it) nor
// its last handle (releasing the handle kills it).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include "cli.h"
#include "process_records.h"
#include "runtime.h"

namespace zandrel {

inline constexpr std::size_t event_channel_capacity = 1024;
// The bytes that the queued events of one child may hold together; a longer record passes
// alone. Without it a child writing long lines would fill memory 1024 records at a time.
inline constexpr std::size_t event_channel_bytes = 16u << 20;
inline constexpr std::size_t stderr_tail_bytes = 16'384;
inline constexpr std::size_t stdout_chunk_bytes = 65'536;
inline constexpr std::size_t stderr_chunk_bytes = 4'096;
// How long the supervisor waits, after the exit, for both readers together.
inline constexpr std::chrono::seconds reader_grace{2};

inline constexpr std::string_view stdin_closed_text = "stdin is closed";
inline constexpr std::string_view took_too_long_text = "the process took too long";
inline constexpr std::string_view no_exit_status_text = "the process ended without an exit status";

// An I/O error: its kind (an operating-system error, or invalid_argument, broken_pipe,
// timed_out, io_error) and the text shown for it.
struct ProcessError {
  std::error_code code;
  std::string message;
  static ProcessError from_os(std::error_code code) { return {code, code.message()}; }
};

// The handle of one running child. Shared by reference count; releasing the last reference
// closes the input and drops the kill sender, which kills a child that still runs.
struct AgentProcess {
  int pid = 0;
  // Empty until the supervisor publishes the exit record, which then never changes.
  WatchReceiver<std::optional<ProcessExit>> exit_watch;
  // The child's standard input; empty once the input is closed.
  AsyncLocked<std::optional<boost::asio::posix::stream_descriptor>> stdin_pipe;
  std::mutex kill_mutex;
  std::optional<OneShotSender> kill_sender;  // empty once a kill was requested
};

using ProcessHandle = std::shared_ptr<AgentProcess>;

struct SpawnedProcess {
  ProcessHandle process;
  Receiver<ProcessEvent> events;  // bounded to event_channel_capacity events and event_channel_bytes
};

// The bytes of text an event carries, as its channel counts them.
std::size_t process_event_bytes(const ProcessEvent& event);

// Starts the child and its three tasks on `executor`; returns as soon as the child runs.
// The error is the operating system's (for example when the program cannot be executed).
std::expected<SpawnedProcess, ProcessError> spawn_agent_process(const boost::asio::any_io_executor& executor,
                                                                const CliInvocation& invocation);

// Asks the supervisor to kill the child; later calls do nothing. Never fails.
void request_kill(AgentProcess& process);

// Writes `text` as one compact JSON line (members sorted by key, the last of repeated keys,
// at most 127 levels deep). Lines of concurrent callers never interleave.
boost::asio::awaitable<std::expected<void, ProcessError>> send_json_line(ProcessHandle process,
                                                                         std::string text);

// The exit record once published; never fails.
boost::asio::awaitable<ProcessExit> wait_for_exit(ProcessHandle process);

// Closes the input, gives the child `grace` to end by itself, then kills it.
boost::asio::awaitable<ProcessExit> stop_gracefully(ProcessHandle process, SteadyClock::duration grace);

struct CliOutput {
  std::vector<std::string> lines;  // the texts of the JSON output lines, in order
  ProcessExit exit;                // the exit code is reported, not judged
};

// Runs one CLI command to its end: the optional input line, then end of input, then the
// output collected until the exit, all within `timeout` (counted from the closed input).
// Lines past the first `keep_lines` are read and dropped, so a child that prints without
// end costs no memory until its deadline.
boost::asio::awaitable<std::expected<CliOutput, ProcessError>> run_cli_once(
    CliInvocation invocation, std::optional<std::string> input, SteadyClock::duration timeout,
    std::size_t keep_lines = SIZE_MAX);

// A program's whole standard output and its exit code (128 + the signal number when a signal
// ended it).
struct ChildOutput {
  std::string out;
  std::int32_t code = 0;
};

// Runs a program to its end on the calling thread, with the same care as the CLI children
// (no descriptor of the application's reaches it; it dies with the application), an input
// that is at its end at once, and its standard error read and dropped. No time-out.
std::expected<ChildOutput, ProcessError> run_to_end(const CliInvocation& invocation);

}  // namespace zandrel
