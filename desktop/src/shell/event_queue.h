#pragma once
// Events on their way to the page. Emitters on any thread queue them; the main thread hands
// them to the page in batches, the next only once the page has acknowledged the one before.
// Events queued or handed over but not yet acknowledged count against two bounds, their
// number and their bytes, and emitters off the main thread wait while either is reached, so
// a flooding child slows down instead of filling memory.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace zandrel::shell {

// The bytes of events queued or in flight to the page at once; one longer event passes alone.
inline constexpr std::size_t event_bytes_in_flight = 16u << 20;
// The most bytes of one batch (or one event): the page holds a batch in several forms at
// once until its collector runs, so larger batches cost the web process memory, smaller
// ones a round trip each.
inline constexpr std::size_t event_batch_bytes = 1u << 20;

class EventQueue {
 public:
  // `post_to_main` runs a function on the main thread later. `deliver` runs there with the
  // batch's JSON array text and a function to call once the page has taken the batch (on
  // any thread, at most once).
  using PostToMain = std::function<void(std::function<void()>)>;
  using Deliver = std::function<void(std::string batch_json, std::function<void()> done)>;

  EventQueue(std::size_t bound, PostToMain post_to_main, Deliver deliver,
             std::size_t byte_bound = event_bytes_in_flight);

  // `payload_json` is the payload's JSON text. Does nothing once closed.
  void push(std::string_view event, std::string_view payload_json);

  // Drops what is queued and releases every waiting emitter; later pushes are dropped.
  void close();

  std::size_t in_flight() const;
  // Bytes of the events queued or in flight.
  std::size_t bytes_held() const;

 private:
  void drain();
  bool has_room(std::size_t entry_bytes) const;

  const std::size_t bound_;
  const std::size_t byte_bound_;
  // A batch holds at most this many bytes (or one event), so the emitters fill the queue
  // again while the page takes a batch.
  const std::size_t batch_bytes_;
  PostToMain post_to_main_;
  Deliver deliver_;
  const std::thread::id main_thread_ = std::this_thread::get_id();

  mutable std::mutex mutex_;
  std::condition_variable room_;
  std::deque<std::string> queued_;  // each "[name,payload]"
  std::size_t queued_bytes_ = 0;
  std::size_t in_flight_ = 0;
  std::size_t in_flight_bytes_ = 0;
  bool drain_posted_ = false;
  bool batch_out_ = false;  // delivered, not yet acknowledged
  bool closed_ = false;
};

}  // namespace zandrel::shell
