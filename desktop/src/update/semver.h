#pragma once
// Semantic versions (MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]) and their precedence.

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace zandrel::update {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers; empty for a release
  std::string build;                    // ignored by precedence
};

// A leading "v" is accepted, as release feeds often write one; anything else that is not
// a semantic version is refused with a short text.
std::expected<SemVer, std::string> parse_semver(std::string_view text);

// Precedence: numbers first, a pre-release below its release, identifiers compared
// numerically when both are numeric, numbers below words, a longer list above its prefix.
std::strong_ordering compare_semver(const SemVer& a, const SemVer& b);

}  // namespace zandrel::update
