#include "shell/event_handover.h"

#include <utility>

namespace zandrel::shell {

namespace {

void run(const std::function<void()>& fn) {
  if (fn) fn();
}

}  // namespace

void EventHandover::offer(std::string batch, std::function<void()> done) {
  if (ready_) {
    // The queue hands over one batch at a time; should a second come, both go as one.
    ready_->back() = ',';
    ready_->append(batch, 1);
    ready_done_ = [first = std::move(ready_done_), second = std::move(done)] {
      run(first);
      run(second);
    };
    return;
  }
  if (open_) {
    auto answer = std::exchange(open_, {});
    answered_done_ = std::move(done);
    answer(std::move(batch));
    return;
  }
  ready_ = std::move(batch);
  ready_done_ = std::move(done);
}

void EventHandover::request(Answer answer) {
  run(std::exchange(answered_done_, {}));
  if (open_) std::exchange(open_, {})(std::nullopt);  // only one request is kept open
  if (ready_) {
    std::optional<std::string> batch = std::exchange(ready_, std::nullopt);
    answered_done_ = std::exchange(ready_done_, {});
    answer(std::move(batch));
    return;
  }
  open_ = std::move(answer);
}

void EventHandover::reset() {
  if (open_) std::exchange(open_, {})(std::nullopt);
  ready_.reset();
  run(std::exchange(ready_done_, {}));
  run(std::exchange(answered_done_, {}));
}

}  // namespace zandrel::shell
