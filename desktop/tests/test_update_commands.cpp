// The update commands' flows: disabling rules, the UpdateStatus answer, the pending slot,
// progress events, and the order download, "installing", shutdown, installer.
#include <gtest/gtest.h>

#include "commands/update.h"
#include "support/update_fixture.h"
#include "shell/app.h"
#include "support/fake_shell.h"
#include "support/update_flow.h"

namespace zandrel {
namespace {

using namespace std::chrono_literals;
using zandrel::testing::Answer;
using zandrel::testing::TempDir;
using zandrel::testing::write_file;

// The variable turns updates off unless it is absent, blank, not valid UTF-8 or one of "0", "no",
// "off" and "false". Case and surrounding spaces do not count.
TEST(UpdateDisabledReason, EnvironmentAndBundle) {
  struct Case {
    std::optional<std::string> value;
    bool off_by_env;
  } cases[] = {
      {"1", true}, {"yes", true}, {"TRUE", true}, {"on", true}, {" 1 ", true},
      {"0", false}, {"no", false}, {"off", false}, {"false", false}, {"FaLsE", false}, {"OFF", false},
      {"", false}, {"  ", false}, {std::nullopt, false},
      {"\xff", false},  // not valid UTF-8: does not count
  };
  for (const auto& c : cases) {
    const char* shown = c.value ? c.value->c_str() : "(absent)";
    // Each value is tried with and without a bundle type. The variable takes precedence: "1" gives
    // "env" even in an unbundled build, while "0" there gives "not_bundled". No reason at all
    // means updates are on.
    auto bundled = update_disabled_reason(c.value, std::string("linux-bundle"));
    auto unbundled = update_disabled_reason(c.value, std::nullopt);
    EXPECT_EQ(bundled, c.off_by_env ? std::optional<std::string>("env") : std::nullopt) << shown;
    EXPECT_EQ(unbundled, c.off_by_env ? "env" : "not_bundled") << shown;
  }
}

// Runs the update flows against a loopback HTTPS server. The server, keys and package are made
// once for the suite, while the install folder, the pending slot and the log are new for each
// test. The log takes progress, shutdown and process end in one sequence, so tests can check their
// order.
class UpdateCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    tls_ = zandrel::testing::make_test_tls(dir_->path());
    key_ = zandrel::testing::make_test_key(dir_->path());
    server_ = new zandrel::testing::HttpsServer(tls_);
    // 2,500,000 bytes lie between 2 MiB (2,097,152) and 3 MiB (3,145,728), so a download crosses
    // exactly two 1 MiB steps. The progress counts below depend on this.
    package_.assign(2'500'000, 'p');
    write_file(dir_->path() / "package", package_);
    // The signature covers these bytes and names version 0.2.0, so a test that serves other bytes
    // gets a mismatch.
    signature_ = key_.sign(dir_->path() / "package", "version:0.2.0");
  }
  static void TearDownTestSuite() {
    // The server goes first because it was built from TLS material made in that folder.
    delete server_;
    delete dir_;
  }
  void SetUp() override {
    // A value set in the shell that runs the tests would turn updates off in each of them.
    unsetenv("ZANDREL_NO_UPDATE");
    // This file marks the folder as a bundled installation; without it the commands answer
    // "not_bundled".
    write_file(app_ / "installer-type", "linux-bundle\n");
    // The server outlives a single test, so both answers are set again in case the previous test
    // replaced them.
    server_->answer("/pkg", Answer{.body = package_});
    // 22:00 at -03:00 is already 1 December in UTC, yet the tests expect "2026-11-30": the date is
    // taken as the feed wrote it.
    offer(R"(,"notes":"\n  Faster start.\n","pub_date":"2026-11-30T22:00:00-03:00")");
  }
  void TearDown() override { unsetenv("ZANDREL_NO_UPDATE"); }

