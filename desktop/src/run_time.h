#pragma once
// The asynchronous run time: worker threads for tasks and a blocking pool for calls that
// block. Created on first use and kept until the process ends.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <optional>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

namespace zandrel {

class RunTime {
 public:
  static constexpr std::size_t max_blocking_threads = 512;

  explicit RunTime(std::size_t workers = std::thread::hardware_concurrency());
  ~RunTime();
  RunTime(const RunTime&) = delete;
  RunTime& operator=(const RunTime&) = delete;

  boost::asio::any_io_executor executor() { return io_.get_executor(); }

  // Runs `task` on the workers and waits for its result on the calling thread.
  template <class T>
  T block_on(boost::asio::awaitable<T> task) {
    return boost::asio::co_spawn(io_, std::move(task), boost::asio::use_future).get();
  }

  // Runs `job` on a thread of the blocking pool, which grows on demand up to its bound.
  void spawn_blocking(std::function<void()> job);

  // Runs `job` on the blocking pool and resumes the caller with its result.
  template <class F>
  boost::asio::awaitable<std::invoke_result_t<F>> blocking(F job) {
    using R = std::invoke_result_t<F>;
    auto executor = co_await boost::asio::this_coro::executor;
    auto initiate = [this, executor, job = std::move(job)](auto handler) mutable {
      // The pool takes copyable jobs; the handler is move-only, so it travels behind a pointer.
      auto shared = std::make_shared<decltype(handler)>(std::move(handler));
      spawn_blocking([executor, job = std::move(job), shared]() mutable {
        std::exception_ptr error;
        std::optional<R> result;
        try {
          result.emplace(job());
        } catch (...) {
          error = std::current_exception();
        }
        boost::asio::post(executor, [shared, error, result = std::move(result)]() mutable {
          std::move(*shared)(error, std::move(result));
        });
      });
    };
    auto result = co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable),
                                                       void(std::exception_ptr, std::optional<R>)>(
        std::move(initiate), boost::asio::use_awaitable);
    co_return std::move(*result);
  }

 private:
  void blocking_worker();

  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::vector<std::thread> workers_;

  std::mutex pool_mutex_;
  std::condition_variable pool_wake_;
  std::deque<std::function<void()>> jobs_;
  std::size_t pool_threads_ = 0;
  std::size_t pool_idle_ = 0;
  bool stopping_ = false;
  std::condition_variable pool_done_;
};

// The application's run time.
RunTime& run_time();

}  // namespace zandrel
