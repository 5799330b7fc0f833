/*
 * Checks how preview_target turns a page path and an optional project folder into a root folder,
 * an encoded URL path and a canonical file, or into an error text. The fixture writes a small tree
 * of pages into a temporary folder before each test, with good and refused names inside the
 * project and one page outside it. Two tests walk tables of accepted and refused requests. The
 * last feeds an accepted result to resolve_request_target, to show that the encoded path leads
 * back to the same file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "preview_rules.h"
#include "preview_target.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using namespace zandrel;
using zandrel::testing::TempDir;
using zandrel::testing::write_file;

namespace {

// One text covers three refusals below: a hidden folder, a colon and a backslash in the path.
constexpr std::string_view hidden_message =
    "files in hidden folders, or with unusual characters in their path, cannot be opened in the "
    "browser";

class PreviewTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temporary folder is resolved before "project" is appended, because canonical needs a
    // path that exists and the project has not been written yet.
    project = fs::canonical(dir.path()) / "project";
    write_file(project / "docs/my page.html", "<p>");
    write_file(project / "caf\xc3\xa9.htm", "<p>");
    write_file(project / "UPPER.HTML", "<p>");
    write_file(project / "Mixed.Htm", "<p>");
    write_file(project / "notes.txt", "x");
    write_file(project / "page.html.txt", "x");
    write_file(project / ".hidden/page.html", "<p>");
    write_file(project / "a:b/page.html", "<p>");
    write_file(project / "back\\slash.html", "<p>");
    // Written beside the project rather than in it, so its root has to be its own folder.
    write_file(dir / "elsewhere/other page.html", "<p>");
  }

  TempDir dir;
  fs::path project;
};

TEST_F(PreviewTargetTest, ChoosesRootAndEncodesTheUrlPath) {
  struct Case {
    std::string path;
    // Without a project, the page's own folder becomes the root.
    std::optional<std::string> project;
    std::string root;  // relative to the temporary folder
    std::string url_path;
  };
  const std::string p = project.string();
  const std::string other = (dir / "elsewhere/other page.html").string();
  const Case cases[] = {
      {"docs/my page.html", p, "project", "/docs/my%20page.html"},
      {p + "/docs/my page.html", p, "project", "/docs/my%20page.html"},
      {"caf\xc3\xa9.htm", p, "project", "/caf%C3%A9.htm"},
      {"UPPER.HTML", p, "project", "/UPPER.HTML"},
      {"Mixed.Htm", p, "project", "/Mixed.Htm"},
      {other, p, "elsewhere", "/other%20page.html"},
      {other, std::nullopt, "elsewhere", "/other%20page.html"},
      {other, (dir / "missing").string(), "elsewhere", "/other%20page.html"},
      {other, p + "/notes.txt", "elsewhere", "/other%20page.html"},
      // The page's own folder may be served even where the project's hidden folder may not.
      {p + "/.hidden/page.html", std::nullopt, "project/.hidden", "/page.html"},
  };
  const fs::path base = fs::canonical(dir.path());
  for (const Case& c : cases) {
    auto target = preview_target(c.path, c.project);
    // A refusal must end the test here, since the lines below dereference the target.
    ASSERT_TRUE(target) << c.path << ": " << target.error();
    EXPECT_EQ(target->root, base / c.root) << c.path;
    EXPECT_EQ(target->url_path, c.url_path) << c.path;
    const fs::path named = fs::path(c.path).is_absolute() ? fs::path(c.path) : project / c.path;
    EXPECT_EQ(target->file, fs::canonical(named)) << c.path;
  }
}

TEST_F(PreviewTargetTest, RefusesWithTheTextOfTheRule) {
  struct Case {
    std::string path;
    std::optional<std::string> project;
    std::string error;
  };
  const std::string p = project.string();
  // The missing project is an error here because the page path is relative to it. The test above
  // passes the same missing folder with an absolute page path and gets the page's own folder.
  const Case cases[] = {
      {"notes.txt", p, "only .html and .htm files can be opened in the browser"},
      {"page.html.txt", p, "only .html and .htm files can be opened in the browser"},
      {".hidden/page.html", p, std::string(hidden_message)},
      {"a:b/page.html", p, std::string(hidden_message)},
      {"back\\slash.html", p, std::string(hidden_message)},
      {"docs/my page.html", (dir / "missing").string(), "the project folder could not be found"},
      {"docs/absent.html", p, "the file does not exist: docs/absent.html"},
  };
  for (const Case& c : cases) {
    auto target = preview_target(c.path, c.project);
    ASSERT_FALSE(target) << c.path;
    EXPECT_EQ(target.error(), c.error) << c.path;
  }
}

TEST_F(PreviewTargetTest, UrlPathResolvesBackToThePage) {
  write_file(project / "sub dir/\xe2\x82\xac %#?&+.html", "<p>");
  auto target = preview_target("sub dir/\xe2\x82\xac %#?&+.html", project.string());
  ASSERT_TRUE(target) << target.error();
  // Left raw, '?' would start a query and '#' a fragment, and '%' would read as an escape. The
  // slash stays as the separator.
  EXPECT_EQ(target->url_path, "/sub%20dir/%E2%82%AC%20%25%23%3F%26%2B.html");
  auto served = resolve_request_target(target->root, target->url_path);
  ASSERT_TRUE(std::holds_alternative<ServeFile>(served));
  EXPECT_EQ(std::get<ServeFile>(served).path, target->file);
}

}  // namespace
