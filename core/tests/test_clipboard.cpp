/*
 * Takes the data URL from clipboard_png_data_url apart again and compares the result with the
 * pixels that went in. The text after the prefix goes through base64_decode, then png_chunks, then
 * zlib's uncompress, and the bytes left are filtered rows. The small image is checked down to its
 * header bytes, and the larger one has its row filters undone so that any filter choice passes.
 * The last two tests cover refusals, where the error text itself is what callers get.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "clipboard.h"

using zandrel::clipboard_png_data_url;

namespace {

constexpr std::string_view prefix = "data:image/png;base64,";

// A decoder written apart from the encoder, so the test does not trust its own library.
std::vector<std::uint8_t> base64_decode(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::vector<std::uint8_t> out;
  std::uint32_t bits = 0;
  int count = 0;
  // Each character adds six bits at the low end, and a byte leaves as soon as eight are waiting.
  // For "/w" the values 63 and 48 make 4080 with twelve bits, and 4080 >> 4 gives 255 with four
  // bits left over. Bits already used are not cleared: the cast to one byte drops them.
  for (char c : text) {
    // Padding ends the data, so the two or four bits still waiting are filler and are dropped.
    if (c == '=') break;
    int v = value(c);
    if (v < 0) throw std::runtime_error("not base64");
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> count));
    }
  }
  return out;
}

std::uint32_t big_endian(const std::uint8_t* p) {
  // Each byte is widened before its shift, because a plain uint8_t becomes a signed int and a high
  // first byte shifted by 24 would reach the sign bit.
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

struct Chunk {
  std::string type;
  std::vector<std::uint8_t> data;
};

// Splits a PNG file into its chunks, checking the signature and every CRC.
std::vector<Chunk> png_chunks(const std::vector<std::uint8_t>& file) {
  static const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_GE(file.size(), 8u);
  EXPECT_TRUE(std::equal(signature, signature + 8, file.begin()));
  std::vector<Chunk> chunks;
  std::size_t pos = 8;
  // Twelve bytes are the least a chunk can take: length, type and CRC at four each, with no data.
  // IEND is such a chunk, so the bound must include equality.
  while (pos + 12 <= file.size()) {
    std::uint32_t length = big_endian(&file[pos]);
    EXPECT_LE(pos + 12 + length, file.size());
    const std::uint8_t* type = &file[pos + 4];
    // The CRC covers the type and the data but not the length field, hence the start at the type
    // and the 4 added to the length.
    uLong crc = crc32(0, type, 4 + length);
    EXPECT_EQ(crc, big_endian(&file[pos + 8 + length]));
    chunks.push_back({std::string(type, type + 4), std::vector<std::uint8_t>(type + 4, type + 4 + length)});
    pos += 12 + length;
  }
  // The loop stops when fewer than twelve bytes remain, so this is what catches stray bytes after
  // the last chunk.
  EXPECT_EQ(pos, file.size());
  return chunks;
}

TEST(ClipboardPng, OneRedPixelRoundTrips) {
  const std::uint8_t red[] = {255, 0, 0, 255};
  auto url = clipboard_png_data_url(1, 1, red);
  ASSERT_TRUE(url) << url.error();
  ASSERT_TRUE(url->starts_with(prefix));
  std::string_view encoded = std::string_view(*url).substr(prefix.size());
  EXPECT_EQ(encoded.size() % 4, 0u);
  EXPECT_EQ(encoded.find_first_of("\r\n"), std::string_view::npos);

  auto png = base64_decode(encoded);
  // Padded base64 spends four characters on each started group of three bytes: 70 bytes would need
  // 24 groups, so 96 characters.
  EXPECT_EQ(encoded.size(), 4 * ((png.size() + 2) / 3));
  auto chunks = png_chunks(png);
  ASSERT_EQ(chunks.size(), 3u);  // no ancillary chunk
  EXPECT_EQ(chunks[0].type, "IHDR");
  EXPECT_EQ(chunks[1].type, "IDAT");
  EXPECT_EQ(chunks[2].type, "IEND");
  EXPECT_TRUE(chunks[2].data.empty());

  // Width 1 and height 1 as big-endian words, then eight bits per channel, colour type 6 for RGBA,
  // and zeros for compression, filter method and no interlacing.
  const std::vector<std::uint8_t> ihdr{0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0};
  EXPECT_EQ(chunks[0].data, ihdr);

  // One filter byte and four channels make five bytes. The buffer is larger so that an overlong
  // row shows up in rows_size instead of failing inside uncompress.
  std::vector<std::uint8_t> rows(16);
  uLongf rows_size = rows.size();
  ASSERT_EQ(uncompress(rows.data(), &rows_size, chunks[1].data.data(), chunks[1].data.size()), Z_OK);
  ASSERT_EQ(rows_size, 5u);
  // Filters None and Sub give the same bytes for a single pixel; the others would not.
  EXPECT_LE(rows[0], 1);
  EXPECT_EQ(std::vector<std::uint8_t>(rows.begin() + 1, rows.begin() + 5),
            std::vector<std::uint8_t>(red, red + 4));
}

TEST(ClipboardPng, LargerImageDecodesRowByRow) {
  const std::size_t width = 37, height = 11;
  std::vector<std::uint8_t> pixels(width * height * 4);
  // The cast keeps the sum modulo 256, so index 40 gives 280 + 3 = 283, stored as 27. The changing
  // values make swapped rows or channels visible.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 13);
  auto url = clipboard_png_data_url(width, height, pixels);
  ASSERT_TRUE(url) << url.error();
  auto chunks = png_chunks(base64_decode(std::string_view(*url).substr(prefix.size())));
  // An encoder may cut the compressed stream into several IDAT chunks at arbitrary points, so they
  // are joined in file order before inflating.
  std::vector<std::uint8_t> idat;
  for (const Chunk& chunk : chunks)
    if (chunk.type == "IDAT") idat.insert(idat.end(), chunk.data.begin(), chunk.data.end());
  std::vector<std::uint8_t> rows(height * (1 + width * 4));
  uLongf rows_size = rows.size();
  ASSERT_EQ(uncompress(rows.data(), &rows_size, idat.data(), idat.size()), Z_OK);
  ASSERT_EQ(rows_size, rows.size());

  // Undo the row filters and compare with the input.
  const std::size_t stride = width * 4;
  // PNG treats the row above the first one as zeros, which is the starting value here.
  std::vector<std::uint8_t> previous(stride, 0), decoded;
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t filter = rows[y * (stride + 1)];
    std::vector<std::uint8_t> line(rows.begin() + y * (stride + 1) + 1, rows.begin() + (y + 1) * (stride + 1));
    for (std::size_t x = 0; x < stride; ++x) {
      // a is the same channel one pixel to the left, b the one above and c the one above left,
      // with zero outside the image. The line is restored in place, so line[x - 4] already holds
      // its final value.
      int a = x >= 4 ? line[x - 4] : 0, b = previous[x], c = x >= 4 ? previous[x - 4] : 0;
      int predictor = 0;
      switch (filter) {
        case 0: break;
        case 1: predictor = a; break;
        case 2: predictor = b; break;
        case 3: predictor = (a + b) / 2; break;
        case 4: {
          // The Paeth choice takes the neighbour nearest to a + b - c, with ties going to a, then
          // b. For a = 10, b = 20, c = 15 the estimate is 15, the distances are 5, 5 and 0, and c
          // wins.
          int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default: FAIL() << "filter " << int(filter);
      }
      // Filter arithmetic wraps at 256: a stored 200 with a predictor of 100 restores 44.
      line[x] = static_cast<std::uint8_t>(line[x] + predictor);
    }
    decoded.insert(decoded.end(), line.begin(), line.end());
    previous = line;
  }
  EXPECT_EQ(decoded, pixels);
}

TEST(ClipboardPng, RefusesEmptyAndMismatchedImages) {
  struct Case {
    std::size_t width, height, bytes;
    std::string error;
  };
  // A zero side is reported before the byte count is looked at, as the 0 by 1 image with 4 bytes
  // shows. The SIZE_MAX case expects the exact product, which needs more than 64 bits, so a
  // wrapped multiplication would show in the message.
  const Case cases[] = {
      {0, 5, 0, "the clipboard image is empty"},
      {5, 0, 0, "the clipboard image is empty"},
      {0, 0, 0, "the clipboard image is empty"},
      {0, 1, 4, "the clipboard image is empty"},
      {2, 2, 15, "the clipboard image has 15 bytes, expected 16"},
      {2, 2, 17, "the clipboard image has 17 bytes, expected 16"},
      {1, 1, 0, "the clipboard image has 0 bytes, expected 4"},
      {SIZE_MAX, 2, 8, "the clipboard image has 8 bytes, expected 147573952589676412920"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes(c.bytes);
    auto url = clipboard_png_data_url(c.width, c.height, bytes);
    ASSERT_FALSE(url) << c.error;
    EXPECT_EQ(url.error(), c.error);
  }
}

TEST(ClipboardPng, EncoderFailureIsReportedWithItsText) {
  // libpng refuses rows wider than its default limit of a million pixels.
  const std::size_t width = 1'000'001;
  // The byte count matches the dimensions, so the size check passes and the failure has to come
  // from the encoder.
  std::vector<std::uint8_t> bytes(width * 4);
  auto url = clipboard_png_data_url(width, 1, bytes);
  ASSERT_FALSE(url);
  EXPECT_TRUE(url.error().starts_with("could not encode the clipboard image: ")) << url.error();
  EXPECT_GT(url.error().size(), std::string_view("could not encode the clipboard image: ").size());
}

}  // namespace
