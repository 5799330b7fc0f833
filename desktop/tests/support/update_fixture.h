/*
 * Writes certificates and keys into a directory the test supplies by running openssl and minisign
 * through the shell, then serves scripted responses over TLS from background threads. A test makes
 * a TestTls, builds an HttpsServer from it, registers an Answer for a path and gives url() to the
 * client. One thread accepts, and each accepted connection is served on a thread of its own; the
 * answers, the recorded requests and the stop flag are shared with the test under one mutex. A
 * tool that fails is reported as a non-fatal expectation, so the helpers still return their paths
 * or text.
 */
#pragma once
// Test material for the updater: a CA and a loopback certificate made with openssl, a
// minisign key pair made with minisign, and a loopback HTTPS server with scripted answers.

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <gtest/gtest.h>
#include <sodium.h>

#include "temp_dir.h"

namespace zandrel::testing {

// Unpacks the wait status from std::system: a command that exits with 3 gives 3, and one that did
// not exit normally gives -1, so comparing with 0 catches both.
inline int run_shell(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Single quotes keep spaces and dollar signs literal; the path must not contain a single quote,
// which would end the quoting.
inline std::string shell_quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

inline std::string base64(std::string_view bytes) {
  // The encoded length counts the zero byte sodium writes: 3 input bytes need 5 characters, of
  // which 4 are returned.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating zero
  return out;
}

// A CA and a certificate for 127.0.0.1 signed by it.
struct TestTls {
  std::filesystem::path ca, cert, key;
};

inline TestTls make_test_tls(const std::filesystem::path& dir, const std::string& name = "tls") {
  auto d = dir / name;
  std::filesystem::create_directories(d);
  // A client that checks the host looks for the IP address in subjectAltName, and the signing step
  // below takes its extensions from this file.
  write_file(d / "ext.cnf", "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
  std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
  std::string cmd = "cd " + shell_quoted(d) + " && openssl req -x509" + ec +
                    "-keyout ca.key -out ca.pem -days 2 -subj '/CN=Zandrel Test CA' && "
                    "openssl req" + ec + "-keyout server.key -out server.csr -subj /CN=127.0.0.1 && "
                    "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
                    "-out server.pem -days 2 -extfile ext.cnf";
  // The parentheses make the redirection cover the whole chain of commands, not just the last one.
  EXPECT_EQ(run_shell("(" + cmd + ") >/dev/null 2>&1"), 0) << "openssl failed";
  return {d / "ca.pem", d / "server.pem", d / "server.key"};
}

// A minisign key pair without a password.
struct TestKey {
  std::filesystem::path public_file, secret_file;
  // Encodes the file as a whole, comment line included, so the base64 key inside it is encoded a
  // second time.
  std::string public_base64() const { return base64(read_file(public_file)); }

  // The base64 text of the signature file of `file`.
  std::string sign(const std::filesystem::path& file, const std::string& trusted_comment,
                   bool legacy = false) const {
    auto sig = file.string() + ".minisig";
    // Input comes from /dev/null so that a prompt meets end of file instead of hanging the test.
    std::string cmd = "minisign -S -q " + std::string(legacy ? "-l " : "") + "-s " +
                      shell_quoted(secret_file) + " -m " + shell_quoted(file) + " -x " + shell_quoted(sig) +
                      " -t " + shell_quoted(trusted_comment) + " </dev/null >/dev/null 2>&1";
    EXPECT_EQ(run_shell(cmd), 0) << "minisign failed";
    return base64(read_file(sig));
  }
};

inline TestKey make_test_key(const std::filesystem::path& dir, const std::string& name = "key") {
  TestKey key{dir / (name + ".pub"), dir / (name + ".key")};
  EXPECT_EQ(run_shell("minisign -G -W -p " + shell_quoted(key.public_file) + " -s " +
                      shell_quoted(key.secret_file) + " </dev/null >/dev/null 2>&1"),
            0);
  return key;
}

// What the server answers for one path.
struct Answer {
  int status = 200;
  std::string body;
  bool content_length = true;  // off: the body ends when the connection closes
  // Takes precedence over content_length, so a test can announce a length that differs from the
  // body.
  std::optional<std::string> length_header;  // a Content-Length value of the test's own
  bool never_answer = false;   // read the request, then say nothing until the server stops
  // Must be above zero, because the write loop advances by it.
  std::size_t chunk = 65536;   // bytes per write
  std::string extra_headers;   // whole header lines, each ending in CRLF
};

class HttpsServer {
 public:
  explicit HttpsServer(const TestTls& tls) : tls_(boost::asio::ssl::context::tls_server) {
    tls_.use_certificate_chain_file(tls.cert.string());
    tls_.use_private_key_file(tls.key.string(), boost::asio::ssl::context::pem);
    acceptor_.open(boost::asio::ip::tcp::v4());
    // Port 0 lets the system pick a free port, which is read back below for url().
    acceptor_.bind({boost::asio::ip::make_address("127.0.0.1"), 0});
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { accept_loop(); });
  }

  ~HttpsServer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    // The flag is set under the mutex so that a connection about to wait cannot miss this wake-up.
    // The connection made next releases the blocking accept, and joining the accept thread first
    // means connections_ no longer grows while it is walked.
    wake_.notify_all();
    boost::system::error_code ec;
    boost::asio::ip::tcp::socket poke(io_);
    poke.connect({boost::asio::ip::make_address("127.0.0.1"), port_}, ec);
    thread_.join();
    for (auto& t : connections_) t.join();
  }

  void answer(const std::string& path, Answer a) {
    std::lock_guard lock(mutex_);
    answers_[path] = std::move(a);
  }
  std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }
  // The request heads received so far.
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void accept_loop() {
    for (;;) {
      boost::asio::ip::tcp::socket socket(io_);
      boost::system::error_code ec;
      acceptor_.accept(socket, ec);
      // Locked only after accept returns, so a blocked accept does not hold up the test or other
      // connections.
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      if (!ec) connections_.emplace_back([this, s = std::move(socket)]() mutable { serve(std::move(s)); });
    }
  }

