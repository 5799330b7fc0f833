// The one pass over the beginning of a session file that gives its row.

#include <algorithm>
#include <cstring>
#include <memory>

#include "json_rules.h"
#include "sessions_internal.h"

namespace zandrel {
namespace {

const std::string* text_member(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The record-by-record state: the header's facts, then the latest name and the first text
// the user wrote.
class SessionScanner {
 public:
  SessionScanner(std::string_view project, RecordParsing parsing)
      : project_(project), parsing_(parsing) {}

  // False once the header is refused: nothing later can give a row.
  bool take(std::string_view record) {
    if (!header_seen_) {
      header_seen_ = true;
      return take_header(record);
    }
    // With the first user text set, only a rename can change the row, and a record that
    // cannot even spell "session_info" is not one.
    if (first_user_ && parsing_ == RecordParsing::when_it_can_matter &&
        !may_hold_string(record, "session_info"))
      return true;
    auto value = parse_json_value(record);
    if (!value || !value->is_object()) return true;
    const std::string* type = text_member(*value, "type");
    if (type == nullptr) return true;
    if (*type == "session_info") {
      const std::string* name = text_member(*value, "name");
      name_ = name ? std::optional(*name) : std::nullopt;
    } else if (*type == "message" && !first_user_) {
      take_message(*value);
    }
    return true;
  }

  std::optional<SessionHead> finish() {
    if (!header_seen_) return std::nullopt;
    std::string title;
    if (non_blank(name_)) title = collapse_title(*name_);
    else if (first_user_) title = collapse_title(*first_user_);
    if (title.empty()) return std::nullopt;
    head_.title = std::move(title);
    return std::move(head_);
  }

 private:
  bool take_header(std::string_view record) {
    auto value = parse_json_value(record);
    if (!value || !value->is_object()) return false;
    const std::string* type = text_member(*value, "type");
    const std::string* cwd = text_member(*value, "cwd");
    const std::string* id = text_member(*value, "id");
    if (type == nullptr || *type != "session" || cwd == nullptr || *cwd != project_ ||
        id == nullptr)
      return false;
    head_.id = *id;
    const std::string* parent = text_member(*value, "parentSession");
    if (parent != nullptr && !parent->empty()) head_.parent_path = *parent;
    return true;
  }

  void take_message(const nlohmann::json& record) {
    auto message = record.find("message");
    if (message == record.end() || !message->is_object()) return;
    const std::string* role = text_member(*message, "role");
    if (role == nullptr || *role != "user") return;
    auto content = message->find("content");
    if (content == message->end()) return;
    if (auto text = content_text(*content)) first_user_ = std::string(strip_cowork_prefix(*text));
  }

  std::string_view project_;
  RecordParsing parsing_;
  bool header_seen_ = false;
  SessionHead head_;
  std::optional<std::string> name_;
  std::optional<std::string> first_user_;
};

}  // namespace

bool may_hold_string(std::string_view record, std::string_view word) {
  if (::memmem(record.data(), record.size(), word.data(), word.size()) != nullptr) return true;
  const char* end = record.data() + record.size();
  for (const char* at = record.data();
       (at = static_cast<const char*>(std::memchr(at, '\\', end - at))) != nullptr; ++at) {
    if (end - at < 6 || at[1] != 'u') continue;
    int code = 0;
    for (int i = 2; i < 6; ++i) {
      int digit = hex_digit(at[i]);
      if (digit < 0) {
        code = -1;
        break;
      }
      code = code * 16 + digit;
    }
    if (code > 0 && code < 0x80 && word.find(static_cast<char>(code)) != std::string_view::npos)
      return true;
  }
  return false;
}

std::optional<SessionHead> scan_session(const ChunkReader& read, std::string_view project,
                                        RecordParsing parsing, std::size_t buffer_size) {
  SessionScanner scanner(project, parsing);
  auto buffer = std::make_unique_for_overwrite<char[]>(buffer_size);
  std::string pending;  // the current record when it spans reads
  std::size_t total = 0;
  while (total < session_read_limit) {
    std::ptrdiff_t got = read(buffer.get(), std::min(buffer_size, session_read_limit - total));
    if (got < 0) return scanner.finish();  // what was read before the error stands
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
    std::string_view chunk(buffer.get(), static_cast<std::size_t>(got));
    while (!chunk.empty()) {
      const void* lf = std::memchr(chunk.data(), '\n', chunk.size());
      if (lf == nullptr) {
        pending.append(chunk);
        break;
      }
      std::size_t length = static_cast<const char*>(lf) - chunk.data();
      bool more;
      if (pending.empty()) {
        more = scanner.take(chunk.substr(0, length));
      } else {
        pending.append(chunk.substr(0, length));
        more = scanner.take(pending);
        pending.clear();
      }
      if (!more) return std::nullopt;
      chunk.remove_prefix(length + 1);
    }
  }
  // A last record without a line feed counts, also one cut at the limit.
  if (!pending.empty() && !scanner.take(pending)) return std::nullopt;
  return scanner.finish();
}

}  // namespace zandrel
