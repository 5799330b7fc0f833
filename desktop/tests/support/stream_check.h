#pragma once
// An event sink that keeps no payloads: for each agent it checks that the numbered line
// records {"n":1}, {"n":2}, ... arrive complete and in order, and counts the exits. Used by
// the stress test and the agents benchmark, where storing every event would hide the
// memory the forwarding itself uses.

#include <dirent.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "shell/shell.h"

namespace zandrel::testing {

struct StreamTally {
  std::uint64_t lines = 0;      // in order so far
  std::uint64_t misordered = 0;  // lines that were not the next number, and other events
  std::uint64_t exits = 0;
};

class StreamCheck : public shell::EventSink {
 public:
  std::chrono::microseconds delay{0};  // per event: a page that is behind

  void emit(std::string_view, const nlohmann::ordered_json& payload) override {
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    const auto& agent = payload["agent"].get_ref<const std::string&>();
    const auto& kind = payload["kind"].get_ref<const std::string&>();
    std::lock_guard lock(mutex_);
    auto& tally = tallies_[agent];
    if (kind == "exit") {
      ++tally.exits;
    } else if (kind == "line" && number(payload["data"].get_ref<const std::string&>()) == tally.lines + 1) {
      ++tally.lines;
    } else {
      ++tally.misordered;
    }
    changed_.notify_all();
  }

  std::map<std::string, StreamTally> tallies() const {
    std::lock_guard lock(mutex_);
    return tallies_;
  }

  // Waits until `agents` agents have each seen `lines` lines and an exit.
  bool wait_for(std::size_t agents, std::uint64_t lines, std::chrono::seconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      if (tallies_.size() < agents) return false;
      for (auto& [id, t] : tallies_) {
        if (t.lines < lines || t.exits == 0) return false;
      }
      return true;
    });
  }

 private:
  static std::uint64_t number(const std::string& data) {  // {"n":123}
    std::uint64_t n = 0;
    if (data.size() < 6) return 0;
    std::from_chars(data.data() + 5, data.data() + data.size() - 1, n);
    return n;
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::string, StreamTally> tallies_;
};

// The processes whose parent is this one.
inline std::size_t child_process_count() {
  std::size_t count = 0;
  const std::string self = std::to_string(::getpid());
  if (DIR* proc = ::opendir("/proc")) {
    while (dirent* entry = ::readdir(proc)) {
      if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
      std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
      std::string line;
      std::getline(stat, line);
      auto close = line.rfind(')');
      if (close == std::string::npos) continue;
      // After the name: the state, then the parent's id.
      std::string rest = line.substr(close + 2);
      auto space = rest.find(' ');
      auto next = rest.find(' ', space + 1);
      if (rest.substr(space + 1, next - space - 1) == self) ++count;
    }
    ::closedir(proc);
  }
  return count;
}

// Waits until this process has no children left; false after `timeout`.
inline bool wait_for_no_children(std::chrono::seconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (child_process_count() > 0) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace zandrel::testing
