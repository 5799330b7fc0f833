/*
 * Reads the bundle's installer type and starts an update of the install folder. The installer
 * script and the package are put in a fresh work folder beside the install folder, so the script
 * runs from a copy while it replaces the original. It is then started through a double fork, with
 * a pipe reporting whether exec succeeded. A failure after the work folder exists removes it;
 * after a good start it stays, and the script gets its path as --work.
 */
#include "update/bundle.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace zandrel::update {
namespace fs = std::filesystem;

namespace {

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

bool write_bytes(const fs::path& file, std::span<const std::uint8_t> bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // Buffered bytes may reach the disk only on close, so the stream is tested afterwards to catch a
  // late write failure.
  out.close();
  return bool(out);
}

// Starts argv[0] in its own session, not as our child, with stdin closed and output to
// `log`. Answers errno of a failed start, 0 once exec has succeeded.
int spawn_detached(const std::vector<std::string>& args, const fs::path& log) {
  // Everything that allocates is built before the fork, because the child may not allocate. The
  // pointers borrow from `args`, which must not change until exec.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::string log_path = log.string();
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return errno;
  pid_t middle = fork();
  if (middle < 0) {
    int error = errno;
    close(report[0]);
    close(report[1]);
    return error;
  }
  if (middle == 0) {
    // Only async-signal-safe calls from here on: the parent may have other threads.
    auto fail = [&](int error) {
      (void)!write(report[1], &error, sizeof error);
      _exit(127);
    };
    pid_t installer = fork();
    if (installer < 0) fail(errno);
    // The middle process ends at once, which orphans the installer and lets the parent's waitpid
    // return without waiting for the update.
    if (installer > 0) _exit(0);
    setsid();
    int in = open("/dev/null", O_RDONLY);
    int out = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) fail(errno);
    // Marks descriptors from 3 up close-on-exec instead of closing them, so the report pipe can
    // still carry an exec failure.
    syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
    execv(argv[0], argv.data());
    fail(errno);
  }
  // The parent must drop its own write end, or the read below would never see end of file.
  close(report[1]);
  int status = 0;
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t got;
  while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  // A whole int is the errno of a failed step; end of file means exec closed the pipe, hence 0.
  return got == sizeof error ? error : 0;
}

}  // namespace

std::optional<std::string> installer_type(const fs::path& install_dir) {
  std::ifstream in(install_dir / installer_type_file);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  auto first = line.find_first_not_of(" \t\r");
  if (first == std::string::npos) return std::nullopt;
  // For "  abc \r" the first kept index is 2 and the last is 4, so the length is 4 - 2 + 1 = 3.
  return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

std::expected<void, std::string> launch_installer(const InstallRequest& request) {
  fs::path target = fs::absolute(request.install_dir).lexically_normal();
  // A trailing slash leaves an empty filename: "/opt/app/" becomes "/opt/app", whose parent is
  // then /opt and not the folder itself.
  if (target.filename().empty()) target = target.parent_path();
  fs::path script = target / installer_script_file;
  std::error_code ec;
  if (!fs::is_regular_file(script, ec))
    return std::unexpected("the installer is missing from this installation");
  // For /opt/app this gives "/opt/.app-update-XXXXXX"; mkdtemp replaces the X's in place, so
  // `pattern` then holds the real path.
  std::string pattern = (target.parent_path() / ("." + target.filename().string() + "-update-XXXXXX")).string();
  if (!mkdtemp(pattern.data()))
    return std::unexpected("cannot write the installer: " + errno_text(errno));
  fs::path work = pattern;
  fs::path package = work / "package.tar.gz";
  fs::path installer = work / installer_script_file;
  auto give_up = [&](std::string text) {
    fs::remove_all(work, ec);
    return std::unexpected(std::move(text));
  };
  if (!write_bytes(package, request.package))
    return give_up("cannot write the installer: the update package could not be saved");
  fs::copy_file(script, installer, ec);
  if (ec) return give_up("cannot write the installer: " + ec.message());
  std::vector<std::string> args{"/bin/sh", installer.string(), "--wait-pid",
                                std::to_string(request.wait_for), "--package", package.string(),
                                "--target", target.string(), "--mode", request.mode,
                                "--work", work.string()};
  fs::path log = target.parent_path() / (target.filename().string() + "-update.log");
  if (int error = spawn_detached(args, log); error != 0)
    return give_up("cannot start the installer: " + errno_text(error));
  return {};
}

}  // namespace zandrel::update
