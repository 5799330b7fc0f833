#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include "json_rules.h"
#include "text.h"

extern char** environ;

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace zandrel {
namespace {

namespace asio = boost::asio;
using asio::posix::stream_descriptor;
constexpr auto as_result = asio::as_tuple(asio::use_awaitable);

std::error_code last_os_error() { return {errno, std::system_category()}; }

// ---------------------------------------------------------------------------------------
// Forking. The kernel's parent-death signal fires when the *thread* that forked ends, so
// every child is forked by one thread that lives as long as the application.

class SpawnThread {
 public:
  static SpawnThread& instance() {
    static auto* spawner = new SpawnThread();  // never destroyed: it outlives every child
    return *spawner;
  }

  template <class F>
  auto run(F job) {
    using Result = decltype(job());
    std::packaged_task<Result()> task(std::move(job));
    auto result = task.get_future();
    {
      std::lock_guard g(mutex_);
      jobs_.push_back([&task] { task(); });
    }
    ready_.notify_one();
    return result.get();
  }

 private:
  SpawnThread() {
    // A child's broken pipe must come back as an error, not end the application.
    ::signal(SIGPIPE, SIG_IGN);
    std::thread([this] { loop(); }).detach();
  }

  void loop() {
    while (true) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
};

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    reset();
    fd = std::exchange(o.fd, -1);
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int release() { return std::exchange(fd, -1); }
};

// A pipe whose ends are both above the standard streams, so that placing the child's ends
// on 0, 1 and 2 never overwrites another end.
std::expected<std::pair<Fd, Fd>, std::error_code> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(last_os_error());
  Fd ends[2] = {Fd(fds[0]), Fd(fds[1])};
  for (auto& end : ends) {
    if (end.fd > 2) continue;
    int lifted = ::fcntl(end.fd, F_DUPFD_CLOEXEC, 3);
    if (lifted < 0) return std::unexpected(last_os_error());
    end = Fd(lifted);
  }
  return std::pair{std::move(ends[0]), std::move(ends[1])};
}

// The search on PATH happens before the fork; the child only calls execve.
std::optional<std::string> resolve_program(const std::string& program, const std::string& path_value) {
  if (program.find('/') != std::string::npos) return program;
  std::string_view rest = path_value;
  while (true) {
    const std::size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

// The inherited environment with the invocation's pairs set on top (names compared exactly).
// A child started in a folder of its own gets that folder's text as PWD: getcwd() resolves
// links, and the CLI records the folder under the name it was given.
std::vector<std::string> child_environment(const CliInvocation& invocation) {
  auto pairs = invocation.env;
  const bool names_pwd = std::ranges::any_of(pairs, [](const auto& pair) { return pair.first == "PWD"; });
  if (invocation.cwd && invocation.cwd->is_absolute() && !names_pwd) pairs.emplace_back("PWD", invocation.cwd->string());
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [key, value] : pairs) replaced = replaced || key == name;
    if (!replaced) env.emplace_back(entry);
  }
  for (const auto& [key, value] : pairs) env.push_back(key + "=" + value);
  return env;
}

std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

struct ForkedChild {
  pid_t pid;
  Fd pidfd, stdin_w, stdout_r, stderr_r;
};

// Runs in the child between fork and exec: async-signal-safe calls only.
[[noreturn]] void exec_child(pid_t parent, int in_r, int out_w, int err_w, int report_w, const char* cwd,
                             const char* path, char* const* argv, char* const* envp) {
  auto fail = [report_w]() {
    int e = errno;
    (void)!::write(report_w, &e, sizeof e);
    ::_exit(127);
  };
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail();
  if (::getppid() != parent) ::_exit(127);  // the application died before the line above
  ::setpgid(0, 0);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);  // ignored ones survive exec
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (::dup2(in_r, 0) < 0 || ::dup2(out_w, 1) < 0 || ::dup2(err_w, 2) < 0) fail();
  if (cwd && ::chdir(cwd) != 0) fail();
  // Nothing else of the application's reaches the child; the report pipe closes at exec.
  if (report_w > 3) ::close_range(3, report_w - 1, 0);
  ::close_range(report_w + 1, ~0U, 0);
  ::execve(path, argv, envp);
  fail();
  ::_exit(127);
}

