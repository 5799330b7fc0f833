#pragma once
// A child's standard output as records: the framing of bytes into newline-ended records and
// the event each record becomes. Pure code, shared by the stdout reader and its fuzz target.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
  explicit SharedText(std::string text);
  SharedText(std::shared_ptr<const std::string> owner, std::string_view view);
  SharedText(const SharedText& other) noexcept : owner_(other.owner_), view_(other.view_) {
    if (owner_) owner_->references.fetch_add(1, std::memory_order_relaxed);
  }
  SharedText(SharedText&& other) noexcept
      : owner_(std::exchange(other.owner_, nullptr)), view_(std::exchange(other.view_, {})) {}
  SharedText& operator=(SharedText other) noexcept {
    std::swap(owner_, other.owner_);
    std::swap(view_, other.view_);
    return *this;
  }
  ~SharedText() {
    if (owner_) release(owner_, 1);
  }

  std::string_view view() const { return view_; }
  operator std::string_view() const { return view_; }
  std::string str() const { return std::string(view_); }
  std::size_t size() const { return view_.size(); }
  bool empty() const { return view_.empty(); }
  bool operator==(const SharedText& other) const { return view_ == other.view_; }
  bool operator==(std::string_view other) const { return view_ == other; }

 private:
  friend class SharedTexts;
  // The buffer of one or more texts and how many texts (or reservations for them) hold it.
  struct Owner {
    std::atomic<std::size_t> references;
    std::shared_ptr<const std::string> buffer;
  };
  SharedText(Owner* adopted, std::string_view view) : owner_(adopted), view_(view) {}
  static void release(Owner* owner, std::size_t references) {
    if (owner->references.fetch_sub(references, std::memory_order_acq_rel) == references) delete owner;
  }
  Owner* owner_ = nullptr;
  std::string_view view_;
};

// Makes the texts of one buffer, counting their references to it many at a time: a read of
// hundreds of records costs a few atomic steps between them, not one per record.
class SharedTexts {
 public:
  explicit SharedTexts(const std::shared_ptr<const std::string>& buffer) : buffer_(buffer) {}
  SharedTexts(const SharedTexts&) = delete;
  SharedTexts& operator=(const SharedTexts&) = delete;
  ~SharedTexts();

  // A text of `view`, which lies in the buffer.
  SharedText text(std::string_view view) {
    if (held_ <= 1) take_more();
    --held_;
    return SharedText(owner_, view);
  }

 private:
  void take_more();

  const std::shared_ptr<const std::string>& buffer_;  // outlives this
  SharedText::Owner* owner_ = nullptr;                // made with the first text
  std::size_t held_ = 0;  // references taken for texts not yet made; at least one once made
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
