// The session, git and preview commands through the dispatcher.

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "sessions.h"
#include "support/fake_shell.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using namespace zandrel;
using zandrel::testing::FakeShell;
using zandrel::testing::ScopedEnv;
using zandrel::testing::TempDir;
using zandrel::testing::write_file;
using nlohmann::json;

namespace {

// Folds success and failure into one string, so a test can compare the error text, or check
// against "ok" when only the fact of a refusal matters.
std::string error_of(const CommandResult& result) { return result ? "ok" : result.error(); }

// The status line and body of GET `path` from the loopback server at `port`.
std::string http_get(std::uint16_t port, const std::string& path) {
  // Reads until the server closes the connection, because nothing here parses a content length.
  // The end of the stream arrives as an error code, which `ec` absorbs so that the read does not
  // throw. A refused connection does throw, from connect. The path goes into the request line as
  // it is, so the caller must percent-encode it first.
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  boost::asio::write(socket, boost::asio::buffer(request));
  std::string response;
  boost::system::error_code ec;
  boost::asio::read(socket, boost::asio::dynamic_buffer(response), ec);
  return response;
}

std::uint16_t port_of(const std::string& url) {
  auto start = std::string("http://127.0.0.1:").size();
  return static_cast<std::uint16_t>(std::stoi(url.substr(start, url.find('/', start) - start)));
}

}  // namespace

TEST(SessionCommands, ListRenameDeleteThroughTheAgentFolder) {
  TempDir dir;
  // Points the agent folder at the temporary one, so the commands look for sessions under `dir /
  // "sessions"` and not in the real home folder.
  ScopedEnv agent("ZANDREL_CODING_AGENT_DIR", dir.path().string());
  FakeShell shell;
  const std::string project = "/work/demo";
  // The folder name is made from the project path: "/work/demo" becomes "--work-demo--". A session
  // under another name would not belong to this project's list.
  const fs::path file = dir / "sessions" / "--work-demo--" / "s1.jsonl";
  write_file(file, R"({"type":"session","id":"abc","cwd":"/work/demo"})" "\n"
                   R"({"type":"message","id":"m1","message":{"role":"user","content":"Fix the build"}})" "\n");

  auto listed = shell.call_and_wait("list_sessions", {{"cwd", project}});
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  // The session has no name yet, so its title comes from the first user message.
  EXPECT_EQ((*listed)[0]["title"], "Fix the build");
  EXPECT_EQ((*listed)[0]["parent_path"], nullptr);
  // The folder is matched as written: a trailing slash makes it another project. An unknown folder
  // gives an empty list and not an error.
  EXPECT_EQ(shell.call_and_wait("list_sessions", {{"cwd", "/work/demo/"}})->size(), 0u);
  EXPECT_EQ(shell.call_and_wait("list_sessions", {{"cwd", "/nowhere"}})->size(), 0u);

  // The content is kept so that the refused rename can be shown to have written nothing.
  const std::string before = zandrel::testing::read_file(file);
  EXPECT_EQ(error_of(shell.call_and_wait("rename_session", {{"path", file.string()}, {"name", "   "}})),
            "the name cannot be empty");
  EXPECT_EQ(zandrel::testing::read_file(file), before);
  auto renamed = shell.call_and_wait("rename_session", {{"path", file.string()}, {"name", "  New  name "}});
  ASSERT_TRUE(renamed) << renamed.error();
  // The name is trimmed and its inner run of spaces shrinks to one, and the answer is the name as
  // stored. The page can show it without listing again.
  EXPECT_EQ(*renamed, "New name");
  EXPECT_EQ((*shell.call_and_wait("list_sessions", {{"cwd", project}}))[0]["title"], "New name");

  // This file has a proper session header for the same project, so its place outside the sessions
  // folder is what sets it apart. The deletion must fail and leave it on disk.
  write_file(dir / "outside.jsonl", R"({"type":"session","id":"x","cwd":"/work/demo"})" "\n");
  EXPECT_NE(error_of(shell.call_and_wait("delete_session", {{"path", (dir / "outside.jsonl").string()}})), "ok");
  EXPECT_TRUE(fs::exists(dir / "outside.jsonl"));
  auto deleted = shell.call_and_wait("delete_session", {{"path", file.string()}});
  ASSERT_TRUE(deleted) << deleted.error();
  // A successful deletion answers JSON null, which is still a success and differs from an error.
  EXPECT_EQ(*deleted, nullptr);
  EXPECT_FALSE(fs::exists(file));
}

