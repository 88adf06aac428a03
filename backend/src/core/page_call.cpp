// Reading page calls in both forms, and the answer envelope.
#include "core/page_call.hpp"

#include <cstdint>
#include <cstring>
#include <utility>

#include "base/json_input.hpp"
#include "base/text.hpp"
#include "core/bridge_token.hpp"

namespace tessan::core {
namespace {

// Decimal lengths in a call header: more digits than this cannot describe anything the endpoint
// would take.
constexpr std::size_t MAX_DIGITS = 15;

Refusal refuse(unsigned status, std::string_view message) {
  return Refusal{status, std::string(message)};
}

// Takes from the front of `rest` the UTF-8 text of `units` UTF-16 code units; nothing when the
// text is not UTF-8 or ends before.
std::optional<std::string_view> take_units(std::string_view& rest, std::size_t units) {
  const char* const start = rest.data();
  const char* at = start;
  const char* const end = start + rest.size();
  constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ull;
  while (units > 0) {
    // Most long arguments are ASCII: eight bytes at a time while they are.
    std::uint64_t word;
    if (units >= sizeof word && end - at >= static_cast<std::ptrdiff_t>(sizeof word) &&
        (std::memcpy(&word, at, sizeof word), (word & HIGH_BITS) == 0)) {
      at += sizeof word;
      units -= sizeof word;
      continue;
    }
    if (at == end) return std::nullopt;
    // Stepping by lead bytes is right wherever the text is UTF-8, which is checked once below.
    const auto lead = static_cast<unsigned char>(*at);
    const std::ptrdiff_t size = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::size_t needs = size == 4 ? 2 : 1;  // beyond the BMP: a surrogate pair
    if (units < needs || end - at < size) return std::nullopt;
    at += size;
    units -= needs;
  }
  const std::string_view field(start, static_cast<std::size_t>(at - start));
  if (!text::is_valid_utf8(field)) return std::nullopt;
  rest.remove_prefix(field.size());
  return field;
}

// A decimal number of at most MAX_DIGITS digits and nothing else.
std::optional<std::size_t> decimal(std::string_view text) {
  if (text.empty() || text.size() > MAX_DIGITS) return std::nullopt;
  std::size_t value = 0;
  for (char digit : text) {
    if (digit < '0' || digit > '9') return std::nullopt;
    value = value * 10 + static_cast<std::size_t>(digit - '0');
  }
  return value;
}

// Splits a call header into its fields: each is its length in UTF-16 code units in decimal, ':'
// and the field as UTF-8. Nothing when the text is not made of such fields.
std::optional<std::vector<std::string_view>> fields_of(std::string_view text) {
  std::vector<std::string_view> fields;
  while (!text.empty()) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon > MAX_DIGITS) return std::nullopt;
    const auto length = decimal(text.substr(0, colon));
    if (!length) return std::nullopt;
    text.remove_prefix(colon + 1);
    const auto field = take_units(text, *length);
    if (!field) return std::nullopt;
    fields.push_back(*field);
  }
  return fields;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes percent-encoding; nothing when a '%' is not followed by two hex digits.
std::optional<std::string> percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (text.size() - i < 3) return std::nullopt;
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

}  // namespace

Result<PageCall> read_message_call(const CallMessage& message, std::string_view token) {
  if (!message.token || !same_token(*message.token, token)) {
    return fail(std::string(FOREIGN_CALL_REFUSED));
  }
  if (!message.command || !message.arguments) return fail(std::string(MALFORMED_CALL));
  if (message.arguments->size() > MAX_ARGUMENTS_BYTES) {
    return fail(std::string(ARGUMENTS_TOO_LARGE));
  }
  auto arguments = parse_json_input(*message.arguments);
  if (!arguments) return fail(arguments.message());
  return PageCall{std::string(*message.command), std::move(arguments).value()};
}

