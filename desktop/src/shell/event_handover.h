#pragma once
// The page fetches its events: it keeps one request open, which is answered with the next
// batch as soon as there is one, and it asks again only after it has handed that batch to
// its listeners. So the batch before is acknowledged by the next request, the page takes
// events at its own pace, and the batches reach it as response bodies, never as scripts.
// Main thread only.

#include <functional>
#include <optional>
#include <string>

namespace zandrel::shell {

class EventHandover {
 public:
  // Answers one request: with a batch's JSON text, or with nothing when the request is
  // given up.
  using Answer = std::function<void(std::optional<std::string> batch)>;

  // A batch for the page; `done` runs once the page has taken it, or has gone.
  void offer(std::string batch, std::function<void()> done);

  // A request of the page, which thereby has taken the batch it was last answered.
  void request(Answer answer);

  // The page is gone (a new document, an ended web process, the close): the open request
  // is given up, and what waits for the page counts as taken.
  void reset();

  bool request_open() const { return static_cast<bool>(open_); }

 private:
  std::optional<std::string> ready_;
  std::function<void()> ready_done_;
  std::function<void()> answered_done_;
  Answer open_;
};

}  // namespace zandrel::shell
