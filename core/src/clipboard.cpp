/*
 * Turns raw pixels of four bytes each into a PNG data URL. clipboard_png_data_url checks the
 * dimensions against the buffer, has encode_png write the image into a string through the libpng
 * callbacks, then appends its base64 form to the prefix. A libpng error jumps back into
 * encode_png, which returns false with the message left in the shared PngSink.
 */
#include "clipboard.h"

#include <png.h>
#include <sodium.h>

#include <csetjmp>
#include <string_view>

namespace zandrel {
namespace {

constexpr std::string_view data_url_prefix = "data:image/png;base64,";

// std::to_string has no overload for this type. Digits come lowest first and go in at the front:
// 120 grows as "0", "20", "120". The do/while gives "0" for zero.
std::string decimal(unsigned __int128 value) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  return digits;
}

// Passed to libpng as both its error pointer and its write pointer. It lives in the caller's
// frame, so the error text outlasts the jump.
struct PngSink {
  std::string* out;
  std::string error;
};

// libpng requires that this handler not return, hence the jump to the setjmp in encode_png.
void on_png_error(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  sink->error = message ? message : "unknown error";
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

void on_png_write(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  // An exception must not unwind through libpng's C frames. The flag lets the catch block finish
  // before png_error jumps away.
  bool failed = false;
  try {
    sink->out->append(reinterpret_cast<const char*>(data), length);
  } catch (...) {
    failed = true;
  }
  if (failed) png_error(png, "out of memory");
}

void on_png_flush(png_structp) {}

// Only plain data lives in this frame, so the error jump skips no destructor.
bool encode_png(png_uint_32 width, png_uint_32 height, const std::uint8_t* pixels, PngSink* sink) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, on_png_error, on_png_warning);
  if (png == nullptr) {
    sink->error = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    sink->error = "out of memory";
    return false;
  }
  // Zero on the first pass, nonzero after a jump from on_png_error. Neither png nor info is
  // reassigned between the two, so both are still valid to destroy.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, sink, on_png_write, on_png_flush);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 6);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_write_info(png, info);
  // Rows are packed without padding: at width 3 a row takes 12 bytes and row 2 starts at byte 24.
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  for (png_uint_32 row = 0; row < height; ++row) png_write_row(png, pixels + row * stride);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::expected<std::string, std::string> clipboard_png_data_url(std::size_t width, std::size_t height,
                                                               std::span<const std::uint8_t> bytes) {
  if (width == 0 || height == 0) return std::unexpected("the clipboard image is empty");
  // In 64 bits a width of 2^62 with height 1 would wrap to 0 and match an empty buffer.
  const unsigned __int128 expected_size = static_cast<unsigned __int128>(width) * height * 4;
  if (bytes.size() != expected_size)
    return std::unexpected("the clipboard image has " + std::to_string(bytes.size()) +
                           " bytes, expected " + decimal(expected_size));
  // This limit also keeps the casts to png_uint_32 below from cutting off high bits.
  if (width > PNG_UINT_31_MAX || height > PNG_UINT_31_MAX)
    return std::unexpected("could not encode the clipboard image: image size exceeds the PNG limits");

  std::string png;
  PngSink sink{&png, {}};
  if (!encode_png(static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), bytes.data(),
                  &sink))
    return std::unexpected("could not encode the clipboard image: " + sink.error);

  // The length includes a terminating NUL: 3 bytes of input give 5, four characters and the NUL.
  const std::size_t encoded_size =
      sodium_base64_ENCODED_LEN(png.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string url(data_url_prefix);
  url.resize(data_url_prefix.size() + encoded_size);
  sodium_bin2base64(url.data() + data_url_prefix.size(), encoded_size,
                    reinterpret_cast<const unsigned char*>(png.data()), png.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  url.resize(url.size() - 1);  // the terminating NUL
  return url;
}

}  // namespace zandrel
