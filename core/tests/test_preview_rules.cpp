/*
 * Pins down the rules by which a preview server reads a request head, checks its host, maps its
 * target to a file, reads a byte range and picks a content type. Most tests walk a local table
 * with EXPECT checks that print the input, so one failing row does not hide the rows after it.
 * Only target resolution needs real files, which its fixture builds in a temporary folder. Variant
 * results are first turned into short strings, so that a table row can state a whole outcome.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "preview_rules.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using namespace zandrel;
using zandrel::testing::TempDir;
using zandrel::testing::write_file;

namespace {

// The head is passed without the blank line that ends it, which is why a trailing line break
// counts as one more, empty header line. Methods must be upper-case letters, and bytes beyond
// ASCII pass only as valid UTF-8: 0xff alone is refused, the pair 0xc3 0xa9 is accepted.
TEST(ParseRequestHead, AcceptsAndRefusesRequestLines) {
  struct Case {
    std::string head;
    bool parses;
  };
  const Case cases[] = {
      {"GET / HTTP/1.1", true},
      {"GET / HTTP/1.0", true},
      {"HEAD /a?b HTTP/1.1\r\nHost: x", true},
      {"GET  HTTP/1.1", true},  // an empty target parses; resolving refuses it
      {"get / HTTP/1.1", false},
      {"GET / HTTP/2", false},
      {"GET / HTTP/1.", true},  // seven characters with the 1. prefix pass
      {"GET / HTTP/1", false},
      {"GET /a b HTTP/1.1", false},
      {"GET / HTTP/1.1 ", false},
      {"GET /", false},
      {"GET", false},
      {" / HTTP/1.1", false},
      {"G3T / HTTP/1.1", false},
      {"GET / HTTP/1.1\r\nNoColon", false},
      {"GET / HTTP/1.1\r\n", false},  // an empty header line has no colon
      {"GET / HTTP/1.1\nHost: a", false},  // a lone line feed does not end the line
      {"GET /\xff HTTP/1.1", false},
      {"GET /\xc3\xa9 HTTP/1.1", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parse_request_head(c.head).has_value(), c.parses) << c.head;
}

// Header names match in any case, and spaces or tabs around names and values are dropped. A
// repeated header replaces the earlier value, but the host count still reaches 2, so a caller can
// refuse a doubled Host that the kept value alone would not reveal. The target stays undecoded,
// with its query.
TEST(ParseRequestHead, KeepsMethodTargetAndTheLastHostAndRange) {
  auto head = parse_request_head(
      "GET /x%20y?q HTTP/1.1\r\n HOST :  first \r\nRange: bytes=0-1\r\nhost: second\r\n"
      "X-Other: ignored\r\nrAnGe:\tbytes=2-3 ");
  // A fatal check, because the lines below dereference the optional.
  ASSERT_TRUE(head);
  EXPECT_EQ(head->method, "GET");
  EXPECT_EQ(head->target, "/x%20y?q");
  EXPECT_EQ(head->host, "second");
  EXPECT_EQ(head->host_count, 2u);
  EXPECT_EQ(head->range, "bytes=2-3");

  auto bare = parse_request_head("GET / HTTP/1.1");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->host_count, 0u);
  EXPECT_FALSE(bare->host);
  EXPECT_FALSE(bare->range);
}

// The port is compared as text, so "08123" fails although its number equals 8123, and a name
// without a port fails too. Only letter case is forgiven.
TEST(HostAllowed, OnlyLoopbackNamesWithTheOwnPort) {
  struct Case {
    std::optional<std::string> host;
    bool allowed;
  };
  const Case cases[] = {
      {"127.0.0.1:8123", true},
      {"localhost:8123", true},
      {"LOCALHOST:8123", true},
      {std::nullopt, false},
      {"127.0.0.1", false},
      {"localhost", false},
      {"127.0.0.1:8124", false},
      {"127.0.0.1:08123", false},
      {"[::1]:8123", false},
      {"localhost.:8123", false},
      {"example.com:8123", false},
      {"127.0.0.2:8123", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(host_allowed(c.host, 8123), c.allowed) << c.host.value_or("<none>");
}

// GoogleTest builds a new fixture object and runs SetUp for each test, so a test may alter the
// tree without affecting another.
class ResolveTarget : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir / "root/index.html", "home");
    write_file(dir / "root/a/b", "b");
    write_file(dir / "root/docs/index.html", "docs");
    write_file(dir / "root/plain/x.txt", "x");
    write_file(dir / "root/x y.txt", "space");
    write_file(dir / "root/caf\xc3\xa9.txt", "cafe");
    write_file(dir / "root/.git/config", "secret");
    write_file(dir / "root/a/.env", "secret");
    // The file outside the root and the hidden files really exist, so a refusal cannot be
    // explained by a missing file.
    write_file(dir / "outside.txt", "outside");
    // This creates one level only, so the root must already exist from the writes above.
    fs::create_directory(dir / "root/empty");
    fs::create_symlink(dir / "outside.txt", dir / "root/out-link");
    // The link's own name is harmless and only its destination is hidden, so a check of the
    // requested name alone would let it through.
    fs::create_symlink(dir / "root/.git/config", dir / "root/hidden-link");
    fs::create_symlink(dir / "root/a/b", dir / "root/in-link");
    fs::create_directory_symlink(dir / "root/.git", dir / "root/hidden-dir-link");
    // Resolved files are later compared with the root purely by text. If the temporary folder
    // itself lay behind a link, an unresolved root would give relative paths full of "..".
    root = fs::canonical(dir / "root");
  }

  std::string outcome(std::string_view target) {
    TargetOutcome result = resolve_request_target(root, target);
    // The path shown is the resolved one, so a request for "/in-link" reads "file a/b".
    if (auto* file = std::get_if<ServeFile>(&result))
      return "file " + file->path.lexically_relative(root).string();
    if (auto* redirect = std::get_if<Redirect>(&result)) return "redirect " + redirect->location;
    if (std::holds_alternative<NotFound>(result)) return "not found";
    // Whatever is none of the three alternatives above ends here, so an alternative added later
    // would also read as a bad request.
    return "bad request";
  }

  TempDir dir;
  fs::path root;
};

// Malformed targets are bad requests; well-formed ones with nothing to serve are not found.
// Dot-dot, backslash and colon must be looked for after decoding, or "%2e%2e" would slip past.
// "/docs?x=1#top" names a folder without its final slash, so it redirects to "/docs/?x=1": the
// query is kept, the fragment dropped. "//docs" must shrink to "/docs/", since browsers read a
// location starting with two slashes as another host.
TEST_F(ResolveTarget, MapsTargetsToOutcomes) {
  struct Case {
    std::string target;
    std::string expected;
  };
  const Case cases[] = {
      {"/", "file index.html"},
      {"/index.html?x=1#top", "file index.html"},
      {"/a/b", "file a/b"},
      {"/a%2Fb", "file a/b"},
      {"/a%2fb", "file a/b"},
      {"//a///b", "file a/b"},
      {"/x%20y.txt", "file x y.txt"},
      {"/caf%C3%A9.txt", "file caf\xc3\xa9.txt"},
      {"/caf\xc3\xa9.txt", "file caf\xc3\xa9.txt"},
      {"/%+6", "not found"},  // "+" and one hex digit read as that digit's value
      {"/%+g", "bad request"},
      {"/in-link", "file a/b"},
      {"/docs/", "file docs/index.html"},
      {"/docs", "redirect /docs/"},
      {"/docs?x=1#top", "redirect /docs/?x=1"},
      {"//docs", "redirect /docs/"},
      {"/a", "redirect /a/"},
      {"/a/", "not found"},  // a folder without index.html
      {"/plain/", "not found"},
      {"/empty/", "not found"},
      {"/missing", "not found"},
      {"/.git/config", "not found"},
      {"/%2egit/config", "not found"},
      {"/a/.env", "not found"},
      {"/./a/b", "not found"},
      {"/out-link", "not found"},
      {"/hidden-link", "not found"},
      {"/hidden-dir-link/config", "not found"},
      {"", "bad request"},
      {"a/b", "bad request"},
      {"http://127.0.0.1/a/b", "bad request"},
      {"*", "bad request"},
      {"/../outside.txt", "bad request"},
      {"/a/../../outside.txt", "bad request"},
      {"/%2e%2e/outside.txt", "bad request"},
      {"/%2E%2E%2Foutside.txt", "bad request"},
      {"/a%2F..%2F..%2Foutside.txt", "bad request"},
      {"/..%5Coutside.txt", "bad request"},
      {"/a%5Cb", "bad request"},
      {"/a\\b", "bad request"},
      {"/a%00b", "bad request"},
      {"/C:/Windows", "bad request"},
      {"/a:b", "bad request"},
      {"/a%3Ab", "bad request"},
      {"/%", "bad request"},
      {"/%4", "bad request"},
      {"/%zz", "bad request"},
      {"/%-1x", "bad request"},
      {"/%ff", "bad request"},  // not valid UTF-8 once decoded
      {"/docs\r\nSet-Cookie: x", "bad request"},
      {"/docs\n", "bad request"},
      {"/docs?\x7f", "bad request"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.target), c.expected) << c.target;
}

TEST_F(ResolveTarget, RootIndexMissingIsNotFound) {
  fs::remove(root / "index.html");
  EXPECT_EQ(outcome("/"), "not found");
}

TEST(HasHiddenComponent, LooksAtNameComponentsOnly) {
  EXPECT_FALSE(has_hidden_component("a/b/c.txt"));
  EXPECT_FALSE(has_hidden_component(""));
  EXPECT_FALSE(has_hidden_component("a/./b"));
  // Dot-dot does not count as hidden, so this check alone does not keep a path inside the root.
  EXPECT_FALSE(has_hidden_component("a/../b"));
  EXPECT_TRUE(has_hidden_component(".git/config"));
  EXPECT_TRUE(has_hidden_component("a/.env"));
  // 0xff never occurs in valid UTF-8; such a name counts as hidden even without a leading dot.
  EXPECT_TRUE(has_hidden_component("a/\xff/b"));
}

TEST(PathBelow, IsAComponentWisePrefix) {
  EXPECT_EQ(path_below("/r/root", "/r/root/a/b"), fs::path("a/b"));
  // The root itself gives an empty path, while a path outside gives no value, so callers must test
  // for a value and not for emptiness.
  EXPECT_EQ(path_below("/r/root", "/r/root"), fs::path());
  // A trailing slash adds an empty last component to the path, which must not be demanded of the
  // other path.
  EXPECT_EQ(path_below("/r/root/", "/r/root/a"), fs::path("a"));
  EXPECT_EQ(path_below("/", "/a"), fs::path("a"));
  EXPECT_FALSE(path_below("/r/root", "/r/rootless/a"));
  EXPECT_FALSE(path_below("/r/root", "/r"));
}

std::string range_text(const RangeOutcome& outcome) {
  if (std::holds_alternative<WholeFile>(outcome)) return "whole";
  if (std::holds_alternative<NotSatisfiable>(outcome)) return "unsatisfiable";
  // Throws if the variant holds anything else, which fails the test.
  auto range = std::get<ByteRange>(outcome);
  return std::to_string(range.first) + "-" + std::to_string(range.last);
}

// A range that cannot be parsed is ignored and the whole file is sent; one that parses but selects
// no byte is unsatisfiable. Both ends are inclusive: for 10 bytes, "-3" starts at 10 - 3 = 7 and
// ends at 9, "-20" is cut to start at 0, and "5-100" is cut to end at 9. The largest 64-bit number
// still parses and lies past the end, but one more overflows and counts as unparsable. Syntax is
// judged before length, so "a-b" gives the whole file even at length 0.
TEST(ParseRange, FollowsTheRangeTable) {
  struct Case {
    std::optional<std::string> range;
    std::uint64_t length;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, 10, "whole"},
      {"bytes=0-", 10, "0-9"},
      {"bytes=2-4", 10, "2-4"},
      {"bytes=5-100", 10, "5-9"},
      {"bytes=-3", 10, "7-9"},
      {"bytes=-20", 10, "0-9"},
      {"bytes=9-9", 10, "9-9"},
      {"bytes= 2 - 4 ", 10, "2-4"},
      {"bytes=+2-+4", 10, "2-4"},
      {"bytes=10-", 10, "unsatisfiable"},
      {"bytes=5-3", 10, "unsatisfiable"},
      {"bytes=-0", 10, "unsatisfiable"},
      {"bytes=18446744073709551615-", 10, "unsatisfiable"},
      {"bytes=0-1,4-5", 10, "whole"},
      {"bytes=a-b", 10, "whole"},
      {"bytes=2-b", 10, "whole"},
      {"bytes=+-4", 10, "whole"},
      {"bytes=-", 10, "whole"},
      {"bytes=-+", 10, "whole"},
      {"bytes=--3", 10, "whole"},
      {"bytes=5", 10, "whole"},
      {"bytes=18446744073709551616-", 10, "whole"},
      {"Bytes=0-1", 10, "whole"},
      {"bytes 0-1", 10, "whole"},
      {"items=0-1", 10, "whole"},
      {"bytes=0-", 0, "unsatisfiable"},
      {"bytes=0-0", 0, "unsatisfiable"},
      {"bytes=-1", 0, "unsatisfiable"},
      {"bytes=a-b", 0, "whole"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(range_text(parse_range(c.range, c.length)), c.expected)
        << c.range.value_or("<none>") << " of " << c.length;
}

// Only the part from the last dot counts, so "x.js.map" is typed by ".map". A leading dot starts a
// name, not an extension, which leaves ".html" with the default type.
TEST(ContentType, ByLowerCasedExtension) {
  struct Case {
    std::string name;
    std::string_view type;
  };
  const Case cases[] = {
      {"page.html", "text/html; charset=utf-8"},
      {"PAGE.HTML", "text/html; charset=utf-8"},
      {"a/b.Htm", "text/html; charset=utf-8"},
      {"app.mjs", "text/javascript; charset=utf-8"},
      {"site.webmanifest", "application/manifest+json; charset=utf-8"},
      {"a-long-file-name-beyond-short-strings.CSS", "text/css; charset=utf-8"},
      {"x.js.map", "application/json; charset=utf-8"},
      {"notes.markdown", "text/markdown; charset=utf-8"},
      {"icon.SVG", "image/svg+xml"},
      {"f.woff2", "font/woff2"},
      {"m.wasm", "application/wasm"},
      {"s.oga", "audio/ogg"},
      {"v.ogv", "video/ogg"},
      {"model.glb", "model/gltf-binary"},
      {"archive.tar.gz", "application/octet-stream"},
      {"Makefile", "application/octet-stream"},
      {".html", "application/octet-stream"},
      {"name.", "application/octet-stream"},
      {"..", "application/octet-stream"},
      {"a.\xff", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(content_type_for(c.name), c.type) << c.name;
}

}  // namespace
