#pragma once
// A page behind the real event queue: a thread of its own plays the main thread, takes each
// batch only after `delay` (a busy page) and hands its events to a StreamCheck. It notes the
// most bytes the queue ever held.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "shell/event_queue.h"
#include "stream_check.h"

namespace zandrel::testing {

class QueuedPage : public shell::EventSink {
 public:
  explicit QueuedPage(std::chrono::milliseconds delay)
      : delay_(delay),
        queue_(
            1024, [this](std::function<void()> fn) { post(std::move(fn)); },
            [this](std::string batch, std::function<void()> done) {
              post([this, batch = std::move(batch), done = std::move(done)] {
                std::this_thread::sleep_for(delay_);
                for (auto& event : nlohmann::ordered_json::parse(batch))
                  check.emit(event[0].get<std::string>(), event[1]);
                done();
              });
            }) {
    main_ = std::thread([this] { run(); });
  }
  ~QueuedPage() override {
    queue_.close();
    post(nullptr);
    main_.join();
  }

  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    queue_.push(event, payload.dump());
    std::size_t held = queue_.bytes_held();
    for (std::size_t seen = most_held.load(); held > seen && !most_held.compare_exchange_weak(seen, held);) {
    }
  }

  StreamCheck check;
  std::atomic<std::size_t> most_held{0};

 private:
  void post(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(fn));
    ready_.notify_one();
  }
  void run() {
    while (true) {
      std::function<void()> fn;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !posted_.empty(); });
        fn = std::move(posted_.front());
        posted_.pop_front();
      }
      if (!fn) return;
      fn();
    }
  }

  std::chrono::milliseconds delay_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> posted_;
  shell::EventQueue queue_;
  std::thread main_;
};

}  // namespace zandrel::testing
