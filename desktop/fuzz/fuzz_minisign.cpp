// Fuzzes the minisign key and signature readers and what runs on a read signature before any
// package is there: the trusted-comment check and the version rule.
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "update/minisign.h"

using namespace zandrel::update;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto key = parse_public_key(text);
  if (!key) check(!key.error().empty());
  auto sig = parse_signature(text);
  if (!sig) {
    check(!sig.error().empty());
    return 0;
  }
  PublicKey some_key = key ? *key : PublicKey{};
  some_key.key_id = sig->key_id;
  (void)verify_trusted_comment(some_key, *sig);
  const std::uint8_t message[] = {1, 2, 3};
  (void)verify_signature(some_key, *sig, message);
  if (auto version = signed_version(*sig)) {
    check(require_signed_version(*sig, *version).has_value());
    check(version->find_first_of(" \t") == std::string::npos);
  }
  return 0;
}
