// Version order, signatures, the release description and the progress rule.
#include <gtest/gtest.h>

#include "support/update_fixture.h"
#include "update/minisign.h"
#include "update/progress.h"
#include "update/release.h"
#include "update/semver.h"

namespace zandrel::update {
namespace {

using zandrel::testing::TempDir;
using zandrel::testing::write_file;

TEST(SemVer, OrdersByPrecedence) {
  // each version ranks below the next one
  const char* ascending[] = {"0.1.0-alpha",   "0.1.0-alpha.1", "0.1.0-alpha.beta", "0.1.0-beta",
                             "0.1.0-beta.2",  "0.1.0-beta.11", "0.1.0-rc.1",       "0.1.0",
                             "0.1.1",         "0.2.0",         "0.10.0",           "1.0.0",
                             "18446744073709551615.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = parse_semver(ascending[i]), b = parse_semver(ascending[i + 1]);
    ASSERT_TRUE(a && b) << ascending[i] << " " << ascending[i + 1];
    EXPECT_EQ(compare_semver(*a, *b), std::strong_ordering::less) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_EQ(compare_semver(*b, *a), std::strong_ordering::greater) << ascending[i + 1];
  }
  // Build metadata takes no part in the comparison, and a leading v is accepted and ignored.
  EXPECT_EQ(compare_semver(*parse_semver("1.2.3+build.7"), *parse_semver("v1.2.3")),
            std::strong_ordering::equal);
}

// The last text is one above the largest unsigned 64-bit number, which the ascending list accepts
// as a major version; it must be refused, not wrapped round to 0. Leading zeros are refused in the
// core and in numeric pre-release parts, and blanks are not trimmed.
TEST(SemVer, RefusesWhatIsNotAVersion) {
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.3-", "1.2.3-01",
                           "1.2.3-a..b", "1.2.3+", "1.2.3-a_b", " 1.2.3", "1.2.3 ", "x.y.z",
                           "18446744073709551616.0.0"}) {
    auto v = parse_semver(text);
    ASSERT_FALSE(v) << '"' << text << '"';
    EXPECT_EQ(v.error(), "not a semantic version: \"" + std::string(text) + "\"");
  }
}

// The keys and the package are made once and shared through static members, so a test must not
// change them. Tests that need a forged signature alter their own parsed copy.
class Minisign : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    key_ = zandrel::testing::make_test_key(dir_->path(), "ours");
    other_ = zandrel::testing::make_test_key(dir_->path(), "theirs");
    write_file(dir_->path() / "package", "package bytes");
  }
  static void TearDownTestSuite() { delete dir_; }
  static std::filesystem::path package() { return dir_->path() / "package"; }
  // The result is a view into the string and copies nothing. A literal passed in becomes a
  // temporary that lives until the end of the full expression, so use the span inside the same
  // call and do not store it.
  static std::span<const std::uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
  }
  static inline TempDir* dir_;
  static inline zandrel::testing::TestKey key_, other_;
};

TEST_F(Minisign, VerifiesPrehashedAndLegacySignatures) {
  auto key = parse_public_key(key_.public_base64());
  ASSERT_TRUE(key) << key.error();
  // 152 base64 characters stand for at least 112 bytes, more than the key line alone. That bare
  // line is refused in RefusesMalformedFiles.
  EXPECT_EQ(key_.public_base64().size(), 152u);  // the settings' form of the key
  for (bool legacy : {false, true}) {
    auto sig = parse_signature(key_.sign(package(), "version:1.2.3\tfile:package", legacy));
    ASSERT_TRUE(sig) << sig.error();
    // The caller gives verify_signature no mode, so the scheme has to be read from the signature
    // itself.
    EXPECT_EQ(sig->prehashed, !legacy);
    EXPECT_TRUE(verify_signature(*key, *sig, bytes("package bytes"))) << legacy;
    // The length is the same and only the last byte differs, so nothing but the content can cause
    // the refusal.
    auto wrong = verify_signature(*key, *sig, bytes("package bytez"));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error(), "the update package does not match its signature");
  }
}

// The package bytes are right in both halves, so the first refusal comes from the key alone and
// the second from the comment alone.
TEST_F(Minisign, RefusesAnotherKeyAndAForgedComment) {
  auto key = *parse_public_key(key_.public_base64());
  auto theirs = *parse_signature(other_.sign(package(), "version:1.2.3"));
  EXPECT_EQ(verify_signature(key, theirs, bytes("package bytes")).error(),
            "the update was signed with another key");

  auto sig = *parse_signature(key_.sign(package(), "version:1.2.3"));
  // The comment is changed after signing while the signature over the package stays genuine.
  // verify_signature must fail too, because the version rule reads this comment and a caller may
  // check only the package.
  sig.trusted_comment = "version:9.9.9";
  EXPECT_EQ(verify_trusted_comment(key, sig).error(), "the signature's trusted comment is not genuine");
  EXPECT_FALSE(verify_signature(key, sig, bytes("package bytes")));
}

