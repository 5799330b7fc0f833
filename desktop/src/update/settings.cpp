#include "update/updater.h"

// Set by the build (desktop/CMakeLists.txt): a private feed or a test brings its own CA.
#ifndef ZANDREL_UPDATE_CA_BUNDLE
#error "ZANDREL_UPDATE_CA_BUNDLE must be set by the build"
#endif

namespace zandrel::update {

std::optional<std::filesystem::path> build_ca_bundle() {
  if (std::string_view ca = ZANDREL_UPDATE_CA_BUNDLE; !ca.empty()) return std::filesystem::path(ca);
  return std::nullopt;
}

}  // namespace zandrel::update
