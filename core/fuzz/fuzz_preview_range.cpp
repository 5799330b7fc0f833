// Fuzzes the Range rule: the first eight bytes give the file length, the rest is the header.
// Every partial range must lie inside the file; texts without the "bytes=" prefix, or with
// several ranges, are the whole file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "preview_rules.h"

using namespace zandrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint64_t length = 0;
  if (size >= 8) {
    std::memcpy(&length, data, 8);
    // Mostly small files, so the interesting edges (0, 1, the numbers given) come up often.
    if (length & 1) length = (length >> 1) % 1000;
    data += 8;
    size -= 8;
  }
  const std::string text(reinterpret_cast<const char*>(data), size);
  const RangeOutcome outcome = parse_range(text, length);

  if (!text.starts_with("bytes=") || text.find(',') != std::string::npos)
    check(std::holds_alternative<WholeFile>(outcome));
  if (const auto* range = std::get_if<ByteRange>(&outcome)) {
    check(range->first <= range->last);
    check(range->last < length);
  }
  if (length == 0) check(!std::holds_alternative<ByteRange>(outcome));
  check(std::holds_alternative<WholeFile>(parse_range(std::nullopt, length)));
  return 0;
}
