#include "process_records.h"

#include <algorithm>

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "json_rules.h"
#include "json_scan.h"

namespace zandrel {

SharedText::SharedText(std::string text)
    : owner_(new Owner{1, std::make_shared<const std::string>(std::move(text))}), view_(*owner_->buffer) {}

SharedText::SharedText(std::shared_ptr<const std::string> owner, std::string_view view)
    : owner_(new Owner{1, std::move(owner)}), view_(view) {}

namespace {
// References a SharedTexts takes at a time.
constexpr std::size_t texts_per_count = 4096;
}  // namespace

void SharedTexts::take_more() {
  // One reference stays held here, so the buffer never goes while more are taken.
  if (!owner_) {
    owner_ = new SharedText::Owner{texts_per_count, buffer_};
    held_ = texts_per_count;
  } else {
    owner_->references.fetch_add(texts_per_count, std::memory_order_relaxed);
    held_ += texts_per_count;
  }
}

SharedTexts::~SharedTexts() {
  if (owner_) SharedText::release(owner_, held_);
}

namespace {

// Step 3 of the framing for a record that lies in `chunk`: hands on what it yields, if
// anything. `chunk_is_utf8`: the whole chunk was found valid, so each record in it is.
template <class Sink>
void finish_record(SharedTexts& texts, std::string_view bytes, bool chunk_is_utf8, Sink& sink) {
  if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
  if (bytes.empty()) return;
  if (!chunk_is_utf8 && !simdjson::validate_utf8(bytes.data(), bytes.size())) {
    sink.add(RecordNotUtf8{});
    return;
  }
  sink.add_text(texts, bytes);
}

// The same for a record gathered across chunks.
std::optional<FramedRecord> finish_record(std::string bytes) {
  if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
  if (bytes.empty()) return std::nullopt;
  if (!simdjson::validate_utf8(bytes.data(), bytes.size())) return RecordNotUtf8{};
  // A record grown by appends may hold up to twice its size; queued records keep only
  // their own bytes.
  if (bytes.capacity() - bytes.size() > bytes.size() / 8 + 4096) bytes.shrink_to_fit();
  return RecordText{SharedText(std::move(bytes))};
}

// Adds the bytes of a record that has not ended yet, or drops it once it passes the limit.
template <class Sink>
void add_to_pending(RecordFramer& framer, std::string_view bytes, Sink& sink) {
  if (framer.dropping) return;
  if (framer.pending.size() + bytes.size() > framer.limit) {
    framer.pending = std::string();
    framer.dropping = true;
    sink.add(RecordTooLong{});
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

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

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

// Gives the records of a chunk themselves.
struct RecordSink {
  static constexpr bool checks_json = false;
  std::vector<FramedRecord>& out;
  void add(FramedRecord record) { out.push_back(std::move(record)); }
  void add_text(SharedTexts& texts, std::string_view bytes) { out.emplace_back(RecordText{texts.text(bytes)}); }
};

// Gives the event of each record at once; a valid record, the usual case, is built in place
// and the rest takes the general road.
struct EventSink {
  static constexpr bool checks_json = true;
  std::vector<ProcessEvent>& out;
  void add(FramedRecord record) {
    if (auto* text = std::get_if<RecordText>(&record); text && surely_json(text->bytes)) {
      out.emplace_back(LineEvent{std::move(text->bytes)});
    } else {
      out.push_back(record_to_event(std::move(record)));
    }
  }
  // A record already found to be JSON.
  void add_line(SharedTexts& texts, std::string_view bytes) { out.emplace_back(LineEvent{texts.text(bytes)}); }
  void add_text(SharedTexts& texts, std::string_view bytes) {
    if (surely_json(bytes)) {
      out.emplace_back(LineEvent{texts.text(bytes)});
    } else {
      out.push_back(record_to_event(RecordText{texts.text(bytes)}));
    }
  }
};

// The framing of one chunk; what it yields goes to `sink` in input order.
template <class Sink>
void frame_chunk(RecordFramer& framer, const std::shared_ptr<const std::string>& buffer, std::size_t size, Sink& sink) {
  std::string_view chunk(buffer->data(), size);
  SharedTexts texts(buffer);
  // One check of the whole chunk instead of one per record; only a chunk that is not valid
  // as a whole (a character cut at its end, or a bad record) is checked record by record.
  const bool chunk_is_utf8 = simdjson::validate_utf8(chunk.data(), chunk.size());
  while (!chunk.empty()) {
    if constexpr (Sink::checks_json) {
      // The usual record, JSON that lies wholly in the chunk, is found and checked in one
      // pass; anything else takes the road below from its start.
      if (chunk_is_utf8 && framer.pending.empty() && !framer.dropping) {
        if (const char* newline = surely_json_record(chunk)) {
          std::string_view bytes(chunk.data(), static_cast<std::size_t>(newline - chunk.data()));
          chunk.remove_prefix(bytes.size() + 1);
          if (bytes.size() > framer.limit) {
            sink.add(RecordTooLong{});
            continue;
          }
          if (bytes.back() == '\r') bytes.remove_suffix(1);
          sink.add_line(texts, bytes);
          continue;
        }
      }
    }
    const std::size_t newline = chunk.find('\n');
    if (newline == std::string_view::npos) {
      add_to_pending(framer, chunk, sink);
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
        sink.add(RecordTooLong{});
        continue;
      }
      finish_record(texts, before, chunk_is_utf8, sink);
      continue;
    }
    add_to_pending(framer, before, sink);
    if (framer.dropping) {
      framer.dropping = false;
      framer.pending = std::string();
      continue;
    }
    if (auto record = finish_record(std::exchange(framer.pending, std::string()))) {
      sink.add(std::move(*record));
    }
  }
}

}  // namespace

void split_records(RecordFramer& framer, const std::shared_ptr<const std::string>& chunk, std::size_t size,
                   std::vector<FramedRecord>& out) {
  RecordSink sink{out};
  frame_chunk(framer, chunk, size, sink);
}

void chunk_to_events(RecordFramer& framer, const std::shared_ptr<const std::string>& chunk, std::size_t size,
                     std::vector<ProcessEvent>& out) {
  EventSink sink{out};
  frame_chunk(framer, chunk, size, sink);
}

void split_records(RecordFramer& framer, std::string_view chunk, std::vector<FramedRecord>& out) {
  split_records(framer, std::make_shared<const std::string>(chunk), chunk.size(), out);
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

std::optional<std::string> json_text_error(std::string_view text) {
  // The usual case, valid JSON, costs one quick scan; only what it cannot vouch for goes
  // to the reader that also describes the fault.
  if (surely_json(text)) return std::nullopt;
  // A byte order mark is no JSON white space, though the full reader would skip it.
  if (text.starts_with(byte_order_mark)) {
    return std::string("syntax error at line 1, column 1: a byte order mark is not JSON");
  }
  ScanOnly scan;
  if (!nlohmann::json::sax_parse(text, &scan)) {
    return scan.error.empty() ? std::string("not one JSON value") : scan.error;
  }
  return nul_byte_error(text);
}

void records_to_events(std::vector<FramedRecord>& records, std::vector<ProcessEvent>& out) {
  out.reserve(out.size() + records.size());
  EventSink sink{out};
  for (auto& record : records) sink.add(std::move(record));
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