std::variant<CallHeader, Refusal> read_posted_request(const PostedRequest& request,
                                                      std::string_view token) {
  // Anything but a POST of the app's page with its token is refused before the body is read.
  if (request.method != "POST") return refuse(HTTP_METHOD_NOT_ALLOWED, POST_ONLY);
  if (!request.from_app_view || !request.token || !same_token(*request.token, token)) {
    return refuse(HTTP_FORBIDDEN, FOREIGN_CALL_REFUSED);
  }
  if (!request.call) return refuse(HTTP_BAD_REQUEST, MALFORMED_CALL);
  if (request.call->size() > MAX_CALL_HEADER_BYTES) {
    return refuse(HTTP_HEADER_TOO_LARGE, ARGUMENTS_TOO_LARGE);
  }
  const auto text = percent_decoded(*request.call);
  const auto fields = text ? fields_of(*text) : std::nullopt;
  if (!fields || fields->size() < 2 || fields->size() % 2 != 0) {
    return refuse(HTTP_BAD_REQUEST, MALFORMED_CALL);
  }
  if ((*fields)[1].size() > MAX_ARGUMENTS_BYTES) {
    return refuse(HTTP_HEADER_TOO_LARGE, ARGUMENTS_TOO_LARGE);
  }
  CallHeader header{std::string((*fields)[0]), std::string((*fields)[1]), {}, 0, 0};
  std::size_t units = 0;
  for (std::size_t i = 2; i < fields->size(); i += 2) {
    const auto length = decimal((*fields)[i + 1]);
    if (!length) return refuse(HTTP_BAD_REQUEST, LONG_STRINGS_MISMATCH);
    // Every code unit takes a byte at least: a body announced above the limit is refused unread.
    if (*length > MAX_CALL_BODY_BYTES - units) {
      return refuse(HTTP_PAYLOAD_TOO_LARGE, LONG_STRINGS_TOO_LARGE);
    }
    units += *length;
    header.long_strings.push_back({std::string((*fields)[i]), *length});
  }
  header.least_body_bytes = units;
  header.most_body_bytes = units > MAX_CALL_BODY_BYTES / 3 ? MAX_CALL_BODY_BYTES : 3 * units;
  return header;
}

std::optional<Refusal> refuse_body_size(const CallHeader& header, std::size_t size) {
  if (size <= header.most_body_bytes) return std::nullopt;
  if (size > MAX_CALL_BODY_BYTES) return refuse(HTTP_PAYLOAD_TOO_LARGE, LONG_STRINGS_TOO_LARGE);
  return refuse(HTTP_BAD_REQUEST, LONG_STRINGS_MISMATCH);
}

std::variant<PageCall, Refusal> read_posted_call(CallHeader header, std::string body) {
  if (auto refused = refuse_body_size(header, body.size())) return *std::move(refused);
  // The long strings, in the body in the order the header names them, and nothing else.
  std::vector<std::string_view> values;
  std::string_view rest = body;
  for (const LongString& long_string : header.long_strings) {
    const auto value = take_units(rest, long_string.units);
    if (!value) return refuse(HTTP_BAD_REQUEST, LONG_STRINGS_MISMATCH);
    values.push_back(*value);
  }
  if (!rest.empty()) return refuse(HTTP_BAD_REQUEST, LONG_STRINGS_MISMATCH);

  // A failure to parse is the call's own answer, as for a script message.
  auto arguments = parse_json_input(header.arguments);
  if (!arguments) return refuse(HTTP_OK, arguments.message());
  Json& object = arguments.value();
  // The long strings go into the object as the page wrote them there; into nothing else.
  if (object.is_object()) {
    if (values.size() == 1) {
      object[header.long_strings.front().name] = std::move(body);
    } else {
      for (std::size_t i = 0; i < values.size(); ++i) {
        object[header.long_strings[i].name] = std::string(values[i]);
      }
    }
  }
  return PageCall{std::move(header.command), std::move(arguments).value()};
}

std::string answer_text(const Result<Json>& outcome) {
  if (outcome) {
    return "{\"ok\":" + outcome.value().dump(-1, ' ', false, Json::error_handler_t::replace) + "}";
  }
  return Json{{"err", outcome.message()}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tessan::core
