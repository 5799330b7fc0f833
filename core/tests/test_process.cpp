/*
 * Runs real child processes, mostly small shell scripts, and checks the events and exit records
 * that come back. A spawn gives a process handle and a stream of events: lines of JSON, invalid
 * records, then one exit. Tests usually drain that stream in a coroutine on the fixture's thread
 * pool while the test thread waits, and then compare the result with exact texts, codes or time
 * limits. The fixture remembers the pid of each child it spawned and checks through /proc that the
 * child and its group are gone. The last two tests work as a pair, one running the other in a
 * separate process.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "process.h"

using namespace zandrel;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
// The null-terminated environment of this process, copied by the last test for the process it
// starts.
extern char** environ;

namespace {

// Found from the path of this source file, so the tests need the source tree in place when they
// run.
const fs::path fixtures = fs::path(__FILE__).parent_path() / "fixtures" / "process";

// The script travels as one argument after -c, so it needs no quoting beyond its own. The other
// fields are the extra environment and the folder, both empty here.
CliInvocation shell(std::string script) { return {"/bin/sh", {"-c", std::move(script)}, {}, std::nullopt}; }

// A process group, or a process that is gone or only a zombie, counts as ended.
// The state and process group of a live process (zombies are not live), from /proc.
std::optional<std::pair<char, int>> live_process(const fs::path& proc_dir) {
  std::ifstream stat(proc_dir / "stat");
  std::string line;
  // Entries of /proc that are not processes give no such line and yield nullopt, which lets
  // group_running walk the whole folder.
  if (!std::getline(stat, line)) return std::nullopt;
  // The program name stands in parentheses and may itself hold spaces or ')', so parsing starts
  // after the last one. From "12 (a) b) S 1 12" the rest is "S 1 12": state S, parent 1, group 12.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 2));
  char state;
  int parent, group;
  if (!(rest >> state >> parent >> group) || state == 'Z') return std::nullopt;
  return std::pair{state, group};
}

bool process_running(int pid) { return live_process("/proc/" + std::to_string(pid)).has_value(); }

bool group_running(int group) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    auto p = live_process(entry.path());
    if (p && p->second == group) return true;
  }
  return false;
}

// Polls instead of calling waitpid, because the last test waits for a process that is not a child
// of this one.
bool wait_until_gone(int pid, std::chrono::milliseconds limit = 5s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (!process_running(pid)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Handles are locals of the test body, so they are released before TearDown looks for survivors. A
// test that calls spawn_agent_process or run_cli_once directly leaves no pid here to check.
class ProcessTest : public ::testing::Test {
 protected:
  // Runs a coroutine on a 4-thread pool and waits for its result.
  template <class F>
  auto run(F body) {
    // A lambda coroutine reaches its captures through the lambda object, so body must stay alive
    // until the coroutine ends. It does, because this function returns only after the future is
    // ready.
    auto future = asio::co_spawn(pool_, body(), asio::use_future);
    if (future.wait_for(60s) != std::future_status::ready) {
      ADD_FAILURE() << "the test coroutine did not finish";
      // Returning would destroy body under a coroutine that may still be running, and there is no
      // result to return.
      std::abort();
    }
    return future.get();
  }

  SpawnedProcess spawn(const CliInvocation& invocation) {
    auto spawned = spawn_agent_process(pool_.get_executor(), invocation);
    if (!spawned) {
      ADD_FAILURE() << spawned.error().message;
      std::abort();
    }
    pids_.push_back(spawned->process->pid);
    return std::move(*spawned);
  }

  // Every child (and everything it started) is gone once its test ends.
  void TearDown() override {
    for (int pid : pids_) {
      // The exit event may arrive a little before the process leaves /proc, so this waits up to
      // the default five seconds.
      EXPECT_TRUE(wait_until_gone(pid)) << "child " << pid << " still runs";
      // The pid is used as a group number, so this finds grandchildren when the child leads its
      // own group.
      EXPECT_FALSE(group_running(pid)) << "the group of child " << pid << " still has members";
    }
  }

  asio::thread_pool pool_{4};
  std::vector<int> pids_;
};

// Everything the stream yields, until its end.
asio::awaitable<std::vector<ProcessEvent>> drain(Receiver<ProcessEvent>& events) {
  // The receiver is held by reference across each suspension and must outlive this coroutine. An
  // empty result from receive marks the end of the stream.
  std::vector<ProcessEvent> out;
  while (auto e = co_await events.receive()) out.push_back(std::move(*e));
  co_return out;
}

std::vector<std::string> lines_of(const std::vector<ProcessEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    if (auto* l = std::get_if<LineEvent>(&e)) out.push_back("line " + l->text.str());
    // Cut to 40 characters so that a long parser message can be compared by its start. "not JSON
    // ([json.exception.parse_error.10" is exactly 40.
    if (auto* i = std::get_if<InvalidEvent>(&e)) out.push_back("invalid " + i->text.substr(0, 40));
    // A missing exit code shows up as -1.
    if (auto* x = std::get_if<ExitEvent>(&e)) out.push_back("exit " + std::to_string(x->exit.code.value_or(-1)));
  }
  return out;
}

asio::awaitable<void> sleep_for(std::chrono::milliseconds d) {
  // Suspends the coroutine without blocking a thread of the pool.
  asio::steady_timer t(co_await asio::this_coro::executor, d);
  co_await t.async_wait(asio::use_awaitable);
}

}  // namespace

TEST_F(ProcessTest, FramesARealChildsOutputIntoEventsThenTheExit) {
  // The raw string leaves the escapes to the shell's printf. The carriage return before a newline
  // is dropped, the two blank lines give no event, the spaces around [1, 2] stay, \377 is a byte
  // that UTF-8 never uses, and "last" counts although no newline follows it.
  auto spawned = spawn(shell(R"(printf '{"a":1}\r\n\r\n\n42\n [1, 2] \n{\n\377\n"last"'; exit 7)"));
  auto events = run([&]() { return drain(spawned.events); });
  EXPECT_EQ(lines_of(events), (std::vector<std::string>{
                                  "line {\"a\":1}", "line 42", "line  [1, 2] ", "invalid not JSON ([json.exception.parse_error.10",
                                  "invalid a record was not valid UTF-8", "line \"last\"", "exit 7"}));
}

TEST_F(ProcessTest, ManyRecordsPerReadKeepTheirOrderAndAFaultAmongThemIsReportedAsAlone) {
  // Blocks of numbered records, one record cut across two writes with a pause between them,
  // and a broken record in the middle of a block.
  auto spawned = spawn(shell(
      R"(n() { seq $1 $2 | sed 's/.*/{"i":&}/'; }; n 0 299; printf '{"i":'; sleep 0.2; printf '300}\n';)"
      R"(n 301 400; echo '{"i":'; n 402 500)"));
  auto events = run([&]() { return drain(spawned.events); });
  // Records 0 to 500 with the broken one in place of 401, plus the exit: 501 + 1.
  ASSERT_EQ(events.size(), 502u);
  // The expected fault comes from converting the same broken text by itself, so neighbours in the
  // same block must not change its message.
  const auto broken = std::get<InvalidEvent>(record_to_event(RecordText{SharedText(std::string(R"({"i":)"))}));
  for (int i = 0; i <= 500; ++i) {
    if (i == 401) {
      EXPECT_EQ(std::get<InvalidEvent>(events[i]).text, broken.text);
      continue;
    }
    auto* line = std::get_if<LineEvent>(&events[i]);
    ASSERT_TRUE(line) << i;
    EXPECT_EQ(line->text.view(), R"({"i":)" + std::to_string(i) + "}");
  }
  EXPECT_EQ(std::get<ExitEvent>(events.back()).exit.code, 0);
}

