#include "shell/event_queue.h"

#include <nlohmann/json.hpp>

namespace zandrel::shell {

EventQueue::EventQueue(std::size_t bound, PostToMain post_to_main, Deliver deliver)
    : bound_(bound ? bound : 1), post_to_main_(std::move(post_to_main)), deliver_(std::move(deliver)) {}

void EventQueue::push(std::string_view event, std::string_view payload_json) {
  std::string entry = "[" + nlohmann::json(std::string(event)).dump() + "," + std::string(payload_json) + "]";
  bool post = false;
  {
    std::unique_lock lock(mutex_);
    // The main thread hands events over itself and must never wait for itself.
    if (std::this_thread::get_id() != main_thread_)
      room_.wait(lock, [&] { return closed_ || in_flight_ + queued_.size() < bound_; });
    if (closed_) return;
    queued_.push_back(std::move(entry));
    if (!drain_posted_) post = drain_posted_ = true;
  }
  if (post) post_to_main_([this] { drain(); });
}

void EventQueue::drain() {
  std::string batch = "[";
  std::size_t count = 0;
  {
    std::lock_guard lock(mutex_);
    drain_posted_ = false;
    if (closed_ || queued_.empty()) return;
    for (auto& entry : queued_) {
      if (count++) batch += ',';
      batch += entry;
    }
    queued_.clear();
    in_flight_ += count;
  }
  batch += ']';
  deliver_(std::move(batch), [this, count] {
    {
      std::lock_guard lock(mutex_);
      in_flight_ -= std::min(count, in_flight_);
    }
    room_.notify_all();
  });
}

void EventQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    queued_.clear();
    in_flight_ = 0;
  }
  room_.notify_all();
}

std::size_t EventQueue::in_flight() const {
  std::lock_guard lock(mutex_);
  return in_flight_;
}

}  // namespace zandrel::shell
