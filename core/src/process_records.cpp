#include "process_records.h"

#include <nlohmann/json.hpp>
#include <simdjson.h>

namespace zandrel {
namespace {

// Record texts keep spare room after their bytes so the fast JSON check reads them in place.
constexpr std::size_t json_padding = simdjson::SIMDJSON_PADDING;
// Longer records skip the fast check: its parser would keep buffers as large as the longest
// record for the life of the thread.
constexpr std::size_t fast_check_limit = 1 << 20;

// Step 3 of the framing for a record that lies in `chunk`: what it yields, if anything.
// `chunk_is_utf8`: the whole chunk was found valid, so each record in it is.
std::optional<FramedRecord> finish_record(const std::shared_ptr<const std::string>& chunk, std::string_view bytes,
                                          bool chunk_is_utf8) {
  if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
  if (bytes.empty()) return std::nullopt;
  if (!chunk_is_utf8 && !simdjson::validate_utf8(bytes.data(), bytes.size())) return RecordNotUtf8{};
  return RecordText{SharedText(chunk, bytes)};
}

// The same for a record gathered across chunks.
std::optional<FramedRecord> finish_record(std::string bytes) {
  if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
  if (bytes.empty()) return std::nullopt;
  if (!simdjson::validate_utf8(bytes.data(), bytes.size())) return RecordNotUtf8{};
  // A record grown by appends may hold up to twice its size; queued records keep only
  // their own bytes and the padding.
  const std::size_t room = bytes.capacity() - bytes.size();
  if (room < json_padding || room > bytes.size() / 8 + 4096) {
    std::string exact;
    exact.reserve(bytes.size() + json_padding);
    exact.append(bytes);
    bytes = std::move(exact);
  }
  return RecordText{SharedText(std::move(bytes))};
}

// Adds the bytes of a record that has not ended yet; false once it passes the limit.
void add_to_pending(RecordFramer& framer, std::string_view bytes, std::vector<FramedRecord>& out) {
  if (framer.dropping) return;
  if (framer.pending.size() + bytes.size() > framer.limit) {
    framer.pending = std::string();
    framer.dropping = true;
    out.emplace_back(RecordTooLong{});
    return;
  }
  framer.pending.append(bytes);
}

// A SAX consumer that keeps nothing but the first error.
struct ScanOnly {
  std::string error;
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(std::int64_t) { return true; }
  bool number_unsigned(std::uint64_t) { return true; }
  bool number_float(double, const std::string&) { return true; }
  bool string(std::string&) { return true; }
  bool binary(std::vector<std::uint8_t>&) { return true; }
  bool start_object(std::size_t) { return true; }
  bool key(std::string&) { return true; }
  bool end_object() { return true; }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error = e.what();
    return false;
  }
};

std::string first_chars(std::string_view utf8, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    // Each character starts with a byte that is not a continuation byte.
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80 && seen++ == count) {
      return std::string(utf8.substr(0, i));
    }
  }
  return std::string(utf8);
}

}  // namespace

void split_records(RecordFramer& framer, const std::shared_ptr<const std::string>& buffer, std::size_t size,
                   std::vector<FramedRecord>& out) {
  std::string_view chunk(buffer->data(), size);
  // One check of the whole chunk instead of one per record; only a chunk that is not valid
  // as a whole (a character cut at its end, or a bad record) is checked record by record.
  const bool chunk_is_utf8 = simdjson::validate_utf8(chunk.data(), chunk.size());
  while (!chunk.empty()) {
    const std::size_t newline = chunk.find('\n');
    if (newline == std::string_view::npos) {
      add_to_pending(framer, chunk, out);
      return;
    }
    const std::string_view before = chunk.substr(0, newline);
    chunk.remove_prefix(newline + 1);
    if (framer.dropping) {
      framer.dropping = false;
      framer.pending = std::string();
      continue;
    }
    if (framer.pending.empty()) {
      // The usual case: the whole record lies in this chunk.
      if (before.size() > framer.limit) {
        out.emplace_back(RecordTooLong{});
        continue;
      }
      if (before.empty() || before == "\r") continue;
      if (auto record = finish_record(buffer, before, chunk_is_utf8)) out.push_back(std::move(*record));
      continue;
    }
    add_to_pending(framer, before, out);
    if (framer.dropping) {
      framer.dropping = false;
      framer.pending = std::string();
      continue;
    }
    if (auto record = finish_record(std::exchange(framer.pending, std::string()))) {
      out.push_back(std::move(*record));
    }
  }
}

void split_records(RecordFramer& framer, std::string_view chunk, std::vector<FramedRecord>& out) {
  auto buffer = std::make_shared<std::string>();
  buffer->reserve(chunk.size() + json_padding);
  buffer->append(chunk);
  split_records(framer, buffer, chunk.size(), out);
}

std::vector<FramedRecord> split_records(RecordFramer& framer, std::string_view chunk) {
  std::vector<FramedRecord> out;
  split_records(framer, chunk, out);
  return out;
}

std::optional<FramedRecord> finish_records(RecordFramer& framer) {
  if (framer.dropping) {
    framer.dropping = false;
    framer.pending = std::string();
    return std::nullopt;
  }
  return finish_record(std::exchange(framer.pending, std::string()));
}

std::optional<std::string> json_text_error(const SharedText& shared) {
  const std::string_view text = shared.view();
  // A byte order mark is no JSON white space, though the fallback reader would skip it.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return std::string("syntax error at line 1, column 1: a byte order mark is not JSON");
  }
  if (text.size() <= fast_check_limit) {
    thread_local simdjson::dom::parser parser;
    // Accepts only valid JSON; whatever it refuses (very long integers, deep nesting) goes
    // to the reader that also describes the fault.
    const bool padded = shared.slack() >= json_padding;
    if (!parser.parse(text.data(), text.size(), !padded).error()) return std::nullopt;
  }
  ScanOnly scan;
  if (nlohmann::json::sax_parse(text, &scan)) return std::nullopt;
  return scan.error.empty() ? std::string("not one JSON value") : scan.error;
}

ProcessEvent record_to_event(FramedRecord record) {
  if (std::holds_alternative<RecordTooLong>(record)) return InvalidEvent{std::string(too_long_text)};
  if (std::holds_alternative<RecordNotUtf8>(record)) return InvalidEvent{std::string(not_utf8_text)};
  auto& text = std::get<RecordText>(record).bytes;
  if (auto error = json_text_error(text)) {
    return InvalidEvent{"not JSON (" + *error + "): " + first_chars(text, invalid_quote_chars)};
  }
  return LineEvent{std::move(text)};
}

}  // namespace zandrel