TEST_F(ProcessTest, EventsHeldByTheConsumerKeepTheirTextWhileTheChildWritesOn) {
  // Full 64 KiB reads, many more of them than the reader keeps buffers for, every event held.
  const fs::path file = fs::temp_directory_path() / ("zandrel-held-" + std::to_string(::getpid()));
  {
    // The inner scope closes the file, so everything is on disk before cat opens it.
    std::ofstream out(file, std::ios::binary);
    // The padding runs from 0 to 89 letters, so line ends fall at shifting places within the
    // reads. The whole file is about 1.3 MB, some twenty reads of 64 KiB.
    for (int i = 0; i < 20'000; ++i) out << "{\"i\":" << i << ",\"pad\":\"" << std::string(i % 90, 'a' + i % 26) << "\"}\n";
  }
  auto spawned = spawn({"/bin/cat", {file.string()}, {}, std::nullopt});
  auto events = run([&]() -> asio::awaitable<std::vector<ProcessEvent>> {
    co_await sleep_for(200ms);  // the channel fills while the reader waits for room
    co_return co_await drain(spawned.events);
  });
  fs::remove(file);
  ASSERT_EQ(events.size(), 20'001u);
  // The texts are compared after the last event has arrived, so a buffer reused too early would
  // show up as changed text.
  for (int i = 0; i < 20'000; ++i) {
    auto* line = std::get_if<LineEvent>(&events[i]);
    ASSERT_TRUE(line) << i;
    ASSERT_EQ(line->text.view(), "{\"i\":" + std::to_string(i) + ",\"pad\":\"" + std::string(i % 90, 'a' + i % 26) + "\"}");
  }
}

TEST_F(ProcessTest, ABusyChildsRecordsArriveAsFramingItsWholeOutputAtOnceGivesThem) {
  // Full reads, whose whole records another thread checks while the reader reads on: tricky
  // records among many plain ones, some of them cut across reads.
  const std::string tricky[] = {
      R"({"s":"}{\"][\\","t":["]",{"}":"{"}]})",
      "{\"a\":",  // its value on the next line
      "1}",
      "\xff\xfe{}",
      "[1,2",
      "1 2",
      R"("\u00e9\ud83d\ude00\n\t")",
      R"("\ud800")",
      "{}\r",
      "",
      "\r",
      "  [ ]  \t",
      "{\"n\":1.5e308}",
      "\xEF\xBB\xBF{}",
      "{\"t\":\"\xe2\x82\"}",
      std::string("{}\0", 3),
      std::string(3000, '[') + std::string(3000, ']'),
      "{\"long\":\"" + std::string(70'000, 'x') + "\"}",  // longer than a read
  };
  std::string output;
  for (int i = 0; i < 30'000; ++i) {
    // One line in 97 is a tricky one, taken in turn: i = 194 gives entry 2, and i = 1746 starts
    // again at entry 0.
    output += i % 97 == 0 ? tricky[(i / 97) % std::size(tricky)]
                          : "{\"i\":" + std::to_string(i) + ",\"pad\":\"" + std::string(i % 90, 'a' + i % 26) + "\"}";
    output += '\n';
  }
  const fs::path file = fs::temp_directory_path() / ("zandrel-busy-" + std::to_string(::getpid()));
  // The temporary stream closes at the end of this statement, which flushes the file before the
  // child reads it.
  std::ofstream(file, std::ios::binary) << output;
  auto spawned = spawn({"/bin/cat", {file.string()}, {}, std::nullopt});
  auto events = run([&]() -> asio::awaitable<std::vector<ProcessEvent>> {
    co_await sleep_for(200ms);  // a full pipe for every read
    co_return co_await drain(spawned.events);
  });
  fs::remove(file);

  RecordFramer framer;
  std::vector<ProcessEvent> expected;
  // The expected events come from framing the whole output in a single call, where no read
  // boundary or second thread can play a part. The output ends in a newline, so no unfinished
  // record stays behind in the framer.
  for (auto& record : split_records(framer, output)) expected.push_back(record_to_event(std::move(record)));
  ASSERT_EQ(events.size(), expected.size() + 1);
  // Compares whole events, so the messages of invalid records must match as well as the lines.
  for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(events[i], expected[i]) << i;
  EXPECT_EQ(std::get<ExitEvent>(events.back()).exit.code, 0);
}

TEST_F(ProcessTest, ABurstArrivesWhileTheChildWaitsAfterIt) {
  // Full reads, then a child that writes nothing more until its input ends: the reader must
  // not keep the last of the burst back for output that has not come.
  const fs::path file = fs::temp_directory_path() / ("zandrel-burst-" + std::to_string(::getpid()));
  {
    std::ofstream out(file, std::ios::binary);
    for (int i = 0; i < 3'000; ++i) out << "{\"i\":" << i << ",\"pad\":\"" << std::string(100, 'p') << "\"}\n";
  }
  // After cat, the shell stays alive in read until its input ends, so neither an exit nor an end
  // of output can push the last lines through.
  auto spawned = spawn(shell("cat '" + file.string() + "'; read rest"));
  auto got = run([&]() -> asio::awaitable<std::size_t> {
    // One deadline covers the whole loop, so a line held back ends in a short count.
    const auto deadline = SteadyClock::now() + 20s;
    std::size_t lines = 0;
    while (lines < 3'000) {
      auto event = co_await spawned.events.receive(deadline);
      if (!event || !std::holds_alternative<LineEvent>(*event)) break;
      ++lines;
    }
    co_return lines;
  });
  fs::remove(file);
  EXPECT_EQ(got, 3'000u);
  run([&]() -> asio::awaitable<int> {
    // Ending the child's input lets read return, and the shell then finishes by itself.
    co_await stop_gracefully(spawned.process, 5s);
    co_return 0;
  });
}

TEST_F(ProcessTest, PassesARecordOfExactlyTheLimitAndDropsOneByteMore) {
  // A JSON string of exactly 64 MiB, then one a byte longer, then a short record.
  auto record = [](std::size_t bytes) {
    return "printf '\"'; head -c " + std::to_string(bytes - 2) + " /dev/zero | tr '\\0' a; printf '\"';";
  };
  // Both long strings have the same length. The second is followed by a carriage return, and that
  // is its one byte too many: it counts towards the limit although framing strips it from a record
  // that fits.
  auto spawned = spawn(shell(record(record_limit) + "echo;" + record(record_limit) + "printf '\\r\\n{}\\n'"));
  auto events = run([&]() { return drain(spawned.events); });
  ASSERT_EQ(events.size(), 4u);
  auto* first = std::get_if<LineEvent>(&events[0]);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->text.size(), record_limit);
  // The first event is checked by its size and left out here, which avoids copying and printing 64
  // MiB of text.
  EXPECT_EQ(lines_of({events[1], events[2], events[3]}),
            (std::vector<std::string>{"invalid a record was too long and was dropped", "line {}", "exit 0"}));
}

TEST_F(ProcessTest, KeepsTheTrimmedLastBytesOfStandardError) {
  // "x", 9,999 two-byte characters and a newline: 20,000 bytes, cut inside a character.
  auto spawned = spawn(shell("printf ' x' >&2; yes \xc3\xa9 | head -n 9999 | tr -d '\\n' >&2; echo >&2"));
  auto events = run([&]() { return drain(spawned.events); });
  // Everything goes to standard error, so the exit is the sole event.
  ASSERT_EQ(events.size(), 1u);
  // The kept tail is 16,384 bytes: the newline, 8,191 whole characters of two bytes, and the
  // second half of one more. The newline is trimmed and the stray half becomes U+FFFD, the three
  // bytes written here.
  std::string expected = "\xef\xbf\xbd";
  for (int i = 0; i < 8191; ++i) expected += "\xc3\xa9";
  EXPECT_EQ(std::get<ExitEvent>(events[0]).exit.stderr_text, expected);
}

TEST_F(ProcessTest, ChildGetsTheInheritedEnvironmentWithTheInvocationsOnTopAndItsFolder) {
  ::setenv("ZANDREL_TEST_INHERITED", "from-app", 1);
  ::setenv("ZANDREL_TEST_REPLACED", "old", 1);
  // The sh delimiter is needed because the script contains )" after pwd, which would end a plain
  // raw string.
  auto invocation = shell(R"sh(printf '["%s","%s","%s","%s"]\n' "$ZANDREL_TEST_INHERITED" "$ZANDREL_TEST_REPLACED" "$ZANDREL_LANG" "$(pwd)")sh");
  invocation.env = {{"ZANDREL_TEST_REPLACED", "new"}, {"ZANDREL_LANG", "de"}};
  invocation.cwd = fixtures;
  auto spawned = spawn(invocation);
  auto events = run([&]() { return drain(spawned.events); });
  // A list of plain strings becomes a JSON array, and dump adds no spaces, so the text matches
  // what printf writes.
  const auto expected = nlohmann::json{"from-app", "new", "de", fs::canonical(fixtures).string()}.dump();
  EXPECT_EQ(lines_of(events), (std::vector<std::string>{"line " + expected, "exit 0"}));
}

// The CLI records the folder by the text it was started with, so a folder reached through a
// link must not come back as its resolved path.
TEST_F(ProcessTest, ChildSeesItsFolderByTheTextItWasGiven) {
  const fs::path link = fs::temp_directory_path() / ("zandrel-pwd-link-" + std::to_string(::getpid()));
  // A link left by an earlier process with the same pid would make the creation fail. This removes
  // the link itself, not the folder behind it.
  fs::remove(link);
  fs::create_directory_symlink(fs::canonical(fixtures), link);
  struct Case { std::optional<fs::path> cwd; std::vector<std::pair<std::string, std::string>> env; std::string pwd; } cases[] = {
      {link, {}, link.string()},
      // A PWD that the invocation names wins.
      {link, {{"PWD", fs::canonical(fixtures).string()}}, fs::canonical(fixtures).string()},
  };
  for (const auto& c : cases) {
    // $PWD shows the folder as text and pwd -P the resolved one. A shell keeps an inherited PWD if
    // it names the current folder, which both cases do.
    auto invocation = shell(R"sh(printf '["%s","%s"]\n' "$PWD" "$(pwd -P)")sh");
    invocation.cwd = c.cwd;
    invocation.env = c.env;
    auto spawned = spawn(invocation);
    auto events = run([&]() { return drain(spawned.events); });
    const auto expected = nlohmann::json{c.pwd, fs::canonical(fixtures).string()}.dump();
    EXPECT_EQ(lines_of(events), (std::vector<std::string>{"line " + expected, "exit 0"})) << *c.cwd;
  }
  fs::remove(link);
}

TEST_F(ProcessTest, SpawnFailuresAreTheOperatingSystemsErrors) {
  // This case depends on the fixture file having no execute permission in the source tree.
  const fs::path not_executable = fixtures / "not_executable.txt";
  struct Case { CliInvocation invocation; std::errc expected; } cases[] = {
      {{"/nonexistent/zandrel-node", {}, {}, std::nullopt}, std::errc::no_such_file_or_directory},
      {{"zandrel-no-such-program", {}, {}, std::nullopt}, std::errc::no_such_file_or_directory},
      {{not_executable, {}, {}, std::nullopt}, std::errc::permission_denied},
      {{"/bin/sh", {"-c", "true"}, {}, fs::path("/nonexistent/folder")}, std::errc::no_such_file_or_directory},
  };
  for (const auto& c : cases) {
    // Calls the function directly, since the fixture's spawn aborts the whole run on a failure.
    auto spawned = spawn_agent_process(pool_.get_executor(), c.invocation);
    ASSERT_FALSE(spawned) << c.invocation.program;
    EXPECT_EQ(spawned.error().code, c.expected) << spawned.error().message;
    EXPECT_EQ(spawned.error().message, std::make_error_code(c.expected).message());
  }
}

TEST_F(ProcessTest, ReleasingTheLastHandleKillsTheChildAndWhatItStarted) {
  // The shell waits for a grandchild that holds the output pipe open.
  auto spawned = spawn(shell("sleep 30; echo never"));
  const auto started = std::chrono::steady_clock::now();
  auto events = run([&]() -> asio::awaitable<std::vector<ProcessEvent>> {
    // Gives the shell time to start its sleep, so that there is a grandchild to kill.
    co_await sleep_for(100ms);
    // The event stream outlives the handle and still delivers the exit. If the shell alone were
    // killed, sleep would hold the pipe open and the drain would last up to 30 seconds.
    spawned.process.reset();
    co_return co_await drain(spawned.events);
  });
  // A child ended by our own kill reports 1, not 128 plus the signal number.
  EXPECT_EQ(lines_of(events), (std::vector<std::string>{"exit 1"}));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms);
}

TEST_F(ProcessTest, TwoKillRequestsEndTheChildOnce) {
  // With exec, sleep takes the shell's place, so the child is a single process.
  auto spawned = spawn(shell("exec sleep 30"));
  auto result = run([&]() -> asio::awaitable<std::pair<std::vector<ProcessEvent>, ProcessExit>> {
    request_kill(*spawned.process);
    request_kill(*spawned.process);
    auto events = co_await drain(spawned.events);
    request_kill(*spawned.process);  // after the end: nothing happens
    // The exit record can still be fetched after the stream has delivered it.
    auto exit = co_await wait_for_exit(spawned.process);
    co_return std::pair{events, exit};
  });
  EXPECT_EQ(lines_of(result.first), (std::vector<std::string>{"exit 1"}));
  EXPECT_EQ(result.second.code, 1);
}

TEST_F(ProcessTest, ASignalOtherThanOurKillReportsItsNumber) {
  auto spawned = spawn(shell("kill -TERM $$"));
  auto events = run([&]() { return drain(spawned.events); });
  // SIGTERM is 15, so the expected code is 143.
  EXPECT_EQ(lines_of(events), (std::vector<std::string>{"exit " + std::to_string(128 + SIGTERM)}));
}

TEST_F(ProcessTest, AStalledConsumerStallsTheChildAndLosesNothing) {
  // 5,000 records of about 100 bytes: far more than the pipe and the channel hold.
  auto spawned = spawn({"node", {(fixtures / "numbered_lines.mjs").string(), "5000"}, {}, std::nullopt});
  auto result = run([&]() -> asio::awaitable<std::pair<std::size_t, std::vector<ProcessEvent>>> {
    // The channel fills once the child runs (a loaded machine may take a while to start it),
    // and stays at its bound.
    for (int waited = 0; waited < 100 && spawned.events.buffered() < event_channel_capacity; ++waited) {
      // At most 100 rounds, which allows the child ten seconds to fill the channel.
      co_await sleep_for(100ms);
    }
    // Time in which a child that was not held back would push the count past the bound or exit.
    co_await sleep_for(500ms);
    const std::size_t queued = spawned.events.buffered();
    // Inside a coroutine the checks are EXPECT, because ASSERT expands to a plain return, which a
    // coroutine cannot contain.
    EXPECT_FALSE(spawned.process->exit_watch.get()) << "the child should be blocked on its output";
    co_return std::pair{queued, co_await drain(spawned.events)};
  });
  EXPECT_EQ(result.first, event_channel_capacity);
  ASSERT_EQ(result.second.size(), 5001u);
  for (int i = 0; i < 5000; ++i) {
    auto* line = std::get_if<LineEvent>(&result.second[i]);
    ASSERT_TRUE(line) << i;
    ASSERT_EQ(nlohmann::json::parse(line->text.view())["i"], i);
  }
  EXPECT_EQ(std::get<ExitEvent>(result.second.back()).exit.code, 0);
}

TEST_F(ProcessTest, SendsCompactSortedLinesAndRefusesBadTextWithoutWriting) {
  auto spawned = spawn(shell("exec cat"));
  auto result = run([&]() -> asio::awaitable<std::pair<std::vector<std::string>, std::vector<ProcessEvent>>> {
    std::vector<std::string> errors;
    // Keys come out sorted and the last of two equal keys wins. Four texts are refused: "1 x",
    // "{", the empty one and the array nested 128 deep; 127 levels still pass.
    const std::string texts[] = {
        R"({"b":1,"a":2,"a":3})", " 7 ", R"({"x":"tab\tquote\"","é":[1.5,true,null]})", "1 x", "{", "",
        std::string(128, '[') + std::string(128, ']'), std::string(127, '[') + std::string(127, ']')};
    for (const auto& t : texts) {
      auto sent = co_await send_json_line(spawned.process, t);
      if (!sent) errors.push_back(sent.error().code == std::errc::invalid_argument ? "invalid" : sent.error().message);
    }
    auto exit = co_await stop_gracefully(spawned.process, 5s);
    // Code 0 means that cat ended at the end of its input; a kill would give 1.
    EXPECT_EQ(exit.code, 0);
    auto late = co_await send_json_line(spawned.process, "{}");
    EXPECT_EQ(late.error().code, std::errc::broken_pipe);
    errors.push_back(late.error().message);
    co_return std::pair{errors, co_await drain(spawned.events)};
  });
  EXPECT_EQ(result.first, (std::vector<std::string>{"invalid", "invalid", "invalid", "invalid", "stdin is closed"}));
  EXPECT_EQ(lines_of(result.second),
            (std::vector<std::string>{"line {\"a\":3,\"b\":1}", "line 7",
                                      "line {\"x\":\"tab\\tquote\\\"\",\"é\":[1.5,true,null]}",
                                      "line " + std::string(127, '[') + std::string(127, ']'), "exit 0"}));
}

