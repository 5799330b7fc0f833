/*
 * Decodes minisign key and signature files and checks them with libsodium. Both parsers peel two
 * layers of base64: the outer one around the whole file, then the one on each payload line, whose
 * exact length makes the fixed offsets valid. Parsing proves form only. verify_trusted_comment
 * proves the comment, and verify_signature runs it first and then checks the message. The version
 * functions read the comment as it stands, so they belong after that verification.
 */
#include "update/minisign.h"

#include <cstring>
#include <vector>

#include <sodium.h>

namespace zandrel::update {
namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";

// The static runs sodium_init once, even with several threads calling. It returns 1 when the
// library was already started, so only a negative result counts as failure.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text) {
  // Four characters carry three bytes, and the extra 3 cover an incomplete last group. The 56
  // characters of a key line get 45 bytes of room for their 42.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, sodium stops at the first character it cannot decode and still reports
  // success, so comparing end with the end of the text is what refuses trailing junk.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

// The file's lines without their line ends; a final empty line is dropped.
std::vector<std::string> file_lines(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::string> lines;
  std::string text(bytes.begin(), bytes.end());
  for (std::size_t start = 0; start < text.size();) {
    std::size_t nl = text.find('\n', start);
    std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Empty lines in the middle are kept, so they count towards the exact number of lines the
    // parsers demand.
    lines.push_back(std::move(line));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

// The base64 payload of one line, which must decode to exactly `size` bytes.
std::optional<std::vector<std::uint8_t>> line_payload(const std::string& line, std::size_t size) {
  auto bytes = from_base64(line);
  if (!bytes || bytes->size() != size) return std::nullopt;
  return bytes;
}

}  // namespace

std::expected<PublicKey, std::string> parse_public_key(std::string_view base64_file) {
  auto file = from_base64(base64_file);
  if (!file) return std::unexpected("the update public key is not base64 text");
  auto lines = file_lines(*file);
  std::optional<std::vector<std::uint8_t>> payload;
  // 42 bytes are 2 of algorithm, 8 of key id and 32 of key. The length test must stay ahead of the
  // indexing, which relies on it.
  if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix) ||
      !(payload = line_payload(lines[1], 42)) || (*payload)[0] != 'E' || (*payload)[1] != 'd')
    return std::unexpected("the update public key is not a minisign public key");
  PublicKey key;
  std::memcpy(key.key_id.data(), payload->data() + 2, 8);
  std::memcpy(key.key.data(), payload->data() + 10, 32);
  return key;
}

std::expected<Signature, std::string> parse_signature(std::string_view base64_file) {
  auto file = from_base64(base64_file);
  if (!file) return std::unexpected("the update signature is not base64 text");
  auto lines = file_lines(*file);
  std::optional<std::vector<std::uint8_t>> sig_line, global_line;
  // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature; the global signature is a bare
  // 64.
  if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) ||
      !(sig_line = line_payload(lines[1], 74)) || !lines[2].starts_with(trusted_prefix) ||
      !(global_line = line_payload(lines[3], 64)))
    return std::unexpected("the update signature is not a minisign signature");
  auto& raw = *sig_line;
  if (raw[0] != 'E' || (raw[1] != 'D' && raw[1] != 'd'))
    return std::unexpected("the update signature uses an unknown algorithm");
  Signature sig;
  sig.prehashed = raw[1] == 'D';
  std::memcpy(sig.key_id.data(), raw.data() + 2, 8);
  std::memcpy(sig.signature.data(), raw.data() + 10, 64);
  // The prefix is cut off because the global signature covers only the text after it.
  sig.trusted_comment = lines[2].substr(trusted_prefix.size());
  std::memcpy(sig.global_signature.data(), global_line->data(), 64);
  return sig;
}

std::expected<void, std::string> verify_trusted_comment(const PublicKey& key, const Signature& sig) {
  if (!sodium_ready()) return std::unexpected("the signature library cannot start");
  // Comparing ids gives a clearer message for a wrong key; the proof of origin is the signature
  // check below.
  if (sig.key_id != key.key_id)
    return std::unexpected("the update was signed with another key");
  // The order is fixed: 64 signature bytes, then the comment. Covering both ties the comment to
  // this one signature, so a comment taken from another release fails.
  std::vector<std::uint8_t> signed_part(sig.signature.begin(), sig.signature.end());
  signed_part.insert(signed_part.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), signed_part.data(),
                                  signed_part.size(), key.key.data()) != 0)
    return std::unexpected("the signature's trusted comment is not genuine");
  return {};
}

std::expected<void, std::string> verify_signature(const PublicKey& key, const Signature& sig,
                                                  std::span<const std::uint8_t> message) {
  // This also makes sure sodium has started before the hashing below.
  if (auto ok = verify_trusted_comment(key, sig); !ok) return ok;
  // Declared outside the if because signed_bytes may point into it until the check is done. Its 64
  // bytes are the BLAKE2b-512 length, and another length would give a different hash.
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
  std::span<const std::uint8_t> signed_bytes = message;
  if (sig.prehashed) {
    crypto_generichash(hash.data(), hash.size(), message.data(), message.size(), nullptr, 0);
    signed_bytes = hash;
  }
  if (crypto_sign_verify_detached(sig.signature.data(), signed_bytes.data(), signed_bytes.size(),
                                  key.key.data()) != 0)
    return std::unexpected("the update package does not match its signature");
  return {};
}

std::optional<std::string> signed_version(const Signature& sig) {
  constexpr std::string_view field = "version:";
  const std::string& text = sig.trusted_comment;
  // The first matching field wins: "timestamp:1", a tab and "version:0.2.0" give "0.2.0". A bare
  // "version:" gives an empty string, not none. At the end of the text, start becomes size + 1 and
  // ends the loop.
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find_first_of(" \t", start);
    if (end == std::string::npos) end = text.size();
    std::string_view part(text.data() + start, end - start);
    if (part.starts_with(field)) return std::string(part.substr(field.size()));
    start = end + 1;
  }
  return std::nullopt;
}

std::expected<void, std::string> require_signed_version(const Signature& sig,
                                                        std::string_view version) {
  auto named = signed_version(sig);
  if (!named) return std::unexpected("the update signature does not name a version");
  // Compared as text, not by precedence: "v0.2.0" and "0.2.0" do not match here, though
  // parse_semver reads them alike.
  if (*named != version)
    return std::unexpected("the update signature is for version " + *named + ", not " +
                           std::string(version));
  return {};
}

}  // namespace zandrel::update
