#pragma once
// Events on their way to the page. Emitters on any thread queue them; the main thread hands
// each drained batch to the page in one call. Events handed over but not yet acknowledged
// count against a bound, and emitters off the main thread wait while it is reached, so a
// flooding child slows down instead of filling memory.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zandrel::shell {

class EventQueue {
 public:
  // `post_to_main` runs a function on the main thread later. `deliver` runs there with the
  // batch's JSON array text and a function to call once the page has taken the batch.
  using PostToMain = std::function<void(std::function<void()>)>;
  using Deliver = std::function<void(std::string batch_json, std::function<void()> done)>;

  EventQueue(std::size_t bound, PostToMain post_to_main, Deliver deliver);

  // `payload_json` is the payload's JSON text. Does nothing once closed.
  void push(std::string_view event, std::string_view payload_json);

  // Drops what is queued and releases every waiting emitter; later pushes are dropped.
  void close();

  std::size_t in_flight() const;

 private:
  void drain();

  const std::size_t bound_;
  PostToMain post_to_main_;
  Deliver deliver_;
  const std::thread::id main_thread_ = std::this_thread::get_id();

  mutable std::mutex mutex_;
  std::condition_variable room_;
  std::vector<std::string> queued_;  // each "[name,payload]"
  std::size_t in_flight_ = 0;
  bool drain_posted_ = false;
  bool closed_ = false;
};

}  // namespace zandrel::shell
