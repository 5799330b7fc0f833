// Fuzzes the decoding of a command's arguments: any JSON object (lone surrogates marked as
// the bridge marks them) is either decoded or refused with an argument error naming the key
// and the command, in valid UTF-8.
#include <cstdint>
#include <string>

#include "command.h"
#include "fuzz_check.h"
#include "shell/bridge.h"

using namespace zandrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto repaired = shell::repair_lone_surrogates(body);
  auto object = nlohmann::json::parse(repaired.text, nullptr, false);
  if (!object.is_object()) return 0;
  for (const auto& key : repaired.flawed_args)
    if (auto it = object.find(key); it != object.end()) *it = nlohmann::json(nlohmann::json::value_t::discarded);
  Args args("agent_start", object);
  for (const char* key : {"agent", "cwd", "generation", "language"}) {
    try {
      const std::string_view k(key);
      if (k == "generation") {
        (void)args.u64(k);
      } else if (k == "language") {
        if (auto text = args.optional_text(k)) check(object.at(key).get<std::string>() == *text);
      } else {
        const std::string text = args.text(k);
        check(object.at(key).get<std::string>() == text);
      }
    } catch (const ArgError& error) {
      const std::string what = error.what();
      check(valid_utf8(what));
      check(what.starts_with(std::string("invalid args `") + key + "` for command `agent_start`: "));
    }
  }
  return 0;
}
