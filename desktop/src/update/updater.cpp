/*
 * Carries an update from feed to installer: build_updater validates the settings, check finds a
 * newer release, download fetches its package and install starts the installer. The steps share no
 * state beyond the Updater and the UpdateRecord passed between them. The key comes from the
 * Updater, while the version rule and install mode come from the record. A signature check guards
 * each step after build_updater, and failures come back as short texts.
 */
#include "update/updater.h"

#include <unistd.h>

#include "update/bundle.h"
#include "update/semver.h"

namespace zandrel::update {
namespace {

// Packages are held in memory; anything larger is not a package of ours.
constexpr std::uint64_t max_package_bytes = std::uint64_t(1) << 31;

// The remaining options keep their defaults, which suit the small release description: 1 MiB at
// most, and the time-out covers the whole request. download overrides both.
FetchOptions fetch_options(const Updater& updater, std::string accept) {
  FetchOptions options;
  options.accept = std::move(accept);
  options.ca_file = updater.settings.ca_bundle;
  options.timeout = updater.timeout;
  return options;
}

// The signature of the record, genuine for our key and, when the settings ask, naming
// the offered version.
std::expected<Signature, std::string> trusted_signature(const Updater& updater,
                                                        const UpdateRecord& record) {
  auto sig = parse_signature(record.release.signature);
  if (!sig) return sig;
  if (auto ok = verify_trusted_comment(updater.key, *sig); !ok) return std::unexpected(ok.error());
  if (record.settings.require_signed_version)
    if (auto ok = require_signed_version(*sig, record.release.version); !ok)
      return std::unexpected(ok.error());
  return sig;
}

// The comment and version rule come first, then the package bytes. verify_signature repeats the
// comment check, so it also holds when called alone.
std::expected<void, std::string> verify_package(const Updater& updater, const UpdateRecord& record,
                                                const std::vector<std::uint8_t>& package) {
  auto sig = trusted_signature(updater, record);
  if (!sig) return std::unexpected(sig.error());
  return verify_signature(updater.key, *sig, package);
}

}  // namespace

std::expected<Updater, std::string> build_updater(const UpdaterSettings& settings,
                                                  std::string current_version,
                                                  std::chrono::milliseconds timeout) {
  if (!settings.endpoint.starts_with("https://"))
    return std::unexpected("the update address is not https");
  auto key = parse_public_key(settings.public_key);
  if (!key) return std::unexpected(key.error());
  // check dereferences its own parse of this version without testing it, so an Updater should be
  // made here.
  if (auto v = parse_semver(current_version); !v)
    return std::unexpected("the running version is " + v.error());
  return Updater{settings, *key, std::move(current_version), timeout};
}

std::expected<std::optional<UpdateRecord>, std::string> check(const Updater& updater) {
  auto text = https_get_text(updater.settings.endpoint, fetch_options(updater, "application/json"));
  if (!text) return std::unexpected(text.error());
  auto release = parse_release(*text);
  if (!release) return std::unexpected(release.error());
  auto offered = parse_semver(release->version);
  if (!offered) return std::unexpected("the offered version is " + offered.error());
  auto running = parse_semver(updater.current_version);  // checked by build_updater
  // An equal or older version is a success with no record. Running 0.2.0 and offered 0.2.0-rc.1
  // gives none, as does a difference in build metadata alone.
  if (compare_semver(*offered, *running) <= 0) return std::optional<UpdateRecord>();
  UpdateRecord record{std::move(*release), updater.settings};
  // A newer release with a bad signature is reported as an error, not offered, and no package is
  // fetched for it.
  if (auto sig = trusted_signature(updater, record); !sig) return std::unexpected(sig.error());
  return record;
}

std::expected<std::vector<std::uint8_t>, std::string> download(const Updater& updater,
                                                               const UpdateRecord& record,
                                                               const ChunkProgress& on_chunk) {
  FetchOptions options = fetch_options(updater, "application/octet-stream");
  options.whole_request = false;
  options.max_bytes = max_package_bytes;
  std::vector<std::uint8_t> package;
  auto done = https_get(record.release.url, options, [&](std::span<const std::uint8_t> chunk, auto total) {
    // The callback only observes: it returns nothing, and the sink goes on returning true, so it
    // cannot cancel the transfer this way.
    on_chunk(chunk.size(), total);
    package.insert(package.end(), chunk.begin(), chunk.end());
    return true;
  });
  if (!done) return std::unexpected(done.error());
  // The signature covers the whole package, so it can be checked only once the transfer is
  // complete. On failure the bytes are dropped.
  if (auto ok = verify_package(updater, record, package); !ok) return std::unexpected(ok.error());
  return package;
}

std::expected<void, std::string> install(const Updater& updater, const UpdateRecord& record,
                                         const std::vector<std::uint8_t>& package,
                                         const std::filesystem::path& install_dir,
                                         const std::function<void()>& end_process) {
  // The package has been in the caller's hands since download, so it is checked before anything is
  // launched.
  if (auto ok = verify_package(updater, record, package); !ok) return ok;
  InstallRequest request{install_dir, package, getpid(), record.settings.install_mode};
  if (auto ok = launch_installer(request); !ok) return ok;
  // Reached only once the installer has started, so a failed launch leaves the program running.
  // The default ends the process without destructors or exit handlers, so needed clean-up must
  // come before install. The return below matters only for an end_process that comes back.
  end_process();
  return {};
}

}  // namespace zandrel::update