  // `extra` is raw JSON placed right after the version, so it must be empty or start with a comma.
  // The signature stays the one for 0.2.0 whatever version is offered.
  static void offer(const std::string& extra, const std::string& version = "0.2.0") {
    server_->answer("/latest.json",
                    Answer{.body = R"({"version":")" + version + "\"" + extra +
                                   R"(,"platforms":{"linux-x86_64":{"url":")" + server_->url("/pkg") +
                                   R"(","signature":")" + signature_ + "\"}}}"});
  }

  // Each call builds a new environment, but its callbacks and slot pointer lead back to the
  // fixture. That is how a check and a later install share the pending record and the log.
  UpdateEnv env() {
    UpdateEnv e;
    e.pending = &pending_;
    e.settings.endpoint = server_->url("/latest.json");
    e.settings.public_key = key_.public_base64();
    e.settings.ca_bundle = tls_.ca;
    e.current_version = "0.1.0";
    e.install_dir = app_;
    e.timeout = 5s;
    e.blocking = zandrel::testing::run_inline;
    e.emit_progress = [this](const update::UpdateProgress& p) { log_.push_back(update::progress_json(p).dump()); };
    // The coroutine reads `this` through the closure stored in e.shutdown, so the environment must
    // stay alive until the coroutine has finished.
    e.shutdown = [this]() -> boost::asio::awaitable<void> {
      log_.push_back("shutdown");
      co_return;
    };
    // Only noted in the log, since really ending the process would end the test run.
    e.end_process = [this] { log_.push_back("end"); };
    return e;
  }

  UpdateAnswer check() { return zandrel::testing::run_flow(run_update_check, env()); }
  UpdateAnswer install() { return zandrel::testing::run_flow(run_update_install, env()); }
  // Copies the pointer, so a test can keep the record and later compare identity. The lock must be
  // free, so this is for use between flows.
  std::shared_ptr<PendingUpdate> slot() { return *pending_.try_lock().value(); }

  static inline TempDir* dir_;
  static inline zandrel::testing::TestTls tls_;
  static inline zandrel::testing::TestKey key_;
  static inline zandrel::testing::HttpsServer* server_;
  static inline std::string package_, signature_;
  TempDir install_;
  // Built from install_, which must therefore stay declared before it.
  std::filesystem::path app_ = install_ / "zandrel-desktop";  // the install folder
  AsyncLocked<std::shared_ptr<PendingUpdate>> pending_;
  std::vector<std::string> log_;
};

TEST_F(UpdateCommands, CheckAnswersAvailableAndKeepsTheRecord) {
  auto status = check();
  ASSERT_TRUE(status) << status.error();
  // The answer is compared as text, so the order of its keys is fixed too. Notes with real content
  // keep their surrounding white space.
  EXPECT_EQ(status->dump(),
            R"({"status":"available","current":"0.1.0","version":"0.2.0","notes":"\n  Faster start.\n",)"
            R"("date":"2026-11-30","reason":null})");
  ASSERT_TRUE(slot());
  EXPECT_EQ(slot()->record.release.version, "0.2.0");

  offer(R"(,"notes":" \n\t ")");  // white space only, no date
  // Notes of white space alone become null, as does a missing date.
  EXPECT_EQ(check()->dump(),
            R"({"status":"available","current":"0.1.0","version":"0.2.0","notes":null,"date":null,"reason":null})");

  // a feed that offers nothing newer empties the slot; install then has nothing to do
  offer("", "0.1.0");
  // The signature still names 0.2.0 here, yet the answer is "none" and not an error: a mismatch is
  // not reported for a version that is not newer.
  EXPECT_EQ(check()->dump(),
            R"({"status":"none","current":"0.1.0","version":null,"notes":null,"date":null,"reason":null})");
  EXPECT_FALSE(slot());
  EXPECT_EQ(install().error(), "no update has been found yet");
}

TEST_F(UpdateCommands, DisabledChecksTouchNeitherFeedNorSlot) {
  ASSERT_TRUE(check());
  // Holding the pointer lets the end of the test tell the same record from an equal new one.
  auto held = slot();
  auto requests = server_->requests().size();
  setenv("ZANDREL_NO_UPDATE", "yes", 1);
  EXPECT_EQ(check()->dump(),
            R"({"status":"disabled","current":"0.1.0","version":null,"notes":null,"date":null,"reason":"env"})");
  EXPECT_EQ(install().error(), "updates are turned off (env)");
  // "off" does not disable updates, so from here on the missing bundle marker is the sole reason.
  setenv("ZANDREL_NO_UPDATE", "off", 1);
  std::filesystem::remove(app_ / "installer-type");  // a build run from the source tree
  EXPECT_EQ(check()->dump(),
            R"({"status":"disabled","current":"0.1.0","version":null,"notes":null,"date":null,"reason":"not_bundled"})");
  EXPECT_EQ(install().error(), "updates are turned off (not_bundled)");
  EXPECT_EQ(slot(), held);
  // An unchanged request count shows that the disabled commands returned before contacting the
  // server.
  EXPECT_EQ(server_->requests().size(), requests);
  EXPECT_TRUE(log_.empty());
}

