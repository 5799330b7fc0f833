#pragma once
// A quick yes/no check of JSON text that builds nothing: one pass, no nesting limit, no
// allocation for the first few hundred levels. Pure code, shared with its fuzz target.

#include <string_view>

namespace zandrel {

// True only when `text` is certainly exactly one JSON value, with JSON white space (space,
// tab, LF, CR) around it, that the full JSON reader accepts too. False means "not certain":
// the text is broken, or holds a number so large that only the full reader can tell whether
// it still fits a double. A byte order mark is no white space here. `text` must be valid
// UTF-8, as every framed record is: the bytes inside strings are not checked again.
bool surely_json(std::string_view text);

// The same check of the record at the start of `text`, which the first newline ends: that
// newline, when the bytes before it are what surely_json vouches for; null when they are not,
// or when no newline comes. Finds a record's end and checks it in one pass. `text` must be
// valid UTF-8.
const char* surely_json_record(std::string_view text);

}  // namespace zandrel
