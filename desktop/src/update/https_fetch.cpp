/*
 * Downloads over https with libcurl, handing the body to a sink chunk by chunk or collecting it as
 * text. https_get sets up one handle per call and blocks in curl_easy_perform, during which
 * on_write checks the status and the size limit before the sink sees a chunk. Whatever makes
 * on_write stop is kept in the shared Transfer, because curl itself reports only a generic write
 * error. https_get_text is the same request with a sink that appends to a string.
 */
#include "update/https_fetch.h"

#include <memory>

#include <curl/curl.h>

namespace zandrel::update {
namespace {

struct Transfer {
  CURL* curl;
  const FetchOptions* options;
  const ChunkSink* sink;
  std::uint64_t received = 0;
  std::optional<std::string> error;  // set when the write callback stopped the transfer
};

bool curl_ready() {
  // The static is initialised once, even with concurrent first callers, and a failed start is
  // remembered, not retried.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

std::size_t on_write(char* data, std::size_t, std::size_t size, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  long status = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  // Checked before the sink is called, so the body of an error answer never passes for update
  // data.
  if (status < 200 || status > 299) {
    t.error = "the update server answered with HTTP status " + std::to_string(status);
    return CURL_WRITEFUNC_ERROR;
  }
  // `received` never exceeds `max_bytes`, so the subtraction cannot wrap, while adding `size` to
  // `received` might. With a limit of 100 and 90 received, a chunk of 10 passes and one of 11
  // stops the transfer.
  if (size > t.options->max_bytes - t.received) {
    t.error = "the update server sent more than expected";
    return CURL_WRITEFUNC_ERROR;
  }
  t.received += size;
  curl_off_t length = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  std::optional<std::uint64_t> total;
  // curl reports -1 when the server gave no length; the sink then gets an empty total.
  if (length >= 0) total = std::uint64_t(length);
  if (!(*t.sink)({reinterpret_cast<const std::uint8_t*>(data), size}, total)) {
    t.error = "the download was stopped";
    return CURL_WRITEFUNC_ERROR;
  }
  return size;
}

std::string curl_failure(CURLcode code, const char* detail) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return "the update server did not answer in time";
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "the update server may only be reached over https";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
      return "the update server's certificate is not trusted";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      return "cannot reach the update server";
    default:
      // The error buffer stays empty when curl has no detail, so the code's general text stands
      // in.
      return std::string("the update request failed: ") + (*detail ? detail : curl_easy_strerror(code));
  }
}

}  // namespace

std::expected<void, std::string> https_get(std::string_view url, const FetchOptions& options,
                                           const ChunkSink& sink) {
  if (!url.starts_with("https://")) return std::unexpected("the update server may only be reached over https");
  if (!curl_ready()) return std::unexpected("the network library cannot start");
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::unexpected("the network library cannot start");
  std::string address(url);
  std::string accept = "Accept: " + options.accept;
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, accept.c_str()), curl_slist_free_all);
  std::string ca_file = options.ca_file ? options.ca_file->string() : std::string();
  char detail[CURL_ERROR_SIZE] = "";
  Transfer transfer{curl.get(), &options, &sink};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, address.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  // Redirects are followed, so they need the same limit, or an https address could lead on to
  // plain http.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 requires the certificate to name the host asked for, not just to be validly
  // signed.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_USERAGENT, "zandrel-updater");
  // Keeps curl from using signals for timeouts, which is unsuitable in a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  long ms = long(options.timeout.count());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, ms);
  // With `whole_request` the timeout bounds the entire transfer. Otherwise a long download may go
  // on while data flows, and only a stall of about that length ends it.
  if (options.whole_request) {
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, ms);
  } else {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Whole seconds, rounded up: 1500 ms gives 2499 / 1000 = 2. The minimum of 1 matters because 0
    // would switch the stall check off.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max(1L, (ms + 999) / 1000));
  }
  CURLcode code = curl_easy_perform(c);
  // Tested before `code`, since a stop in on_write also makes curl fail, with a less exact reason.
  if (transfer.error) return std::unexpected(*transfer.error);
  if (code != CURLE_OK) return std::unexpected(curl_failure(code, detail));
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299)  // an error answer without a body
    return std::unexpected("the update server answered with HTTP status " + std::to_string(status));
  return {};
}

std::expected<std::string, std::string> https_get_text(std::string_view url,
                                                       const FetchOptions& options) {
  std::string body;
  auto done = https_get(url, options, [&](std::span<const std::uint8_t> chunk, auto) {
    body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    return true;
  });
  // A failed transfer drops the text collected so far, so callers never get a partial body.
  if (!done) return std::unexpected(done.error());
  return body;
}

}  // namespace zandrel::update
