// Listing a folder of 500 session files of 2 MiB each on a warm page cache, beside a plain
// sequential read of the same bytes through the same 8 KiB buffer.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include <nlohmann/json.hpp>

#include "sessions.h"
#include "sessions_internal.h"

namespace fs = std::filesystem;
using namespace zandrel;

namespace {

constexpr int file_count = 500;
constexpr std::size_t file_size = session_read_limit;
const std::string project = "/home/bench/project";

// Record texts of the kinds a long conversation holds: prompts, answers with code, tool
// calls and their output (with terminal colour escapes), a rename near the end of some.
std::string content_text_of(std::mt19937& random, std::size_t size) {
  static const std::string words[] = {
      "the",  "build", "fails", "because", "config", "path",  "is",     "resolved", "twice",
      "fix:", "{",     "}",     "return",  "const",  "auto", "x->y();", "\"quoted\"", "C:\\dir\\file",
      "\n",   "\t",    "é",     "中文",    "\x1b[32mok\x1b[0m"};
  std::string text;
  std::uniform_int_distribution<std::size_t> pick(0, std::size(words) - 1);
  while (text.size() < size) {
    text += words[pick(random)];
    text += ' ';
  }
  return text;
}

std::string record_for(std::mt19937& random, int index) {
  using nlohmann::json;
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<std::size_t> size(200, 24'000);
  std::string id = std::to_string(index);
  switch (kind(random)) {
    case 0:
      return json{{"type", "message"}, {"id", id},
                  {"message", {{"role", "user"}, {"content", content_text_of(random, size(random) / 8)}}}}
          .dump();
    case 1: case 2: case 3:
      return json{{"type", "message"}, {"id", id},
                  {"message", {{"role", "assistant"},
                               {"content", json::array({{{"type", "text"}, {"text", content_text_of(random, size(random))}}})}}}}
          .dump();
    case 4: case 5:
      return json{{"type", "message"}, {"id", id},
                  {"message", {{"role", "assistant"},
                               {"content", json::array({{{"type", "toolCall"}, {"name", "bash"},
                                                         {"arguments", {{"command", "make test"}}}}})}}}}
          .dump();
    case 6: case 7: case 8:
      return json{{"type", "message"}, {"id", id},
                  {"message", {{"role", "toolResult"}, {"content", content_text_of(random, size(random) * 2)}}}}
          .dump();
    default:
      return json{{"type", "model_change"}, {"id", id}, {"model", "large"}}.dump();
  }
}

std::string session_bytes(int file) {
  std::mt19937 random(file);
  std::string bytes = nlohmann::json{{"type", "session"}, {"id", "s" + std::to_string(file)}, {"cwd", project}}.dump() + "\n";
  bytes += nlohmann::json{{"type", "message"},
                          {"message", {{"role", "user"}, {"content", "Please look at the failing build " + std::to_string(file)}}}}
               .dump() + "\n";
  std::string rename = R"({"id":"0000beef","name":"Renamed late","parentId":null,"timestamp":"2026-01-01T00:00:00.000Z","type":"session_info"})" "\n";
  for (int index = 0; bytes.size() < file_size; ++index) {
    if (file % 5 == 0 && bytes.size() > file_size - 40'000 && !rename.empty()) {
      bytes += rename;
      rename.clear();
    }
    bytes += record_for(random, index) + "\n";
  }
  bytes.resize(file_size);  // the last record is cut, as a growing file's would be
  return bytes;
}

struct Folder {
  fs::path agent;
  std::vector<fs::path> files;
  std::size_t bytes = 0;

  Folder() {
    std::string pattern = (fs::temp_directory_path() / "zandrel-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    agent = pattern;
    fs::path folder = agent / "sessions" / session_folder_name(project);
    fs::create_directories(folder);
    for (int file = 0; file < file_count; ++file) {
      files.push_back(folder / ("2026-01-01_" + std::to_string(file) + ".jsonl"));
      std::string content = session_bytes(file);
      std::ofstream(files.back(), std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
      bytes += content.size();
    }
  }
  ~Folder() { fs::remove_all(agent); }
};

Folder& folder() {
  static Folder instance;
  return instance;
}

// Reads the whole file as a plain `cat` would, through `buffer_size` bytes at a time.
std::size_t read_plainly(const fs::path& file, std::size_t buffer_size = session_read_buffer, int flags = 0) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | flags);
  static thread_local std::vector<char> buffer;
  buffer.resize(buffer_size);
  std::size_t total = 0;
  for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;) total += static_cast<std::size_t>(got);
  ::close(fd);
  return total;
}

void sequential_read(benchmark::State& state) {
  Folder& f = folder();
  for (auto _ : state)
    for (const auto& file : f.files) benchmark::DoNotOptimize(read_plainly(file));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes));
}

