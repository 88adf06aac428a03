// Reading a call header: its fields, then what they announce, each checked against its limit.
#include "core/call/call_header.hpp"

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "core/commands.hpp"

namespace tessan::core {
namespace {

// Decimal numbers in the headers: more digits than this cannot describe anything the endpoint
// would take.
constexpr std::size_t MAX_DIGITS = 15;

// Splits a call header into its fields: each is its length in UTF-16 code units in decimal, ':'
// and the field as UTF-8. Nothing when the text is not made of such fields.
std::optional<std::vector<std::string_view>> fields_of(std::string_view text) {
  std::vector<std::string_view> fields;
  while (!text.empty()) {
    const std::size_t colon = text.find(':');
    // No ':' at all is npos, which is past MAX_DIGITS too.
    if (colon > MAX_DIGITS) return std::nullopt;
    const auto length = header_number(text.substr(0, colon));
    if (!length) return std::nullopt;
    text.remove_prefix(colon + 1);
    const auto field = utf8::take_units(text, *length);
    if (!field) return std::nullopt;
    fields.push_back(*field);
  }
  return fields;
}

}  // namespace

std::optional<std::size_t> header_number(std::string_view text) {
  if (text.size() > MAX_DIGITS) return std::nullopt;
  return ascii::parse_decimal<std::size_t>(text);
}

Result<CallHeader, Refusal> read_call_header(std::string_view text) {
  const auto fields = fields_of(text);
  if (!fields || fields->size() < 2 || fields->size() % 2 != 0) {
    return refuse(HTTP_BAD_REQUEST, MALFORMED_CALL);
  }
  if ((*fields)[1].size() > MAX_ARGUMENTS_BYTES) {
    return refuse(HTTP_PAYLOAD_TOO_LARGE, ARGUMENTS_TOO_LARGE);
  }
  // The call's own answer, as for a name not found in a script message.
  if ((*fields)[0].size() > MAX_COMMAND_NAME_BYTES) {
    return refuse(HTTP_OK, not_found_message((*fields)[0]));
  }
  CallHeader header{std::string((*fields)[0]), std::string((*fields)[1]), {}, 0, 0};
  std::size_t units = 0;
  for (std::size_t i = 2; i < fields->size(); i += 2) {
    const auto length = header_number((*fields)[i + 1]);
    if (!length) return refuse(HTTP_BAD_REQUEST, LONG_STRINGS_MISMATCH);
    // Every code unit takes a byte at least: a body announced above the limit is refused unread.
    if (*length > MAX_CALL_BODY_BYTES - units) {
      return refuse(HTTP_PAYLOAD_TOO_LARGE, LONG_STRINGS_TOO_LARGE);
    }
    units += *length;
    header.long_strings.push_back({std::string((*fields)[i]), *length});
  }
  header.body_units = units;
  header.most_body_bytes = units > MAX_CALL_BODY_BYTES / 3 ? MAX_CALL_BODY_BYTES : 3 * units;
  return header;
}

}  // namespace tessan::core
