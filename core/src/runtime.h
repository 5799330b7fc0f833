#pragma once
// Run-time pieces shared by the native services, all usable with co_await on any Asio
// executor and from any thread:
//   AsyncMutex / AsyncLocked<T>  FIFO lock that a coroutine can hold across suspensions
//   make_channel<T>              bounded many-sender, one-receiver channel (the receiver is
//                                used by one task at a time), optionally bounded in bytes too
//   make_one_shot                a signal that fires once, or is dropped with its sender
//   make_watch<T>                a value with one writer and any number of waiting readers
// Waits resume on the waiting coroutine's own executor, honour Asio cancellation (for
// example through awaitable_operators) and, where a wait takes a deadline, end with
// `timed_out` once it passes.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

namespace zandrel {

namespace asio = boost::asio;
using SteadyClock = std::chrono::steady_clock;
using Deadline = std::optional<SteadyClock::time_point>;

// Why a wait ended without its item.
enum class WaitEnd { closed, timed_out };

namespace runtime_detail {

using WakeHandler = asio::any_completion_handler<void(boost::system::error_code)>;

struct Parked {
  std::uint64_t id = 0;
  asio::any_io_executor executor;
  WakeHandler handler;
  std::unique_ptr<asio::steady_timer> deadline;
};

// Operations parked on a shared state, in arrival order. Used only under the owner's mutex.
class ParkingLot {
 public:
  std::uint64_t park(Parked parked) {
    parked.id = next_id_++;
    parked_.push_back(std::move(parked));
    return parked_.back().id;
  }
  bool empty() const { return parked_.empty(); }
  std::optional<Parked> take_front() {
    if (parked_.empty()) return std::nullopt;
    Parked p = std::move(parked_.front());
    parked_.pop_front();
    return p;
  }
  std::optional<Parked> take(std::uint64_t id) {
    for (auto it = parked_.begin(); it != parked_.end(); ++it) {
      if (it->id != id) continue;
      Parked p = std::move(*it);
      parked_.erase(it);
      return p;
    }
    return std::nullopt;
  }
  std::deque<Parked> take_all() { return std::exchange(parked_, {}); }

 private:
  std::deque<Parked> parked_;
  std::uint64_t next_id_ = 1;
};

// Resumes a parked operation on its own executor, never inline in the waker's call.
inline void wake(Parked parked, boost::system::error_code ec = {}) {
  if (parked.deadline) parked.deadline->cancel();
  asio::post(parked.executor,
             [h = std::move(parked.handler), ec]() mutable { std::move(h)(ec); });
}

inline void wake_all(std::deque<Parked> all, boost::system::error_code ec = {}) {
  for (auto& p : all) wake(std::move(p), ec);
}

// Parks the calling coroutine on `state->*lot` unless `ready(*state)` holds (checked under
// the state's mutex, so no wake-up is missed). Ends with success when woken (or ready at
// once), operation_aborted when cancelled, timed_out when the deadline passes first.
template <class State, class Ready>
asio::awaitable<boost::system::error_code> park_on(std::shared_ptr<State> state, ParkingLot State::*lot,
                                                   Ready ready, Deadline deadline = std::nullopt) {
  auto executor = co_await asio::this_coro::executor;
  auto initiate = [&](auto handler) {
    std::unique_lock lock(state->mutex);
    if (ready(*state)) {
      lock.unlock();
      asio::post(executor, [h = std::move(handler)]() mutable { std::move(h)(boost::system::error_code{}); });
      return;
    }
    auto slot = asio::get_associated_cancellation_slot(handler);
    Parked parked{0, executor, WakeHandler(std::move(handler)), nullptr};
    if (deadline) parked.deadline = std::make_unique<asio::steady_timer>(executor, *deadline);
    asio::steady_timer* timer = parked.deadline.get();
    const std::uint64_t id = ((*state).*lot).park(std::move(parked));
    std::weak_ptr<State> weak = state;
    auto give_up = [weak, lot, id](boost::system::error_code why) {
      auto s = weak.lock();
      if (!s) return;
      std::unique_lock l(s->mutex);
      auto p = ((*s).*lot).take(id);
      l.unlock();
      if (p) wake(std::move(*p), why);
    };
    if (timer) {
      timer->async_wait([give_up](boost::system::error_code ec) {
        if (!ec) give_up(asio::error::timed_out);
      });
    }
    lock.unlock();
    if (slot.is_connected()) {
      slot.assign([give_up](asio::cancellation_type) { give_up(asio::error::operation_aborted); });
    }
  };
  auto token = asio::as_tuple(asio::use_awaitable);
  auto [ec] = co_await asio::async_initiate<decltype(token), void(boost::system::error_code)>(initiate, token);
  co_return ec;
}

inline void throw_if_aborted(boost::system::error_code ec) {
  if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
}

}  // namespace runtime_detail

// ---------------------------------------------------------------------------------------
// FIFO lock: waiters get the lock in the order in which they asked for it, and ownership is
// handed straight to the next waiter, so nobody can overtake the queue.
class AsyncMutex {
  struct State {
    std::mutex mutex;
    bool locked = false;
    runtime_detail::ParkingLot waiters;
  };

