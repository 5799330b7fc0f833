#pragma once
// minisign public keys and signatures, checked with libsodium. Both arrive as the base64
// text of their whole file (comment lines included), the form the updater settings and
// the release description carry them in.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zandrel::update {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = true;  // "ED": the package's BLAKE2b-512 hash was signed; "Ed": the bytes
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};  // over signature + trusted comment
};

std::expected<PublicKey, std::string> parse_public_key(std::string_view base64_file);
std::expected<Signature, std::string> parse_signature(std::string_view base64_file);

// The key id matches and the trusted comment is the signer's own. Needs no package, so a
// check can trust the comment before anything is downloaded.
std::expected<void, std::string> verify_trusted_comment(const PublicKey& key, const Signature& sig);

// Everything verify_trusted_comment checks, and the signature of `message` itself.
std::expected<void, std::string> verify_signature(const PublicKey& key, const Signature& sig,
                                                  std::span<const std::uint8_t> message);

// The value of the trusted comment's "version:" field, fields parted by tabs or spaces.
std::optional<std::string> signed_version(const Signature& sig);

// The version rule: the trusted comment (already verified) must name `version`.
std::expected<void, std::string> require_signed_version(const Signature& sig, std::string_view version);

}  // namespace zandrel::update
