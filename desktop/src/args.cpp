#include "command.h"

namespace zandrel {

namespace {

std::string describe(const nlohmann::json& value) {
  std::string text = value.dump();
  if (text.size() > 40) text = text.substr(0, 40) + "…";
  return std::string(value.type_name()) + " " + text;
}

}  // namespace

void Args::fail(std::string_view key, const std::string& message) const {
  throw ArgError("invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + message);
}

std::string Args::text(std::string_view key) const {
  auto it = object_.find(key);
  if (it == object_.end()) fail(key, "missing required key " + std::string(key));
  if (!it->is_string()) fail(key, "invalid type: " + describe(*it) + ", expected a string");
  return it->get<std::string>();
}

std::optional<std::string> Args::optional_text(std::string_view key) const {
  auto it = object_.find(key);
  if (it == object_.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) fail(key, "invalid type: " + describe(*it) + ", expected a string or null");
  return it->get<std::string>();
}

std::uint64_t Args::u64(std::string_view key) const {
  auto it = object_.find(key);
  if (it == object_.end()) fail(key, "missing required key " + std::string(key));
  // Negative integers, fractions, numbers past 2^64 - 1 (read as floating point) and
  // other types are refused.
  const bool in_range = it->is_number_unsigned() || (it->is_number_integer() && it->get<std::int64_t>() >= 0);
  if (!in_range)
    fail(key, "invalid type: " + describe(*it) + ", expected an integer from 0 to 18446744073709551615");
  return it->get<std::uint64_t>();
}

}  // namespace zandrel
