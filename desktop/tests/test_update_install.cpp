// End to end: a bundle of version A, installed into a temporary folder, finds version B on
// a loopback feed, stops its agents, hands over to the bundle's installer and exits; the
// installer swaps the install folder and starts B. The application under update is this
// test program started again in the AppUnderUpdate role.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <spawn.h>
#include <sys/wait.h>

#include "commands/update.h"
#include "support/update_fixture.h"
#include "support/update_flow.h"

extern char** environ;

namespace zandrel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using zandrel::testing::Answer;
using zandrel::testing::read_file;
using zandrel::testing::run_shell;
using zandrel::testing::shell_quoted;
using zandrel::testing::TempDir;
using zandrel::testing::write_file;

const fs::path bundle_scripts = fs::path(__FILE__).parent_path().parent_path().parent_path() / "packaging/bundle";

std::string env_text(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

void note(const std::string& line) {
  std::ofstream(env_text("UPDATE_TEST_LOG"), std::ios::app) << line << "\n";
}

// The application under update: one agent running, then update_check and update_install.
TEST(AppUnderUpdate, Run) {
  if (env_text("UPDATE_TEST_ROLE") != "app") GTEST_SKIP() << "only as the application under update";
  pid_t agent = 0;
  const char* sleeper[] = {"/bin/sleep", "60", nullptr};
  ASSERT_EQ(posix_spawn(&agent, sleeper[0], nullptr, nullptr, const_cast<char**>(sleeper), environ), 0);
  note("agent " + std::to_string(agent));

  AsyncLocked<std::shared_ptr<PendingUpdate>> pending;
  UpdateEnv env;
  env.pending = &pending;
  env.settings.endpoint = env_text("UPDATE_TEST_FEED");
  env.settings.public_key = env_text("UPDATE_TEST_KEY");
  env.settings.ca_bundle = env_text("UPDATE_TEST_CA");
  env.current_version = "0.1.0";
  env.install_dir = env_text("UPDATE_TEST_INSTALL");
  env.blocking = zandrel::testing::run_inline;
  env.emit_progress = [](const update::UpdateProgress& p) {
    if (p.phase == "installing") note("installing");
  };
  env.shutdown = [agent]() -> boost::asio::awaitable<void> {
    kill(agent, SIGTERM);
    int status;
    waitpid(agent, &status, 0);
    note("agents stopped");
    co_return;
  };
  auto status = zandrel::testing::run_flow(run_update_check, env);
  note(status ? status->dump() : status.error());
  auto installed = zandrel::testing::run_flow(run_update_install, env);  // ends this process when the installer starts
  note("error: " + (installed ? std::string("none") : installed.error()));
  std::_Exit(3);
}

class BundleUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    tls_ = zandrel::testing::make_test_tls(dir_.path());
    key_ = zandrel::testing::make_test_key(dir_.path());
    server_ = std::make_unique<zandrel::testing::HttpsServer>(tls_);
    // version A, installed as a user would install it
    write_file(dir_ / "appA/zandrel", app_script("echo A > \"$UPDATE_TEST_MARKER\""));
    write_file(dir_ / "appA/only-in-a", "A");
    auto a = make_bundle("appA", "0.1.0", "outA");
    ASSERT_EQ(run_shell("sh " + shell_quoted(bundle_scripts / "install-update.sh") + " --package " +
                        shell_quoted(a) + " --target " + shell_quoted(install_) + " --no-start --mode quiet"),
              0);
    ASSERT_EQ(read_file(install_ / "installer-type"), "linux-bundle\n");
    // version B on the feed
    write_file(dir_ / "appB/zandrel", app_script("echo \"B $(pwd)\" > \"$UPDATE_TEST_MARKER\""));
    write_file(dir_ / "appB/only-in-b", "B");
    auto b = make_bundle("appB", "0.2.0", "outB");
    server_->answer("/releases/desktop/latest.json", Answer{.body = read_file(dir_ / "outB/latest.json")});
    server_->answer("/releases/desktop/" + b.filename().string(), Answer{.body = read_file(b)});
  }

  // A stand-in application that carries the update key, as a build made by make bundle does.
  std::string app_script(const std::string& body) const {
    return "#!/bin/sh\n# update key: " + key_.public_base64() + "\n" + body + "\n";
  }

  int run_make_bundle(const std::string& app, const std::string& version, const std::string& out,
                      const zandrel::testing::TestKey& key, const fs::path& pub) {
    fs::permissions(dir_ / app / "zandrel", fs::perms::owner_all, fs::perm_options::add);
    std::string cmd = "sh " + shell_quoted(bundle_scripts / "make-bundle.sh") + " --app " + shell_quoted(dir_ / app) +
                      " --version " + version + " --out " + shell_quoted(dir_ / out) + " --key " +
                      shell_quoted(key.secret_file) + " --pub " + shell_quoted(pub) + " --base-url " +
                      server_->url("/releases/desktop") + " --notes 'Version " + version + "' >/dev/null 2>&1";
    return run_shell(cmd);
  }

  fs::path make_bundle(const std::string& app, const std::string& version, const std::string& out) {
    EXPECT_EQ(run_make_bundle(app, version, out, key_, key_.public_file), 0);
    return dir_ / out / ("zandrel-desktop-" + version + "-linux-x86_64.tar.gz");
  }

  // Runs the application under update to its end; answers its exit code.
  int run_app() {
    std::vector<std::string> vars{"UPDATE_TEST_ROLE=app",
                                  "UPDATE_TEST_FEED=" + server_->url("/releases/desktop/latest.json"),
                                  "UPDATE_TEST_KEY=" + key_.public_base64(),
                                  "UPDATE_TEST_CA=" + tls_.ca.string(),
                                  "UPDATE_TEST_INSTALL=" + install_.string(),
                                  "UPDATE_TEST_LOG=" + (dir_ / "app.log").string(),
                                  "UPDATE_TEST_MARKER=" + marker_.string()};
    std::vector<char*> envp;
    for (auto& v : vars) envp.push_back(v.data());
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    envp.push_back(nullptr);
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=AppUnderUpdate.Run";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::vector<std::string> app_log() {
    std::vector<std::string> lines;
    std::ifstream in(dir_ / "app.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  TempDir dir_;
  zandrel::testing::TestTls tls_;
  zandrel::testing::TestKey key_;
  std::unique_ptr<zandrel::testing::HttpsServer> server_;
  fs::path install_ = dir_ / "home/zandrel-desktop";
  fs::path marker_ = dir_ / "started";
};

TEST_F(BundleUpdate, VersionAUpdatesItselfToB) {
  ASSERT_EQ(run_app(), 0) << read_file(dir_ / "app.log");
  for (int i = 0; i < 200 && !fs::exists(marker_); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(fs::exists(marker_)) << read_file(dir_ / "home/zandrel-desktop-update.log");
  EXPECT_EQ(read_file(marker_), "B " + install_.string() + "\n");  // B, started in the install folder

  auto log = app_log();
  ASSERT_EQ(log.size(), 4u);
  auto status = nlohmann::json::parse(log[1]);
  EXPECT_EQ(status["status"], "available");
  EXPECT_EQ(status["version"], "0.2.0");
  EXPECT_EQ(status["notes"], "Version 0.2.0");
  EXPECT_TRUE(std::regex_match(status["date"].get<std::string>(), std::regex(R"(\d{4}-\d{2}-\d{2})")));
  EXPECT_EQ(log[2], "installing");
  EXPECT_EQ(log[3], "agents stopped");
  pid_t agent = std::stoi(log[0].substr(6));
  EXPECT_NE(kill(agent, 0), 0);  // stopped and gone before the app handed over

  EXPECT_TRUE(fs::exists(install_ / "only-in-b"));
  EXPECT_FALSE(fs::exists(install_ / "only-in-a"));
  EXPECT_EQ(read_file(install_ / "installer-type"), "linux-bundle\n");
  // only the install folder and the update log are left beside it
  std::vector<std::string> beside;
  for (const auto& e : fs::directory_iterator(install_.parent_path())) beside.push_back(e.path().filename());
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (std::vector<std::string>{"zandrel-desktop", "zandrel-desktop-update.log"}));
}

TEST_F(BundleUpdate, InstallerThatCannotStartLeavesARunningAppWithoutAgents) {
  fs::remove(install_ / "install-update.sh");
  EXPECT_EQ(run_app(), 3);  // it answered instead of ending
  auto log = app_log();
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[2], "installing");
  EXPECT_EQ(log[3], "agents stopped");
  EXPECT_EQ(log[4], "error: the installer is missing from this installation");
  EXPECT_TRUE(fs::exists(install_ / "only-in-a"));
  EXPECT_FALSE(fs::exists(marker_));
}