// The rule reads the comment text and nothing else: these signatures hold no signature bytes and
// are still accepted. It therefore proves something only after verify_signature has passed. The
// version field may stand anywhere between tabs or spaces but must start its word, so myversion:
// does not count, and 1.2.3-rc.1 does not pass for 1.2.3.
TEST_F(Minisign, SignedVersionRule) {
  struct Case {
    const char* comment;
    const char* version;
    const char* error;  // null: accepted
  } cases[] = {
      {"version:1.2.3", "1.2.3", nullptr},
      {"timestamp:1\tfile:x\tversion:1.2.3", "1.2.3", nullptr},
      {"file:x version:1.2.3 hashed", "1.2.3", nullptr},
      {"timestamp:1\tfile:x", "1.2.3", "the update signature does not name a version"},
      {"myversion:1.2.3", "1.2.3", "the update signature does not name a version"},
      {"version:1.2.3", "1.2.4", "the update signature is for version 1.2.3, not 1.2.4"},
      {"version:1.2.3-rc.1", "1.2.3", "the update signature is for version 1.2.3-rc.1, not 1.2.3"},
  };
  for (const auto& c : cases) {
    Signature sig;
    sig.trusted_comment = c.comment;
    auto ok = require_signed_version(sig, c.version);
    if (c.error) EXPECT_EQ(ok.error(), c.error) << c.comment;
    else EXPECT_TRUE(ok) << c.comment;
  }
}

TEST_F(Minisign, RefusesMalformedFiles) {
  std::string pub = zandrel::testing::read_file(key_.public_file);
  // What follows the first line break is the key line without its comment line. Encoded alone it
  // is good base64, so it gets past the first check and must fail at the format check. The third
  // case has both lines but a key of only two bytes.
  std::string key_line = pub.substr(pub.find('\n') + 1);
  struct Case {
    std::string text;
    const char* error;
  } keys[] = {
      {"not base64!", "the update public key is not base64 text"},
      {zandrel::testing::base64(key_line), "the update public key is not a minisign public key"},
      {zandrel::testing::base64("untrusted comment: x\nRWQ=\n"), "the update public key is not a minisign public key"},
  };
  for (const auto& c : keys) EXPECT_EQ(parse_public_key(c.text).error(), c.error) << c.text;
  EXPECT_EQ(parse_signature("%%").error(), "the update signature is not base64 text");
  // A public key pasted where a signature belongs decodes well, so the message has to name the
  // wrong format and not bad base64.
  EXPECT_EQ(parse_signature(key_.public_base64()).error(), "the update signature is not a minisign signature");
}

// The windows entry comes first, so taking the first platform would fail here. Notes keep their
// blanks and line break, and the date stays as written.
TEST(ReleaseDescription, TakesThePlatformEntry) {
  auto release = parse_release(R"({"version":"0.2.0","notes":"  fixes \n","pub_date":"2026-03-04T23:30:00-05:00",
    "platforms":{"windows-x86_64":{"url":"https://x/w","signature":"w"},
                 "linux-x86_64":{"url":"https://x/l.tar.gz","signature":"c2ln"}}})");
  ASSERT_TRUE(release) << release.error();
  EXPECT_EQ(release->version, "0.2.0");
  EXPECT_EQ(release->notes, "  fixes \n");
  EXPECT_EQ(release->pub_date, "2026-03-04T23:30:00-05:00");
  EXPECT_EQ(release->url, "https://x/l.tar.gz");
  EXPECT_EQ(release->signature, "c2ln");

  // A null field and a missing one both count as absent, while notes of another type are an error,
  // as the next test shows.
  auto bare = parse_release(R"({"version":"0.2.0","notes":null,"platforms":{"linux-x86_64":{"url":"https://x","signature":"s"}}})");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->notes);
  EXPECT_FALSE(bare->pub_date);
}