 public:
  // Holds the lock until destroyed or unlock() is called.
  class Lock {
   public:
    Lock() = default;
    Lock(Lock&& other) noexcept : state_(std::move(other.state_)) {}
    Lock& operator=(Lock&& other) noexcept {
      if (this != &other) {
        unlock();
        state_ = std::move(other.state_);
      }
      return *this;
    }
    ~Lock() { unlock(); }
    bool owns_lock() const { return state_ != nullptr; }
    void unlock() {
      if (auto s = std::move(state_)) AsyncMutex::release(*s);
    }

   private:
    friend class AsyncMutex;
    explicit Lock(std::shared_ptr<State> s) : state_(std::move(s)) {}
    std::shared_ptr<State> state_;
  };

  AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  // Waits for the lock. Throws operation_aborted if the wait is cancelled.
  asio::awaitable<Lock> lock() {
    auto ec = co_await runtime_detail::park_on(state_, &State::waiters, [](State& s) {
      if (s.locked) return false;
      s.locked = true;
      return true;
    });
    runtime_detail::throw_if_aborted(ec);
    co_return Lock(state_);
  }

  // Like lock(), but gives up (empty) when the deadline passes first.
  asio::awaitable<std::optional<Lock>> lock_until(SteadyClock::time_point deadline) {
    auto ec = co_await runtime_detail::park_on(
        state_, &State::waiters,
        [](State& s) {
          if (s.locked) return false;
          s.locked = true;
          return true;
        },
        deadline);
    runtime_detail::throw_if_aborted(ec);
    if (ec) co_return std::nullopt;
    co_return Lock(state_);
  }

  std::optional<Lock> try_lock() {
    std::lock_guard g(state_->mutex);
    if (state_->locked) return std::nullopt;
    state_->locked = true;
    return Lock(state_);
  }

 private:
  static void release(State& s) {
    std::unique_lock lock(s.mutex);
    if (auto next = s.waiters.take_front()) {
      lock.unlock();
      runtime_detail::wake(std::move(*next));  // the lock passes on; `locked` stays set
    } else {
      s.locked = false;
    }
  }

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A value that is only reached through an AsyncMutex.
template <class T>
class AsyncLocked {
 public:
  class Guard {
   public:
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }
    void unlock() { lock_.unlock(); }

   private:
    friend class AsyncLocked;
    Guard(AsyncMutex::Lock lock, T* value) : lock_(std::move(lock)), value_(value) {}
    AsyncMutex::Lock lock_;
    T* value_;
  };

  AsyncLocked() = default;
  explicit AsyncLocked(T value) : value_(std::move(value)) {}

  asio::awaitable<Guard> lock() {
    auto l = co_await mutex_.lock();
    co_return Guard(std::move(l), &value_);
  }
  asio::awaitable<std::optional<Guard>> lock_until(SteadyClock::time_point deadline) {
    auto l = co_await mutex_.lock_until(deadline);
    if (!l) co_return std::nullopt;
    co_return Guard(std::move(*l), &value_);
  }
  std::optional<Guard> try_lock() {
    if (auto l = mutex_.try_lock()) return Guard(std::move(*l), &value_);
    return std::nullopt;
  }

