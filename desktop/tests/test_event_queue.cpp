// Events to the page: batching, order, and the bound on events in flight.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/event_queue.h"

using namespace zandrel::shell;
using namespace std::chrono_literals;

namespace {

// The test thread plays the main thread: it runs what was posted and acknowledges batches.
struct FakeMain {
  std::mutex mutex;
  std::deque<std::function<void()>> posted;
  std::vector<std::string> batches;
  std::vector<std::function<void()>> unacknowledged;

  explicit FakeMain(std::size_t bound = 2, std::size_t byte_bound = event_bytes_in_flight)
      : queue(
            bound,
            [this](std::function<void()> fn) {
              std::lock_guard lock(mutex);
              posted.push_back(std::move(fn));
            },
            [this](std::string batch, std::function<void()> done) {
              batches.push_back(std::move(batch));
              unacknowledged.push_back(std::move(done));
            },
            byte_bound) {}
  EventQueue queue;

  void run_posted() {
    std::deque<std::function<void()>> now;
    {
      std::lock_guard lock(mutex);
      now.swap(posted);
    }
    for (auto& fn : now) fn();
  }
  bool has_posted() {
    std::lock_guard lock(mutex);
    return !posted.empty();
  }
  void acknowledge() {
    for (auto& done : std::exchange(unacknowledged, {})) done();
  }
  // Plays the main thread until `count` events were pushed and nothing is left on the way,
  // calling `check` each time after it delivered.
  void pump(const std::atomic<int>& pushed, int count, const std::function<void()>& check) {
    while (pushed < count || has_posted() || !unacknowledged.empty()) {
      run_posted();
      check();
      acknowledge();
      std::this_thread::sleep_for(1ms);
    }
  }
};

bool eventually(const std::function<bool()>& check) {
  for (int i = 0; i < 400; ++i) {
    if (check()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

}  // namespace

TEST(EventQueue, EmittersWaitWhileTheBoundIsInFlightAndEventsKeepTheirOrder) {
  FakeMain main;
  std::atomic<int> pushed = 0;
  std::thread emitter([&] {
    for (int i = 0; i < 5; ++i) {
      main.queue.push("agent", std::to_string(i));
      ++pushed;
    }
  });
  ASSERT_TRUE(eventually([&] { return pushed == 2; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(pushed, 2) << "the emitter went past the bound";

  main.pump(pushed, 5, [&] { EXPECT_LE(main.queue.in_flight(), 2u); });
  emitter.join();
  main.run_posted();
  std::string all;
  for (auto& batch : main.batches) all += batch;
  EXPECT_EQ(all.find("[\"agent\",0]"), 1u);
  std::size_t at = 0;
  for (int i = 0; i < 5; ++i) {
    auto next = all.find("[\"agent\"," + std::to_string(i) + "]", at);
    ASSERT_NE(next, std::string::npos) << i;
    at = next;
  }
}

TEST(EventQueue, TheMainThreadNeverWaitsAndClosingReleasesEmitters) {
  FakeMain main;
  for (int i = 0; i < 4; ++i) main.queue.push("login", "null");  // past the bound, on the main thread
  main.run_posted();
  ASSERT_EQ(main.batches.size(), 1u);
  EXPECT_EQ(main.batches[0], R"([["login",null],["login",null],["login",null],["login",null]])");

  std::atomic<bool> returned = false;
  std::thread emitter([&] {
    main.queue.push("agent", "1");
    returned = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(returned);
  main.queue.close();
  emitter.join();
  EXPECT_TRUE(returned);
  main.run_posted();
  EXPECT_EQ(main.batches.size(), 1u);  // nothing is delivered after closing
}

TEST(EventQueue, EmittersAlsoWaitWhileTheBytesHeldReachTheirBound) {
  // Entries of 40 bytes ("[\"agent\"," + 30 + "]") against a bound of 100 bytes: two fit.
  FakeMain main(100, 100);
  const std::string small = "\"" + std::string(28, 's') + "\"";
  const std::string large = "\"" + std::string(298, 'L') + "\"";  // heavier than the bound
  const std::vector<std::string> payloads{small, small, small, large, small};
  std::atomic<int> pushed = 0;
  std::thread emitter([&] {
    for (const auto& payload : payloads) {
      main.queue.push("agent", payload);
      ++pushed;
    }
  });
  ASSERT_TRUE(eventually([&] { return pushed == 2; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(pushed, 2) << "the emitter went past the byte bound";
  EXPECT_EQ(main.queue.bytes_held(), 80u);

  main.pump(pushed, 5, [&] {
    const std::size_t held = main.queue.bytes_held();
    EXPECT_TRUE(held <= 100 || held == large.size() + 10) << held;
  });
  emitter.join();
  main.run_posted();
  // A batch holds at most a quarter of the bound, or one event; nothing lost, nothing moved.
  std::string all;
  for (auto& batch : main.batches) all += batch;
  std::string expected;
  for (const auto& payload : payloads) expected += "[[\"agent\"," + payload + "]]";
  EXPECT_EQ(all, expected);
}