std::expected<ForkedChild, std::error_code> fork_child(const CliInvocation& invocation) {
  std::vector<std::string> env = child_environment(invocation);
  std::string search_path = "/usr/local/bin:/usr/bin:/bin";
  if (const char* p = std::getenv("PATH")) search_path = p;
  for (const auto& [key, value] : invocation.env) {
    if (key == "PATH") search_path = value;
  }
  auto path = resolve_program(invocation.program.string(), search_path);
  if (!path) return std::unexpected(std::error_code(ENOENT, std::system_category()));
  std::vector<std::string> args{invocation.program.string()};
  args.insert(args.end(), invocation.args.begin(), invocation.args.end());
  auto argv = c_strings(args);
  auto envp = c_strings(env);
  std::optional<std::string> cwd;
  if (invocation.cwd) cwd = invocation.cwd->string();

  auto in = make_pipe();
  if (!in) return std::unexpected(in.error());
  auto out = make_pipe();
  if (!out) return std::unexpected(out.error());
  auto err = make_pipe();
  if (!err) return std::unexpected(err.error());
  auto report = make_pipe();
  if (!report) return std::unexpected(report.error());

  return SpawnThread::instance().run([&]() -> std::expected<ForkedChild, std::error_code> {
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) return std::unexpected(last_os_error());
    if (pid == 0) {
      exec_child(parent, in->first.fd, out->second.fd, err->second.fd, report->second.fd,
                 cwd ? cwd->c_str() : nullptr, path->c_str(), argv.data(), envp.data());
    }
    ::setpgid(pid, pid);  // also here, so the group exists whichever side runs first
    Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    const std::error_code pidfd_error = pidfd.fd < 0 ? last_os_error() : std::error_code{};
    in->first.reset();
    out->second.reset();
    err->second.reset();
    report->second.reset();
    int child_errno = 0;
    ssize_t n;
    do n = ::read(report->first.fd, &child_errno, sizeof child_errno);
    while (n < 0 && errno == EINTR);
    if (n > 0 || pidfd_error) {
      if (n <= 0) ::kill(pid, SIGKILL);
      int status;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      if (n > 0) return std::unexpected(std::error_code(child_errno, std::system_category()));
      return std::unexpected(pidfd_error);
    }
    return ForkedChild{pid, std::move(pidfd), std::move(in->second), std::move(out->first),
                       std::move(err->first)};
  });
}

// ---------------------------------------------------------------------------------------
// The supervised child: its pid stays ours until it is reaped, so a kill never reaches a
// process that reused the number.

struct Child {
  explicit Child(const asio::any_io_executor& ex, ForkedChild& forked)
      : pid(forked.pid), pidfd(ex, forked.pidfd.release()) {}

  void kill() {
    std::lock_guard g(mutex);
    if (reaped) return;
    killed = true;
    ::syscall(SYS_pidfd_send_signal, pidfd.native_handle(), SIGKILL, nullptr, 0);
    ::kill(-pid, SIGKILL);  // and whatever the child started in its group
  }

  std::optional<std::int32_t> reap() {
    std::lock_guard g(mutex);
    siginfo_t info{};
    int r;
    do r = ::waitid(static_cast<idtype_t>(P_PIDFD), pidfd.native_handle(), &info, WEXITED);
    while (r < 0 && errno == EINTR);
    reaped = true;
    if (r < 0) return std::nullopt;
    if (info.si_code == CLD_EXITED) return info.si_status;
    // Ended by a signal: the kill asked for here counts as exit code 1.
    if (killed && info.si_status == SIGKILL) return 1;
    return 128 + info.si_status;
  }

  const pid_t pid;
  stream_descriptor pidfd;
  std::mutex mutex;
  bool reaped = false;
  bool killed = false;
};

struct StderrTail {
  std::mutex mutex;
  std::string bytes;
};

// Chunk buffers for one reader. A buffer handed to the events of a read comes back once all
// of them are gone, so a busy child costs no allocation per read; a consumer that holds on
// to events longer makes the reader take fresh ones, and only the last few are kept, while
// the child is busy.
class ChunkBuffers {
 public:
  explicit ChunkBuffers(std::size_t bytes) : bytes_(bytes) {}

  std::shared_ptr<std::string> take() {
    for (const auto& buffer : kept_) {
      if (buffer.use_count() == 1) {
        // Pairs with the release by which the last event let go of the buffer.
        std::atomic_thread_fence(std::memory_order_acquire);
        return buffer;
      }
    }
    auto& slot = kept_[next_++ % kept_.size()];
    slot = std::make_shared<std::string>(bytes_, '\0');
    return slot;
  }

