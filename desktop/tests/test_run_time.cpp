// The blocking pool: a queued job never waits behind a running one while the pool may grow.

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "run_time.h"

using namespace zandrel;
using namespace std::chrono_literals;

TEST(BlockingPool, AJobQueuedRightAfterAnotherRunsBesideIt) {
  RunTime run_time(1);
  // Leave one idle thread in the pool.
  std::promise<void> warmed;
  run_time.spawn_blocking([&] { warmed.set_value(); });
  warmed.get_future().wait();
  std::this_thread::sleep_for(50ms);  // the thread is back to waiting

  for (int round = 0; round < 5; ++round) {
    // The first job holds its thread until the second has run: on one thread they deadlock.
    auto second_ran = std::make_shared<std::promise<void>>();
    auto first_done = std::make_shared<std::promise<bool>>();
    run_time.spawn_blocking([=] {
      first_done->set_value(second_ran->get_future().wait_for(5s) == std::future_status::ready);
    });
    run_time.spawn_blocking([=] { second_ran->set_value(); });
    ASSERT_TRUE(first_done->get_future().get()) << "round " << round;
  }
}
