/*
 * Keeps events as finished JSON texts and moves them to the page in batches. push appends an entry
 * and posts a drain unless one is already posted; drain takes what fits into one batch, releases
 * the mutex and gives the batch to deliver_; the acknowledgement frees that batch's share of the
 * bounds, wakes the waiting emitters and posts the next drain. The counters and flags are guarded
 * by mutex_, which is never held while post_to_main_ or deliver_ runs.
 */
#include "shell/event_queue.h"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

namespace zandrel::shell {

// A zero bound becomes 1. The default byte bound of 16 MiB gives 4 MiB for a batch, cut to 1 MiB;
// a byte bound of 3 gives 0, raised to 1.
EventQueue::EventQueue(std::size_t bound, PostToMain post_to_main, Deliver deliver, std::size_t byte_bound)
    : bound_(bound ? bound : 1),
      byte_bound_(byte_bound ? byte_bound : 1),
      batch_bytes_(std::clamp<std::size_t>(byte_bound_ / 4, 1, event_batch_bytes)),
      post_to_main_(std::move(post_to_main)),
      deliver_(std::move(deliver)) {}

// Needs mutex_ held. With nothing held there is room for any size, or an event above the byte
// bound would wait forever.
bool EventQueue::has_room(std::size_t entry_bytes) const {
  const std::size_t events = in_flight_ + queued_.size();
  if (events == 0) return true;
  return events < bound_ && in_flight_bytes_ + queued_bytes_ + entry_bytes <= byte_bound_;
}

void EventQueue::push(std::string_view event, std::string_view payload_json) {
  std::string name = nlohmann::json(std::string(event)).dump();
  std::string entry;
  entry.reserve(name.size() + payload_json.size() + 3);
  entry += '[';
  entry += name;
  entry += ',';
  entry += payload_json;
  entry += ']';
  bool post = false;
  {
    std::unique_lock lock(mutex_);
    // The main thread hands events over itself and must never wait for itself.
    if (std::this_thread::get_id() != main_thread_)
      room_.wait(lock, [&] { return closed_ || has_room(entry.size()); });
    if (closed_) return;
    queued_bytes_ += entry.size();
    queued_.push_back(std::move(entry));
    if (!drain_posted_) post = drain_posted_ = true;
  }
  if (post) post_to_main_([this] { drain(); });
}

void EventQueue::drain() {
  std::vector<std::string> taken;
  std::size_t bytes = 0;
  {
    std::lock_guard lock(mutex_);
    drain_posted_ = false;
    // One batch is with the page at a time; its acknowledgement lets the next one go.
    if (closed_ || queued_.empty() || batch_out_) return;
    while (!queued_.empty() && (taken.empty() || bytes + queued_.front().size() <= batch_bytes_)) {
      bytes += queued_.front().size();
      taken.push_back(std::move(queued_.front()));
      queued_.pop_front();
    }
    queued_bytes_ -= bytes;
    in_flight_ += taken.size();
    in_flight_bytes_ += bytes;
    batch_out_ = true;
  }
  std::string batch;
  batch.reserve(bytes + taken.size() + 1);
  batch += '[';
  for (auto& entry : taken) {
    if (batch.size() > 1) batch += ',';
    batch += entry;
    entry = std::string();
  }
  batch += ']';
  // The batch may be acknowledged within this very call, and the acknowledgement locks mutex_, so
  // the lock must be released by now.
  deliver_(std::move(batch), [this, count = taken.size(), bytes] {
    bool post = false;
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      in_flight_ -= std::min(count, in_flight_);
      in_flight_bytes_ -= std::min(bytes, in_flight_bytes_);
      batch_out_ = false;
      if (!queued_.empty() && !drain_posted_) post = drain_posted_ = true;
    }
    room_.notify_all();
    if (post) post_to_main_([this] { drain(); });
  });
}

void EventQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    queued_.clear();
    queued_bytes_ = 0;
    in_flight_ = 0;
    in_flight_bytes_ = 0;
    batch_out_ = false;
  }
  room_.notify_all();
}

std::size_t EventQueue::in_flight() const {
  std::lock_guard lock(mutex_);
  return in_flight_;
}

std::size_t EventQueue::bytes_held() const {
  std::lock_guard lock(mutex_);
  return in_flight_bytes_ + queued_bytes_;
}

}  // namespace zandrel::shell