  // Lets go of the buffers that no event holds, once the child writes little.
  void release_unused() {
    for (auto& buffer : kept_) {
      if (buffer.use_count() == 1) buffer.reset();
    }
  }

 private:
  std::size_t bytes_;
  std::array<std::shared_ptr<std::string>, 4> kept_;
  std::size_t next_ = 0;
};

// Reads what the pipe holds at once, and waits only when it holds nothing: a busy child's
// output is read without a trip through the event loop per chunk, though every so many
// reads let the loop's other tasks run. The pipe must be in non-blocking mode.
asio::awaitable<std::size_t> read_ready(stream_descriptor& pipe, asio::mutable_buffer buffer,
                                        boost::system::error_code& ec, std::size_t& reads_without_wait) {
  constexpr std::size_t reads_between_turns = 16;
  while (true) {
    const std::size_t n = pipe.read_some(buffer, ec);
    if (ec != asio::error::would_block) {
      if (++reads_without_wait % reads_between_turns == 0) {
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
      }
      co_return n;
    }
    reads_without_wait = 0;
    std::tie(ec) = co_await pipe.async_wait(stream_descriptor::wait_read, as_result);
    if (ec) co_return 0;
  }
}

// A short read is copied out, so a small record never keeps a whole chunk buffer alive.
asio::awaitable<void> read_stdout_records(stream_descriptor pipe, Sender<ProcessEvent> events, OneShotSender done) {
  constexpr std::size_t copy_below = stdout_chunk_bytes / 4;
  RecordFramer framer;
  std::size_t last_batch = 0;
  ChunkBuffers buffers(stdout_chunk_bytes);
  auto buffer = buffers.take();
  boost::system::error_code ec;
  pipe.non_blocking(true, ec);
  if (ec) co_return;  // a pipe, as the spawn made it, can always be made non-blocking
  std::size_t reads_without_wait = 0;
  while (true) {
    auto n = co_await read_ready(pipe, asio::buffer(buffer->data(), stdout_chunk_bytes), ec, reads_without_wait);
    if (n > 0) {
      std::shared_ptr<const std::string> chunk;
      if (n < copy_below) {
        auto copy = std::make_shared<std::string>(n, '\0');
        std::memcpy(copy->data(), buffer->data(), n);
        chunk = std::move(copy);
        buffers.release_unused();
      } else {
        chunk = std::exchange(buffer, buffers.take());
      }
      std::vector<ProcessEvent> batch;
      // A busy child's chunks hold about as many records each, give or take a few, which must
      // not cost a reallocation; a record takes two bytes at least.
      batch.reserve(std::min(last_batch + last_batch / 8 + 8, n / 2 + 2));
      chunk_to_events(framer, chunk, n, batch);
      last_batch = batch.size();
      if (!batch.empty() && !co_await events.send_batch(std::move(batch))) co_return;  // nobody listens any more
    }
    if (ec) break;  // end of the output, or a read error: both just end the stream
  }
  if (auto last = finish_records(framer)) {
    ProcessEvent event = record_to_event(std::move(*last));
    co_await events.send(std::move(event));
  }
  (void)done;
}

asio::awaitable<void> collect_stderr_tail(stream_descriptor pipe, std::shared_ptr<StderrTail> tail,
                                          OneShotSender done) {
  std::vector<char> buffer(stderr_chunk_bytes);
  while (true) {
    auto [ec, n] = co_await pipe.async_read_some(asio::buffer(buffer), as_result);
    if (n > 0) {
      std::lock_guard g(tail->mutex);
      tail->bytes.append(buffer.data(), n);
      if (tail->bytes.size() > stderr_tail_bytes) tail->bytes.erase(0, tail->bytes.size() - stderr_tail_bytes);
    }
    if (ec) break;
  }
  (void)done;
}