TEST(SessionCommands, WithoutAHomeFolderEveryOneFails) {
  // With all three variables unset there is nothing to derive the agent folder from. Leaving one
  // set would let the commands find a folder on the machine that runs the test.
  ScopedEnv agent("ZANDREL_CODING_AGENT_DIR", std::nullopt);
  ScopedEnv home("HOME", std::nullopt);
  ScopedEnv profile("USERPROFILE", std::nullopt);
  FakeShell shell;
  for (auto [name, args] : {std::pair{"list_sessions", json{{"cwd", "/p"}}},
                            std::pair{"rename_session", json{{"path", "/p/s"}, {"name", "n"}}},
                            std::pair{"delete_session", json{{"path", "/p/s"}}}})
    EXPECT_EQ(error_of(shell.call_and_wait(name, args)), "the home folder could not be found") << name;
}

TEST(GitCommands, AnswerThroughTheBlockingPool) {
  TempDir dir;
  // b.txt is written before a.txt, so the expected order below shows sorting and not the order of
  // creation.
  write_file(dir / "b.txt", "");
  write_file(dir / "a.txt", "");
  FakeShell shell;
  // A folder that is not a repository is a normal answer with a null branch and no changes.
  // Likewise, listing a path that is a file gives an empty list.
  EXPECT_EQ(shell.call_and_wait("git_info", {{"cwd", dir.path().string()}})->dump(), R"({"branch":null,"dirty":0})");
  EXPECT_EQ(shell.call_and_wait("list_project_files", {{"cwd", dir.path().string()}})->dump(), R"(["a.txt","b.txt"])");
  EXPECT_EQ(shell.call_and_wait("list_project_files", {{"cwd", (dir / "a.txt").string()}})->dump(), "[]");
}

TEST(PreviewCommand, OneServerPerRootReplacedForAnotherRoot) {
  TempDir dir;
  write_file(dir / "site" / "index.html", "<p>home</p>");
  write_file(dir / "site" / "my page.html", "<p>space</p>");
  write_file(dir / "elsewhere" / "other.html", "<p>other</p>");
  FakeShell shell;
  const std::string project = (dir / "site").string();

  auto first = shell.call_and_wait("preview_file", {{"path", "index.html"}, {"cwd", project}});
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ((*first)["path"], (dir / "site" / "index.html").string());
  const std::string first_url = (*first)["url"];
  auto second = shell.call_and_wait("preview_file", {{"path", "my page.html"}, {"cwd", project}});
  ASSERT_TRUE(second) << second.error();
  const std::string second_url = (*second)["url"];
  // The same port means the second preview used the server that was already running for this root.
  EXPECT_EQ(port_of(first_url), port_of(second_url));
  // The space is encoded in the URL, and the request below shows that the server decodes it again
  // to find the file.
  EXPECT_TRUE(second_url.ends_with("/my%20page.html")) << second_url;
  EXPECT_NE(http_get(port_of(second_url), "/my%20page.html").find("<p>space</p>"), std::string::npos);

  // A refused path leaves the running server as it was.
  EXPECT_NE(error_of(shell.call_and_wait("preview_file", {{"path", "site"}, {"cwd", dir.path().string()}})), "ok");
  // The refused call named a folder under another project folder. If it had replaced the server
  // before checking the path, this request to the first port would fail.
  EXPECT_NE(http_get(port_of(first_url), "/index.html").find("<p>home</p>"), std::string::npos);

  // The file lies outside the project folder, so its own folder becomes the new root. That is why
  // the URL ends in "/other.html" with no folder before it.
  auto other = shell.call_and_wait("preview_file", {{"path", (dir / "elsewhere" / "other.html").string()}, {"cwd", project}});
  ASSERT_TRUE(other) << other.error();
  const std::string other_url = (*other)["url"];
  EXPECT_TRUE(other_url.ends_with("/other.html")) << other_url;
  EXPECT_NE(http_get(port_of(other_url), "/other.html").find("<p>other</p>"), std::string::npos);
  // The system may give the new server the port that the old one has just freed. A connection
  // would then succeed for a good reason, so the check runs only when the ports differ.
  if (port_of(other_url) != port_of(first_url)) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    boost::system::error_code ec;
    // The overload with an error code is needed because a refused connection is the expected
    // result here and must not throw.
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), port_of(first_url)}, ec);
    EXPECT_TRUE(ec) << "the first root's server still answers";
  }
}

