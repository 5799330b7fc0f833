#include "process_records.h"

#include <algorithm>
#include <span>

#include <nlohmann/json.hpp>
#include <simdjson.h>

namespace zandrel {
namespace {

// Record texts keep spare room after their bytes so the fast JSON check reads them in place.
constexpr std::size_t json_padding = simdjson::SIMDJSON_PADDING;
// Longer records skip the fast check: its parser would keep buffers as large as the longest
// record for the life of the thread.
constexpr std::size_t fast_check_limit = 1 << 20;

// Step 3 of the framing for a record that lies in `chunk`: adds what it yields, if anything.
// `chunk_is_utf8`: the whole chunk was found valid, so each record in it is.
void finish_record(const std::shared_ptr<const std::string>& chunk, std::string_view bytes, bool chunk_is_utf8,
                   std::vector<FramedRecord>& out) {
  if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
  if (bytes.empty()) return;
  if (!chunk_is_utf8 && !simdjson::validate_utf8(bytes.data(), bytes.size())) {
    out.emplace_back(RecordNotUtf8{});
    return;
  }
  out.emplace_back(RecordText{SharedText(chunk, bytes)});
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

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// One per thread, reused: it keeps its buffers between records.
simdjson::dom::parser& fast_parser() {
  thread_local simdjson::dom::parser parser = [] {
    simdjson::dom::parser p;
#ifdef SIMDJSON_THREADS_ENABLED
    p.threaded = false;  // a pass over many records stays on the calling thread
#endif
    return p;
  }();
  return parser;
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

const SharedText& text_of(const FramedRecord& record) { return std::get_if<RecordText>(&record)->bytes; }

// The text of a record that may join a pass over several records, else null (a byte order
// mark is left to the check of its own that explains it).
const SharedText* pass_text(const FramedRecord& record) {
  const auto* text = std::get_if<RecordText>(&record);
  return text && !text->bytes.view().starts_with(byte_order_mark) ? &text->bytes : nullptr;
}

// Whether `next` lies after `prev` in the same buffer with only white space between them,
// as the records of one chunk do.
bool lies_after(const SharedText& prev, const SharedText& next) {
  if (!prev.shares_buffer_with(next)) return false;
  const char* gap = prev.view().data() + prev.size();
  const char* start = next.view().data();
  return start >= gap && std::all_of(gap, start, is_json_space);
}

std::size_t bytes_spanned(std::span<const FramedRecord> run) {
  const std::string_view first = text_of(run.front()), last = text_of(run.back());
  return static_cast<std::size_t>(last.data() + last.size() - first.data());
}

// Of `run` (texts side by side in one buffer with padding after the last), how many from
// the first are each certainly exactly one JSON value. One pass of the fast reader takes the
// whole span as a stream of values; a line is vouched for once its value lies wholly inside
// it and the next value starts past its end. The pass stops at the first value that breaks
// that, and never vouches for the last line it reaches, since it may skip an incomplete
// value at the very end of the span.
std::size_t leading_json_lines(std::span<const FramedRecord> run) {
  const char* const begin = text_of(run.front()).view().data();
  const std::size_t size = bytes_spanned(run);
  simdjson::dom::document_stream stream;
  if (fast_parser().parse_many(begin, size, size).get(stream)) return 0;
  std::size_t line = 0;  // the line the current value must lie in
  for (auto value = stream.begin(); value != stream.end(); ++value, ++line) {
    const char* const start = begin + value.current_index();
    if (line > 0) {
      const std::string_view before = text_of(run[line - 1]);
      if (start < before.data() + before.size()) return line - 1;  // two values in one line
    }
    if (line == run.size()) return line - 1;
    if ((*value).error()) return line;
    const std::string_view text = text_of(run[line]);
    const std::string_view source = value.source();
    if (start < text.data() || source.data() + source.size() > text.data() + text.size()) return line;
  }
  return line > 0 ? line - 1 : 0;
}

// The events of a run of texts side by side in one padded buffer. After a pass stops early,
// the line it stopped at is checked alone and the rest gets another pass, as long as all
// passes together have read at most twice the run: an output full of faults costs the
// checks one by one, not a pass per fault.
void run_to_events(std::span<FramedRecord> run, std::vector<ProcessEvent>& out) {
  std::size_t budget = 2 * bytes_spanned(run);
  std::size_t next = 0;
  while (next < run.size()) {
    const auto rest = run.subspan(next);
    const std::size_t bytes = bytes_spanned(rest);
    if (rest.size() >= 2 && bytes <= budget) {
      budget -= bytes;
      const std::size_t good = leading_json_lines(rest);
      for (std::size_t i = 0; i < good; ++i) {
        out.emplace_back(LineEvent{std::move(std::get<RecordText>(rest[i]).bytes)});
      }
      next += good;
    }
    out.push_back(record_to_event(std::move(run[next++])));
  }
}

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
      finish_record(buffer, before, chunk_is_utf8, out);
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
  if (text.starts_with(byte_order_mark)) {
    return std::string("syntax error at line 1, column 1: a byte order mark is not JSON");
  }
  if (text.size() <= fast_check_limit) {
    // Accepts only valid JSON; whatever it refuses (very long integers, deep nesting) goes
    // to the reader that also describes the fault.
    const bool padded = shared.slack() >= json_padding;
    if (!fast_parser().parse(text.data(), text.size(), !padded).error()) return std::nullopt;
  }
  ScanOnly scan;
  if (nlohmann::json::sax_parse(text, &scan)) return std::nullopt;
  return scan.error.empty() ? std::string("not one JSON value") : scan.error;
}

void records_to_events(std::vector<FramedRecord>& records, std::vector<ProcessEvent>& out) {
  out.reserve(out.size() + records.size());
  const std::span<FramedRecord> all(records);
  std::size_t next = 0;
  while (next < all.size()) {
    std::size_t end = next + 1;
    if (const SharedText* first = pass_text(all[next])) {
      for (const SharedText* last = first; end < all.size(); ++end) {
        const SharedText* text = pass_text(all[end]);
        if (!text || !lies_after(*last, *text)) break;
        if (static_cast<std::size_t>(text->view().end() - first->view().begin()) > fast_check_limit) break;
        last = text;
      }
    }
    const auto run = all.subspan(next, end - next);
    if (run.size() >= 2 && text_of(run.back()).slack() >= json_padding) {
      run_to_events(run, out);
    } else {
      for (auto& record : run) out.push_back(record_to_event(std::move(record)));
    }
    next = end;
  }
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
