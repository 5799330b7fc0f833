#pragma once
// The per-user Linux bundle: an install folder holding the executable, a file naming the
// installer type and the installer script, which replaces the folder with a new version.

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>

namespace zandrel::update {

inline constexpr const char* installer_type_file = "installer-type";
inline constexpr const char* installer_script_file = "install-update.sh";

// The installer type the folder was packaged with (the first line of its installer-type
// file, trimmed), or none for a build that was not installed from a bundle.
std::optional<std::string> installer_type(const std::filesystem::path& install_dir);

struct InstallRequest {
  std::filesystem::path install_dir;
  std::span<const std::uint8_t> package;  // the verified archive
  pid_t wait_for = 0;                     // the installer starts once this process has ended
  std::string mode = "passive";
};

// Writes the package and a copy of the folder's installer into a fresh folder beside the
// install folder and starts the installer detached from this process. Fails with a short
// text when the installer cannot be written or started.
std::expected<void, std::string> launch_installer(const InstallRequest& request);

}  // namespace zandrel::update