void list_sessions(benchmark::State& state) {
  Folder& f = folder();
  auto limit = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    auto rows = list_saved_sessions(f.agent, project, limit);
    if (rows.size() != std::min<std::size_t>(limit, file_count)) state.SkipWithError("wrong row count");
    benchmark::DoNotOptimize(rows);
  }
  // Files are read newest first until the limit is met; with limit 500 every byte is examined.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes * std::min<std::size_t>(limit, file_count) / file_count));
}

// The listing of the 60 newest beside a plain read of those same files through the same
// buffer, taken in turns so that all see the same load: medians and their ratio. Beside
// them, for comparison, the plain read opened as the listing opens (no access-time update)
// and a read through 128 KiB as `cat` does.
void list_sessions_beside_reading_them(benchmark::State& state) {
  Folder& f = folder();
  constexpr std::size_t limit = 60;
  std::vector<fs::path> listed;
  for (const auto& row : list_saved_sessions(f.agent, project, limit)) listed.emplace_back(row.path);
  auto seconds = [](auto&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  auto read_all = [&](std::size_t buffer_size, int flags) {
    return seconds([&] {
      for (const auto& file : listed) benchmark::DoNotOptimize(read_plainly(file, buffer_size, flags));
    });
  };
  std::vector<double> listing, reading, reading_noatime, reading_wide;
  for (auto _ : state) {
    for (int round = 0; round < 15; ++round) {
      listing.push_back(seconds([&] { benchmark::DoNotOptimize(list_saved_sessions(f.agent, project, limit)); }));
      reading.push_back(read_all(session_read_buffer, 0));
      reading_noatime.push_back(read_all(session_read_buffer, O_NOATIME));
      reading_wide.push_back(read_all(128 * 1024, 0));
    }
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  state.counters["listing_ms"] = median(listing) * 1e3;
  state.counters["plain_read_ms"] = median(reading) * 1e3;
  state.counters["ratio"] = median(reading) / median(listing);
  state.counters["noatime_read_ms"] = median(reading_noatime) * 1e3;
  state.counters["ratio_noatime"] = median(reading_noatime) / median(listing);
  state.counters["read_128k_ms"] = median(reading_wide) * 1e3;
}

// Every record parsed, as the reader would without its fast path, for comparison; a tenth
// of the files, since this is slow.
void scan_parsing_everything(benchmark::State& state) {
  Folder& f = folder();
  for (auto _ : state)
    for (std::size_t i = 0; i < f.files.size(); i += 10) {
      const fs::path& file = f.files[i];
      int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      auto head = scan_session([fd](char* b, std::size_t n) { return ::read(fd, b, n); }, project,
                               RecordParsing::always);
      ::close(fd);
      benchmark::DoNotOptimize(head);
    }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes / 10));
}

}  // namespace

BENCHMARK(sequential_read)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);
BENCHMARK(list_sessions)->Arg(60)->Arg(500)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);
BENCHMARK(list_sessions_beside_reading_them)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(scan_parsing_everything)->Unit(benchmark::kMillisecond)->Iterations(1);
