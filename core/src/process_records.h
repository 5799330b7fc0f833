#pragma once
// A child's standard output as records: the framing of bytes into newline-ended records and
// the event each record becomes. Pure code, shared by the stdout reader and its fuzz target.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zandrel {

// The most bytes a record may hold before its newline (a trailing CR included).
inline constexpr std::size_t record_limit = 67'108'864;
// Characters of a refused record quoted in its explanation.
inline constexpr std::size_t invalid_quote_chars = 120;

inline constexpr std::string_view too_long_text = "a record was too long and was dropped";
inline constexpr std::string_view not_utf8_text = "a record was not valid UTF-8";

// The exit record of a child. `code` is absent only when waiting for the child failed.
struct ProcessExit {
  std::optional<std::int32_t> code;
  std::string stderr_text;  // the trimmed tail of standard error (`stderr` is a C macro)
  bool operator==(const ProcessExit&) const = default;
};

// Text that shares the buffer it was read into, so the records of one read cost one
// allocation between them, however many events they become.
class SharedText {
 public:
  SharedText() = default;
  explicit SharedText(std::string text)
      : owner_(std::make_shared<const std::string>(std::move(text))), view_(*owner_) {}
  SharedText(std::shared_ptr<const std::string> owner, std::string_view view)
      : owner_(std::move(owner)), view_(view) {}

  std::string_view view() const { return view_; }
  operator std::string_view() const { return view_; }
  std::string str() const { return std::string(view_); }
  std::size_t size() const { return view_.size(); }
  bool empty() const { return view_.empty(); }
  bool operator==(const SharedText& other) const { return view_ == other.view_; }
  bool operator==(std::string_view other) const { return view_ == other; }

 private:
  std::shared_ptr<const std::string> owner_;
  std::string_view view_;
};

struct LineEvent {
  SharedText text;  // one JSON text, exactly as received
  bool operator==(const LineEvent&) const = default;
};
struct InvalidEvent {
  std::string text;  // why a record was not passed on
  bool operator==(const InvalidEvent&) const = default;
};
struct ExitEvent {
  ProcessExit exit;
  bool operator==(const ExitEvent&) const = default;
};
using ProcessEvent = std::variant<LineEvent, InvalidEvent, ExitEvent>;

struct RecordText {
  SharedText bytes;  // valid UTF-8, without its newline and one CR before it
  bool operator==(const RecordText&) const = default;
};
struct RecordTooLong {
  bool operator==(const RecordTooLong&) const = default;
};
struct RecordNotUtf8 {
  bool operator==(const RecordNotUtf8&) const = default;
};
using FramedRecord = std::variant<RecordText, RecordTooLong, RecordNotUtf8>;

struct RecordFramer {
  std::string pending;  // the current record, not yet ended by a newline
  std::size_t limit = record_limit;
  bool dropping = false;  // discarding the rest of an over-long record
};

// Frames the first `size` bytes of `chunk`, appending its records to `out` in input order.
// Records that lie wholly in the chunk share its buffer.
void split_records(RecordFramer& framer, const std::shared_ptr<const std::string>& chunk, std::size_t size,
                   std::vector<FramedRecord>& out);
void split_records(RecordFramer& framer, std::string_view chunk, std::vector<FramedRecord>& out);
std::vector<FramedRecord> split_records(RecordFramer& framer, std::string_view chunk);

// At the end of the output: the unterminated last record, if any.
std::optional<FramedRecord> finish_records(RecordFramer& framer);

ProcessEvent record_to_event(FramedRecord record);

// The events of `records` in order, each as record_to_event gives it. Moves from `records`.
void records_to_events(std::vector<FramedRecord>& records, std::vector<ProcessEvent>& out);

// The events of the first `size` bytes of `chunk`, as split_records and then records_to_events
// give them, without keeping the records in between.
void chunk_to_events(RecordFramer& framer, const std::shared_ptr<const std::string>& chunk, std::size_t size,
                     std::vector<ProcessEvent>& out);

// Whether `text` (valid UTF-8) is exactly one JSON value with JSON white space around it.
// Only scans (no tree, no nesting limit); the error is the JSON reader's description of the
// first fault.
std::optional<std::string> json_text_error(std::string_view text);

}  // namespace zandrel
