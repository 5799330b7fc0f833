// The compiled-in definition: the policy text, the embedded page and its script hash.

#include <gtest/gtest.h>

#include <regex>

#include <brotli/encode.h>

#include "app_definition.h"
#include "shell/assets.h"

using namespace zandrel;

// Builds the definition and checks its policy text, then puts it behind an AssetStore and asks for
// paths the way the page would. The script hash ties the two together: the policy sent with
// index.html has to be the exact text that csp_text gives with the hash turned on. The last test
// leaves the definition aside and hands freshly compressed bytes straight to the decompressor.
TEST(AppDefinition, PolicyTextKeepsTheDirectiveOrderAndAddsTheScriptHash) {
  auto definition = build_app_definition();
  EXPECT_EQ(csp_text(definition, false),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
            "font-src 'self'; frame-src http: https:; connect-src ipc: http://ipc.localhost; object-src 'none'; "
            "base-uri 'none'; form-action 'none'");
  const std::string with_hash = csp_text(definition, true);
  EXPECT_NE(with_hash.find("script-src 'self' " + std::string(definition.script_hash) + "; style-src"),
            std::string::npos);
  EXPECT_TRUE(std::regex_match(std::string(definition.script_hash), std::regex("'sha256-[A-Za-z0-9+/]{43}='")));
  // A SHA-256 digest is 32 bytes, which base64 writes as 43 characters and one "=". With the
  // "sha256-" prefix and the two quotes the policy needs, that is 1 + 7 + 44 + 1 = 53.
  EXPECT_EQ(definition.script_hash.size(), 53u);
}

TEST(AppDefinition, EmbedsThePageScriptAndStyleSheet) {
  auto definition = build_app_definition();
  ASSERT_EQ(definition.assets.size(), 3u);
  shell::AssetStore store(definition);
  auto page = store.find("/index.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->mime, "text/html");
  ASSERT_TRUE(page->csp);
  EXPECT_EQ(*page->csp, csp_text(definition, true));
  EXPECT_EQ(store.find("/")->bytes, page->bytes);
  EXPECT_EQ(page->bytes.find("<script>"), std::string::npos);  // no inline script
  // Every asset the page names is served, with its type and without a policy header.
  const std::string html(page->bytes);
  const std::regex asset_reference("(src|href)=\"(/assets/[^\"]+)\"");
  int named = 0;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), asset_reference);
       it != std::sregex_iterator(); ++it, ++named) {
    auto asset = store.find((*it)[2].str());
    ASSERT_TRUE(asset) << (*it)[2];
    EXPECT_FALSE(asset->csp);
    EXPECT_TRUE(asset->mime == "text/javascript" || asset->mime == "text/css") << asset->mime;
  }
  // Without this count, a page whose references the pattern does not match would pass with the
  // loop body never run.
  EXPECT_EQ(named, 2);
  EXPECT_FALSE(store.find("/assets/missing.js"));
  // Lookup is case-sensitive, so another spelling of a served path finds nothing.
  EXPECT_FALSE(store.find("/INDEX.HTML"));
}

TEST(Assets, RefuseBytesThatDoNotDecompressToTheirSize) {
  const std::string text = "hello, page";
  std::vector<unsigned char> compressed(BrotliEncoderMaxCompressedSize(text.size()));
  size_t size = compressed.size();
  ASSERT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size, compressed.data()));
  // The encoder took size as the room available and set it to the bytes written, so the unused
  // tail has to go before decompressing.
  compressed.resize(size);
  EXPECT_EQ(shell::brotli_decompress(compressed, text.size()), text);
  // The stated size must match exactly: the text has 11 bytes, and both 10 and 12 are refused.
  EXPECT_FALSE(shell::brotli_decompress(compressed, text.size() - 1));
  EXPECT_FALSE(shell::brotli_decompress(compressed, text.size() + 1));
  compressed.resize(size / 2);
  EXPECT_FALSE(shell::brotli_decompress(compressed, text.size()));
}
