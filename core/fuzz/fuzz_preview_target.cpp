// Fuzzes the request target resolution against a small tree with hidden folders and links
// that lead out of the root or into hidden names: every file it answers must be a regular
// file inside the root on no hidden path, and every redirect a local path without control
// characters.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_check.h"
#include "preview_rules.h"

using namespace zandrel;
namespace fs = std::filesystem;

namespace {

fs::path fixture_root;
fs::path fixture_base;

void write(const fs::path& file, const char* text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

void remove_fixture() {
  std::error_code ignored;
  fs::remove_all(fixture_base, ignored);
}

// Checked with plain string rules, apart from the rules under test.
bool inside_root_unhidden(const fs::path& file) {
  const std::string root = fixture_root.string() + "/";
  const std::string path = file.string();
  if (path.compare(0, root.size(), root) != 0) return false;
  const std::string below = path.substr(root.size());
  if (below.empty() || below.front() == '.' || below.find("/.") != std::string::npos) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/zandrel-fuzz-target-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) std::abort();
  fixture_base = fs::canonical(pattern);
  fixture_root = fixture_base / "root";
  write(fixture_root / "index.html", "home");
  write(fixture_root / "a/b.txt", "b");
  write(fixture_root / "a/c/index.html", "c");
  write(fixture_root / "sp ace/%41.txt", "x");
  write(fixture_root / ".git/config", "secret");
  write(fixture_root / "a/.env", "secret");
  write(fixture_root / ".hidden/index.html", "secret");
  write(fixture_base / "outside.txt", "secret");
  write(fixture_base / "rootless/x.txt", "secret");
  fs::create_symlink(fixture_base / "outside.txt", fixture_root / "out");
  fs::create_symlink(fixture_base / "rootless", fixture_root / "outdir");
  fs::create_symlink(fixture_root / ".git/config", fixture_root / "into-hidden");
  fs::create_symlink(fixture_root / ".hidden", fixture_root / "hidden-dir");
  fs::create_symlink(fixture_root / "a/b.txt", fixture_root / "a/inner");
  fs::create_symlink("..", fixture_root / "a/up");
  ::mkfifo((fixture_root / "pipe").c_str(), 0600);
  std::atexit(remove_fixture);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string target(reinterpret_cast<const char*>(data), size);
  const TargetOutcome outcome = resolve_request_target(fixture_root, target);
  if (const auto* file = std::get_if<ServeFile>(&outcome)) {
    check(inside_root_unhidden(file->path));
    check(fs::is_regular_file(fs::symlink_status(file->path)));
    check(fs::canonical(file->path) == file->path);
  } else if (const auto* redirect = std::get_if<Redirect>(&outcome)) {
    const std::string& location = redirect->location;
    check(location.size() >= 2 && location[0] == '/' && location[1] != '/');
    for (char c : location) check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
  }
  if (target.empty() || target[0] != '/') check(std::holds_alternative<BadRequest>(outcome));
  return 0;
}
