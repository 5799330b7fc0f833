// The command table, argument decoding and the window commands, without a window.

#include <gtest/gtest.h>

#include <set>

#include "support/fake_shell.h"

using namespace zandrel;
using zandrel::testing::FakeShell;
using nlohmann::json;

// Sends command names and arguments through a FakeShell and reads the answer on two levels: an
// empty outer value means no such command, and an inner error means the command was found but
// refused or failed. Arguments are decoded by Args, which throws ArgError, and dispatch turns that
// into the inner error before the handler has acted. The fake window and opener record what
// reaches them, so the tests can tell a refused call from one that was carried out.
TEST(Dispatch, NamesOutsideTheTableAreNotFound) {
  FakeShell shell;
  for (const char* name : {"App_Info", "APP_INFO", "app_info ", "", "agent_start_", "window-close"})
    EXPECT_FALSE(shell.call(name).has_value()) << name;
  EXPECT_TRUE(shell.call("app_info").has_value());
}

TEST(Dispatch, TableNamesAreUnique) {
  std::set<std::string_view> seen;
  // insert reports false in second when the name is already there, which catches a duplicate
  // entry.
  for (const auto& entry : command_table()) EXPECT_TRUE(seen.insert(entry.name).second) << entry.name;
}

TEST(Args, DecodesTextOptionalTextAndU64) {
  struct Case {
    const char* what;
    json args;
    // None means that all three reads below must succeed.
    std::optional<std::string> error;  // a part of the error text
  };
  // The number type counts, not just the value: 2.0 is whole but was parsed as a float, so it is
  // refused. 18446744073709551615 is the largest 64-bit value. One more no longer fits, and the
  // JSON parser turns it into a float, which is refused as well. Those numbers are parsed from
  // text because C++ has no ordinary integer literal for the last one.
  const Case cases[] = {
      {"u64 zero", {{"generation", 0}, {"cwd", "/"}}, std::nullopt},
      {"u64 max", json::parse(R"({"generation": 18446744073709551615, "cwd": "/"})"), std::nullopt},
      {"negative", {{"generation", -1}, {"cwd", "/"}}, "`generation`"},
      {"fraction", {{"generation", 1.5}, {"cwd", "/"}}, "`generation`"},
      {"whole float", json::parse(R"({"generation": 2.0, "cwd": "/"})"), "`generation`"},
      {"past the range", json::parse(R"({"generation": 18446744073709551616, "cwd": "/"})"), "`generation`"},
      {"string", {{"generation", "1"}, {"cwd", "/"}}, "`generation`"},
      {"missing text", {{"generation", 1}}, "missing required key cwd"},
      {"null text", {{"generation", 1}, {"cwd", nullptr}}, "`cwd`"},
      {"number as text", {{"generation", 1}, {"cwd", 5}}, "`cwd`"},
      {"optional as number", {{"generation", 1}, {"cwd", "/"}, {"language", 3}}, "`language`"},
  };
  for (const auto& c : cases) {
    Args args("agent_start", c.args);
    try {
      // The first bad argument throws and ends the reading, so each failing row has a single flaw,
      // and its text must name that argument.
      args.u64("generation");
      args.text("cwd");
      args.optional_text("language");
      EXPECT_FALSE(c.error) << c.what;
    } catch (const ArgError& error) {
      ASSERT_TRUE(c.error) << c.what << ": " << error.what();
      EXPECT_NE(std::string(error.what()).find(*c.error), std::string::npos) << error.what();
      EXPECT_NE(std::string(error.what()).find("`agent_start`"), std::string::npos) << error.what();
    }
  }
}

