// Taking posted calls part by part: each part checked before and after its body is read, its
// text carved into the long strings it belongs to, the last one handing back the call.
#include "core/call/posted_calls.hpp"

#include <algorithm>
#include <new>
#include <utility>

#include "base/json_input.hpp"
#include "base/utf8.hpp"
#include "core/bridge_token.hpp"
#include "core/commands.hpp"

namespace tessan::core {
namespace {

Refusal out_of_memory() { return refuse(HTTP_INSUFFICIENT_STORAGE, NOT_ENOUGH_MEMORY); }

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
    const auto number = header_number(text.substr(0, colon));
    if (!number) return std::nullopt;
    numbers[count++] = *number;
    if (colon == text.size()) break;
    text.remove_prefix(colon + 1);
  }
  if (count < 3) return std::nullopt;
  return PartFields{numbers[0], numbers[1], numbers[2],
                    count == 4 ? std::optional<std::size_t>(numbers[3]) : std::nullopt};
}

// The call a posted call's header and long strings make: its arguments' JSON read, the long
// strings (one string each, in the header's order) moved into them.
Result<PageCall, Refusal> call_of(CallHeader header, std::vector<std::string> strings) {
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
}

}  // namespace

std::optional<Refusal> refuse_sender(const PostedRequest& request, std::string_view token) {
  if (request.method != "POST") return refuse(HTTP_METHOD_NOT_ALLOWED, POST_ONLY);
  if (!request.from_app_view || !request.token || !same_token(*request.token, token)) {
    return refuse(HTTP_FORBIDDEN, FOREIGN_CALL_REFUSED);
  }
  return std::nullopt;
}

Result<PartTicket, Refusal> PostedCalls::begin_part(const PostedRequest& request,
                                                    std::string_view token, Clock::time_point now) {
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

Result<PartTicket, Refusal> PostedCalls::begin(const PostedRequest& request, std::string_view token,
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

Result<PartTicket, Refusal> PostedCalls::start(std::size_t units, std::size_t header_units,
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

// Appends `body`, which must be UTF-8 of `units` code units, to the long strings it belongs to:
// the last one begun until it has its length, then each next one. False when it is not, or when
// it does not fit the header.
bool carve(std::vector<std::string>& strings, std::size_t& string_units,
           const std::vector<LongString>& wanted, std::string_view body, std::size_t units) {
  while (units > 0) {
    while (strings.empty() || string_units == wanted[strings.size() - 1].units) {
      if (strings.size() == wanted.size()) return false;
      strings.emplace_back();
      string_units = 0;
    }
    const std::size_t length = wanted[strings.size() - 1].units;
    const std::size_t take = std::min(units, length - string_units);
    const auto piece = utf8::take_units(body, take);
    if (!piece) return false;
    make_room(strings.back(), piece->size(), std::min(3 * length, MAX_CALL_BODY_BYTES));
    strings.back().append(*piece);
    string_units += take;
    units -= take;
  }
  return body.empty();
}

}  // namespace

Result<PartEnd, Refusal> PostedCalls::end_part(const PartTicket& part, std::string_view bytes,
                                               Clock::time_point now) {
  try {
    return end(part, bytes, now);
  } catch (const std::bad_alloc&) {
    calls_.erase(part.call);
    return out_of_memory();
  }
}

Result<PartEnd, Refusal> PostedCalls::end(const PartTicket& part, std::string_view bytes,
                                          Clock::time_point now) {
  const auto found = calls_.find(part.call);
  if (found == calls_.end() || !found->second.reading) return refuse(HTTP_GONE, CALL_DROPPED);
  InParts& call = found->second;
  const auto end_call = [&](unsigned status, std::string_view message) -> Refusal {
    calls_.erase(found);
    return refuse(status, message);
  };
  std::string_view body = bytes;
  if (!call.started) {
    const auto header_text = utf8::take_units(body, part.header_units);
    if (!header_text) return end_call(HTTP_BAD_REQUEST, MALFORMED_CALL);
    auto header = read_call_header(*header_text);
    if (!header) return end_call(header.error().status, header.error().message);
    call.header = std::move(header).value();
    call.strings.reserve(call.header.long_strings.size());
    call.started = true;
    if (part.units > call.header.body_units || (part.units == 0 && call.header.body_units > 0)) {
      return end_call(HTTP_BAD_REQUEST, LONG_STRINGS_MISMATCH);
    }
  }
  if (body.size() > std::min(3 * part.units, call.header.most_body_bytes - call.bytes)) {
    return call.bytes + body.size() > MAX_CALL_BODY_BYTES
               ? end_call(HTTP_PAYLOAD_TOO_LARGE, LONG_STRINGS_TOO_LARGE)
               : end_call(HTTP_BAD_REQUEST, PART_MISMATCH);
  }
  // The part's text is walked once, as it goes to its long strings. Only when that fails is it
  // walked again, to tell a part that is not UTF-8 of its length from one that is but splits a
  // character across two long strings.
  if (!carve(call.strings, call.string_units, call.header.long_strings, body, part.units)) {
    std::string_view rest = body;
    const bool whole = utf8::take_units(rest, part.units) && rest.empty();
    return end_call(HTTP_BAD_REQUEST, whole ? LONG_STRINGS_MISMATCH : PART_MISMATCH);
  }
  call.bytes += body.size();
  call.units += part.units;
  call.reading = false;
  call.last = now;
  if (call.units < call.header.body_units) return PartEnd(PartTaken{part.call});
  // Long strings of no length come after the last text.
  while (call.strings.size() < call.header.long_strings.size()) call.strings.emplace_back();
  CallHeader header = std::move(call.header);
  std::vector<std::string> strings = std::move(call.strings);
  calls_.erase(found);
  auto read = call_of(std::move(header), std::move(strings));
  if (!read) return read.error();
  return PartEnd(std::move(read).value());
}

void PostedCalls::drop(std::uint64_t call) { calls_.erase(call); }

void PostedCalls::drop_all() { calls_.clear(); }

std::size_t PostedCalls::drop_waiting(Clock::time_point now) {
  std::erase_if(calls_,
                [now](const auto& entry) { return now - entry.second.last > PART_WAIT_LIMIT; });
  return calls_.size();
}

}  // namespace tessan::core
