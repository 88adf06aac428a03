// Reading page calls in both forms, and the answer envelope.
#include "core/page_call.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "base/ascii.hpp"
#include "base/json_input.hpp"
#include "core/bridge_token.hpp"
#include "core/commands.hpp"

namespace tessan::core {
namespace {

// Decimal lengths in a call header: more digits than this cannot describe anything the endpoint
// would take.
constexpr std::size_t MAX_DIGITS = 15;

Refusal refuse(unsigned status, std::string_view message) {
  return Refusal{status, std::string(message)};
}

Refusal out_of_memory() { return refuse(HTTP_INSUFFICIENT_STORAGE, NOT_ENOUGH_MEMORY); }

// The length of the UTF-8 sequence `at` starts, at most `room` bytes long; 0 when it is not one
// (a bad lead or continuation byte, an overlong form, a surrogate, beyond U+10FFFF, or cut short).
std::size_t sequence_size(const unsigned char* at, std::ptrdiff_t room) {
  const unsigned lead = at[0];
  if (lead < 0x80) return 1;
  // The second byte's range depends on the lead; the ones after it are plain continuations.
  unsigned low = 0x80, high = 0xBF;
  std::size_t size = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (room < static_cast<std::ptrdiff_t>(size) || at[1] < low || at[1] > high) return 0;
  for (std::size_t i = 2; i < size; ++i) {
    if ((at[i] & 0xC0) != 0x80) return 0;
  }
  return size;
}

// Takes from the front of `rest` the UTF-8 text of `units` UTF-16 code units, walking it once;
// nothing when the text is not UTF-8 or ends before.
std::optional<std::string_view> take_units(std::string_view& rest, std::size_t units) {
  const auto* const start = reinterpret_cast<const unsigned char*>(rest.data());
  const unsigned char* at = start;
  const unsigned char* const end = start + rest.size();
  constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ull;
  while (units > 0) {
    // Most long arguments are ASCII: eight bytes at a time while they are.
    std::uint64_t word = 0;
    if (units >= sizeof word && end - at >= static_cast<std::ptrdiff_t>(sizeof word) &&
        (std::memcpy(&word, at, sizeof word), (word & HIGH_BITS) == 0)) {
      at += sizeof word;
      units -= sizeof word;
      continue;
    }
    if (at == end) return std::nullopt;
    const std::size_t size = sequence_size(at, end - at);
    const std::size_t needs = size == 4 ? 2 : 1;  // beyond the BMP: a surrogate pair
    if (size == 0 || units < needs) return std::nullopt;
    at += size;
    units -= needs;
  }
  const std::string_view field(rest.data(), static_cast<std::size_t>(at - start));
  rest.remove_prefix(field.size());
  return field;
}

// A decimal number of at most MAX_DIGITS digits and nothing else.
std::optional<std::size_t> decimal(std::string_view text) {
  if (text.size() > MAX_DIGITS) return std::nullopt;
  return ascii::parse_decimal<std::size_t>(text);
}

// Splits a call header into its fields: each is its length in UTF-16 code units in decimal, ':'
// and the field as UTF-8. Nothing when the text is not made of such fields.
std::optional<std::vector<std::string_view>> fields_of(std::string_view text) {
  std::vector<std::string_view> fields;
  while (!text.empty()) {
    const std::size_t colon = text.find(':');
    // No ':' at all is npos, which is past MAX_DIGITS too.
    if (colon > MAX_DIGITS) return std::nullopt;
    const auto length = decimal(text.substr(0, colon));
    if (!length) return std::nullopt;
    text.remove_prefix(colon + 1);
    const auto field = take_units(text, *length);
    if (!field) return std::nullopt;
    fields.push_back(*field);
  }
  return fields;
}

struct PartFields {
  std::uint64_t call;
  std::size_t offset;
  std::size_t units;
  std::optional<std::size_t> header_units;  // the fourth number, when there is one
};

// PART_HEADER: three or four decimal numbers joined by ':', and nothing else. A number is written
// as the script writes it, without leading zeros: a part tells a call's start by its first number
// being "0", and "00" must not start one too.
std::optional<PartFields> part_fields(std::string_view text) {
  std::size_t numbers[4];
  std::size_t count = 0;
  while (true) {
    const std::size_t colon = std::min(text.find(':'), text.size());
    if (count == 4) return std::nullopt;
    if (colon > 1 && text.front() == '0') return std::nullopt;
    const auto number = decimal(text.substr(0, colon));
    if (!number) return std::nullopt;
    numbers[count++] = *number;
    if (colon == text.size()) break;
    text.remove_prefix(colon + 1);
  }
  if (count < 3) return std::nullopt;
  return PartFields{numbers[0], numbers[1], numbers[2],
                    count == 4 ? std::optional<std::size_t>(numbers[3]) : std::nullopt};
}

}  // namespace

std::optional<Refusal> refuse_sender(const PostedRequest& request, std::string_view token) {
  if (request.method != "POST") return refuse(HTTP_METHOD_NOT_ALLOWED, POST_ONLY);
  if (!request.from_app_view || !request.token || !same_token(*request.token, token)) {
    return refuse(HTTP_FORBIDDEN, FOREIGN_CALL_REFUSED);
  }
  return std::nullopt;
}

Result<PageCall> read_message_call(const CallMessage& message, std::string_view token) try {
  if (!message.token || !same_token(*message.token, token)) {
    return fail(std::string(FOREIGN_CALL_REFUSED));
  }
  if (!message.command || !message.arguments) return fail(std::string(MALFORMED_CALL));
  if (message.command->size() > MAX_COMMAND_NAME_BYTES) {
    return fail(not_found_message(*message.command));
  }
  if (message.arguments->size() > MAX_ARGUMENTS_BYTES) {
    return fail(std::string(ARGUMENTS_TOO_LARGE));
  }
  auto arguments = parse_json_input(*message.arguments);
  if (!arguments) return fail(arguments.message());
  return PageCall{std::string(*message.command), std::move(arguments).value()};
} catch (const std::bad_alloc&) {
  return fail(std::string(NOT_ENOUGH_MEMORY));
}

std::variant<CallHeader, Refusal> read_call_header(std::string_view text) {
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
    const auto length = decimal((*fields)[i + 1]);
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

std::optional<Refusal> refuse_body_size(const CallHeader& header, std::size_t size) {
  if (size <= header.most_body_bytes) return std::nullopt;
  if (size > MAX_CALL_BODY_BYTES) return refuse(HTTP_PAYLOAD_TOO_LARGE, LONG_STRINGS_TOO_LARGE);
  return refuse(HTTP_BAD_REQUEST, LONG_STRINGS_MISMATCH);
}

std::variant<PageCall, Refusal> read_posted_call(CallHeader header,
                                                 std::vector<std::string> strings) try {
  if (strings.size() != header.long_strings.size()) {
    return refuse(HTTP_BAD_REQUEST, LONG_STRINGS_MISMATCH);
  }
  // A failure to parse is the call's own answer, as for a script message.
  auto arguments = parse_json_input(header.arguments);
  if (!arguments) return refuse(HTTP_OK, arguments.message());
  Json& object = arguments.value();
  // The long strings go into the object as the page wrote them there; into nothing else.
  if (object.is_object()) {
    for (std::size_t i = 0; i < strings.size(); ++i) {
      object[header.long_strings[i].name] = std::move(strings[i]);
    }
  }
  return PageCall{std::move(header.command), std::move(arguments).value()};
} catch (const std::bad_alloc&) {
  return out_of_memory();
}

std::variant<PageCall, Refusal> read_posted_call(CallHeader header, std::string body) try {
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
  std::vector<std::string> strings;
  if (values.size() == 1) {
    strings.push_back(std::move(body));
  } else {
    for (std::string_view value : values) strings.emplace_back(value);
  }
  return read_posted_call(std::move(header), std::move(strings));
} catch (const std::bad_alloc&) {
  return out_of_memory();
}

std::variant<PartTicket, Refusal> PostedCalls::begin_part(const PostedRequest& request,
                                                          std::string_view token,
                                                          Clock::time_point now) {
  try {
    return begin(request, token, now);
  } catch (const std::bad_alloc&) {
    // The call the part names, if any, ends with it.
    if (const auto part = request.part ? part_fields(*request.part) : std::nullopt) {
      calls_.erase(part->call);
    }
    return out_of_memory();
  }
}

std::variant<PartTicket, Refusal> PostedCalls::begin(const PostedRequest& request,
                                                     std::string_view token,
                                                     Clock::time_point now) {
  if (auto refused = refuse_sender(request, token)) return *std::move(refused);
  const auto part = request.part ? part_fields(*request.part) : std::nullopt;
  if (!part) return refuse(HTTP_BAD_REQUEST, MALFORMED_PART);
  if (part->call == 0) {
    if (!part->header_units) return refuse(HTTP_BAD_REQUEST, MALFORMED_PART);
    if (part->offset != 0) return refuse(HTTP_BAD_REQUEST, PART_OUT_OF_ORDER);
    return start(part->units, *part->header_units, now);
  }
  const auto found = calls_.find(part->call);
  if (found == calls_.end()) return refuse(HTTP_GONE, CALL_DROPPED);
  InParts& call = found->second;
  // Whatever is wrong with a part ends its call: the page stops sending at the first refusal.
  const auto end_call = [&](unsigned status, std::string_view message) -> Refusal {
    calls_.erase(found);
    return refuse(status, message);
  };
  if (part->header_units) return end_call(HTTP_BAD_REQUEST, MALFORMED_PART);
  if (call.reading || part->offset != call.units) {
    return end_call(HTTP_BAD_REQUEST, PART_OUT_OF_ORDER);
  }
  const std::size_t units_left = call.header.body_units - call.units;
  if (part->units > PART_UNITS) return end_call(HTTP_PAYLOAD_TOO_LARGE, PART_TOO_LARGE);
  // Only the first part may be empty, and only when the whole body is.
  if (part->units > units_left || part->units == 0) {
    return end_call(HTTP_BAD_REQUEST, LONG_STRINGS_MISMATCH);
  }
  // A code unit takes a byte at least: with fewer bytes of room than units left, the call cannot
  // fit.
  const std::size_t bytes_left = call.header.most_body_bytes - call.bytes;
  if (units_left > bytes_left) return end_call(HTTP_PAYLOAD_TOO_LARGE, LONG_STRINGS_TOO_LARGE);
  call.reading = true;
  call.last = now;
  return PartTicket{part->call, part->units, 0, std::min(3 * part->units, bytes_left)};
}

std::variant<PartTicket, Refusal> PostedCalls::start(std::size_t units, std::size_t header_units,
                                                     Clock::time_point now) {
  if (header_units > MAX_CALL_HEADER_UNITS) {
    return refuse(HTTP_PAYLOAD_TOO_LARGE, ARGUMENTS_TOO_LARGE);
  }
  if (units > PART_UNITS) return refuse(HTTP_PAYLOAD_TOO_LARGE, PART_TOO_LARGE);
  if (calls_.size() >= MAX_CALLS_IN_PARTS) return refuse(HTTP_TOO_MANY_REQUESTS, TOO_MANY_CALLS);
  const std::uint64_t id = next_id_++;
  InParts& call = calls_[id];
  call.reading = true;
  call.last = now;
  return PartTicket{id, units, header_units, 3 * (header_units + units)};
}

namespace {

// The most a long string's growth copies at once, once that much of it has come.
constexpr std::size_t LAST_COPY_BYTES = std::size_t{8} << 20;

// Makes room in `value` for `more` bytes as parts come, so that what a call holds follows what has
// come, not what its header announced: doubling, and once it holds LAST_COPY_BYTES or its room
// reaches half the most its length may need (`most`, three bytes a code unit), straight to that
// most. Each copy runs on the main loop between parts, so none moves more than LAST_COPY_BYTES or
// half the string: growing by doubling alone copied up to half of a 300 MiB string at once, and
// growing past a byte a code unit did so again for text of longer characters, while small calls
// waited behind it. The most is one allocation of its own, whose pages are taken only as parts
// fill them, so a string of one-byte characters still takes no more memory than its size.
void make_room(std::string& value, std::size_t more, std::size_t most) {
  const std::size_t needed = value.size() + more;
  if (needed <= value.capacity()) return;
  std::size_t room = std::max(needed, std::min(most, 2 * value.capacity()));
  if (needed <= most && (room >= most / 2 || value.size() >= LAST_COPY_BYTES)) room = most;
  // A fresh string takes exactly the room asked (reserve() on a string in use would round up to
  // twice its room).
  std::string bigger;
  bigger.reserve(room);
  bigger.append(value);
  value.swap(bigger);
}

// Appends `text`, which must be UTF-8 of `units` code units, to the long strings it belongs to:
// the last one begun until it has its length, then each next one. False when it is not, or when
// it does not fit the header.
bool carve(std::vector<std::string>& strings, std::size_t& string_units,
           const std::vector<LongString>& wanted, std::string_view text, std::size_t units) {
  while (units > 0) {
    while (strings.empty() || string_units == wanted[strings.size() - 1].units) {
      if (strings.size() == wanted.size()) return false;
      strings.emplace_back();
      string_units = 0;
    }
    const std::size_t length = wanted[strings.size() - 1].units;
    const std::size_t take = std::min(units, length - string_units);
    const auto piece = take_units(text, take);
    if (!piece) return false;
    make_room(strings.back(), piece->size(), std::min(3 * length, MAX_CALL_BODY_BYTES));
    strings.back().append(*piece);
    string_units += take;
    units -= take;
  }
  return text.empty();
}

}  // namespace

std::variant<PartTaken, PostedBody, Refusal> PostedCalls::end_part(const PartTicket& part,
                                                                   std::string_view bytes,
                                                                   Clock::time_point now) {
  try {
    return end(part, bytes, now);
  } catch (const std::bad_alloc&) {
    calls_.erase(part.call);
    return out_of_memory();
  }
}

std::variant<PartTaken, PostedBody, Refusal> PostedCalls::end(const PartTicket& part,
                                                              std::string_view bytes,
                                                              Clock::time_point now) {
  const auto found = calls_.find(part.call);
  if (found == calls_.end() || !found->second.reading) return refuse(HTTP_GONE, CALL_DROPPED);
  InParts& call = found->second;
  const auto end_call = [&](unsigned status, std::string_view message) -> Refusal {
    calls_.erase(found);
    return refuse(status, message);
  };
  std::string_view text = bytes;
  if (!call.started) {
    const auto header_text = take_units(text, part.header_units);
    if (!header_text) return end_call(HTTP_BAD_REQUEST, MALFORMED_CALL);
    auto header = read_call_header(*header_text);
    if (auto* refusal = std::get_if<Refusal>(&header))
      return end_call(refusal->status, refusal->message);
    call.header = std::get<CallHeader>(std::move(header));
    call.strings.reserve(call.header.long_strings.size());
    call.started = true;
    if (part.units > call.header.body_units || (part.units == 0 && call.header.body_units > 0)) {
      return end_call(HTTP_BAD_REQUEST, LONG_STRINGS_MISMATCH);
    }
  }
  if (text.size() > std::min(3 * part.units, call.header.most_body_bytes - call.bytes)) {
    return call.bytes + text.size() > MAX_CALL_BODY_BYTES
               ? end_call(HTTP_PAYLOAD_TOO_LARGE, LONG_STRINGS_TOO_LARGE)
               : end_call(HTTP_BAD_REQUEST, PART_MISMATCH);
  }
  // The part's text is walked once, as it goes to its long strings. Only when that fails is it
  // walked again, to tell a part that is not UTF-8 of its length from one that is but splits a
  // character across two long strings.
  if (!carve(call.strings, call.string_units, call.header.long_strings, text, part.units)) {
    std::string_view rest = text;
    const bool whole = take_units(rest, part.units) && rest.empty();
    return end_call(HTTP_BAD_REQUEST, whole ? LONG_STRINGS_MISMATCH : PART_MISMATCH);
  }
  call.bytes += text.size();
  call.units += part.units;
  call.reading = false;
  call.last = now;
  if (call.units < call.header.body_units) return PartTaken{part.call};
  // Long strings of no length come after the last text.
  while (call.strings.size() < call.header.long_strings.size()) call.strings.emplace_back();
  PostedBody whole{std::move(call.header), std::move(call.strings)};
  calls_.erase(found);
  return whole;
}

void PostedCalls::drop(std::uint64_t call) { calls_.erase(call); }

void PostedCalls::drop_all() { calls_.clear(); }

std::size_t PostedCalls::drop_waiting(Clock::time_point now) {
  std::erase_if(calls_,
                [now](const auto& entry) { return now - entry.second.last > PART_WAIT_LIMIT; });
  return calls_.size();
}

std::string answer_text(const Result<Json>& outcome) {
  if (outcome) {
    return "{\"ok\":" + outcome.value().dump(-1, ' ', false, Json::error_handler_t::replace) + "}";
  }
  return Json{{"err", outcome.message()}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tessan::core
