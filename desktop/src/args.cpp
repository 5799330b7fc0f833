/*
 * Reads single arguments out of a call's JSON object and turns every mismatch into an ArgError.
 * The three readers run the same checks in the same order: find the key, settle absence, refuse a
 * discarded value, then test the type. Nothing is cached or changed, so keys may be read in any
 * order and more than once.
 */
#include "command.h"

#include "text.h"

namespace zandrel {

namespace {

constexpr std::size_t described_code_points = 40;
constexpr const char* lone_surrogate_text = "the string holds a lone surrogate, which is not text";

// The value's type and its JSON text, cut after 40 code points.
std::string describe(const nlohmann::json& value) {
  // Replacing invalid UTF-8 keeps dump from throwing its own exception in place of the ArgError
  // being built.
  std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::size_t pos = 0;
  // Stepping by code points never splits a character: 50 two-byte letters dump with quotes as 52
  // points, and the cut falls after the opening quote and 39 letters, at byte 79.
  for (std::size_t points = 0; pos < text.size() && points < described_code_points; ++points)
    next_code_point(text, pos);
  if (pos < text.size()) text = text.substr(0, pos) + "…";
  return std::string(value.type_name()) + " " + text;
}

}  // namespace

void Args::fail(std::string_view key, const std::string& message) const {
  throw ArgError("invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + message);
}

std::string Args::text(std::string_view key) const {
  auto it = object_.find(key);
  if (it == object_.end()) fail(key, "missing required key " + std::string(key));
  // Tested before the type, so that the message names the surrogate and not a wrong type.
  if (it->is_discarded()) fail(key, lone_surrogate_text);
  if (!it->is_string()) fail(key, "invalid type: " + describe(*it) + ", expected a string");
  return it->get<std::string>();
}

std::optional<std::string> Args::optional_text(std::string_view key) const {
  auto it = object_.find(key);
  if (it == object_.end() || it->is_null()) return std::nullopt;
  if (it->is_discarded()) fail(key, lone_surrogate_text);
  if (!it->is_string()) fail(key, "invalid type: " + describe(*it) + ", expected a string or null");
  return it->get<std::string>();
}

std::uint64_t Args::u64(std::string_view key) const {
  auto it = object_.find(key);
  if (it == object_.end()) fail(key, "missing required key " + std::string(key));
  if (it->is_discarded()) fail(key, lone_surrogate_text);
  // Negative integers, fractions, numbers past 2^64 - 1 (read as floating point) and
  // other types are refused.
  const bool in_range = it->is_number_unsigned() || (it->is_number_integer() && it->get<std::int64_t>() >= 0);
  // So 7 passes, while -1, 7.0 and "7" are refused.
  if (!in_range)
    fail(key, "invalid type: " + describe(*it) + ", expected an integer from 0 to 18446744073709551615");
  return it->get<std::uint64_t>();
}

}  // namespace zandrel
