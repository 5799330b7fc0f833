#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include "runtime.h"

using namespace zandrel;
using namespace std::chrono_literals;

namespace {

// Runs `body` on a pool of threads and waits for it, so races between threads are real.
template <class F>
auto run_on_pool(F body, int threads = 4) {
  asio::thread_pool pool(threads);
  auto future = asio::co_spawn(pool, body(), asio::use_future);
  auto result = future.get();
  pool.join();
  return result;
}

asio::awaitable<void> sleep_for(std::chrono::milliseconds d) {
  asio::steady_timer t(co_await asio::this_coro::executor, d);
  co_await t.async_wait(asio::use_awaitable);
}

}  // namespace

TEST(AsyncMutex, HandsTheLockOnInArrivalOrderAndNeverToTwoHolders) {
  auto order = run_on_pool([]() -> asio::awaitable<std::vector<int>> {
    auto ex = co_await asio::this_coro::executor;
    auto mutex = std::make_shared<AsyncMutex>();
    auto order = std::make_shared<std::vector<int>>();
    auto inside = std::make_shared<std::atomic<int>>(0);
    auto first = co_await mutex->lock();
    auto [done_tx, done_rx] = make_channel<int>(16);
    for (int i = 0; i < 8; ++i) {
      asio::co_spawn(ex, [=, tx = done_tx]() mutable -> asio::awaitable<void> {
        auto lock = co_await mutex->lock();
        EXPECT_EQ(inside->fetch_add(1), 0);
        order->push_back(i);
        co_await sleep_for(1ms);
        inside->fetch_sub(1);
        lock.unlock();
        co_await tx.send(i);
      }, asio::detached);
    }
    co_await sleep_for(2ms);
    done_tx.reset();
    first.unlock();
    while (co_await done_rx.receive()) {
    }
    EXPECT_FALSE(mutex->try_lock() == std::nullopt);
    co_return *order;
  }, 1);  // one thread: the waiters start, and queue, in the order they were spawned
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(AsyncMutex, CancelledWaiterLeavesTheQueue) {
  using namespace asio::experimental::awaitable_operators;
  bool got_after = run_on_pool([]() -> asio::awaitable<bool> {
    AsyncLocked<int> slot(0);
    auto held = co_await slot.lock();
    // The lock wait loses against the timer and must not keep a place in the queue.
    auto raced = co_await (slot.lock() || sleep_for(5ms));
    EXPECT_EQ(raced.index(), 1u);
    held.unlock();
    auto again = slot.try_lock();
    co_return again.has_value();
  });
  EXPECT_TRUE(got_after);
}

TEST(Channel, DeliversInOrderThenClosesWhenEverySenderIsGone) {
  auto got = run_on_pool([]() -> asio::awaitable<std::vector<int>> {
    auto ex = co_await asio::this_coro::executor;
    auto [tx, rx] = make_channel<int>(4);
    // Two senders, each sending its own increasing numbers through a tiny bound.
    for (int base : {0, 1000}) {
      asio::co_spawn(ex, [tx = tx, base]() mutable -> asio::awaitable<void> {
        for (int i = 0; i < 500; ++i) co_await tx.send(base + i);
      }, asio::detached);
    }
    tx.reset();
    std::vector<int> got;
    while (true) {
      auto item = co_await rx.receive();
      if (!item) {
        EXPECT_EQ(item.error(), WaitEnd::closed);
        break;
      }
      EXPECT_LE(rx.buffered(), 4u);
      got.push_back(*item);
    }
    co_return got;
  });
  ASSERT_EQ(got.size(), 1000u);
  int next[2] = {0, 1000};
  for (int v : got) {
    int& n = next[v >= 1000];
    EXPECT_EQ(v, n);
    n = v + 1;
  }
}

TEST(Channel, BatchesRespectTheBoundAndAFullSenderFailsWhenTheReceiverGoes) {
  auto result = run_on_pool([]() -> asio::awaitable<std::pair<bool, std::size_t>> {
    auto ex = co_await asio::this_coro::executor;
    auto [tx, rx] = make_channel<std::string>(3);
    auto sent = std::make_shared<std::atomic<int>>(-1);
    asio::co_spawn(ex, [tx = std::move(tx), sent]() mutable -> asio::awaitable<void> {
      std::vector<std::string> five{"a", "b", "c", "d", "e"};
      bool ok = co_await tx.send_batch(std::move(five));
      sent->store(ok);
    }, asio::detached);
    co_await sleep_for(20ms);
    const std::size_t buffered = rx.buffered();
    EXPECT_EQ(sent->load(), -1);  // still waiting for room
    rx.reset();
    while (sent->load() == -1) co_await sleep_for(1ms);
    co_return std::pair{sent->load() == 1, buffered};
  });
  EXPECT_FALSE(result.first);
  EXPECT_EQ(result.second, 3u);
}

// The receiver takes what is queued in one step; when that empties the channel, a sender
// waiting for room goes on.
TEST(Channel, TakingAllThatIsQueuedWakesASenderWaitingForRoom) {
  auto batches = run_on_pool([]() -> asio::awaitable<std::vector<std::vector<int>>> {
    auto ex = co_await asio::this_coro::executor;
    auto [tx, rx] = make_channel<int>(8);
    asio::co_spawn(ex, [tx = std::move(tx)]() mutable -> asio::awaitable<void> {
      std::vector<int> items(100);
      std::iota(items.begin(), items.end(), 0);
      co_await tx.send_batch(std::move(items));
    }, asio::detached);
    std::vector<std::vector<int>> batches;
    while (true) {
      co_await sleep_for(2ms);  // time for the sender to fill the channel and wait
      auto batch = co_await rx.receive_batch(100, SteadyClock::now() + 5s);
      if (!batch) {
        EXPECT_EQ(batch.error(), WaitEnd::closed);
        break;
      }
      batches.push_back(std::move(*batch));
    }
    co_return batches;
  });
  std::vector<int> all, expected(100);
  std::iota(expected.begin(), expected.end(), 0);
  for (const auto& batch : batches) {
    EXPECT_LE(batch.size(), 4u);  // half the bound at a time
    all.insert(all.end(), batch.begin(), batch.end());
  }
  EXPECT_EQ(all, expected);
}

// Items weighed in bytes: a sender waits while the bytes held (queued, and the receiver's
// last batch) would pass the bound; an item heavier than the bound passes alone; order holds.
TEST(Channel, WeighedItemsWaitForRoomInBytesAndKeepTheirOrder) {
  auto result = run_on_pool([]() -> asio::awaitable<std::pair<std::vector<std::size_t>, std::vector<std::string>>> {
    auto ex = co_await asio::this_coro::executor;
    auto weigh = [](const std::string& s) { return s.size(); };
    auto [tx, rx] = make_channel<std::string>(100, 10, +weigh);
    auto queued = std::make_shared<std::atomic<int>>(0);
    asio::co_spawn(ex, [tx = std::move(tx), queued]() mutable -> asio::awaitable<void> {
      const std::vector<std::string> items{"aaaa", "bbbb", "cccc", std::string(25, 'L'), "d"};
      for (const std::string& item : items) {
        co_await tx.send(item);
        ++*queued;
      }
    }, asio::detached);
    std::vector<std::size_t> seen;  // items queued before each receive
    std::vector<std::string> got;
    while (true) {
      co_await sleep_for(20ms);
      seen.push_back(static_cast<std::size_t>(queued->load()));
      auto item = co_await rx.receive();
      if (!item) break;
      got.push_back(*item);
    }
    co_return std::pair{seen, got};
  });
  // 4 + 4 fit the 10 bytes and the third waits, also while the receiver still works on the
  // batch it took; the heavy one passes alone once the channel is empty.
  ASSERT_GE(result.first.size(), 2u);
  EXPECT_EQ(result.first[0], 2u);
  EXPECT_EQ(result.first[1], 2u);
  EXPECT_EQ(result.second, (std::vector<std::string>{"aaaa", "bbbb", "cccc", std::string(25, 'L'), "d"}));
}

// The channel's queue: first in, first out across growth while its items wrap around, and
// an item taken out lets go of what it holds at once (queued events hold read buffers).
TEST(Channel, QueueKeepsOrderAsItGrowsAndLetsGoOfWhatItGives) {
  struct Case { int rounds, push, pop; } cases[] = {{1, 100, 100}, {50, 7, 5}, {40, 3, 1}, {30, 20, 19}};
  for (const auto& c : cases) {
    runtime_detail::RingQueue<std::shared_ptr<int>> queue;
    int next_in = 0, next_out = 0;
    auto take = [&] {
      const std::shared_ptr<int> item = queue.front();
      queue.pop_front();
      EXPECT_EQ(*item, next_out++);
      EXPECT_EQ(item.use_count(), 1);
    };
    for (int r = 0; r < c.rounds; ++r) {
      for (int i = 0; i < c.push; ++i) queue.push_back(std::make_shared<int>(next_in++));
      for (int i = 0; i < c.pop; ++i) take();
    }
    EXPECT_EQ(queue.size(), static_cast<std::size_t>(next_in - next_out));
    while (!queue.empty()) take();
    EXPECT_EQ(next_out, next_in);
  }
}

TEST(Channel, DeadlineCountsOnlyWhileNothingIsBuffered) {
  auto ends = run_on_pool([]() -> asio::awaitable<std::vector<std::string>> {
    auto [tx, rx] = make_channel<int>(8);
    co_await tx.send(1);
    co_await tx.send(2);
    std::vector<std::string> ends;
    auto past = SteadyClock::now() - 1s;
    for (int i = 0; i < 3; ++i) {
      auto item = co_await rx.receive(past);
      ends.push_back(item ? std::to_string(*item) : item.error() == WaitEnd::timed_out ? "timeout" : "closed");
    }
    auto start = SteadyClock::now();
    auto late = co_await rx.receive(SteadyClock::now() + 30ms);
    EXPECT_FALSE(late);
    EXPECT_GE(SteadyClock::now() - start, 30ms);
    tx.reset();
    auto closed = co_await rx.receive(SteadyClock::now() + 10s);
    ends.push_back(!closed && closed.error() == WaitEnd::closed ? "closed" : "?");
    co_return ends;
  });
  EXPECT_EQ(ends, (std::vector<std::string>{"1", "2", "timeout", "closed"}));
}

// Batches of every size against small bounds, in items and in weight (some items heavier
// than the weight bound): each item arrives once and in order, however it is received; the
// receiver never has more buffered than the bound, and holds the only reference to what it got.
TEST(Channel, BatchesOfAnySizeArriveInOrderWithinTheBound) {
  using Item = std::shared_ptr<int>;
  constexpr int total = 3000;
  struct Case { std::size_t capacity, weight_capacity, batch, receive_max; } cases[] = {
      {1, SIZE_MAX, 5, 0},   {8, SIZE_MAX, 3, 0},  {8, SIZE_MAX, 13, 5},   {1024, SIZE_MAX, 655, 256},
      {1024, SIZE_MAX, 2000, 0}, {10, 25, 7, 0}, {10, 25, 40, 3}, {16, 3, 9, 4}, {64, SIZE_MAX, 64, 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "capacity " << c.capacity << ", weight " << c.weight_capacity << ", batch "
                                    << c.batch << ", receive " << c.receive_max);
    auto got = run_on_pool([&c]() -> asio::awaitable<std::vector<int>> {
      auto ex = co_await asio::this_coro::executor;
      auto weigh = c.weight_capacity == SIZE_MAX ? nullptr : +[](const Item& item) -> std::size_t { return *item % 7; };
      auto [tx, rx] = make_channel<Item>(c.capacity, c.weight_capacity, weigh);
      asio::co_spawn(ex, [tx = std::move(tx), batch = c.batch]() mutable -> asio::awaitable<void> {
        for (int next = 0; next < total;) {
          std::vector<Item> items;
          for (std::size_t i = 0; i < batch && next < total; ++i) items.push_back(std::make_shared<int>(next++));
          co_await tx.send_batch(std::move(items));
        }
      }, asio::detached);
      std::vector<int> got;
      auto take = [&](Item item) {
        EXPECT_EQ(item.use_count(), 1);
        got.push_back(*item);
      };
      while (true) {
        EXPECT_LE(rx.buffered(), c.capacity);
        if (c.receive_max == 0) {
          auto item = co_await rx.receive();
          if (!item) break;
          take(std::move(*item));
        } else {
          auto items = co_await rx.receive_batch(c.receive_max);
          if (!items) break;
          EXPECT_LE(items->size(), c.receive_max);
          for (auto& item : *items) take(std::move(item));
        }
      }
      co_return got;
    });
    std::vector<int> expected(total);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(got, expected);
  }
}

TEST(OneShot, ReportsFiredOrDroppedOnceToWaitersAndCallback) {
  struct Case { bool fire; SignalState expected; } cases[] = {
      {true, SignalState::fired}, {false, SignalState::dropped}};
  for (const auto& c : cases) {
    auto seen = run_on_pool([&]() -> asio::awaitable<std::vector<SignalState>> {
      auto [tx, rx] = make_one_shot();
      auto calls = std::make_shared<std::vector<SignalState>>();
      rx.on_signal([calls](SignalState s) { calls->push_back(s); });
      EXPECT_EQ(co_await rx.wait(SteadyClock::now() + 5ms), SignalState::pending);
      if (c.fire) {
        tx.fire();
        tx.fire();
      } else {
        tx = OneShotSender();
      }
      auto waited = co_await rx.wait();
      calls->push_back(waited);
      // A late callback is called at once with the outcome.
      rx.on_signal([calls](SignalState s) { calls->push_back(s); });
      co_return *calls;
    });
    EXPECT_EQ(seen, (std::vector<SignalState>{c.expected, c.expected, c.expected}));
  }
}

TEST(Watch, ReadersSeeTheLatestValueOrTheSenderGoing) {
  auto log = run_on_pool([]() -> asio::awaitable<std::vector<std::string>> {
    auto ex = co_await asio::this_coro::executor;
    auto [tx, rx] = make_watch<std::optional<int>>(std::nullopt);
    std::vector<std::string> log;
    auto name = [](WatchChange c) {
      return c == WatchChange::changed ? "changed" : c == WatchChange::closed ? "closed" : "timeout";
    };
    log.push_back(name(co_await rx.changed(SteadyClock::now() + 5ms)));
    asio::co_spawn(ex, [tx = std::move(tx)]() mutable -> asio::awaitable<void> {
      co_await sleep_for(5ms);
      tx.publish(7);
      co_await sleep_for(5ms);
    }, asio::detached);
    auto late_reader = rx;
    log.push_back(name(co_await rx.changed()));
    log.push_back(std::to_string(rx.get().value_or(-1)));
    log.push_back(name(co_await rx.changed()));
    // A copy made before the change still sees it as new.
    log.push_back(name(co_await late_reader.changed()));
    co_return log;
  });
  EXPECT_EQ(log, (std::vector<std::string>{"timeout", "changed", "7", "closed", "changed"}));
}