 private:
  AsyncMutex mutex_;
  T value_;
};

// ---------------------------------------------------------------------------------------
// Bounded channel. The bound counts items, however they were handed over, and, when the
// channel weighs its items, their weight too (an item heavier than that bound passes alone).
// It closes for the receiver once every sender is gone (after the buffered items); once the
// receiver is gone, sends fail and buffered items are dropped.
template <class T>
class Sender;
template <class T>
class Receiver;

namespace runtime_detail {
// A FIFO in one circular buffer that grows to the most it held and then allocates no more,
// however many items pass through it.
template <class T>
class RingQueue {
 public:
  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }
  T& front() { return *slots_[head_]; }
  void push_back(T&& item) {
    if (count_ == slots_.size()) grow();
    slots_[(head_ + count_) & (slots_.size() - 1)].emplace(std::move(item));
    ++count_;
  }
  void pop_front() {
    slots_[head_].reset();
    head_ = (head_ + 1) & (slots_.size() - 1);
    --count_;
  }
  void clear() {
    while (!empty()) pop_front();
  }
  void swap(RingQueue& other) noexcept {
    std::swap(slots_, other.slots_);
    std::swap(head_, other.head_);
    std::swap(count_, other.count_);
  }

 private:
  void grow() {
    std::vector<std::optional<T>> bigger(slots_.empty() ? 16 : slots_.size() * 2);
    for (std::size_t i = 0; i < count_; ++i) bigger[i] = std::move(slots_[(head_ + i) & (slots_.size() - 1)]);
    slots_ = std::move(bigger);
    head_ = 0;
  }

  std::vector<std::optional<T>> slots_;  // a power of two of them
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

// Items sent together, or a run of them: the channel queues and hands on batches whole, so an
// item is moved once on its way from the sender to the receiver. The runs of one sent vector
// share it; only the receiver moves items out, each from the run it was given.
template <class T>
struct Batch {
  std::shared_ptr<std::vector<T>> items;
  std::size_t begin = 0;   // the first item not yet handed on
  std::size_t end = 0;
  std::size_t weight = 0;  // of the items from `begin` to `end`
  std::size_t size() const { return end - begin; }
  // The first `count` items as a batch of their own, weighing `part_weight`.
  Batch take_front(std::size_t count, std::size_t part_weight) {
    Batch front{items, begin, begin + count, part_weight};
    begin += count;
    weight -= part_weight;
    return front;
  }
};

template <class T>
struct ChannelState {
  using Weigh = std::size_t (*)(const T&);

  std::mutex mutex;
  RingQueue<Batch<T>> batches;
  std::size_t queued = 0;   // the items in `batches`
  std::size_t holding = 0;  // items the receiver took last time it came; they still count
  std::size_t capacity = 1;
  std::size_t senders = 0;
  bool receiver_alive = true;
  ParkingLot receiver_waiters;
  ParkingLot sender_waiters;
  // The weight of the queued items and of the receiver's last take, against their own bound.
  Weigh weigh = nullptr;
  std::size_t weight_capacity = SIZE_MAX;
  std::size_t weight = 0;
  std::size_t holding_weight = 0;

  // The most items of a batch and of one take: half the bound, so that a sender can fill
  // the other half while the receiver works through what it took.
  std::size_t batch_limit() const { return std::max<std::size_t>(1, capacity / 2); }
  std::size_t weight_of(const T& item) const { return weigh ? weigh(item) : 0; }
  bool empty_and_free() const { return queued == 0 && holding == 0; }
  bool has_room(std::size_t item_weight) const {
    return queued + holding < capacity &&
           (weight + holding_weight + item_weight <= weight_capacity || empty_and_free());
  }

