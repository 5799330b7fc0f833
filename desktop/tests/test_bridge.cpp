// The bridge's reading of page messages: the token and the page's permissions.

#include <gtest/gtest.h>

#include "app_definition.h"
#include "shell/bridge.h"

using namespace zandrel;
using namespace zandrel::shell;
using nlohmann::json;

TEST(Bridge, OnlyTheTokenHolderReachesTheOwnCommandsAndGrantedOperations) {
  const auto permissions = build_app_definition().permissions;
  const std::string token = "t0ken";
  struct Case {
    const char* what;
    json message;
    std::optional<BridgeOp> op;  // none: refused
    std::string error = {};
  };
  const Case cases[] = {
      {"command", {{"token", token}, {"op", "invoke"}, {"cmd", "app_info"}, {"args", {{"a", 1}}}}, BridgeOp::invoke},
      {"command without args", {{"token", token}, {"op", "invoke"}, {"cmd", "app_info"}}, BridgeOp::invoke},
      {"listen", {{"token", token}, {"op", "event:listen"}, {"event", "agent"}}, BridgeOp::event_listen},
      {"unlisten", {{"token", token}, {"op", "event:unlisten"}, {"event", "agent"}}, BridgeOp::event_unlisten},
      {"folder dialog", {{"token", token}, {"op", "dialog:open"}, {"options", {{"directory", true}}}},
       BridgeOp::dialog_open},
      {"no token", {{"op", "invoke"}, {"cmd", "app_info"}}, std::nullopt, std::string(foreign_caller_text)},
      {"wrong token", {{"token", "guess"}, {"op", "invoke"}, {"cmd", "app_info"}}, std::nullopt,
       std::string(foreign_caller_text)},
      {"token of another type", {{"token", 1}, {"op", "invoke"}, {"cmd", "app_info"}}, std::nullopt,
       std::string(foreign_caller_text)},
      {"not an object", json::array({token, "invoke"}), std::nullopt, std::string(foreign_caller_text)},
      {"emission", {{"token", token}, {"op", "event:emit"}, {"event", "agent"}}, std::nullopt,
       "\"event:emit\" is not allowed on window \"main\""},
      {"window change", {{"token", token}, {"op", "window:set-size"}}, std::nullopt,
       "\"window:set-size\" is not allowed on window \"main\""},
      {"save dialog", {{"token", token}, {"op", "dialog:save"}}, std::nullopt,
       "\"dialog:save\" is not allowed on window \"main\""},
      {"opener", {{"token", token}, {"op", "opener:open-url"}}, std::nullopt,
       "\"opener:open-url\" is not allowed on window \"main\""},
      {"arguments not an object", {{"token", token}, {"op", "invoke"}, {"cmd", "x"}, {"args", "a"}}, std::nullopt,
       "the arguments of command x must be an object"},
      {"command not a string", {{"token", token}, {"op", "invoke"}, {"cmd", 3}}, std::nullopt, "invalid bridge call"},
  };
  for (const auto& c : cases) {
    auto request = read_bridge_message(c.message, token, "main", permissions);
    if (c.op) {
      ASSERT_TRUE(request) << c.what << ": " << request.error();
      EXPECT_EQ(request->op, *c.op) << c.what;
    } else {
      ASSERT_FALSE(request) << c.what;
      EXPECT_EQ(request.error(), c.error) << c.what;
    }
  }
}

TEST(Bridge, OtherWindowsAndAnEmptyTokenAreRefused) {
  const auto permissions = build_app_definition().permissions;
  json message = {{"token", ""}, {"op", "invoke"}, {"cmd", "app_info"}};
  EXPECT_EQ(read_bridge_message(message, "", "main", permissions).error(), foreign_caller_text);
  message["token"] = "t";
  EXPECT_EQ(read_bridge_message(message, "t", "other", permissions).error(),
            "\"invoke\" is not allowed on window \"other\"");
}

TEST(Bridge, TokensAreFreshAndTheScriptHoldsItsOwn) {
  const auto a = new_bridge_token(), b = new_bridge_token();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(a, b);
  const auto script = bridge_script("zandrel", a);
  EXPECT_NE(script.find("\"" + a + "\""), std::string::npos);
  EXPECT_NE(script.find("writable: false"), std::string::npos);
}
