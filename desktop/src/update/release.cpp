/*
 * Turns the feed's JSON into a Release, or into a short text naming what is wrong. Required
 * fields, the date and the https address are checked before a Release is returned. The version's
 * form and the signature's content are not examined here: the version only has to be non-empty
 * text and the signature text.
 */
#include "update/release.h"

#include <cctype>

#include "json_rules.h"

namespace zandrel::update {
namespace {

// Checks the bounds itself, so it may be called on text of any length. On failure, value may hold
// a partial number.
bool digits_at(std::string_view s, std::size_t at, std::size_t count, int& value) {
  if (at + count > s.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

// month must already be 1 to 12, since it indexes the table; release_date tests that first.
int days_in_month(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

// A missing key and an explicit null both mean none. A wrong type sets error, which is never
// cleared here, so the caller can read several fields and test it once.
std::optional<std::string> optional_text(const nlohmann::json& object, const char* key,
                                         std::string& error) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) error = std::string("the release description's ") + key + " is not text";
  else return it->get<std::string>();
  return std::nullopt;
}

}  // namespace

std::optional<std::string> release_date(std::string_view t) {
  int year, month, day, hour, minute, second, oh, om;
  // The size test must precede the direct indexing. 20 is the 19 characters up to the seconds plus
  // at least one for the zone, which also makes t[19] valid below.
  if (!digits_at(t, 0, 4, year) || t.size() < 20 || t[4] != '-' || !digits_at(t, 5, 2, month) ||
      t[7] != '-' || !digits_at(t, 8, 2, day) || (t[10] != 'T' && t[10] != 't' && t[10] != ' ') ||
      !digits_at(t, 11, 2, hour) || t[13] != ':' || !digits_at(t, 14, 2, minute) || t[16] != ':' ||
      !digits_at(t, 17, 2, second))
    return std::nullopt;
  // Second 60 is allowed for leap seconds.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
      minute > 59 || second > 60)
    return std::nullopt;
  std::size_t at = 19;
  if (t[at] == '.') {
    std::size_t start = ++at;
    while (at < t.size() && std::isdigit(static_cast<unsigned char>(t[at]))) ++at;
    // A point needs at least one digit after it.
    if (at == start) return std::nullopt;
  }
  // The zone is mandatory and must use up the rest: "Z" or six characters such as "+01:00". An
  // empty rest or trailing text is refused.
  std::string_view zone = t.substr(at);
  bool zone_ok = zone == "Z" || zone == "z" ||
                 (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') &&
                  digits_at(zone, 1, 2, oh) && zone[3] == ':' && digits_at(zone, 4, 2, om) &&
                  oh <= 23 && om <= 59);
  if (!zone_ok) return std::nullopt;
  return std::string(t.substr(0, 10));
}

std::expected<Release, std::string> parse_release(std::string_view json_text,
                                                  std::string_view platform) {
  auto parsed = parse_json_value(json_text);
  if (!parsed || !parsed->is_object())
    return std::unexpected("the release description is not a JSON object");
  const nlohmann::json& doc = *parsed;
  Release release;
  auto version = doc.find("version");
  if (version == doc.end() || !version->is_string() || version->get<std::string>().empty())
    return std::unexpected("the release description has no version");
  release.version = version->get<std::string>();
  std::string error;
  release.notes = optional_text(doc, "notes", error);
  release.pub_date = optional_text(doc, "pub_date", error);
  if (!error.empty()) return std::unexpected(error);
  // Only validated here; the text itself is kept unchanged.
  if (release.pub_date && !release_date(*release.pub_date))
    return std::unexpected("the release description's pub_date is not an RFC 3339 date-time");
  auto platforms = doc.find("platforms");
  if (platforms == doc.end() || !platforms->is_object() || !platforms->contains(platform))
    return std::unexpected("the release description has no entry for " + std::string(platform));
  // operator[] on a const object is undefined for a missing key, so the contains test above must
  // stay.
  const nlohmann::json& entry = (*platforms)[std::string(platform)];
  auto url = entry.is_object() ? entry.find("url") : entry.end();
  auto signature = entry.is_object() ? entry.find("signature") : entry.end();
  if (!entry.is_object() || url == entry.end() || !url->is_string() || signature == entry.end() ||
      !signature->is_string())
    return std::unexpected("the release entry for " + std::string(platform) +
                           " needs a url and a signature");
  release.url = url->get<std::string>();
  release.signature = signature->get<std::string>();
  if (!release.url.starts_with("https://"))
    return std::unexpected("the update package address is not https");
  return release;
}

}  // namespace zandrel::update
