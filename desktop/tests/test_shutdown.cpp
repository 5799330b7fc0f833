// The shutdown routine over real child processes and a real preview server.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <boost/asio/ip/tcp.hpp>

#include "preview_server.h"
#include "process.h"
#include "run_time.h"
#include "shutdown.h"
#include "temp_dir.h"
#include "update/pending.h"

using namespace zandrel;

namespace {

SpawnedProcess spawn_shell(const std::string& script) {
  // The child belongs to the shared run time's executor, the same run time that later runs the
  // shutdown.
  CliInvocation invocation{"/bin/sh", {"-c", script}, {}, std::nullopt};
  auto spawned = spawn_agent_process(run_time().executor(), invocation);
  EXPECT_TRUE(spawned) << spawned.error().message;
  return std::move(*spawned);
}

// Tells whether something accepts connections at the port. The socket closes on return, so the
// probe leaves no open connection behind.
bool connects(std::uint16_t port) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  boost::system::error_code error;
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port}, error);
  return !error;
}

}  // namespace

TEST(Shutdown, StopsEveryAgentTheSignInAndThePreviewServerAndKeepsThePendingUpdate) {
  zandrel::testing::TempDir dir;
  auto state = std::make_shared<AppState>();
  // cat ends with code 0 once its input closes, which stands for an agent that leaves when asked.
  auto exits_on_eof = spawn_shell("cat >/dev/null");
  // sleep does not read its input, so closing that has no effect and the process has to be killed.
  // With exec it replaces the shell, so the kill hits sleep itself and leaves no grandchild
  // running.
  auto ignores_eof = spawn_shell("exec sleep 30");
  auto login = spawn_shell("exec sleep 30");
  auto server = start_preview_server(dir.path());
  ASSERT_TRUE(server) << server.error();
  // The port is read now because the server object is moved into the state below.
  const auto port = server->port();
  // Shows that the server accepts beforehand; otherwise the later check for a closed port could
  // pass without meaning anything.
  ASSERT_TRUE(connects(port));
  auto pending = std::make_shared<PendingUpdate>();

  // The lambda's captures live in the lambda object, which lasts until block_on returns. The
  // coroutine may therefore use them across its suspensions.
  run_time().block_on([&]() -> boost::asio::awaitable<void> {
    (*co_await state->agents.lock())["rt1"] = exits_on_eof.process;
    (*co_await state->agents.lock())["rt2"] = ignores_eof.process;
    *co_await state->login_process.lock() = login.process;
    *co_await state->preview_server.lock() = std::make_shared<PreviewServer>(std::move(*server));
    *co_await state->pending_update.lock() = pending;
  }());

  run_time().block_on(shutdown(state));

  // Nothing waits here: by the time shutdown returns, the exit of each child must already be
  // known.
  for (auto* spawned : {&exits_on_eof, &ignores_eof, &login})
    EXPECT_TRUE(spawned->process->exit_watch.get().has_value()) << "a child still runs";
  EXPECT_EQ(exits_on_eof.process->exit_watch.get()->code, 0);  // ended by itself
  EXPECT_EQ(ignores_eof.process->exit_watch.get()->code, 1);   // killed after its grace
  EXPECT_EQ(login.process->exit_watch.get()->code, 1);
  // Dropping the server signals its accept loop, which closes the socket on its own thread.
  bool closed = false;
  // Up to 200 tries, 10 ms apart, give the accept loop about two seconds to close its socket.
  for (int i = 0; i < 200 && !closed; ++i) {
    closed = !connects(port);
    if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(closed) << "the preview server still accepts";

  run_time().block_on([&]() -> boost::asio::awaitable<void> {
    EXPECT_TRUE((co_await state->agents.lock())->empty());
    EXPECT_EQ(*co_await state->login_process.lock(), nullptr);
    EXPECT_EQ(*co_await state->preview_server.lock(), nullptr);
    // The very same record must still be there, so shutdown may not clear this slot along with the
    // others.
    EXPECT_EQ(*co_await state->pending_update.lock(), pending);
  }());
}

TEST(Shutdown, FindsEmptySlotsAndCompletes) {
  auto state = std::make_shared<AppState>();
  run_time().block_on(shutdown(state));
  // A second run meets the state that the first one left, so shutdown must be harmless when
  // repeated.
  run_time().block_on(shutdown(state));
  // try_lock has to succeed here, which also shows that shutdown gave the lock back.
  EXPECT_EQ(*state->agents.try_lock().value(), (std::map<std::string, std::shared_ptr<AgentProcess>>{}));
}
