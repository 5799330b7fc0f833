#include "preview_loop.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>

#include "preview_connection.h"

namespace zandrel::preview_detail {
using namespace std::chrono_literals;

namespace {

// A client that closes one connection and opens the next at once can be accepted before the
// closed one has given its permit back; this grace keeps such a client from a false 503.
constexpr auto permit_grace = 100ms;
// Time limits are checked by one sweep per loop at this pace, not by a timer per connection.
constexpr auto sweep_interval = 10ms;

std::shared_ptr<Connection> pop_waiting(Loop& loop) {
  std::shared_ptr<Connection> c = std::move(loop.waiting.front());
  loop.waiting.pop_front();
  loop.waiting_count.fetch_sub(1);
  return c;
}

// Cancels what waits on a connection whose phase ran out of time, and answers 503 to those
// that waited the grace for a permit in vain. A cancelled wait keeps being cancelled each
// round, so an operation begun after the deadline ends too.
void sweep(Loop& loop) {
  const auto now = Clock::now();
  std::vector<std::shared_ptr<Connection>> refused;
  while (!loop.waiting.empty() && loop.waiting.front()->deadline <= now) refused.push_back(pop_waiting(loop));
  const auto stall_limit = loop.server.config.write_stall_timeout;
  for (Connection* c = loop.connections; c; c = c->next) {
    switch (c->phase) {
      case Phase::head:
      case Phase::drain:
      case Phase::overload:
        if (now >= c->deadline) {
          c->deadline_passed = true;
          cancel_pending(*c);
        }
        break;
      case Phase::answer:
        if (c->writing && now - c->progress >= stall_limit) {
          c->stalled = true;
          cancel_pending(*c);
        }
        break;
      case Phase::admit:
        break;
    }
  }
  for (auto& c : refused) asio::co_spawn(loop.context, reject_overloaded(std::move(c)), asio::detached);
}

// The sweep runs while the loop has connections.
void keep_sweeping(Loop& loop) {
  if (loop.sweeping || loop.stopped) return;
  loop.sweeping = true;
  loop.sweep_timer->expires_after(sweep_interval);
  loop.sweep_timer->async_wait([&loop](error_code error) {
    loop.sweeping = false;
    if (error || loop.stopped) return;
    sweep(loop);
    if (loop.connections) keep_sweeping(loop);
  });
}

// Serves the connections waiting on this loop for as long as permits are free.
void admit_waiting(Loop& loop) {
  while (!loop.stopped && !loop.waiting.empty()) {
    auto permit = Permit::try_take(loop);
    if (!permit) return;
    start_connection(pop_waiting(loop), std::move(*permit));
  }
}

}  // namespace

Connection::Connection(Loop& l, tcp::socket s) : loop(l), socket(std::move(s)) {
  next = loop.connections;
  if (next) next->prev = this;
  loop.connections = this;
  keep_sweeping(loop);
}

Connection::~Connection() {
  if (prev)
    prev->next = next;
  else
    loop.connections = next;
  if (next) next->prev = prev;
}

std::optional<Permit> Permit::try_take(Loop& loop) {
  std::atomic<unsigned>& free = loop.server.free_permits;
  unsigned count = free.load();
  while (count > 0)
    if (free.compare_exchange_weak(count, count - 1)) return Permit(loop);
  return std::nullopt;
}

void start_connection(std::shared_ptr<Connection> c, Permit permit) {
  Loop& loop = c->loop;
  asio::co_spawn(loop.context, connection_task(std::move(c), std::move(permit)), asio::detached);
}

// A connection waiting on the same loop takes the permit over; otherwise it is freed and a
// loop with waiting connections is told. A waiter counts itself before it tries for a
// permit, and a release frees the permit before it looks, so no waiter is missed.
Permit::~Permit() {
  if (!loop_) return;
  Loop& here = *loop_;
  if (!here.stopped && !here.waiting.empty()) {
    // Started from the loop rather than from inside the ending task.
    asio::post(here.context, [c = pop_waiting(here), permit = Permit(here)]() mutable {
      start_connection(std::move(c), std::move(permit));
    });
    return;
  }
  here.server.free_permits.fetch_add(1);
  if (here.stopped) return;
  for (const auto& loop : here.server.loops)
    if (loop->waiting_count.load() > 0) {
      asio::post(loop->context, [other = loop.get()] { admit_waiting(*other); });
      return;
    }
}

void wait_for_permit(std::shared_ptr<Connection> c) {
  Loop& loop = c->loop;
  arm_deadline(*c, Phase::admit, permit_grace);
  loop.waiting.push_back(std::move(c));
  loop.waiting_count.fetch_add(1);
  admit_waiting(loop);
}

}  // namespace zandrel::preview_detail
