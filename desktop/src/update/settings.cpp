#include "update/updater.h"

// Set by the build (desktop/CMakeLists.txt), so a test or a private feed can use its own.
#ifndef ZANDREL_UPDATE_ENDPOINT
#error "ZANDREL_UPDATE_ENDPOINT must be set by the build"
#endif

namespace zandrel::update {

UpdaterSettings default_updater_settings() {
  UpdaterSettings settings;
  settings.endpoint = ZANDREL_UPDATE_ENDPOINT;
  settings.public_key = ZANDREL_UPDATE_PUBKEY;
  if (std::string_view ca = ZANDREL_UPDATE_CA_BUNDLE; !ca.empty()) settings.ca_bundle = ca;
  return settings;
}

}  // namespace zandrel::update
