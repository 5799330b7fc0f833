// open_external's checks and open_path through the user path rules, with a fake opener.

#include <gtest/gtest.h>

#include "commands/opener.h"
#include "support/fake_shell.h"
#include "temp_dir.h"

using namespace zandrel;
using zandrel::testing::FakeShell;
using zandrel::testing::TempDir;

TEST(OpenExternal, OnlyPlainWebAddressesReachTheOpener) {
  const std::string longest = "https://a.test/" + std::string(2048 - 15, 'x');
  struct Case {
    std::string url;
    bool passes;
  } cases[] = {
      {"https://example.test/page?q=1#x", true},
      {"http://", true},
      {"https://", true},
      {longest, true},
      {longest + "x", false},  // 2,049 bytes
      {"HTTPS://example.test", false},
      {"Http://example.test", false},
      {"mailto:me@example.test", false},
      {"file:///etc/passwd", false},
      {" https://example.test", false},
      {"https://example.test/a b", false},
      {"https://example.test/a\xC2\xA0" "b", false},   // U+00A0
      {"https://example.test/\xE2\x80\x83", false},     // U+2003
      {"https://example.test/\xE3\x80\x80", false},     // U+3000
      {"https://example.test/\xC2\x85", false},         // U+0085
      {"https://example.test/\x7F", false},
      {"https://example.test/\n", false},
      {"https://example.test/caf\xC3\xA9", true},
  };
  for (const auto& c : cases) {
    // A fresh shell per case keeps the recorded URLs of one case out of the next.
    FakeShell shell;
    auto result = shell.call("open_external", {{"url", c.url}});
    if (c.passes) {
      EXPECT_TRUE(*result) << c.url;
      // The opener must get the URL once and byte for byte, with nothing trimmed or re-encoded.
      EXPECT_EQ(shell.opener.urls, std::vector<std::string>{c.url});
    } else {
      EXPECT_EQ(result->error(), not_plain_address_text) << c.url;
      EXPECT_TRUE(shell.opener.urls.empty()) << c.url;
    }
  }
}

TEST(OpenExternal, PassesTheOpenersError) {
  FakeShell shell;
  // The fake opener answers with this text, which must reach the page unchanged.
  shell.opener.failure = "no handler";
  EXPECT_EQ(shell.call("open_external", {{"url", "https://x.test"}})->error(), "no handler");
}

TEST(OpenPath, OpensTheCanonicalFileOrAnswersThePathRule) {
  TempDir dir;
  zandrel::testing::write_file(dir / "project" / "notes.md", "# notes");
  std::filesystem::create_directories(dir / "project" / "sub");
  const auto project = (dir / "project").string();
  // The temporary folder may itself lie behind a symbolic link, so the expected path is resolved,
  // while `project` stays as the page would send it.
  const auto canonical = std::filesystem::canonical(dir / "project" / "notes.md").string();

  FakeShell shell;
  EXPECT_TRUE(*shell.call("open_path", {{"path", "sub/../notes.md"}, {"cwd", project}}));
  // An absolute path needs no project folder, so a null cwd is accepted here, while the relative
  // path below is refused without one.
  EXPECT_TRUE(*shell.call("open_path", {{"path", canonical}, {"cwd", nullptr}}));
  EXPECT_EQ(shell.opener.files, (std::vector<std::string>{canonical, canonical}));

  EXPECT_EQ(shell.call("open_path", {{"path", "notes.md"}})->error(), "the file path needs a project folder");
  // The message says "sub" without the spaces, so the path is trimmed before it is looked up.
  EXPECT_EQ(shell.call("open_path", {{"path", " sub "}, {"cwd", project}})->error(), "not a file: sub");
  // Still the two files from above: neither refusal reached the opener.
  EXPECT_EQ(shell.opener.files.size(), 2u);

  shell.opener.failure = "no program for this file";
  EXPECT_EQ(shell.call("open_path", {{"path", canonical}})->error(), "no program for this file");
}

TEST(OpenPath, RefusesAFileWhosePathIsNotText) {
  TempDir dir;
  // The byte 0xFF cannot occur in UTF-8, so this name is valid for a Linux file system but not as
  // text.
  const std::string name = "bad\xFF.txt";
  zandrel::testing::write_file(dir / name, "x");
  FakeShell shell;
  auto result = shell.call("open_path", {{"path", (dir / name).string()}});
  // The path rules may refuse the bytes first; either way nothing is opened.
  ASSERT_FALSE(*result);
  EXPECT_TRUE(shell.opener.files.empty());
}
