#include "shell/app.h"
#include "update/updater.h"

// Set by the build (desktop/CMakeLists.txt): a private feed or a test brings its own CA.
#ifndef ZANDREL_UPDATE_CA_BUNDLE
#error "ZANDREL_UPDATE_CA_BUNDLE must be set by the build"
#endif

namespace zandrel {

std::optional<std::filesystem::path> update::build_ca_bundle() {
  if (std::string_view ca = ZANDREL_UPDATE_CA_BUNDLE; !ca.empty()) return std::filesystem::path(ca);
  return std::nullopt;
}

shell::Updater::Updater(const UpdaterSettings& settings) {
  settings_.endpoint = settings.endpoint;
  settings_.public_key = settings.public_key;
  settings_.ca_bundle = update::build_ca_bundle();
  settings_.require_signed_version = settings.signed_version_required;
  settings_.install_mode = settings.install_mode;
}

}  // namespace zandrel
