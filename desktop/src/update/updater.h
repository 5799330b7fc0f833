#pragma once
// The updater: checks the release description, downloads and verifies the package of a
// newer version, and hands it to the bundle's installer.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "update/https_fetch.h"
#include "update/minisign.h"
#include "update/release.h"

namespace zandrel::update {

struct UpdaterSettings {
  std::string endpoint;    // https address of the release description
  std::string public_key;  // base64 text of the minisign public-key file
  std::optional<std::filesystem::path> ca_bundle;  // none: the system's trust store
  bool require_signed_version = true;
  std::string install_mode = "passive";
};

// The CA bundle this build was configured with; none: the system's trust store.
std::optional<std::filesystem::path> build_ca_bundle();

struct Updater {
  UpdaterSettings settings;
  PublicKey key;
  std::string current_version;
  std::chrono::milliseconds timeout;
};

// One offered update, with the settings it was found with.
struct UpdateRecord {
  Release release;
  UpdaterSettings settings;
};

std::expected<Updater, std::string> build_updater(const UpdaterSettings& settings,
                                                  std::string current_version,
                                                  std::chrono::milliseconds timeout);

// None when the feed offers nothing newer than the running version.
std::expected<std::optional<UpdateRecord>, std::string> check(const Updater& updater);

// The chunk's length and the announced size, before the chunk is kept.
using ChunkProgress = std::function<void(std::uint64_t length, std::optional<std::uint64_t> total)>;

// The verified package bytes.
std::expected<std::vector<std::uint8_t>, std::string> download(const Updater& updater,
                                                               const UpdateRecord& record,
                                                               const ChunkProgress& on_chunk);

// Verifies the package again and starts the installer of `install_dir`, which waits for
// this process to end; then calls `end_process` (by default: exit at once with code 0).
std::expected<void, std::string> install(
    const Updater& updater, const UpdateRecord& record, const std::vector<std::uint8_t>& package,
    const std::filesystem::path& install_dir,
    const std::function<void()>& end_process = [] { std::_Exit(0); });

}  // namespace zandrel::update
