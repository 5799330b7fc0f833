#pragma once
// Turns the raw RGBA pixels of a clipboard image into a PNG data address for the page.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace zandrel {

// `bytes` holds the rows from the top down, four bytes (red, green, blue, alpha) per pixel.
// The answer is "data:image/png;base64," and the base64 of the PNG, or an error text.
std::expected<std::string, std::string> clipboard_png_data_url(std::size_t width, std::size_t height,
                                                               std::span<const std::uint8_t> bytes);

}  // namespace zandrel
