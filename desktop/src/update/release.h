#pragma once
// The release description of the update feed and the offered update found in it.
//
// {"version": "0.2.0", "notes": "...", "pub_date": "2026-12-01T10:00:00+01:00",
//  "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<base64 .minisig file>"}}}

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zandrel::update {

inline constexpr std::string_view running_platform = "linux-x86_64";

struct Release {
  std::string version;
  std::optional<std::string> notes;     // as the feed wrote them
  std::optional<std::string> pub_date;  // RFC 3339 date-time, checked
  std::string url;                      // https only
  std::string signature;                // base64 text of the minisign signature file
};

// Reads the description and takes the entry for `platform`; every fault is a short text.
std::expected<Release, std::string> parse_release(std::string_view json_text,
                                                  std::string_view platform = running_platform);

// "YYYY-MM-DD" of an RFC 3339 date-time, in the offset the text gives; none when unreadable.
std::optional<std::string> release_date(std::string_view date_time);

}  // namespace zandrel::update