// The system sees a path only up to a NUL, so a NUL would make a command act on another file.
TEST(PathArguments, ANulIsRefusedBeforeAnythingIsTouched) {
  TempDir dir;
  ScopedEnv agent("ZANDREL_CODING_AGENT_DIR", dir.path().string());
  FakeShell shell;
  const fs::path project = dir / "demo";
  write_file(project / "index.html", "<p>x</p>");
  // The temporary path differs from run to run, so the folder name comes from the program's own
  // function instead of a literal.
  const fs::path file = dir / "sessions" / session_folder_name(project.string()) / "v4.jsonl";
  const std::string content = R"({"type":"session","id":"abc","cwd":")" + project.string() + "\"}\n" +
                              R"({"type":"message","id":"m1","message":{"role":"user","content":"Hi"}})" "\n";
  write_file(file, content);
  // The explicit length matters: built from the literal alone, the string would stop at the zero
  // byte and be empty, and the cases below would test ordinary paths.
  const std::string nul("\0", 1);
  // Cut at the NUL, this is the path of the real session file, so a command that passed it
  // straight to the system would delete or rename that session. Taken whole, it names nothing that
  // exists.
  const std::string cut_session = file.string() + nul + ".txt";
  const std::string cut_folder = project.string() + nul + "x";

  struct Case {
    const char* command;
    json args;
    std::string expected;  // the error text, or the answer's JSON text
  };
  // The commands react in their own ways: the listing ones and git_info treat the folder as one
  // with nothing in it, while the others answer an error. The agent_start text includes the folder
  // with its NUL, so the message must carry the bytes after it too.
  const Case cases[] = {
      {"delete_session", {{"path", cut_session}}, "that session file does not exist"},
      {"rename_session", {{"path", cut_session}, {"name", "new"}}, "that session file does not exist"},
      {"list_sessions", {{"cwd", cut_folder}}, "[]"},
      {"agent_start",
       {{"agent", "rt1"}, {"generation", 1}, {"cwd", cut_folder}, {"permissionMode", "ask"}},
       "not a folder: " + cut_folder},
      {"git_info", {{"cwd", cut_folder}}, R"({"branch":null,"dirty":0})"},
      {"list_project_files", {{"cwd", cut_folder}}, "[]"},
      {"preview_file", {{"path", "index.html"}, {"cwd", cut_folder}}, "the project folder could not be found"},
      {"preview_file", {{"path", (project / "index.html").string() + nul + ".txt"}},
       "the file path contains characters that cannot be opened"},
      {"open_path", {{"path", "index.html"}, {"cwd", cut_folder}}, "the project folder could not be found"},
  };
  for (const auto& c : cases) {
    auto result = shell.call_and_wait(c.command, c.args);
    EXPECT_EQ(result ? result->dump() : result.error(), c.expected) << c.command;
  }
  // The table has run delete and rename against the cut path, so unchanged content shows that
  // neither touched the real file.
  EXPECT_EQ(zandrel::testing::read_file(file), content);
  EXPECT_TRUE(shell.opener.files.empty());
  // The uncut folder does list its session, so the empty list in the table came from the NUL and
  // not from a badly prepared folder.
  EXPECT_EQ(shell.call_and_wait("list_sessions", {{"cwd", project.string()}})->size(), 1u);
}
