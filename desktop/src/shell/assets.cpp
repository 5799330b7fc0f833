/*
 * Serves the embedded files from memory. The store copies the definition's asset list and policy
 * text up front, and unpacks an asset when it is first asked for.
 */
#include "shell/assets.h"

#include <brotli/decode.h>

namespace zandrel::shell {

std::optional<std::string> brotli_decompress(std::span<const unsigned char> compressed, std::size_t size) {
  std::string out(size, '\0');
  std::size_t out_size = size;
  // One spare byte would be needed to see overlong output; the recorded size must be exact.
  if (BrotliDecoderDecompress(compressed.size(), compressed.data(), &out_size,
                              reinterpret_cast<uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
      out_size != size)
    return std::nullopt;
  return out;
}

AssetStore::AssetStore(const AppDefinition& definition) : csp_(csp_text(definition, true)) {
  for (const auto& asset : definition.assets) {
    auto entry = std::make_unique<Entry>();
    entry->asset = asset;
    entries_.push_back(std::move(entry));
  }
}

std::optional<ServedAsset> AssetStore::find(std::string_view path) {
  if (path.empty() || path == "/") path = "/index.html";
  for (auto& entry : entries_) {
    if (entry->asset.key != path) continue;
    // Concurrent first requests wait for one decompression. A failure is kept as well: bytes stays
    // empty and later requests get none without another try.
    std::call_once(entry->once, [&] {
      entry->bytes = brotli_decompress(entry->asset.compressed, entry->asset.size);
    });
    if (!entry->bytes) return std::nullopt;
    // The view points into the entry's own string, which is not changed after the call_once.
    ServedAsset served{entry->asset.mime, *entry->bytes, std::nullopt};
    if (path == "/index.html") served.csp = csp_;
    return served;
  }
  return std::nullopt;
}

}  // namespace zandrel::shell