  // `items` as runs of at most batch_limit() items, about equal in size.
  std::vector<Batch<T>> split(std::vector<T> items) const {
    const std::size_t limit = batch_limit();
    const std::size_t size = items.size();
    const std::size_t count = (size + limit - 1) / limit;
    std::vector<Batch<T>> out;
    if (count == 0) return out;
    out.reserve(count);
    auto shared = std::make_shared<std::vector<T>>(std::move(items));
    const std::size_t each = (size + count - 1) / count;
    for (std::size_t begin = 0; begin < size; begin += each) {
      Batch<T> run{shared, begin, std::min(size, begin + each), 0};
      if (weigh) {
        for (std::size_t i = run.begin; i < run.end; ++i) run.weight += weigh((*shared)[i]);
      }
      out.push_back(std::move(run));
    }
    return out;
  }

  // Queues as many of the batch's items as there is room for, in order: the whole batch at
  // once when it fits, as the usual case is.
  void admit(Batch<T>& batch) {
    const std::size_t count = batch.size();
    if (queued + holding + count <= capacity && weight + holding_weight + batch.weight <= weight_capacity) {
      queued += count;
      weight += batch.weight;
      batches.push_back(std::exchange(batch, Batch<T>{}));
      return;
    }
    std::size_t fitting = 0, fitting_weight = 0;
    while (fitting < count) {
      const std::size_t item_weight = weight_of((*batch.items)[batch.begin + fitting]);
      if (!has_room(item_weight)) break;
      ++queued;
      weight += item_weight;
      fitting_weight += item_weight;
      ++fitting;
    }
    if (fitting > 0) batches.push_back(batch.take_front(fitting, fitting_weight));
  }

  // Called under the mutex after the receiver came back for more. Senders resume once half
  // the room is free, so a producer that is ahead hands over batches, not single items.
  std::deque<Parked> senders_to_wake() {
    if (sender_waiters.empty() || queued + holding > capacity / 2) return {};
    if (weight + holding_weight > weight_capacity / 2 && !empty_and_free()) return {};
    return sender_waiters.take_all();
  }
};
}  // namespace runtime_detail

// `weigh`, when given, weighs each item against `weight_capacity`.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity, std::size_t weight_capacity = SIZE_MAX,
                                               typename runtime_detail::ChannelState<T>::Weigh weigh = nullptr);

template <class T>
class Sender {
  using State = runtime_detail::ChannelState<T>;

 public:
  Sender() = default;
  Sender(const Sender& other) : state_(other.state_) { add_ref(); }
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { reset(); }

  // Waits for room; false when the receiver is gone (the item is dropped).
  asio::awaitable<bool> send(T item) {
    std::vector<T> one;
    one.push_back(std::move(item));
    co_return co_await send_batch(std::move(one));
  }

  // Sends the items in order with one wake-up of the receiver per hand-over, waiting for
  // room as often as needed. False when the receiver went away (the rest is dropped).
  asio::awaitable<bool> send_batch(std::vector<T> items) {
    std::vector<runtime_detail::Batch<T>> batches = state_->split(std::move(items));
    std::size_t next = 0;
    while (true) {
      std::deque<runtime_detail::Parked> wake;
      {
        std::lock_guard g(state_->mutex);
        if (!state_->receiver_alive) co_return false;
        for (; next < batches.size(); ++next) {
          state_->admit(batches[next]);
          if (batches[next].size() > 0) break;
        }
        wake = state_->receiver_waiters.take_all();
      }
      runtime_detail::wake_all(std::move(wake));
      if (next == batches.size()) co_return true;
      const auto& waiting = batches[next];
      const std::size_t waiting_weight = state_->weight_of((*waiting.items)[waiting.begin]);
      auto ec = co_await runtime_detail::park_on(state_, &State::sender_waiters, [waiting_weight](State& s) {
        return !s.receiver_alive || s.has_room(waiting_weight);
      });
      runtime_detail::throw_if_aborted(ec);
    }
  }

  // Gives up this sender now; the channel closes when the last one goes.
  void reset() {
    auto s = std::move(state_);
    if (!s) return;
    std::deque<runtime_detail::Parked> wake;
    {
      std::lock_guard g(s->mutex);
      if (--s->senders == 0) wake = s->receiver_waiters.take_all();
    }
    runtime_detail::wake_all(std::move(wake));
  }

