/*
 * Reads the clipboard's image and answers it as a PNG data address. The clipboard reports through
 * a callback, which read_image turns into something a coroutine can await; the encoding then runs
 * as a blocking job.
 */
#include "commands/clipboard_commands.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "clipboard.h"
#include "shell/clipboard.h"

namespace zandrel {

namespace {

boost::asio::awaitable<shell::ClipboardImage> read_image(shell::Clipboard& clipboard) {
  auto executor = co_await boost::asio::this_coro::executor;
  auto initiate = [&clipboard, executor](auto handler) {
    // The completion handler can only be moved; sharing it makes the callback copyable. It is
    // moved from when run, so the callback must come exactly once.
    auto shared = std::make_shared<decltype(handler)>(std::move(handler));
    clipboard.read_image([executor, shared](shell::ClipboardImage image) {
      // Posting resumes the coroutine on its own executor, whichever thread the callback arrives
      // on.
      boost::asio::post(executor, [shared, image = std::move(image)]() mutable { std::move(*shared)(std::move(image)); });
    });
  };
  co_return co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void(shell::ClipboardImage)>(
      std::move(initiate), boost::asio::use_awaitable);
}

}  // namespace

boost::asio::awaitable<CommandResult> clipboard_image(Args, CommandContext context) {
  if (!context.clipboard) co_return std::unexpected(std::string("could not read the clipboard image: no clipboard"));
  shell::ClipboardImage image = co_await read_image(*context.clipboard);
  if (!image) co_return std::unexpected("could not read the clipboard image: " + image.error());
  // A clipboard without an image is a null answer, not an error.
  if (!*image) co_return nullptr;
  // Encoding a large screenshot takes a while: keep it off the workers.
  auto encode = [pixels = std::move(**image)] {
    return clipboard_png_data_url(pixels.width, pixels.height, pixels.rgba);
  };
  auto url = co_await context.run_time->blocking(std::move(encode));
  if (!url) co_return std::unexpected(url.error());
  co_return *url;
}

}  // namespace zandrel
