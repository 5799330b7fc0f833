#pragma once
// The system clipboard's image, for pasting into a message.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zandrel::shell {

struct RgbaImage {
  std::size_t width = 0;
  std::size_t height = 0;
  std::vector<std::uint8_t> rgba;  // 8-bit RGBA, rows top to bottom, no padding
};

// No image on the clipboard is none; any other failure is a text.
using ClipboardImage = std::expected<std::optional<RgbaImage>, std::string>;

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Callable from any thread; `done` runs once, on whatever thread the read finishes.
  virtual void read_image(std::function<void(ClipboardImage)> done) = 0;
};

// GTK's clipboard, read on the main loop's thread.
std::unique_ptr<Clipboard> gtk_clipboard();

}  // namespace zandrel::shell
