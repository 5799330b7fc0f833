// The app's own addresses, decided on the parsed address rather than a text prefix.

#include <gtest/gtest.h>

#include "shell/app_origin.h"

using namespace zandrel::shell;

TEST(AppOrigin, OnlyTheLocalhostPageIsTheAppsDocumentAndNoFrameHoldsAnyOfItsScheme) {
  struct Case {
    const char* uri;
    bool app_scheme;
    bool app_page;
  };
  const Case cases[] = {
      {"zandrel://localhost/index.html", true, true},
      {"zandrel://localhost/assets/index.js?v=1#x", true, true},
      {"zandrel://localhost", true, true},
      {"zandrel://localhost?x=1", true, true},
      {"zandrel://user@localhost/index.html", true, false},
      {"zandrel://user:pw@localhost/index.html", true, false},
      {"zandrel://LOCALHOST/index.html", true, false},
      {"zandrel://localhost:8080/index.html", true, false},
      {"zandrel://localhost.evil/index.html", true, false},
      {"zandrel://evil/index.html", true, false},
      {"ZANDREL://localhost/index.html", true, true},
      {"zandrel:index.html", true, false},
      {"zandrel:%zz", true, false},
      {"http://localhost/index.html", false, false},
      {"http://127.0.0.1:8000/zandrel://localhost/", false, false},
      {"about:blank", false, false},
      {"zandrelx://localhost/", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_app_scheme_uri(c.uri), c.app_scheme) << c.uri;
    EXPECT_EQ(is_app_page_uri(c.uri), c.app_page) << c.uri;
  }
  // A null address is answered with false by both predicates, like the empty one in the table.
  EXPECT_FALSE(is_app_scheme_uri(nullptr));
  EXPECT_FALSE(is_app_page_uri(nullptr));
}
