// Fuzzes the bridge's message reader: the token, the size cap, the repair of lone surrogates
// and the reading of the call. Whatever the page's world sends, the reader answers a request
// or a short text, and a repaired text has nothing left to repair.
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "shell/bridge.h"

using namespace zandrel;
using namespace zandrel::shell;

namespace {

const std::string token(64, 'a');

const PagePermissions& permissions() {
  static const std::string window = "main";
  static const std::string operations[] = {"event:listen", "event:unlisten", "dialog:open"};
  static const PagePermissions granted = [] {
    PagePermissions p;
    p.windows.push_back(window);
    for (const auto& op : operations) p.operations.push_back(op);
    return p;
  }();
  return granted;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto repaired = repair_lone_surrogates(body);
  auto again = repair_lone_surrogates(repaired.text);
  check(again.text == repaired.text);
  check(again.flawed_args.empty());

  auto request = read_bridge_message(token + std::string(body), token, "main", permissions());
  if (request) {
    if (request->op == BridgeOp::invoke) check(request->args.is_object());
    if (request->op == BridgeOp::event_listen || request->op == BridgeOp::event_unlisten)
      check(!request->event.empty());
  } else {
    check(!request.error().empty());
  }
  // A message without the token never gets as far as its JSON.
  auto foreign = read_bridge_message(body, token, "main", permissions());
  if (!body.starts_with(token)) check(!foreign && foreign.error() == foreign_caller_text);
  return 0;
}