asio::awaitable<void> supervise_child(std::shared_ptr<Child> child, OneShotReceiver stdout_done,
                                      OneShotReceiver stderr_done, std::shared_ptr<StderrTail> tail,
                                      Sender<ProcessEvent> events, WatchSender<std::optional<ProcessExit>> exit_tx,
                                      OneShotReceiver kill_rx) {
  // A kill request, or the handle going away, kills at once, from whichever thread asks.
  kill_rx.on_signal([child](SignalState) { child->kill(); });
  co_await child->pidfd.async_wait(stream_descriptor::wait_read, as_result);
  ProcessExit exit;
  exit.code = child->reap();
  kill_rx.clear_callback();

  // Readers that outlive this wait (a grandchild may hold a pipe) keep running.
  const auto deadline = SteadyClock::now() + reader_grace;
  co_await stdout_done.wait(deadline);
  co_await stderr_done.wait(deadline);
  std::string bytes;
  {
    std::lock_guard g(tail->mutex);
    bytes = tail->bytes;
  }
  exit.stderr_text = std::string(trim_unicode_space(lossy_utf8(bytes)));

  // The exit enters the stream before it is published, so whoever waits for the exit knows
  // that every earlier event is already queued.
  ProcessEvent exit_event = ExitEvent{exit};  // g++ 12: no braced temporaries inside co_await
  co_await events.send(std::move(exit_event));
  events.reset();
  exit_tx.publish(std::move(exit));
}

void close_input(std::optional<stream_descriptor>& slot) { slot.reset(); }

// The exit record, or empty when the deadline passes first.
asio::awaitable<std::optional<ProcessExit>> exit_until(const AgentProcess& process, Deadline deadline) {
  auto watch = process.exit_watch;  // a reader of its own
  while (true) {
    if (auto exit = watch.get_and_mark()) co_return *exit;
    const WatchChange change = co_await watch.changed(deadline);
    if (change == WatchChange::changed) continue;
    if (auto exit = watch.get()) co_return *exit;  // ready as the deadline passed
    if (change == WatchChange::closed) co_return ProcessExit{};
    co_return std::nullopt;
  }
}

}  // namespace

std::expected<SpawnedProcess, ProcessError> spawn_agent_process(const asio::any_io_executor& executor,
                                                                const CliInvocation& invocation) {
  auto forked = fork_child(invocation);
  if (!forked) return std::unexpected(ProcessError::from_os(forked.error()));

  auto [event_tx, event_rx] = make_channel<ProcessEvent>(event_channel_capacity, event_channel_bytes,
                                                         &process_event_bytes);
  auto tail = std::make_shared<StderrTail>();
  auto [kill_tx, kill_rx] = make_one_shot();
  auto [exit_tx, exit_rx] = make_watch<std::optional<ProcessExit>>(std::nullopt);
  auto [stdout_done_tx, stdout_done_rx] = make_one_shot();
  auto [stderr_done_tx, stderr_done_rx] = make_one_shot();

  auto process = std::make_shared<AgentProcess>();
  process->pid = forked->pid;
  process->exit_watch = exit_rx;
  *process->stdin_pipe.try_lock().value() = stream_descriptor(executor, forked->stdin_w.release());
  process->kill_sender.emplace(std::move(kill_tx));

  auto child = std::make_shared<Child>(executor, *forked);
  asio::co_spawn(executor,
                 read_stdout_records(stream_descriptor(executor, forked->stdout_r.release()), event_tx,
                                     std::move(stdout_done_tx)),
                 asio::detached);
  asio::co_spawn(executor,
                 collect_stderr_tail(stream_descriptor(executor, forked->stderr_r.release()), tail,
                                     std::move(stderr_done_tx)),
                 asio::detached);
  asio::co_spawn(executor,
                 supervise_child(child, std::move(stdout_done_rx), std::move(stderr_done_rx), tail,
                                 std::move(event_tx), std::move(exit_tx), std::move(kill_rx)),
                 asio::detached);
  return SpawnedProcess{std::move(process), std::move(event_rx)};
}

std::size_t process_event_bytes(const ProcessEvent& event) {
  if (const auto* line = std::get_if<LineEvent>(&event)) return line->text.size();
  if (const auto* invalid = std::get_if<InvalidEvent>(&event)) return invalid->text.size();
  return std::get<ExitEvent>(event).exit.stderr_text.size();
}

void request_kill(AgentProcess& process) {
  std::optional<OneShotSender> sender;
  {
    std::lock_guard g(process.kill_mutex);
    sender.swap(process.kill_sender);
  }
  if (sender) sender->fire();
}