TEST_F(BundleUpdate, IncompletePackageKeepsTheOldVersion) {
  // an archive without the executable, handed to the installer directly
  write_file(dir_ / "broken/readme", "x");
  ASSERT_EQ(run_shell("tar -C " + shell_quoted(dir_ / "broken") + " -czf " + shell_quoted(dir_ / "broken.tar.gz") + " ."), 0);
  std::string cmd = "sh " + shell_quoted(install_ / "install-update.sh") + " --package " +
                    shell_quoted(dir_ / "broken.tar.gz") + " --target " + shell_quoted(install_) +
                    " --no-start 2>" + shell_quoted(dir_ / "err");
  EXPECT_EQ(run_shell(cmd), 1);
  EXPECT_EQ(read_file(dir_ / "err"), "install-update: the package is incomplete; nothing was changed\n");
  EXPECT_TRUE(fs::exists(install_ / "only-in-a"));
  EXPECT_EQ(std::distance(fs::directory_iterator(install_.parent_path()), {}), 1);  // no staging left
}


// A bundle is made only when the secret key, the public key and the key built into the app
// agree: anything else would ship an updater that refuses every update.
TEST_F(BundleUpdate, MakeBundleRefusesKeysThatDisagree) {
  const auto other = zandrel::testing::make_test_key(dir_.path(), "other");
  write_file(dir_ / "appC/zandrel", app_script("true"));
  struct Case {
    const char* what;
    const zandrel::testing::TestKey& secret;
    fs::path pub;
  };
  const Case cases[] = {
      {"secret key of another pair", other, key_.public_file},
      {"app built with another key", other, other.public_file},
      {"public key missing", key_, dir_ / "missing.pub"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(run_make_bundle("appC", "0.3.0", "outC", c.secret, c.pub), 0) << c.what;
    EXPECT_FALSE(fs::exists(dir_ / "outC/zandrel-desktop-0.3.0-linux-x86_64.tar.gz")) << c.what;
    EXPECT_FALSE(fs::exists(dir_ / "outC/latest.json")) << c.what;
  }
  EXPECT_EQ(run_make_bundle("appC", "0.3.0", "outC", key_, key_.public_file), 0);
  EXPECT_TRUE(fs::exists(dir_ / "outC/latest.json"));
}

}  // namespace
}  // namespace zandrel
