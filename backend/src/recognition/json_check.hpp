// A strict RFC 8259 JSON syntax check: validity and the kind of the top value, no DOM.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/json.hpp"

namespace tessan::recognition {

enum class JsonKind { invalid, object, array, string, number, boolean, null };

struct JsonCheckResult {
  bool valid = false;
  JsonKind kind = JsonKind::invalid;  // kind of the top value; invalid when !valid
};

// Checks that `text` is exactly one JSON text (RFC 8259: ws value ws) with at most `max_depth`
// nested levels of objects and arrays; `max_depth` + 1 levels fail. Strict: no comments, no
// trailing commas, no single quotes, no leading zeros, no raw control characters (below 0x20)
// in strings, JSON white space (space, tab, line feed, carriage return) only between tokens.
// The bytes of strings must be well-formed UTF-8 (checked here, so any input is safe); escapes
// are checked against the grammar only, so a lone surrogate escape such as "\uD800" passes, as
// do numbers of any size. Never recurses: the explicit stack is one bit per level. Linear time,
// no allocation while max_depth <= 256.
JsonCheckResult json_check(std::string_view text, std::size_t max_depth = MAX_JSON_NESTING);

// True when `text` is valid JSON within the reader's nesting limit whose top value is an object.
inline bool is_json_object(std::string_view text) {
  const JsonCheckResult r = json_check(text);
  return r.valid && r.kind == JsonKind::object;
}

}  // namespace tessan::recognition
