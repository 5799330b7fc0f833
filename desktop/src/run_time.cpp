#include "run_time.h"

#include <chrono>

namespace zandrel {

RunTime::RunTime(std::size_t workers) : work_(boost::asio::make_work_guard(io_)) {
  if (workers == 0) workers = 1;
  for (std::size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { io_.run(); });
}

RunTime::~RunTime() {
  {
    std::unique_lock lock(pool_mutex_);
    stopping_ = true;
    pool_wake_.notify_all();
    pool_done_.wait(lock, [&] { return pool_threads_ == 0; });
  }
  work_.reset();
  io_.stop();
  for (auto& worker : workers_) worker.join();
}

void RunTime::spawn_blocking(std::function<void()> job) {
  std::lock_guard lock(pool_mutex_);
  jobs_.push_back(std::move(job));
  // An idle thread counts until it has taken a job, so a job queued right after another
  // would otherwise wait for the same thread.
  if (jobs_.size() <= pool_idle_ || pool_threads_ >= max_blocking_threads) {
    pool_wake_.notify_one();
    return;
  }
  ++pool_threads_;
  std::thread([this] { blocking_worker(); }).detach();
}

void RunTime::blocking_worker() {
  // An idle thread waits a while for more work before it ends.
  constexpr auto keep_alive = std::chrono::seconds(10);
  std::unique_lock lock(pool_mutex_);
  while (true) {
    if (!jobs_.empty()) {
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
      continue;
    }
    if (stopping_) break;
    ++pool_idle_;
    const bool woken = pool_wake_.wait_for(lock, keep_alive, [&] { return stopping_ || !jobs_.empty(); });
    --pool_idle_;
    if (!woken) break;
  }
  if (--pool_threads_ == 0) pool_done_.notify_all();
}

RunTime& run_time() {
  // Never destroyed: tasks and blocking calls may still run while the process exits.
  static RunTime* instance = new RunTime;
  return *instance;
}

}  // namespace zandrel