TEST_F(ProcessTest, ConcurrentWritersNeverInterleave) {
  auto spawned = spawn(shell("exec cat"));
  // Lines larger than the pipe buffer, so each takes several partial writes.
  auto received = run([&]() -> asio::awaitable<std::vector<ProcessEvent>> {
    auto ex = co_await asio::this_coro::executor;
    // Room for 8 values and four writers that send one each, so no writer waits here.
    auto [done_tx, done_rx] = make_channel<int>(8);
    for (int writer = 0; writer < 4; ++writer) {
      // The lambda is handed over uncalled, so asio keeps it and its captures alive with the
      // coroutine. Each writer owns a copy of the sender.
      asio::co_spawn(ex, [&, writer, tx = done_tx]() mutable -> asio::awaitable<void> {
        for (int n = 0; n < 5; ++n) {
          nlohmann::json line{{"writer", writer}, {"n", n}, {"pad", std::string(200'000, 'a' + writer)}};
          auto sent = co_await send_json_line(spawned.process, line.dump());
          EXPECT_TRUE(sent);
        }
        co_await tx.send(writer);
      }, asio::detached);
    }
    // Drops the sender held here. Otherwise the channel would stay open after the last writer and
    // the loop below would never end.
    done_tx.reset();
    std::vector<ProcessEvent> events;
    // Read while writing, or the writers would fill the pipes and wait for ever.
    auto reading = asio::co_spawn(ex, drain(spawned.events), asio::use_future);
    // Runs until the last writer has released its sender, so the child's input is closed only
    // after all lines have been written.
    while (co_await done_rx.receive()) {
    }
    co_await stop_gracefully(spawned.process, 5s);
    // get blocks this pool thread until the drain is done, so the pool must have another thread to
    // run it.
    co_return reading.get();
  });
  ASSERT_EQ(received.size(), 21u);
  std::set<std::pair<int, int>> seen;
  for (std::size_t i = 0; i + 1 < received.size(); ++i) {
    auto value = nlohmann::json::parse(std::get<LineEvent>(received[i]).text.view());
    const int writer = value["writer"];
    // A foreign piece inside a line would break the parse or show up as a wrong letter in the
    // padding.
    EXPECT_EQ(value["pad"], std::string(200'000, 'a' + writer));
    seen.emplace(writer, value["n"]);
  }
  // Four writers with five lines each; the set would be smaller if a line came twice in place of
  // another.
  EXPECT_EQ(seen.size(), 20u);
}

TEST_F(ProcessTest, GracefulStopWaitsForAChildThatEndsOnEndOfInputAndKillsOneThatDoesNot) {
  // The first script ends by itself when its input does, so its own code 5 comes back. The second
  // never reads its input and ignores TERM, a setting that survives exec, so it lasts through the
  // 300 ms of grace and is then killed with code 1.
  struct Case { std::string script; int code; std::chrono::milliseconds at_least, below; } cases[] = {
      {"cat >/dev/null; exit 5", 5, 0ms, 1000ms},
      {"trap '' TERM; exec sleep 30 </dev/null", 1, 300ms, 1500ms},
  };
  for (const auto& c : cases) {
    auto spawned = spawn(shell(c.script));
    const auto started = std::chrono::steady_clock::now();
    auto exit = run([&]() -> asio::awaitable<ProcessExit> {
      auto reading = asio::co_spawn(co_await asio::this_coro::executor, drain(spawned.events), asio::use_future);
      auto exit = co_await stop_gracefully(spawned.process, 300ms);
      reading.get();
      co_return exit;
    });
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(exit.code, c.code) << c.script;
    EXPECT_GE(took, c.at_least) << c.script;
    EXPECT_LT(took, c.below) << c.script;
  }
}

TEST_F(ProcessTest, GracefulStopOfAnEndedChildReturnsItsRecordAtOnce) {
  auto spawned = spawn(shell("echo oops >&2; exit 4"));
  auto exits = run([&]() -> asio::awaitable<std::pair<ProcessExit, ProcessExit>> {
    co_await drain(spawned.events);
    auto first = co_await wait_for_exit(spawned.process);
    const auto started = SteadyClock::now();
    // The child has already ended, so none of the ten seconds may be spent waiting.
    auto second = co_await stop_gracefully(spawned.process, 10s);
    EXPECT_LT(SteadyClock::now() - started, 500ms);
    co_return std::pair{first, second};
  });
  EXPECT_EQ(exits.first, (ProcessExit{4, "oops"}));
  EXPECT_EQ(exits.second, exits.first);
}

TEST_F(ProcessTest, OneShotRunsCollectJsonLinesAndReportTheExitCode) {
  // Output that is not JSON is left out of the lines. The script with input needs that input
  // closed after its one line, or its cat would not return and "eof" would not be printed.
  struct Case {
    std::string script;
    std::optional<std::string> input;
    std::vector<std::string> lines;
    int code;
    // Without a value, no line is dropped for reaching a limit.
    std::size_t keep_lines = SIZE_MAX;
  } cases[] = {
      {R"(printf '{"a":1}\nplain text\n[2]\n'; exit 3)", std::nullopt, {"{\"a\":1}", "[2]"}, 3},
      {R"(read line; printf '%s\n' "$line"; cat; echo '"eof"')", R"({"b":1,"a":2})",
       {"{\"a\":2,\"b\":1}", "\"eof\""}, 0},
      // Only the first is kept, yet the run still waits for the exit after the rest.
      {R"(echo 'plain'; for i in 1 2 3 4 5; do echo "[$i]"; done; exit 4)", std::nullopt, {"[1]"}, 4, 1},
  };
  for (const auto& c : cases) {
    auto out = run([&]() { return run_cli_once(shell(c.script), c.input, 10s, c.keep_lines); });
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ(out->lines, c.lines);
    EXPECT_EQ(out->exit.code, c.code);
  }
}

TEST_F(ProcessTest, OneShotRunFailsAtItsDeadlineOrOnBadInput) {
  const auto started = std::chrono::steady_clock::now();
  // The child prints a valid line before it hangs, yet the run gives an error and not a partial
  // result.
  auto timed_out = run([&]() { return run_cli_once(shell("echo $$ >&2; echo '{}'; exec sleep 30"), std::nullopt, 300ms); });
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().code, std::errc::timed_out);
  EXPECT_EQ(timed_out.error().message, "the process took too long");
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 2s);

  // The input is cut short and cannot be parsed. The error has to be about the input, not the
  // deadline, although the child would sleep for 30 seconds.
  auto bad_input = run([&]() { return run_cli_once(shell("exec sleep 30"), std::string("{\"a\":"), 10s); });
  ASSERT_FALSE(bad_input);
  EXPECT_EQ(bad_input.error().code, std::errc::invalid_argument);

  auto no_program = run([&]() { return run_cli_once({"/nonexistent/cli", {}, {}, std::nullopt}, std::nullopt, 10s); });
  ASSERT_FALSE(no_program);
  EXPECT_EQ(no_program.error().code, std::errc::no_such_file_or_directory);
}

// Run in a separate process by the next test: spawns a child, reports its pid, then waits
// to be killed.
TEST(ProcessOrphanHelper, SpawnsAChildAndWaits) {
  const char* report = std::getenv("ZANDREL_ORPHAN_REPORT");
  // The variable is set by the next test for its helper process, so an ordinary run skips this
  // one.
  if (!report) GTEST_SKIP() << "only runs inside ChildDiesWithTheApplication";
  asio::thread_pool pool(2);
  auto spawned = spawn_agent_process(pool.get_executor(), shell("exec sleep 30"));
  ASSERT_TRUE(spawned);
  {
    std::ofstream(report) << spawned->process->pid << "\n";
  }
  // The handle stays in scope while this sleeps, so the child's death cannot come from its
  // release.
  std::this_thread::sleep_for(30s);
}

TEST(ProcessLifetime, ChildDiesWithTheApplication) {
  const fs::path report = fs::temp_directory_path() / ("zandrel-orphan-" + std::to_string(::getpid()));
  fs::remove(report);
  // The strings must stay unchanged from here on, because envp holds pointers into them. Both
  // lists are ready before the fork, which leaves the new process just the exec.
  std::vector<std::string> env{"ZANDREL_ORPHAN_REPORT=" + report.string()};
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t app = ::fork();
  ASSERT_GE(app, 0);
  // /proc/self/exe is this same test program, and the filter limits it to the helper. If the exec
  // fails, _exit leaves without running the rest of the tests a second time.
  if (app == 0) {
    ::execle("/proc/self/exe", "helper", "--gtest_filter=ProcessOrphanHelper.*", nullptr, envp.data());
    ::_exit(127);
  }
  int child = 0;
  for (int i = 0; i < 500 && child == 0; ++i) {
    std::ifstream in(report);
    // The file may not exist yet or may still be empty; either way child stays 0 and the file is
    // opened afresh, for up to about five seconds.
    if (!(in >> child)) child = 0;
    if (child == 0) std::this_thread::sleep_for(10ms);
  }
  ASSERT_GT(child, 0);
  // Shows that the child was alive before the kill, so its end can be put down to the end of the
  // application.
  EXPECT_TRUE(process_running(child));
  ::kill(app, SIGKILL);
  // SIGKILL leaves the application no chance to clean up, so no destructor there can have ended
  // the child.
  int status;
  ::waitpid(app, &status, 0);
  EXPECT_TRUE(wait_until_gone(child)) << "the child outlived the application";
  fs::remove(report);
}
