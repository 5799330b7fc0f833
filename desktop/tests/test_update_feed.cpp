// The updater against a loopback HTTPS feed with a test CA and a test signing key.
#include <gtest/gtest.h>

#include <random>

#include "support/update_fixture.h"
#include "update/progress.h"
#include "update/updater.h"

namespace zandrel::update {
namespace {

using namespace std::chrono_literals;
using zandrel::testing::Answer;
using zandrel::testing::TempDir;
using zandrel::testing::write_file;

const std::string feed_path = "/releases/desktop/latest.json";

// Holds one server and one package for the suite, plus a second certificate authority and a second
// signing key that the client is not told to trust. Tests take working settings and change one
// part, so a failure points at that part.
class Feed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    tls_ = zandrel::testing::make_test_tls(dir_->path());
    other_tls_ = zandrel::testing::make_test_tls(dir_->path(), "other-tls");
    key_ = zandrel::testing::make_test_key(dir_->path(), "ours");
    other_key_ = zandrel::testing::make_test_key(dir_->path(), "theirs");
    server_ = new zandrel::testing::HttpsServer(tls_);
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 random(7);
    package_.resize(2'500'000);
    // The cast keeps the low 8 bits, so the package is binary data with zero bytes and not just
    // text.
    for (auto& c : package_) c = char(random());
    write_file(dir_->path() / "package.tar.gz", package_);
  }
  static void TearDownTestSuite() {
    // The server is deleted before the folder in which its TLS material was made.
    delete server_;
    delete dir_;
  }

  // Returned by value, so a test can alter its copy without affecting the next one.
  static UpdaterSettings settings() {
    UpdaterSettings s;
    s.endpoint = server_->url(feed_path);
    s.public_key = key_.public_base64();
    s.ca_bundle = tls_.ca;
    return s;
  }
  static Updater updater(std::chrono::milliseconds timeout = 10s) {
    auto u = build_updater(settings(), "0.1.0", timeout);
    EXPECT_TRUE(u) << u.error();
    return *u;
  }
  // Signs the real package with `comment` as the text in which the updater looks for "version:".
  // Another key gives a well-formed signature by the wrong signer.
  static std::string sign(const std::string& comment, const zandrel::testing::TestKey& key = key_) {
    return key.sign(dir_->path() / "package.tar.gz", comment);
  }
  // A description offering `version` with the package at /pkg.
  static std::string description(const std::string& version, const std::string& signature,
                                 const std::string& extra = "") {
    // `extra` goes in as raw JSON after the version and must bring its own leading comma.
    return R"({"version":")" + version + "\"" + extra + R"(,"platforms":{"linux-x86_64":{"url":")" +
           server_->url("/pkg") + R"(","signature":")" + signature + "\"}}}";
  }
  static void offer(const std::string& body, int status = 200) {
    server_->answer(feed_path, Answer{.status = status, .body = body});
  }

  static inline TempDir* dir_;
  static inline zandrel::testing::TestTls tls_, other_tls_;
  static inline zandrel::testing::TestKey key_, other_key_;
  static inline zandrel::testing::HttpsServer* server_;
  static inline std::string package_;
};

TEST_F(Feed, OffersOnlyANewerVersion) {
  // None of these is newer than the running 0.1.0: the same version, a lower one, a pre-release,
  // which sorts before its release, and the same version with a leading "v", which is accepted.
  for (const char* version : {"0.1.0", "0.0.9", "0.1.0-rc.1", "v0.1.0"}) {
    offer(description(version, sign(std::string("version:") + version)));
    auto result = check(updater());
    ASSERT_TRUE(result) << version << ": " << result.error();
    // The outer result is a success and the inner value is empty: having nothing newer is not an
    // error.
    EXPECT_FALSE(*result) << version;
  }
  // The signature's comment has two fields split by a tab, so the version must be found when it is
  // not the first.
  offer(description("0.2.0", sign("timestamp:1\tversion:0.2.0"),
                    R"(,"notes":" New:\n- faster ","pub_date":"2026-12-01T01:00:00+02:00")"));
  auto result = check(updater());
  ASSERT_TRUE(result && *result) << (result ? "none" : result.error());
  const Release& r = (*result)->release;
  EXPECT_EQ(r.version, "0.2.0");
  // Notes and date stay as the feed sent them at this level; the update commands do the shortening
  // for the page.
  EXPECT_EQ(r.notes, " New:\n- faster ");
  EXPECT_EQ(r.pub_date, "2026-12-01T01:00:00+02:00");
  EXPECT_EQ(r.url, server_->url("/pkg"));
  EXPECT_NE(server_->requests().back().find("Accept: application/json\r\n"), std::string::npos);
}