  explicit operator bool() const { return state_ != nullptr; }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel(std::size_t, std::size_t,
                                                       typename runtime_detail::ChannelState<U>::Weigh);
  explicit Sender(std::shared_ptr<State> s) : state_(std::move(s)) { add_ref(); }
  void add_ref() {
    if (!state_) return;
    std::lock_guard g(state_->mutex);
    ++state_->senders;
  }
  std::shared_ptr<State> state_;
};

template <class T>
class Receiver {
  using State = runtime_detail::ChannelState<T>;

 public:
  Receiver() = default;
  Receiver(Receiver&& other) noexcept
      : local_(std::move(other.local_)),
        local_count_(std::exchange(other.local_count_, 0)),
        state_(std::move(other.state_)) {}
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      reset();
      state_ = std::move(other.state_);
      local_ = std::move(other.local_);
      local_count_ = std::exchange(other.local_count_, 0);
    }
    return *this;
  }
  ~Receiver() { reset(); }

  // The next item in sending order; `closed` once every sender is gone and the buffer is
  // empty; `timed_out` at the deadline, which only counts while nothing is buffered.
  asio::awaitable<std::expected<T, WaitEnd>> receive(Deadline deadline = std::nullopt) {
    if (local_count_ == 0) {
      if (auto end = co_await refill(deadline)) co_return std::unexpected(*end);
    }
    co_return next_item();
  }

  // Everything buffered (at least one item, at most `max`), with the same ends as receive.
  asio::awaitable<std::expected<std::vector<T>, WaitEnd>> receive_batch(std::size_t max,
                                                                         Deadline deadline = std::nullopt) {
    if (local_count_ == 0) {
      if (auto end = co_await refill(deadline)) co_return std::unexpected(*end);
    }
    const std::size_t n = std::min(max == 0 ? 1 : max, local_count_);
    drop_spent();
    auto& front = local_.front();
    std::vector<T> out;
    if (front.begin == 0 && front.end == front.items->size() && front.size() <= n && front.items.use_count() == 1) {
      // A whole batch as it was sent, without moving an item.
      out = std::move(*front.items);
      local_count_ -= out.size();
      local_.pop_front();
    }
    out.reserve(n);
    while (out.size() < n) out.push_back(next_item());
    co_return out;
  }

  std::optional<T> try_receive() {
    if (local_count_ == 0 && !take_some()) return std::nullopt;
    return next_item();
  }

  // Items sent but not yet received. Like every receive, only for the receiver's owner.
  std::size_t buffered() const {
    std::lock_guard g(state_->mutex);
    return state_->queued + local_count_;
  }

  // Gives up receiving: buffered items are dropped and waiting senders fail.
  void reset() {
    auto s = std::move(state_);
    if (!s) return;
    runtime_detail::RingQueue<runtime_detail::Batch<T>> dropped;
    std::deque<runtime_detail::Parked> wake;
    {
      std::lock_guard g(s->mutex);
      s->receiver_alive = false;
      std::swap(dropped, s->batches);
      s->queued = 0;
      s->weight = 0;
      wake = s->sender_waiters.take_all();
    }
    local_.clear();
    local_count_ = 0;
    runtime_detail::wake_all(std::move(wake));
  }

  explicit operator bool() const { return state_ != nullptr; }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel(std::size_t, std::size_t,
                                                       typename runtime_detail::ChannelState<U>::Weigh);
  explicit Receiver(std::shared_ptr<State> s) : state_(std::move(s)) {}

  // Batches whose items were all received go only now, so that a receive moves its item
  // straight from where the sender put it to the caller.
  void drop_spent() {
    while (local_.front().size() == 0) local_.pop_front();
  }

  // The next buffered item, left behind moved from. Only while local_count_ > 0.
  T&& next_item() {
    drop_spent();
    auto& front = local_.front();
    --local_count_;
    return std::move((*front.items)[front.begin++]);
  }

  // Takes whole batches from the shared queue, up to half the bound, so most receives take
  // no lock and the sender can fill the other half meanwhile. False when none is queued.
  // Only when nothing is left here.
  bool take_some() {
    local_.clear();  // only spent batches are left
    std::deque<runtime_detail::Parked> wake;
    {
      std::lock_guard g(state_->mutex);
      state_->holding = 0;  // the last take has been received
      state_->holding_weight = 0;
      const std::size_t limit = state_->batch_limit();
      std::size_t taken = 0;
      while (!state_->batches.empty()) {
        auto& batch = state_->batches.front();
        if (taken > 0 && taken + batch.size() > limit) break;
        taken += batch.size();
        state_->queued -= batch.size();
        state_->weight -= batch.weight;
        state_->holding_weight += batch.weight;
        local_.push_back(std::move(batch));
        state_->batches.pop_front();
      }
      state_->holding = taken;
      local_count_ = taken;
      wake = state_->senders_to_wake();
    }
    runtime_detail::wake_all(std::move(wake));
    return local_count_ > 0;
  }

  // Waits until take_some() finds items; the end when the stream closed or timed out.
  asio::awaitable<std::optional<WaitEnd>> refill(Deadline deadline) {
    while (!take_some()) {
      {
        std::lock_guard g(state_->mutex);
        if (state_->queued == 0 && state_->senders == 0) co_return WaitEnd::closed;
      }
      auto ec = co_await runtime_detail::park_on(
          state_, &State::receiver_waiters, [](State& s) { return s.queued > 0 || s.senders == 0; }, deadline);
      runtime_detail::throw_if_aborted(ec);
      if (ec == asio::error::timed_out) co_return WaitEnd::timed_out;
    }
    co_return std::nullopt;
  }

  runtime_detail::RingQueue<runtime_detail::Batch<T>> local_;  // what the last take brought
  std::size_t local_count_ = 0;                                // of it not yet received
  std::shared_ptr<State> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity, std::size_t weight_capacity,
                                               typename runtime_detail::ChannelState<T>::Weigh weigh) {
  auto state = std::make_shared<runtime_detail::ChannelState<T>>();
  state->capacity = capacity == 0 ? 1 : capacity;
  state->weight_capacity = weight_capacity;
  state->weigh = weigh;
  return {Sender<T>(state), Receiver<T>(state)};
}

