// Fuzzes the release description reader: any text either fails with a short text or gives a
// release whose members hold what the reader promises.
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "update/release.h"

using namespace zandrel::update;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto release = parse_release(text);
  if (!release) {
    check(!release.error().empty());
    check(valid_utf8(release.error()));
  } else {
    check(!release->version.empty());
    check(release->url.starts_with("https://"));
    check(valid_utf8(release->version) && valid_utf8(release->url) && valid_utf8(release->signature));
    if (release->notes) check(valid_utf8(*release->notes));
    if (release->pub_date) check(release_date(*release->pub_date).has_value());
  }
  if (auto date = release_date(text)) check(date->size() == 10 && (*date)[4] == '-' && (*date)[7] == '-');
  return 0;
}
