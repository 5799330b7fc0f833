#pragma once
// One connection of the preview server: the head read within its time limit, the checks,
// the answer with its body, and the closing drain.

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "preview_loop.h"

namespace zandrel::preview_detail {

// Serves one admitted connection; the permit is held until the task ends, after the drain.
asio::awaitable<void> connection_task(std::shared_ptr<Connection> c, Permit permit);

// Answers 503 within its time limit and closes; holds no permit and does not drain.
asio::awaitable<void> reject_overloaded(std::shared_ptr<Connection> c);

}  // namespace zandrel::preview_detail