TEST_F(UpdateCommands, FailedCheckKeepsTheSlot) {
  ASSERT_TRUE(check());
  auto held = slot();
  server_->answer("/latest.json", Answer{.status = 503, .body = "busy"});
  EXPECT_EQ(check().error(), "the update server answered with HTTP status 503");
  // This answer has status 200, so the failure now comes from reading the body. Both kinds of
  // failure must leave the earlier offer in place.
  server_->answer("/latest.json", Answer{.body = "not json"});
  EXPECT_EQ(check().error(), "the release description is not a JSON object");
  EXPECT_EQ(slot(), held);
}

TEST_F(UpdateCommands, InstallBeforeAnyCheck) {
  EXPECT_EQ(install().error(), "no update has been found yet");
  EXPECT_TRUE(log_.empty());
}

TEST_F(UpdateCommands, FailedDownloadStopsNothing) {
  ASSERT_TRUE(check());
  // The size is the same as the real package, so the length gives nothing away and the signature
  // has to catch it.
  server_->answer("/pkg", Answer{.body = std::string(2'500'000, 'x')});
  EXPECT_EQ(install().error(), "the update package does not match its signature");
  // Without this the loop below would pass on an empty log.
  ASSERT_FALSE(log_.empty());
  // An "installing", "shutdown" or "end" entry would fail here, so a bad package is rejected
  // before the app starts to close anything.
  for (const auto& entry : log_) EXPECT_NE(entry.find("\"downloading\""), std::string::npos) << entry;
  EXPECT_TRUE(slot());
}

TEST_F(UpdateCommands, InstallerThatCannotStartAnswersAfterTheShutdown) {
  ASSERT_TRUE(check());
  // Without a content length the total is unknown during the download, so the early events carry
  // null for total and percent.
  server_->answer("/pkg", Answer{.body = package_, .content_length = false});
  // no installer in this install folder
  EXPECT_EQ(install().error(), "the installer is missing from this installation");
  ASSERT_GE(log_.size(), 3u);
  auto first = nlohmann::json::parse(log_[0]);  // the first chunk, whatever its size
  EXPECT_GT(first["downloaded"].get<int>(), 0);
  EXPECT_LT(first["downloaded"].get<int>(), 1 << 20);
  EXPECT_TRUE(first["total"].is_null() && first["percent"].is_null());
  // The three download events are followed by "installing" and "shutdown", five entries in all.
  EXPECT_EQ(log_.size(), 2u + 3u);  // first chunk, past 1 MiB, past 2 MiB
  // Once the download is complete its size is known, so the total is filled in even though the
  // server did not announce it.
  EXPECT_EQ(log_[log_.size() - 2], R"({"downloaded":2500000,"total":2500000,"percent":100,"phase":"installing"})");
  // No "end" follows: the process keeps running to report the error when the installer cannot
  // start.
  EXPECT_EQ(log_.back(), "shutdown");
  EXPECT_TRUE(slot());  // the page may try again without a new check
}

TEST_F(UpdateCommands, InstallHandsOverToTheInstallerAndEnds) {
  ASSERT_TRUE(check());
  // an installer that only notes that it ran
  auto ran = install_ / "ran";
  // Writes its arguments to a file, so the test can see what was handed over.
  write_file(app_ / "install-update.sh", "echo \"$@\" > '" + ran.string() + "'\n");
  EXPECT_TRUE(install());
  // Read from the back, the log must be "installing", "shutdown", "end". The process may end only
  // after the installer has been started.
  EXPECT_EQ(log_.back(), "end");
  EXPECT_EQ(log_[log_.size() - 2], "shutdown");
  EXPECT_EQ(log_[log_.size() - 3], R"({"downloaded":2500000,"total":2500000,"percent":100,"phase":"installing"})");
  // The installer runs as a separate process and may finish later than install(), so the file gets
  // up to 5 seconds (100 times 50 ms) to appear.
  for (int i = 0; i < 100 && !std::filesystem::exists(ran); ++i) std::this_thread::sleep_for(50ms);
  auto args = zandrel::testing::read_file(ran);
  // The installer gets the id of this process, so it can wait for it to exit before it replaces
  // files.
  EXPECT_NE(args.find("--wait-pid " + std::to_string(getpid())), std::string::npos) << args;
  EXPECT_NE(args.find("--target " + app_.string()), std::string::npos) << args;
  EXPECT_NE(args.find("--mode passive"), std::string::npos) << args;
}

}  // namespace
}  // namespace zandrel