// ---------------------------------------------------------------------------------------
// One-shot signal: the sender fires it once, or drops it by going away; the receiver sees
// which. Used as a kill request, where both count.
enum class SignalState { pending, fired, dropped };

namespace runtime_detail {
struct OneShotState {
  std::mutex mutex;
  SignalState state = SignalState::pending;
  ParkingLot waiters;
  std::function<void(SignalState)> callback;

  void settle(SignalState to) {
    std::function<void(SignalState)> cb;
    std::deque<Parked> wake;
    {
      std::lock_guard g(mutex);
      if (state != SignalState::pending) return;
      state = to;
      cb = std::move(callback);
      callback = nullptr;
      wake = waiters.take_all();
    }
    wake_all(std::move(wake));
    if (cb) cb(to);
  }
};
}  // namespace runtime_detail

class OneShotSender {
 public:
  OneShotSender() = default;
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&& other) noexcept {
    if (this != &other) {
      drop();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~OneShotSender() { drop(); }

  void fire() {
    if (auto s = std::move(state_)) s->settle(SignalState::fired);
  }
  void drop() {
    if (auto s = std::move(state_)) s->settle(SignalState::dropped);
  }

 private:
  friend std::pair<OneShotSender, class OneShotReceiver> make_one_shot();
  explicit OneShotSender(std::shared_ptr<runtime_detail::OneShotState> s) : state_(std::move(s)) {}
  std::shared_ptr<runtime_detail::OneShotState> state_;
};

class OneShotReceiver {
  using State = runtime_detail::OneShotState;

 public:
  OneShotReceiver() = default;

  SignalState state() const {
    std::lock_guard g(state_->mutex);
    return state_->state;
  }

  // Waits until the signal is fired or dropped; `pending` when the deadline passed first.
  asio::awaitable<SignalState> wait(Deadline deadline = std::nullopt) {
    auto ec = co_await runtime_detail::park_on(
        state_, &State::waiters, [](State& s) { return s.state != SignalState::pending; }, deadline);
    runtime_detail::throw_if_aborted(ec);
    co_return state();
  }

  // Calls `callback` once, on the thread that fires or drops the signal (at once if it
  // already happened). Replaces an earlier callback; clear_callback() removes it.
  void on_signal(std::function<void(SignalState)> callback) {
    SignalState now;
    {
      std::lock_guard g(state_->mutex);
      now = state_->state;
      if (now == SignalState::pending) state_->callback = std::move(callback);
    }
    if (now != SignalState::pending) callback(now);
  }
  void clear_callback() {
    std::function<void(SignalState)> old;
    std::lock_guard g(state_->mutex);
    old = std::move(state_->callback);
    state_->callback = nullptr;
  }

 private:
  friend std::pair<OneShotSender, OneShotReceiver> make_one_shot();
  explicit OneShotReceiver(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

inline std::pair<OneShotSender, OneShotReceiver> make_one_shot() {
  auto state = std::make_shared<runtime_detail::OneShotState>();
  return {OneShotSender(state), OneShotReceiver(state)};
}

// ---------------------------------------------------------------------------------------
// Watch: one writer publishes values; readers read the latest and wait for the next change.
template <class T>
class WatchSender;
template <class T>
class WatchReceiver;

enum class WatchChange { changed, closed, timed_out };

namespace runtime_detail {
template <class T>
struct WatchState {
  std::mutex mutex;
  T value;
  std::uint64_t version = 0;
  bool sender_alive = true;
  ParkingLot waiters;
};
}  // namespace runtime_detail

template <class T>
class WatchSender {
  using State = runtime_detail::WatchState<T>;

 public:
  WatchSender() = default;
  WatchSender(WatchSender&&) noexcept = default;
  WatchSender& operator=(WatchSender&& other) noexcept {
    if (this != &other) {
      reset();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~WatchSender() { reset(); }

  void publish(T value) {
    std::deque<runtime_detail::Parked> wake;
    {
      std::lock_guard g(state_->mutex);
      state_->value = std::move(value);
      ++state_->version;
      wake = state_->waiters.take_all();
    }
    runtime_detail::wake_all(std::move(wake));
  }

  void reset() {
    auto s = std::move(state_);
    if (!s) return;
    std::deque<runtime_detail::Parked> wake;
    {
      std::lock_guard g(s->mutex);
      s->sender_alive = false;
      wake = s->waiters.take_all();
    }
    runtime_detail::wake_all(std::move(wake));
  }

 private:
  template <class U>
  friend std::pair<WatchSender<U>, WatchReceiver<U>> make_watch(U initial);
  explicit WatchSender(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

// Copies are independent readers, each remembering the last version it has seen.
template <class T>
class WatchReceiver {
  using State = runtime_detail::WatchState<T>;

 public:
  WatchReceiver() = default;

  T get() const {
    std::lock_guard g(state_->mutex);
    return state_->value;
  }

  // Waits for a value newer than the last one this reader saw through changed() or
  // get_and_mark(); `closed` when the sender went away without publishing one.
  asio::awaitable<WatchChange> changed(Deadline deadline = std::nullopt) {
    const std::uint64_t seen = seen_;
    auto ec = co_await runtime_detail::park_on(
        state_, &State::waiters, [seen](State& s) { return s.version != seen || !s.sender_alive; }, deadline);
    runtime_detail::throw_if_aborted(ec);
    if (ec == asio::error::timed_out) co_return WatchChange::timed_out;
    std::lock_guard g(state_->mutex);
    if (state_->version == seen_) co_return WatchChange::closed;
    seen_ = state_->version;
    co_return WatchChange::changed;
  }

  T get_and_mark() {
    std::lock_guard g(state_->mutex);
    seen_ = state_->version;
    return state_->value;
  }

  explicit operator bool() const { return state_ != nullptr; }

 private:
  template <class U>
  friend std::pair<WatchSender<U>, WatchReceiver<U>> make_watch(U initial);
  explicit WatchReceiver(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
  std::uint64_t seen_ = 0;
};

template <class T>
std::pair<WatchSender<T>, WatchReceiver<T>> make_watch(T initial) {
  auto state = std::make_shared<runtime_detail::WatchState<T>>();
  state->value = std::move(initial);
  return {WatchSender<T>(state), WatchReceiver<T>(state)};
}

}  // namespace zandrel