TEST(ReleaseDescription, RefusesBadDescriptions) {
  // A valid platform entry is joined to the version, notes and date cases, so the field under test
  // is their only fault.
  std::string entry = R"("platforms":{"linux-x86_64":{"url":"https://x","signature":"s"}})";
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      {"<html>", "the release description is not a JSON object"},
      {"[1]", "the release description is not a JSON object"},
      {"{" + entry + "}", "the release description has no version"},
      {R"({"version":2,)" + entry + "}", "the release description has no version"},
      {R"({"version":"0.2.0","notes":5,)" + entry + "}", "the release description's notes is not text"},
      {R"({"version":"0.2.0","pub_date":"yesterday",)" + entry + "}",
       "the release description's pub_date is not an RFC 3339 date-time"},
      {R"({"version":"0.2.0","platforms":{"darwin-aarch64":{}}})", "the release description has no entry for linux-x86_64"},
      {R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"https://x"}}})",
       "the release entry for linux-x86_64 needs a url and a signature"},
      {R"({"version":"0.2.0","platforms":{"linux-x86_64":"https://x"}})",
       "the release entry for linux-x86_64 needs a url and a signature"},
      {R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"http://x","signature":"s"}}})",
       "the update package address is not https"},
  };
  for (const auto& c : cases) {
    auto r = parse_release(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

// The day is taken as written, with no conversion: 00:10 at +09:00 is 15:10 on the 4th in UTC, yet
// the answer is the 5th. Lower-case t and z are accepted; an offset needs its colon, a fraction
// needs a digit, and 29 February needs a leap year.
TEST(ReleaseDescription, DateInTheFeedsOwnOffset) {
  struct Case {
    const char* text;
    const char* date;  // null: unreadable
  } cases[] = {
      {"2026-03-04T23:30:00-05:00", "2026-03-04"},  // already the 5th in UTC; the feed's day counts
      {"2026-03-05T00:10:00+09:00", "2026-03-05"},
      {"2024-02-29T12:00:00.123Z", "2024-02-29"},
      {"2026-12-31t00:00:00z", "2026-12-31"},
      {"2023-02-29T12:00:00Z", nullptr},
      {"2026-13-01T00:00:00Z", nullptr},
      {"2026-01-01T24:00:00Z", nullptr},
      {"2026-01-01T00:00:00", nullptr},
      {"2026-01-01T00:00:00+0100", nullptr},
      {"2026-01-01", nullptr},
      {"2026-01-01T00:00:00.Z", nullptr},
  };
  for (const auto& c : cases) {
    auto d = release_date(c.text);
    if (c.date) EXPECT_EQ(d, c.date) << c.text;
    else EXPECT_FALSE(d) << c.text;
  }
}

// The announced total is separate from the real size, so a test can leave it out or make it wrong.
// The counter remembers what it last reported, so each call starts a new one.
std::vector<UpdateProgress> feed_chunks(std::uint64_t size, std::uint64_t chunk,
                                        std::optional<std::uint64_t> total) {
  ProgressCounter counter;
  std::vector<UpdateProgress> events;
  // The last chunk is cut to what is left: 2'500'000 bytes make 38 chunks of 65'536 and one of
  // 9'632.
  for (std::uint64_t sent = 0; sent < size; sent += chunk)
    if (auto e = counter.on_chunk(std::min(chunk, size - sent), total)) events.push_back(*e);
  return events;
}

TEST(Progress, OneEventPerNewPercentWithAKnownSize) {
  auto events = feed_chunks(2'500'000, 65'536, 2'500'000);
  // The short last chunk still brings an event, since it lifts the percentage from 99 to 100.
  ASSERT_EQ(events.size(), 39u);  // every chunk is more than 1 % of the package
  EXPECT_EQ(events.front().downloaded, 65'536u);
  // Percentages round down: 65'536 of 2'500'000 is 2.6 %.
  EXPECT_EQ(events.front().percent, 2);
  EXPECT_EQ(events.back().downloaded, 2'500'000u);
  EXPECT_EQ(events.back().percent, 100);
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].total, 2'500'000u);
    EXPECT_EQ(events[i].phase, "downloading");
    EXPECT_EQ(*events[i].percent, int(events[i].downloaded * 100 / 2'500'000));
    if (i) EXPECT_GT(events[i].percent, events[i - 1].percent);
  }
  // small chunks: one event per whole percent, 0 included, never more than 101
  auto fine = feed_chunks(100'000, 100, 100'000);
  // A thousand chunks of 0.1 % each give one event for every value from 0 to 100. The first chunk
  // reports 0, and only the last one reaches 100.
  ASSERT_EQ(fine.size(), 101u);
  EXPECT_EQ(fine[0].percent, 0);
  EXPECT_EQ(fine[100].percent, 100);
}

TEST(Progress, OneEventPerWholeMiBWithoutASize) {
  // A size of 0 counts as unknown, so no percentage is worked out from it, but the event still
  // passes the 0 on.
  for (std::optional<std::uint64_t> total : {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(0)}) {
    auto events = feed_chunks(2'500'000, 65'536, total);
    ASSERT_EQ(events.size(), 3u);
    // 16 chunks of 65'536 are exactly 1 MiB, so reaching the mark is enough. The body ends at
    // about 2.4 MiB, before a third mark.
    std::uint64_t expected[] = {65'536, 16 * 65'536, 32 * 65'536};  // first chunk, then past 1 and 2 MiB
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(events[i].downloaded, expected[i]);
      EXPECT_EQ(events[i].total, total);
      EXPECT_FALSE(events[i].percent);
    }
  }
  // Comparing the text also fixes the order of the keys and that an unknown percentage is written
  // as null, not left out.
  EXPECT_EQ(progress_json(feed_chunks(1, 1, 0)[0]).dump(),
            R"({"downloaded":1,"total":0,"percent":null,"phase":"downloading"})");
}

// The chunks come to 50 %, 100 % and a computed 150 %. The last is held at 100, which is no new
// percentage, so it brings no event and the final one reports 200 bytes, not 300.
TEST(Progress, SizeSmallerThanTheBodyStaysAtHundred) {
  auto events = feed_chunks(300, 100, 200);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].percent, 100);
  EXPECT_EQ(events[1].downloaded, 200u);
}

// The one size given fills both downloaded and total, hence 100 %.
TEST(Progress, InstallingEvent) {
  EXPECT_EQ(progress_json(installing_progress(2'500'000)).dump(),
            R"({"downloaded":2500000,"total":2500000,"percent":100,"phase":"installing"})");
}

}  // namespace
}  // namespace zandrel::update
