#pragma once
// Runs an update command flow to its end on a private io_context, blocking jobs inline.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "commands/update.h"

namespace zandrel::testing {

inline boost::asio::awaitable<void> run_inline(std::function<void()> job) {
  job();
  co_return;
}

inline UpdateAnswer run_flow(boost::asio::awaitable<UpdateAnswer> (*flow)(UpdateEnv), UpdateEnv env) {
  boost::asio::io_context io;
  auto done = boost::asio::co_spawn(io, flow(std::move(env)), boost::asio::use_future);
  io.run();
  return done.get();
}

}  // namespace zandrel::testing
