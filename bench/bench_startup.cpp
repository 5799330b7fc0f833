// Start-up of the real application: the time from process start to the page's first
// app_info answer, and the memory of the application together with WebKit's helper
// processes once it has started. Targets: at most 500 ms and at most 200 MB.
//
// app_info reads desktop.json in the agent folder while it answers, so the first open of
// that file (seen through inotify) marks the answer without any hook in the program.

#include <benchmark/benchmark.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

fs::path app_path() {
  if (const char* app = std::getenv("ZANDREL_APP")) return app;
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "app" / "zandrel";
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  std::vector<char*> args, envp;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  args.push_back(nullptr);
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) != 0) return -1;
  return pid;
}

// An X display: the caller's, else an Xvfb of our own.
struct Display {
  std::string name;
  pid_t xvfb = 0;

  Display() {
    if (const char* d = std::getenv("DISPLAY"); d && *d) {
      name = d;
      return;
    }
    for (int n = 90; n < 140 && name.empty(); ++n) {
      if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
        continue;
      xvfb = spawn({"Xvfb", ":" + std::to_string(n), "-screen", "0", "1600x1200x24", "-nolisten", "tcp"},
                   {"PATH=/usr/bin:/bin"});
      for (int i = 0; i < 100 && !fs::exists("/tmp/.X11-unix/X" + std::to_string(n)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      name = ":" + std::to_string(n);
    }
  }
  ~Display() {
    if (xvfb > 0) {
      kill(xvfb, SIGTERM);
      waitpid(xvfb, nullptr, 0);
    }
  }
};

std::vector<pid_t> with_descendants(pid_t root) {
  std::vector<pid_t> all{root};
  for (std::size_t i = 0; i < all.size(); ++i) {
    std::error_code ec;
    for (auto& task : fs::directory_iterator("/proc/" + std::to_string(all[i]) + "/task", ec)) {
      std::ifstream children(task.path() / "children");
      pid_t child;
      while (children >> child) all.push_back(child);
    }
  }
  return all;
}

// The sum over the processes of a "Key: N kB" line of a /proc file, in MB.
double sum_kb(const std::vector<pid_t>& pids, const char* file, const std::string& key) {
  double kb = 0;
  for (pid_t pid : pids) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    std::string line;
    while (std::getline(in, line))
      if (line.starts_with(key)) kb += std::strtod(line.c_str() + key.size(), nullptr);
  }
  return kb / 1024.0;
}

void BM_StartupToFirstAnswer(benchmark::State& state) {
  Display display;
  const fs::path app = app_path();
  if (!fs::exists(app)) {
    state.SkipWithError("the application is not built");
    return;
  }
  double pss_mb = 0, peak_rss_mb = 0, worst_ms = 0;
  for (auto _ : state) {
    char root_template[] = "/tmp/zandrel-bench-XXXXXX";
    const fs::path root = mkdtemp(root_template);
    const fs::path agent = root / "agent";
    fs::create_directories(agent);
    std::ofstream(agent / "desktop.json") << "{\"recent_projects\": []}\n";
    const int watch = inotify_init1(IN_CLOEXEC);
    inotify_add_watch(watch, agent.c_str(), IN_OPEN);

    std::vector<std::string> env = {"DISPLAY=" + display.name,
                                    "HOME=" + root.string(),
                                    "XDG_DATA_HOME=" + (root / "data").string(),
                                    "XDG_CACHE_HOME=" + (root / "cache").string(),
                                    "XDG_CONFIG_HOME=" + (root / "config").string(),
                                    "ZANDREL_CODING_AGENT_DIR=" + agent.string(),
                                    "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")};
    // Argument 1: WebKit's renderer without DMA-BUF, which under Xvfb's software GL leaves
    // out the GL compositing buffers; a comparison, not how the program runs.
    if (state.range(0) == 1) env.push_back("WEBKIT_DISABLE_DMABUF_RENDERER=1");
    const auto start = Clock::now();
    const pid_t pid = spawn({app.string()}, env);
    bool answered = false;
    while (!answered) {
      pollfd fd{watch, POLLIN, 0};
      if (poll(&fd, 1, 20'000) <= 0) break;
      alignas(inotify_event) char buffer[4096];
      const ssize_t n = read(watch, buffer, sizeof buffer);
      for (ssize_t at = 0; at < n;) {
        auto* event = reinterpret_cast<inotify_event*>(buffer + at);
        if (event->len && std::string(event->name) == "desktop.json") answered = true;
        at += sizeof(inotify_event) + event->len;
      }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    worst_ms = std::max(worst_ms, seconds * 1000);
    if (!answered) {
      state.SkipWithError("no app_info answer within 20 s");
    } else {
      // Let the page settle, then count every process of the application.
      std::this_thread::sleep_for(std::chrono::seconds(1));
      const auto pids = with_descendants(pid);
      pss_mb += sum_kb(pids, "smaps_rollup", "Pss:");
      peak_rss_mb += sum_kb(pids, "status", "VmHWM:");
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    close(watch);
    fs::remove_all(root);
    if (!answered) break;
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["worst_ms"] = worst_ms;
  state.counters["pss_MB"] = pss_mb / runs;          // shared pages counted once
  state.counters["peak_rss_MB"] = peak_rss_mb / runs;  // shared pages counted per process
  state.SetLabel("targets: 500 ms, 200 MB");
}

}  // namespace

BENCHMARK(BM_StartupToFirstAnswer)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