TEST_F(Feed, CheckFailuresAnswerTheUpdatersText) {
  // The first four cases have a correct description and a bad signature, so an offer is refused at
  // the check, before the package is downloaded. The others fail on the version, the body or the
  // HTTP status.
  struct Case {
    std::string name, body;
    int status;
    std::string error;
  } cases[] = {
      {"other key", description("0.2.0", sign("version:0.2.0", other_key_)), 200,
       "the update was signed with another key"},
      {"no version in the signature", description("0.2.0", sign("file:package.tar.gz")), 200,
       "the update signature does not name a version"},
      {"signature of another version", description("0.2.0", sign("version:0.1.5")), 200,
       "the update signature is for version 0.1.5, not 0.2.0"},
      {"not a signature", description("0.2.0", "bm9wZQ=="), 200, "the update signature is not a minisign signature"},
      {"bad version", description("latest", sign("version:latest")), 200,
       "the offered version is not a semantic version: \"latest\""},
      {"not JSON", "<html>maintenance</html>", 200, "the release description is not a JSON object"},
      {"server error", "oops", 500, "the update server answered with HTTP status 500"},
      {"not found", "", 404, "the update server answered with HTTP status 404"},
  };
  for (const auto& c : cases) {
    offer(c.body, c.status);
    auto result = check(updater());
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
}

TEST_F(Feed, RefusesInsecureTransport) {
  auto s = settings();
  // The scheme is checked when the updater is built, so this fails before a connection is tried.
  s.endpoint = "http://127.0.0.1:1" + feed_path;
  EXPECT_EQ(build_updater(s, "0.1.0", 1s).error(), "the update address is not https");

  // a redirect to plain http is not followed
  server_->answer("/moved", Answer{.status = 302, .extra_headers = "Location: http://127.0.0.1:9/x\r\n"});
  // This endpoint is https and so passes the build; the refusal has to come from following the
  // redirect.
  s = settings();
  s.endpoint = server_->url("/moved");
  EXPECT_EQ(check(*build_updater(s, "0.1.0", 5s)).error(), "the update server may only be reached over https");

  // a server whose certificate our CA did not sign
  s = settings();
  // The client now trusts the other authority, while the server still presents the certificate
  // from the first. The offer below is valid, so trust is the one thing wrong.
  s.ca_bundle = other_tls_.ca;
  offer(description("0.2.0", sign("version:0.2.0")));
  EXPECT_EQ(check(*build_updater(s, "0.1.0", 5s)).error(), "the update server's certificate is not trusted");
}

TEST_F(Feed, ServerThatNeverAnswersTimesOut) {
  server_->answer(feed_path, Answer{.never_answer = true});
  // The short timeout keeps the test quick, since the server holds the request without a reply.
  auto result = check(updater(800ms));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "the update server did not answer in time");
}

TEST_F(Feed, BadSettingsAreRefused) {
  auto s = settings();
  s.public_key = "AAAA";
  EXPECT_EQ(build_updater(s, "0.1.0", 1s).error(), "the update public key is not a minisign public key");
  EXPECT_EQ(build_updater(settings(), "one", 1s).error(), "the running version is not a semantic version: \"one\"");
}

TEST_F(Feed, DownloadReportsEveryChunkWithTheAnnouncedSize) {
  offer(description("0.2.0", sign("version:0.2.0")));
  // The first star takes the successful result, the second the offer inside it. The record is then
  // used for both downloads without another check.
  auto record = **check(updater());
  for (bool with_length : {true, false}) {
    server_->answer("/pkg", Answer{.body = package_, .content_length = with_length});
    ProgressCounter counter;
    std::vector<UpdateProgress> events;
    std::uint64_t sum = 0;
    // The callback gets the size of one chunk, not a running total, so the test adds them up and
    // compares the sum with the package.
    auto bytes = download(updater(), record, [&](std::uint64_t length, std::optional<std::uint64_t> total) {
      sum += length;
      EXPECT_EQ(total, with_length ? std::optional<std::uint64_t>(2'500'000) : std::nullopt);
      // The counter returns an event only when there is something new to show, so many chunks
      // produce few events.
      if (auto e = counter.on_chunk(length, total)) events.push_back(*e);
    });
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), package_);
    EXPECT_EQ(sum, 2'500'000u);
    ASSERT_FALSE(events.empty());
    // With a known size the last event is the full 2,500,000 bytes at 100 percent. Without one,
    // events come at the first chunk and past 1 and 2 MiB, so the last roughly 400,000 bytes go
    // unreported.
    EXPECT_EQ(events.back().downloaded == 2'500'000u, with_length);  // without a size: last MiB step
    if (with_length) EXPECT_EQ(events.back().percent, 100);
    else EXPECT_EQ(events.size(), 3u);
    EXPECT_NE(server_->requests().back().find("Accept: application/octet-stream\r\n"), std::string::npos);
  }
}

TEST_F(Feed, DownloadFailures) {
  offer(description("0.2.0", sign("version:0.2.0")));
  auto record = **check(updater());
  std::string tampered = package_;
  // Flips a single bit and keeps the length, so nothing but the signature can tell.
  tampered[1'000'000] ^= 1;
  // The truncated case sends no length, so the early end looks like a complete body and the
  // signature has to reveal it. A bad status and a stalled server are reported as such.
  struct Case {
    std::string name;
    Answer answer;
    std::string error;
  } cases[] = {
      {"tampered", Answer{.body = tampered}, "the update package does not match its signature"},
      {"truncated", Answer{.body = package_.substr(0, 1000), .content_length = false},
       "the update package does not match its signature"},
      {"missing", Answer{.status = 404, .body = "gone"}, "the update server answered with HTTP status 404"},
      {"stalled", Answer{.never_answer = true}, "the update server did not answer in time"},
  };
  for (const auto& c : cases) {
    server_->answer("/pkg", c.answer);
    // The one-second limit is there for the stalled case; the others answer at once.
    auto bytes = download(updater(1s), record, [](auto, auto) {});
    ASSERT_FALSE(bytes) << c.name;
    EXPECT_EQ(bytes.error(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace zandrel::update
