// Events fetched by the page: one open request at a time, each acknowledging the batch
// before, and the whole road from emitters to a page that takes its batches late.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/event_handover.h"
#include "shell/event_queue.h"

using namespace zandrel::shell;
using namespace std::chrono_literals;

namespace {

// What a step of the page or the queue leaves behind.
struct Trace {
  std::vector<std::optional<std::string>> answers;
  std::vector<std::string> done;

  EventHandover::Answer answer() {
    return [this](std::optional<std::string> batch) { answers.push_back(std::move(batch)); };
  }
  std::function<void()> acknowledged(std::string name) {
    return [this, name] { done.push_back(name); };
  }
};

}  // namespace

TEST(EventHandover, EachRequestTakesOneBatchAndAcknowledgesTheOneBefore) {
  EventHandover handover;
  Trace trace;
  // A request that finds nothing stays open until a batch comes.
  handover.request(trace.answer());
  EXPECT_TRUE(handover.request_open());
  handover.offer("[1]", trace.acknowledged("1"));
  ASSERT_EQ(trace.answers.size(), 1u);
  EXPECT_EQ(trace.answers[0], "[1]");
  EXPECT_TRUE(trace.done.empty()) << "answered is not yet taken";

  // A batch that finds no request waits for one; the request acknowledges the batch before.
  handover.offer("[2]", trace.acknowledged("2"));
  EXPECT_EQ(trace.answers.size(), 1u);
  handover.request(trace.answer());
  EXPECT_EQ(trace.done, std::vector<std::string>{"1"});
  ASSERT_EQ(trace.answers.size(), 2u);
  EXPECT_EQ(trace.answers[1], "[2]");

  handover.request(trace.answer());
  EXPECT_EQ(trace.done, (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(handover.request_open());
}

TEST(EventHandover, AGonePageGivesUpItsRequestAndReleasesWhatWaitsForIt) {
  struct Case {
    const char* name;
    std::function<void(EventHandover&, Trace&)> before;
    std::vector<std::string> done;  // by the reset
    std::size_t given_up;
  } cases[] = {
      {"nothing", [](EventHandover&, Trace&) {}, {}, 0},
      {"an open request", [](EventHandover& h, Trace& t) { h.request(t.answer()); }, {}, 1},
      {"a batch answered, not yet taken",
       [](EventHandover& h, Trace& t) {
         h.request(t.answer());
         h.offer("[0]", t.acknowledged("answered"));
       },
       {"answered"}, 0},
      {"a batch waiting for a request", [](EventHandover& h, Trace& t) { h.offer("[1]", t.acknowledged("ready")); },
       {"ready"}, 0},
  };
  for (const auto& c : cases) {
    EventHandover handover;
    Trace trace;
    c.before(handover, trace);
    const std::size_t answers = trace.answers.size();
    ASSERT_TRUE(trace.done.empty()) << c.name;
    handover.reset();
    EXPECT_EQ(trace.done, c.done) << c.name;
    ASSERT_EQ(trace.answers.size() - answers, c.given_up) << c.name;
    for (std::size_t i = answers; i < trace.answers.size(); ++i) EXPECT_FALSE(trace.answers[i]) << c.name;
    // Nothing that waited reaches the next page: its first request stays open.
    handover.request(trace.answer());
    EXPECT_TRUE(handover.request_open()) << c.name;
    EXPECT_EQ(trace.done, c.done) << c.name;
  }
}

TEST(EventHandover, OnlyTheNewestOfTwoRequestsStaysOpen) {
  EventHandover handover;
  Trace trace;
  handover.request(trace.answer());
  handover.request(trace.answer());
  ASSERT_EQ(trace.answers.size(), 1u);
  EXPECT_FALSE(trace.answers[0]);
  handover.offer("[1]", trace.acknowledged("1"));
  ASSERT_EQ(trace.answers.size(), 2u);
  EXPECT_EQ(trace.answers[1], "[1]");
}

// The whole road: an emitter thread floods through the real queue while the page, on the
// main thread, takes each batch late, only after a pause, and asks again only then.
TEST(EventHandover, APageThatTakesItsBatchesLateGetsEveryEventInOrder) {
  constexpr int events = 400;
  constexpr std::size_t byte_bound = 64 * 1024;
  std::mutex mutex;
  std::condition_variable posted_cv;
  std::deque<std::function<void()>> posted;
  auto post = [&](std::function<void()> fn) {
    std::lock_guard lock(mutex);
    posted.push_back(std::move(fn));
    posted_cv.notify_one();
  };
  EventHandover handover;
  EventQueue queue(
      1024, post, [&](std::string batch, std::function<void()> done) { handover.offer(std::move(batch), std::move(done)); },
      byte_bound);

  std::atomic<std::size_t> most_held = 0;
  std::thread emitter([&] {
    for (int i = 1; i <= events; ++i) {
      // Sizes from a few bytes to a third of the bound, so batches hold one or many.
      const std::string pad((i * 7919) % (byte_bound / 3), 'x');
      queue.push("agent", nlohmann::json{{"n", i}, {"pad", pad}}.dump());
      for (std::size_t held = queue.bytes_held(), seen = most_held; held > seen && !most_held.compare_exchange_weak(seen, held);) {
      }
    }
  });

  int next = 1;
  std::size_t batches = 0;
  std::function<void()> ask;
  ask = [&] {
    handover.request([&](std::optional<std::string> batch) {
      ASSERT_TRUE(batch);
      ++batches;
      post([&, text = std::move(*batch)] {
        std::this_thread::sleep_for(2ms);  // a busy page
        for (const auto& event : nlohmann::json::parse(text)) {
          ASSERT_EQ(event[0], "agent");
          ASSERT_EQ(event[1]["n"], next) << "lost or out of order";
          ++next;
        }
        ask();
      });
    });
  };
  ask();
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (next <= events && std::chrono::steady_clock::now() < deadline) {
    std::function<void()> fn;
    {
      std::unique_lock lock(mutex);
      posted_cv.wait_for(lock, 50ms, [&] { return !posted.empty(); });
      if (posted.empty()) continue;
      fn = std::move(posted.front());
      posted.pop_front();
    }
    fn();
  }
  emitter.join();
  EXPECT_EQ(next, events + 1);
  EXPECT_GT(batches, 1u);
  EXPECT_LT(batches, static_cast<std::size_t>(events)) << "events were not batched";
  // The page's pace held the emitter back: at most the bound, or one event more than it.
  EXPECT_LE(most_held.load(), byte_bound + byte_bound / 3 + 64);
  queue.close();
}
