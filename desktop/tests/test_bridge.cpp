// The bridge's reading of page messages: the token and the page's permissions.

#include <gtest/gtest.h>

#include "app_definition.h"
#include "command.h"
#include "shell/bridge.h"

using namespace zandrel;
using namespace zandrel::shell;
using nlohmann::json;

namespace {

// Builds messages as the bridge expects them, the token followed directly by JSON text, and checks
// what read_bridge_message makes of them: a request with its operation, or an error text. The
// token is judged first, then the form of the message and whether the window may use the
// operation. Later tests follow the strings on their way in, with lone surrogates repaired and
// their arguments refused by Args, and the answers on their way out through answer_text. The last
// ones check which script holds the token and which requests may fetch events.
std::string sent(std::string_view token, const json& message) { return std::string(token) + message.dump(); }

}  // namespace

TEST(Bridge, OnlyTheTokenHolderReachesTheOwnCommandsAndGrantedOperations) {
  const auto permissions = build_app_definition().permissions;
  const std::string token = new_bridge_token();
  struct Case {
    const char* what;
    std::string message;
    std::optional<BridgeOp> op;  // none: refused
    // Compared for refused rows alone; the accepted ones leave it empty.
    std::string error = {};
  };
  // The rows show the order of the checks. A missing, short or altered token gets the foreign
  // caller text even where the rest would be invalid too, as with the empty message. Broken JSON
  // is reported as such after a correct token. The "one letter off" row picks "b" or "a" depending
  // on the last character, so the altered token differs whatever was drawn.
  const Case cases[] = {
      {"command", sent(token, {{"op", "invoke"}, {"cmd", "app_info"}, {"args", {{"a", 1}}}}), BridgeOp::invoke},
      {"command without args", sent(token, {{"op", "invoke"}, {"cmd", "app_info"}}), BridgeOp::invoke},
      {"listen", sent(token, {{"op", "event:listen"}, {"event", "agent"}}), BridgeOp::event_listen},
      {"unlisten", sent(token, {{"op", "event:unlisten"}, {"event", "agent"}}), BridgeOp::event_unlisten},
      {"folder dialog", sent(token, {{"op", "dialog:open"}, {"options", {{"directory", true}}}}),
       BridgeOp::dialog_open},
      {"no token", json{{"op", "invoke"}, {"cmd", "app_info"}}.dump(), std::nullopt, std::string(foreign_caller_text)},
      {"wrong token", sent(std::string(64, '0'), {{"op", "invoke"}, {"cmd", "app_info"}}), std::nullopt,
       std::string(foreign_caller_text)},
      {"token cut short", token.substr(0, 63), std::nullopt, std::string(foreign_caller_text)},
      {"token one letter off", sent(token.substr(0, 63) + (token[63] == 'a' ? "b" : "a"), {{"op", "invoke"}}),
       std::nullopt, std::string(foreign_caller_text)},
      {"empty", "", std::nullopt, std::string(foreign_caller_text)},
      {"not JSON after the token", token + "{op:", std::nullopt, "invalid bridge call"},
      {"not an object", sent(token, json::array({"invoke"})), std::nullopt, "invalid bridge call"},
      {"too large", token + std::string(max_bridge_message_bytes, ' '), std::nullopt,
       std::string(message_too_large_text)},
      {"emission", sent(token, {{"op", "event:emit"}, {"event", "agent"}}), std::nullopt,
       "\"event:emit\" is not allowed on window \"main\""},
      {"window change", sent(token, {{"op", "window:set-size"}}), std::nullopt,
       "\"window:set-size\" is not allowed on window \"main\""},
      {"save dialog", sent(token, {{"op", "dialog:save"}}), std::nullopt,
       "\"dialog:save\" is not allowed on window \"main\""},
      {"opener", sent(token, {{"op", "opener:open-url"}}), std::nullopt,
       "\"opener:open-url\" is not allowed on window \"main\""},
      {"arguments not an object", sent(token, {{"op", "invoke"}, {"cmd", "x"}, {"args", "a"}}), std::nullopt,
       "the arguments of command x must be an object"},
      {"command not a string", sent(token, {{"op", "invoke"}, {"cmd", 3}}), std::nullopt, "invalid bridge call"},
  };
  for (const auto& c : cases) {
    auto request = read_bridge_message(c.message, token, "main", permissions);
    if (c.op) {
      // ASSERT rather than EXPECT, because the next line reads the request, which does not exist
      // after a refusal.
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
  const json message = {{"op", "invoke"}, {"cmd", "app_info"}};
  // Every text starts with an empty token, so a plain prefix comparison would let this message in.
  EXPECT_EQ(read_bridge_message(message.dump(), "", "main", permissions).error(), foreign_caller_text);
  // Here the token is right, so the refusal comes from the permissions, which grant nothing to
  // this window name.
  EXPECT_EQ(read_bridge_message(sent("t", message), "t", "other", permissions).error(),
            "\"invoke\" is not allowed on window \"other\"");
}

// JSON.stringify writes a lone surrogate as an escape; the command refuses that argument by
// its key, while pairs and every other member pass unchanged.
TEST(Bridge, ALoneSurrogateIsRepairedAndItsArgumentNamed) {
  struct Case {
    const char* json;
    const char* repaired;
    std::vector<std::string> flawed;
  };
  const Case cases[] = {
      {R"({"args":{"line":"a\ud800b"}})", R"({"args":{"line":"a\ufffdb"}})", {"line"}},
      {R"({"args":{"line":"\udc00"}})", R"({"args":{"line":"\ufffd"}})", {"line"}},
      {R"({"args":{"line":"\ud83d\ude00"}})", R"({"args":{"line":"\ud83d\ude00"}})", {}},
      {R"({"args":{"a":"ok","cwd":["x","\uD800"]}})", R"({"args":{"a":"ok","cwd":["x","\ufffd"]}})", {"cwd"}},
      {R"({"cmd":"\ud800","args":{}})", R"({"cmd":"\ufffd","args":{}})", {}},
      {R"({"args":{"\u006cine":"\ud800\ud800"}})", R"({"args":{"\u006cine":"\ufffd\ufffd"}})", {"line"}},
      {R"({"args":{"x":"\\ud800"}})", R"({"args":{"x":"\\ud800"}})", {}},
      {R"({"args":{"x":"\ud8)", R"({"args":{"x":"\ud8)", {}},
  };
  for (const auto& c : cases) {
    auto repaired = repair_lone_surrogates(c.json);
    EXPECT_EQ(repaired.text, c.repaired) << c.json;
    EXPECT_EQ(repaired.flawed_args, c.flawed) << c.json;
  }

  const auto permissions = build_app_definition().permissions;
  auto request = read_bridge_message(std::string("t") + R"({"op":"invoke","cmd":"agent_send","args":{"agent":"rt1","line":"\ud800"}})",
                                     "t", "main", permissions);
  ASSERT_TRUE(request) << request.error();
  // The message as a whole is accepted; the flaw surfaces when the command asks for that argument,
  // so "agent" can still be read.
  Args args(request->command, request->args);
  EXPECT_EQ(args.text("agent"), "rt1");
  try {
    (void)args.text("line");
    ADD_FAILURE() << "a lone surrogate passed";
  } catch (const ArgError& error) {
    EXPECT_EQ(std::string(error.what()),
              "invalid args `line` for command `agent_send`: the string holds a lone surrogate, which is not text");
  }
}

// Every answer reaches the page as JSON it can read, whatever bytes an error text holds.
TEST(Bridge, AnswersAreValidUtf8Json) {
  struct Case {
    CommandResult result;
    std::string text;
  };
  // A value goes under "ok" with its members in their given order, an error under "error". The
  // byte 0xff cannot occur in UTF-8 and becomes U+FFFD. The last text is built with its length, 3
  // + 1 + 4 = 8, because a plain literal would end at the zero byte.
  const Case cases[] = {
      {nlohmann::ordered_json{{"b", 1}, {"a", nullptr}}, R"({"ok":{"b":1,"a":null}})"},
      {nullptr, R"({"ok":null})"},
      {std::unexpected(std::string("bad \xff byte")), "{\"error\":\"bad \xEF\xBF\xBD byte\"}"},
      {std::unexpected(std::string("cut\0here", 8)), R"({"error":"cut\u0000here"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer_text(c.result), c.text);
}

TEST(Bridge, TokensAreFreshAndOnlyTheBridgeWorldHoldsOne) {
  const auto a = new_bridge_token(), b = new_bridge_token();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(a, b);
  // The search includes the quotes, so the token must stand in the script as a complete string
  // literal.
  EXPECT_NE(bridge_world_script("zandrel", a).find("\"" + a + "\""), std::string::npos);
  EXPECT_EQ(bridge_page_script().find(a), std::string::npos);
  // The page's script has to define something as not writable, so that page code cannot simply
  // assign over it.
  EXPECT_NE(bridge_page_script().find("writable: false"), std::string::npos);
}

TEST(Bridge, OnlyTheBridgeWorldsOwnRequestFetchesEvents) {
  const std::string token = new_bridge_token();
  const std::string other = new_bridge_token();
  const std::string shorter = token.substr(0, 63);
  // A null method, origin or header stands for one the request did not carry.
  struct Case {
    const char* method;
    const char* origin;
    const char* header;
    bool pulls;
  } cases[] = {
      {"GET", nullptr, token.c_str(), true},
      {"GET", "zandrel://localhost", token.c_str(), true},
      {"GET", nullptr, nullptr, false},             // a frame's fetch: no token
      {"GET", nullptr, other.c_str(), false},       // another launch's token
      {"GET", nullptr, shorter.c_str(), false},     // a prefix of it
      {"GET", nullptr, "", false},
      {"GET", "http://127.0.0.1:8000", token.c_str(), false},
      {"GET", "null", token.c_str(), false},        // a sandboxed frame
      {"POST", nullptr, token.c_str(), false},
      {nullptr, nullptr, token.c_str(), false},
  };
  // A request passes with the method GET, the complete token, and an origin that is either absent
  // or the app's own. A correct token does not make up for a foreign origin or another method.
  for (const auto& c : cases)
    EXPECT_EQ(is_event_pull(c.method, c.origin, c.header, token), c.pulls)
        << (c.method ? c.method : "-") << " " << (c.origin ? c.origin : "-") << " " << (c.header ? c.header : "-");
  // The header equals the token here, yet an empty token opens nothing.
  EXPECT_FALSE(is_event_pull("GET", nullptr, "", ""));
  // The token that opens the events is the bridge world's alone.
  EXPECT_NE(bridge_world_script("zandrel", token).find(std::string(event_pull_path)), std::string::npos);
  EXPECT_EQ(bridge_page_script().find(std::string(event_pull_path)), std::string::npos);
}