// The value shown in an argument error is cut after 40 characters, never inside one, and
// the text stays valid UTF-8 whatever the value holds.
TEST(Args, DescribedValuesAreCutByCodePoints) {
  struct Case {
    json value;
    std::string shown;
  };
  std::string accents;
  for (int i = 0; i < 50; ++i) accents += "é";
  std::string first38;  // after the two code points [" of the JSON text
  for (int i = 0; i < 38; ++i) first38 += "é";
  // The accents make a JSON text of 54 code points: bracket and quote at each end and 50 letters.
  // The first 40 are the opening two and 38 letters, followed by the ellipsis. ["short"] has 9 and
  // is shown whole. The two invalid bytes become one replacement character each.
  const Case cases[] = {
      {json::array({accents}), "array [\"" + first38 + "…"},
      {json::array({"short"}), "array [\"short\"]"},
      {json::array({std::string("\xff\xfe")}), "array [\"\xEF\xBF\xBD\xEF\xBF\xBD\"]"},
  };
  for (const auto& c : cases) {
    try {
      Args("open_external", {{"url", c.value}}).text("url");
      ADD_FAILURE() << "accepted";
    } catch (const ArgError& error) {
      EXPECT_EQ(std::string(error.what()),
                "invalid args `url` for command `open_external`: invalid type: " + c.shown + ", expected a string");
    }
  }
}

// Leaving a member out and sending null mean the same to an optional argument, whereas text()
// refuses both.
TEST(Args, AbsentAndNullOptionalTextAreBothNone) {
  EXPECT_EQ(Args("x", json::object()).optional_text("language"), std::nullopt);
  EXPECT_EQ(Args("x", {{"language", nullptr}}).optional_text("language"), std::nullopt);
  EXPECT_EQ(Args("x", {{"language", "de"}}).optional_text("language"), "de");
}

TEST(Dispatch, ArgumentErrorsStopTheHandlerAndExtraMembersAreIgnored) {
  FakeShell shell;
  auto refused = shell.call("open_external", {{"url", 7}});
  // The command was found, but its result is an error.
  ASSERT_TRUE(refused && !*refused);
  EXPECT_NE(refused->error().find("`url` for command `open_external`"), std::string::npos);
  // The opener saw nothing, so the handler did not act on the bad argument.
  EXPECT_TRUE(shell.opener.urls.empty());

  auto extra = shell.call("window_is_maximized", {{"permissionMode", "auto"}, {"x", {1, 2}}});
  ASSERT_TRUE(extra && *extra);
  EXPECT_EQ(**extra, false);
}

TEST(WindowCommands, ToggleAnswersTheStateAskedForAndIsMaximizedAgrees) {
  FakeShell shell;
  // The answer is the state after the toggle: the window starts out not maximized, so the first
  // call says true.
  EXPECT_EQ(**shell.call("window_toggle_maximize"), true);
  EXPECT_EQ(**shell.call("window_is_maximized"), true);
  EXPECT_EQ(**shell.call("window_toggle_maximize"), false);
  EXPECT_EQ(**shell.call("window_is_maximized"), false);
  // Four commands leave two entries, because asking for the state is not recorded as a window
  // action.
  EXPECT_EQ(shell.window.calls, (std::vector<std::string>{"maximize", "unmaximize"}));
}

TEST(WindowCommands, ActAndAnswerNullOrTheShellsError) {
  for (const char* name : {"window_drag", "window_minimize", "window_close"}) {
    // A new shell for each name, so the count of one call below belongs to this command alone.
    FakeShell shell;
    auto done = shell.call(name);
    ASSERT_TRUE(done && *done) << name;
    EXPECT_TRUE((*done)->is_null());
    EXPECT_EQ(shell.window.calls.size(), 1u);

    shell.window.failure = "the window is gone";
    auto failed = shell.call(name);
    ASSERT_TRUE(failed && !*failed);
    EXPECT_EQ(failed->error(), "the window is gone");
  }
  FakeShell shell;
  shell.window.failure = "the window is gone";
  // These two normally answer true or false, so a failing window has to show as an error and not
  // as false.
  for (const char* name : {"window_toggle_maximize", "window_is_maximized"})
    EXPECT_EQ(shell.call(name)->error(), "the window is gone") << name;
}
