#pragma once
// The embedded page's files, decompressed once on first request.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_definition.h"

namespace zandrel::shell {

struct ServedAsset {
  std::string_view mime;
  std::string_view bytes;  // lives as long as the store
  std::optional<std::string> csp;  // the policy header, for the page document only
};

class AssetStore {
 public:
  explicit AssetStore(const AppDefinition& definition);

  // The asset for a request path ("/" counts as "/index.html"); none for an unknown path or
  // an asset whose bytes do not decompress to their recorded size.
  std::optional<ServedAsset> find(std::string_view path);

 private:
  struct Entry {
    EmbeddedAsset asset;
    std::once_flag once;
    std::optional<std::string> bytes;
  };
  std::vector<std::unique_ptr<Entry>> entries_;
  std::string csp_;
};

// Brotli-decompresses `compressed`, expecting exactly `size` bytes.
std::optional<std::string> brotli_decompress(std::span<const unsigned char> compressed, std::size_t size);

}  // namespace zandrel::shell