namespace zandrel {
namespace {

// The two commands as the page calls them, through the dispatcher and the run time.
class UpdateThroughDispatcher : public UpdateCommands {
 protected:
  CommandResult call(const std::string& name, const shell::Updater* updater) {
    auto responder = std::make_unique<zandrel::testing::CapturingResponder>();
    // Taken before the responder is moved into the call; this shared slot is how the answer comes
    // back.
    auto out = responder->out;
    shell::Call call{name, nlohmann::json::object(), std::move(responder)};
    auto context = shell_.context();
    // The commands look for the bundle marker and the installer beside the executable, so that
    // folder is pointed at the test's own.
    context.paths.exe_dir = app_;
    context.updater = updater;
    // True means that the dispatcher knew the command. The answer comes later from another thread,
    // so the loop below waits up to 10 seconds (400 times 25 ms).
    EXPECT_TRUE(dispatch_command(call, context));
    for (int i = 0; i < 400 && !*out; ++i) std::this_thread::sleep_for(25ms);
    EXPECT_TRUE(*out) << name << " was not answered";
    // If no answer came, the caller gets an ordinary error to compare instead of an empty
    // optional.
    return out->value_or(std::unexpected("no answer"));
  }
  // This runs while the fixture is being constructed, before SetUp. It works because the server
  // and key it reads were made in SetUpTestSuite.
  shell::Updater updater_{env().settings};
  // One shell serves all the calls of a test, so the record that update_check stores is there for
  // update_install.
  zandrel::testing::FakeShell shell_;
};

TEST_F(UpdateThroughDispatcher, CheckThenInstallReportProgressToThePage) {
  auto status = call("update_check", &updater_);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ((*status)["status"], "available");
  // The running version comes from the app definition here, not from the "0.1.0" of env(). The
  // offered 0.2.0 must be newer than it for this test to work.
  EXPECT_EQ((*status)["current"], shell_.definition.identity.version);
  // The record sits in the shell's own state; the fixture's pending_ plays no part on this path.
  EXPECT_TRUE(*shell_.state->pending_update.try_lock().value());

  // no installer in this folder: the error comes after the download and the shutdown
  EXPECT_EQ(call("update_install", &updater_).error(), "the installer is missing from this installation");
  ASSERT_FALSE(shell_.events.sent.empty());
  for (const auto& [event, payload] : shell_.events.sent) EXPECT_EQ(event, "update-progress");
  EXPECT_EQ(shell_.events.sent.back().second.dump(),
            R"({"downloaded":2500000,"total":2500000,"percent":100,"phase":"installing"})");
  // The server announces the length here, so the very first event already has the total.
  EXPECT_EQ(shell_.events.sent.front().second["total"], 2'500'000);
}

TEST_F(UpdateThroughDispatcher, WithoutTheUpdaterFacility) {
  // A missing updater is answered as an error like other failures, so the page still gets its
  // reply.
  EXPECT_EQ(call("update_check", nullptr).error(), "the updater is not available");
  EXPECT_EQ(call("update_install", nullptr).error(), "the updater is not available");
}

// Progress is a courtesy to the page: neither a sink that throws nor a missing sink may interrupt
// an installation.
TEST(EmitUpdateProgress, SendFailuresAreIgnored) {
  struct Failing : shell::EventSink {
    void emit(std::string_view, const nlohmann::ordered_json&) override { throw std::runtime_error("gone"); }
  } failing;
  EXPECT_NO_THROW(emit_update_progress(&failing, update::installing_progress(1)));
  EXPECT_NO_THROW(emit_update_progress(nullptr, update::installing_progress(1)));
}

}  // namespace
}  // namespace zandrel

namespace zandrel {
namespace {

TEST(BuiltInUpdaterSettings, MakeAWorkingUpdater) {
  shell::Updater facility(build_app_definition().updater);
  const auto& s = facility.settings();
  // Only the end of the address is checked, so the host can change without touching this test.
  EXPECT_TRUE(s.endpoint.ends_with("/releases/desktop/latest.json")) << s.endpoint;
  // Checks the length alone, which would reveal a key that was cut or padded when pasted.
  EXPECT_EQ(s.public_key.size(), 152u);
  EXPECT_TRUE(s.require_signed_version);
  EXPECT_EQ(s.install_mode, "passive");
  // build_updater refuses a malformed key, an address that is not https and a version that is not
  // semantic. Success here covers those three for the values built into the app.
  auto updater = update::build_updater(s, std::string(build_app_definition().identity.version), 30s);
  EXPECT_TRUE(updater) << updater.error();
}

}  // namespace
}  // namespace zandrel