asio::awaitable<std::expected<void, ProcessError>> send_json_line(ProcessHandle process, std::string text) {
  auto value = parse_json_value(text);
  if (!value) co_return std::unexpected(ProcessError{std::make_error_code(std::errc::invalid_argument), value.error()});
  std::string line;
  try {
    line = value->dump();
  } catch (const nlohmann::json::exception& e) {
    co_return std::unexpected(ProcessError{std::make_error_code(std::errc::invalid_argument), e.what()});
  }
  line.push_back('\n');

  auto slot = co_await process->stdin_pipe.lock();
  if (!*slot) {
    co_return std::unexpected(
        ProcessError{std::make_error_code(std::errc::broken_pipe), std::string(stdin_closed_text)});
  }
  auto [ec, written] = co_await asio::async_write(**slot, asio::buffer(line), as_result);
  if (ec) co_return std::unexpected(ProcessError::from_os(std::error_code(ec.value(), std::system_category())));
  co_return std::expected<void, ProcessError>{};
}

asio::awaitable<ProcessExit> wait_for_exit(ProcessHandle process) {
  auto exit = co_await exit_until(*process, std::nullopt);
  co_return std::move(*exit);
}

asio::awaitable<ProcessExit> stop_gracefully(ProcessHandle process, SteadyClock::duration grace) {
  // A write in progress holds the input; one that the child no longer reads would hold it
  // for ever, so closing gives up after one grace period and the kill ends that write.
  auto slot = co_await process->stdin_pipe.lock_until(SteadyClock::now() + grace);
  if (slot) {
    close_input(**slot);
    slot->unlock();
    if (auto exit = co_await exit_until(*process, SteadyClock::now() + grace)) co_return std::move(*exit);
  }
  request_kill(*process);
  co_return co_await wait_for_exit(process);
}

asio::awaitable<std::expected<CliOutput, ProcessError>> run_cli_once(CliInvocation invocation,
                                                                     std::optional<std::string> input,
                                                                     SteadyClock::duration timeout,
                                                                     std::size_t keep_lines) {
  auto executor = co_await asio::this_coro::executor;
  auto spawned = spawn_agent_process(executor, invocation);
  if (!spawned) co_return std::unexpected(spawned.error());
  ProcessHandle process = std::move(spawned->process);
  Receiver<ProcessEvent> events = std::move(spawned->events);

  if (input) {
    auto sent = co_await send_json_line(process, std::move(*input));
    if (!sent) {
      request_kill(*process);
      co_return std::unexpected(sent.error());
    }
  }
  {
    auto slot = co_await process->stdin_pipe.lock();
    close_input(*slot);
  }

  const auto deadline = SteadyClock::now() + timeout;
  CliOutput output;
  while (true) {
    auto event = co_await events.receive(deadline);
    if (!event) {
      if (event.error() == WaitEnd::timed_out) {
        request_kill(*process);
        co_return std::unexpected(
            ProcessError{std::make_error_code(std::errc::timed_out), std::string(took_too_long_text)});
      }
      co_return std::unexpected(ProcessError{std::make_error_code(std::errc::io_error), std::string(no_exit_status_text)});
    }
    if (auto* line = std::get_if<LineEvent>(&*event)) {
      if (output.lines.size() < keep_lines) output.lines.push_back(line->text.str());
    } else if (auto* exit = std::get_if<ExitEvent>(&*event)) {
      output.exit = std::move(exit->exit);
      co_return output;
    }
  }
}

std::expected<ChildOutput, ProcessError> run_to_end(const CliInvocation& invocation) {
  auto forked = fork_child(invocation);
  if (!forked) return std::unexpected(ProcessError::from_os(forked.error()));
  forked->stdin_w.reset();
  ChildOutput output;
  std::array<pollfd, 2> fds{pollfd{forked->stdout_r.fd, POLLIN, 0}, pollfd{forked->stderr_r.fd, POLLIN, 0}};
  std::array<char, stdout_chunk_bytes> buffer;
  for (int open = 2; open > 0;) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (auto& fd : fds) {
      if (fd.fd < 0 || fd.revents == 0) continue;
      const ssize_t n = ::read(fd.fd, buffer.data(), buffer.size());
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        fd.fd = -1;
        --open;
      } else if (&fd == &fds[0]) {
        output.out.append(buffer.data(), static_cast<std::size_t>(n));
      }
    }
  }
  siginfo_t info{};
  int r;
  do r = ::waitid(static_cast<idtype_t>(P_PIDFD), forked->pidfd.fd, &info, WEXITED);
  while (r < 0 && errno == EINTR);
  if (r < 0) return std::unexpected(ProcessError::from_os(last_os_error()));
  output.code = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
  return output;
}

}  // namespace zandrel