  void serve(boost::asio::ip::tcp::socket socket) {
    boost::asio::ssl::stream<boost::asio::ip::tcp::socket> stream(std::move(socket), tls_);
    boost::system::error_code ec;
    stream.handshake(boost::asio::ssl::stream_base::server, ec);
    if (ec) return;
    boost::asio::streambuf buffer;
    boost::asio::read_until(stream, buffer, "\r\n\r\n", ec);
    if (ec) return;
    std::string head(boost::asio::buffers_begin(buffer.data()), boost::asio::buffers_end(buffer.data()));
    // "GET /a.json HTTP/1.1" yields "/a.json"; a query string would stay part of the lookup key.
    std::string path = head.substr(head.find(' ') + 1);
    path = path.substr(0, path.find(' '));
    Answer a;
    {
      std::unique_lock lock(mutex_);
      requests_.push_back(head);
      auto it = answers_.find(path);
      // Copied under the lock, so the writes below need no lock and a later answer() does not
      // change a response under way.
      a = it == answers_.end() ? Answer{404, "not found"} : it->second;
      if (a.never_answer) {
        // Waiting releases the mutex, so other connections are still answered meanwhile.
        wake_.wait(lock, [&] { return stopping_; });
        return;
      }
    }
    std::string response = "HTTP/1.1 " + std::to_string(a.status) + " X\r\nConnection: close\r\n";
    if (a.length_header) response += "Content-Length: " + *a.length_header + "\r\n";
    else if (a.content_length) response += "Content-Length: " + std::to_string(a.body.size()) + "\r\n";
    response += a.extra_headers + "\r\n";
    boost::asio::write(stream, boost::asio::buffer(response), ec);
    // A body of 150000 bytes with the default chunk goes out as 65536, 65536 and 18928; a write
    // error ends the loop.
    for (std::size_t at = 0; at < a.body.size() && !ec; at += a.chunk)
      boost::asio::write(stream, boost::asio::buffer(a.body.data() + at, std::min(a.chunk, a.body.size() - at)), ec);
    // Sends the TLS close notice, which lets a client reading a body without a length tell its end
    // from a cut connection.
    stream.shutdown(ec);
  }

  // Declared before acceptor_, which is built on it. It is never run, since the socket calls here
  // are all blocking.
  boost::asio::io_context io_;
  boost::asio::ssl::context tls_;
  boost::asio::ip::tcp::acceptor acceptor_{io_};
  unsigned short port_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::map<std::string, Answer> answers_;
  std::vector<std::string> requests_;
  std::thread thread_;
  std::vector<std::thread> connections_;
};

}  // namespace zandrel::testing
