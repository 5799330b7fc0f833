/*
 * Parses versions by cutting parts off the right end, build first and then pre-release, until
 * three numbers remain. Pre-release identifiers stay text, so their numbers have no size limit.
 * The comparison relies on the parser having refused leading zeros.
 */
#include "update/semver.h"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace zandrel::update {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// A numeric part: digits, no leading zero, fits 64 bits.
bool parse_number(std::string_view s, std::uint64_t& out) {
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  // from_chars reports overflow through ec, so 18446744073709551616 is refused instead of
  // wrapping.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc{} && end == s.data() + s.size();
}

// Empty parts are kept: "1..2" gives three and empty text gives one. The callers' checks then
// refuse them.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

}  // namespace

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
  auto bad = [&] { return std::unexpected("not a semantic version: \"" + std::string(text) + "\""); };
  std::string_view rest = text;
  if (!rest.empty() && rest[0] == 'v') rest.remove_prefix(1);
  SemVer v;
  // The build goes first because it may contain dashes: in "1.0.0+a-b" the dash does not start a
  // pre-release.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    v.build = std::string(rest.substr(plus + 1));
    for (auto id : split(v.build, '.'))
      if (!is_identifier(id)) return bad();
    rest = rest.substr(0, plus);
  }
  // Only the first dash separates; "1.0.0-rc-1" has the single identifier "rc-1".
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    for (auto id : split(rest.substr(dash + 1), '.')) {
      if (!is_identifier(id) || (is_digits(id) && id.size() > 1 && id[0] == '0')) return bad();
      v.prerelease.emplace_back(id);
    }
    rest = rest.substr(0, dash);
  }
  auto core = split(rest, '.');
  if (core.size() != 3 || !parse_number(core[0], v.major) || !parse_number(core[1], v.minor) ||
      !parse_number(core[2], v.patch))
    return bad();
  return v;
}

std::strong_ordering compare_semver(const SemVer& a, const SemVer& b) {
  if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0)
    return c;
  // false orders below true, so the side with a pre-release ranks lower; two releases are equal.
  if (a.prerelease.empty() || b.prerelease.empty())  // a release ranks above its pre-releases
    return a.prerelease.empty() <=> b.prerelease.empty();
  for (std::size_t i = 0; i < std::min(a.prerelease.size(), b.prerelease.size()); ++i) {
    const auto &x = a.prerelease[i], &y = b.prerelease[i];
    bool xn = is_digits(x), yn = is_digits(y);
    std::strong_ordering c = std::strong_ordering::equal;
    // Without leading zeros, more digits mean a larger number: "9" is below "10" by length, and
    // equal lengths compare correctly as text.
    if (xn && yn)
      c = x.size() != y.size() ? x.size() <=> y.size() : x <=> y;  // no leading zeros
    else if (xn != yn)
      c = xn ? std::strong_ordering::less : std::strong_ordering::greater;
    else
      c = x <=> y;
    if (c != 0) return c;
  }
  // With the shared identifiers equal, "alpha" ranks below "alpha.1".
  return a.prerelease.size() <=> b.prerelease.size();
}

}  // namespace zandrel::update
