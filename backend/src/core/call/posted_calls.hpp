// Posted calls, taken in parts: the calls with long strings, which never travel as one JSON text.
//
// A call's body is its long strings, one after the other, sent in parts of at most PART_UNITS code
// units, each a POST of its own made once the one before is answered: the engine holds the
// window's main loop while it carries a request body to the handler, up to a second per 100 MiB,
// and a part holds it for a few milliseconds. Every part carries the token in TOKEN_HEADER and, in
// PART_HEADER, decimal numbers joined by ':': the call's id (0 on the first part, which starts the
// call; then the id its answer gave), the part's offset among the long strings and its length,
// both in UTF-16 code units. The first part adds a fourth number, the length in code units of the
// call header, which its body starts with, before its share of the long strings. A part that is
// not the last is answered HTTP_ACCEPTED with the call's id as the body; the last one with the
// call's answer.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "core/call/call_header.hpp"
#include "core/call/message_call.hpp"
#include "core/call/refusal.hpp"

namespace tessan::core {

inline constexpr const char* TOKEN_HEADER = "X-Tessan-Token";
inline constexpr const char* PART_HEADER = "X-Tessan-Part";

// The most a part carries (its body at most three bytes a code unit). The engine holds the main
// loop a few milliseconds a MiB for each; bench/shell/large_calls.mjs finds small calls answered
// as soon between parts of 1 to 4 Mi units, slower from 8, and the least memory held with 1.
inline constexpr std::size_t PART_UNITS = std::size_t{1} << 20;
// Calls whose parts are still coming, at most: each may hold up to MAX_CALL_BODY_BYTES.
inline constexpr std::size_t MAX_CALLS_IN_PARTS = 4;
// A call whose next part has not begun this long after the last is dropped: the page that sent it
// is gone or has given up. A part takes the engine well under a second even on a busy machine.
inline constexpr std::chrono::seconds PART_WAIT_LIMIT{60};

inline constexpr std::string_view POST_ONLY = "Only POST is accepted here.";
inline constexpr std::string_view MALFORMED_PART =
    "a call's part needs its call id, offset and length";
inline constexpr std::string_view PART_OUT_OF_ORDER = "a call's part is out of order or repeated";
inline constexpr std::string_view PART_MISMATCH = "a call's part does not match its length";
inline constexpr std::string_view CALL_DROPPED =
    "The call was dropped before all of it came (a part was refused, the page was reloaded, or the "
    "next part came too late).";
// Built from the limits, so that the messages always name the ones in force.
inline const std::string PART_TOO_LARGE =
    "a call's part is too large (at most " + std::to_string(PART_UNITS) + " UTF-16 code units)";
inline const std::string TOO_MANY_CALLS =
    "Too many large calls at once (at most " + std::to_string(MAX_CALLS_IN_PARTS) + ").";

// What the adapter knows of a posted request before reading its body.
struct PostedRequest {
  std::string_view method;
  bool from_app_view = false;  // sent by the app's own web view
  std::optional<std::string_view> token;
  std::optional<std::string_view> part;  // PART_HEADER as sent
};

// Anything but a POST of the app's page with its token is refused before anything else is read.
std::optional<Refusal> refuse_sender(const PostedRequest& request, std::string_view token);

using Clock = std::chrono::steady_clock;

// A part checked before its body is read.
struct PartTicket {
  std::uint64_t call = 0;        // the call's id
  std::size_t units = 0;         // code units of the long strings it carries
  std::size_t header_units = 0;  // code units of the call header before them (the first part)
  std::size_t most_bytes = 0;    // its body at most: a body that reaches more is refused
};

// A part taken, with more to come: the answer to it is the call's id.
struct PartTaken {
  std::uint64_t call = 0;
};

// A part taken: more to come, or the last, and the call it completes.
using PartEnd = std::variant<PartTaken, PageCall>;

// The posted calls whose parts are still coming, by id. Each part is checked before its body is
// read and again once it is; a call takes its parts in order, one at a time, and any part refused
// drops its call, so that a refusal ends the call at once and frees what it held. A failed
// allocation refuses the part, and drops its call, with HTTP_INSUFFICIENT_STORAGE and
// NOT_ENOUGH_MEMORY. Not thread-safe: the adapter keeps it on one thread.
class PostedCalls {
 public:
  // What may be checked of a part before its body is read: the sender, PART_HEADER, that the part
  // is the next one of a call in progress and fits what its header announced, or that it starts
  // one, when there is room for it, with a header of a length the endpoint takes.
  Result<PartTicket, Refusal> begin_part(const PostedRequest& request, std::string_view token,
                                         Clock::time_point now);

  // Takes a part's body, read whole or up to `part.most_bytes` + 1 bytes: the first part's starts
  // with the call header, read and checked as read_call_header does; the rest must be UTF-8 of the
  // part's length, and is walked once. Its text goes to the long strings it belongs to, each a
  // string of its own, grown as its text comes, by doubling and then in one step to the most its
  // length may need (three bytes a code unit), so that no part copies more than a few MiB. The
  // last part hands back the call: its arguments' JSON read (a failure to parse is the call's own
  // answer, HTTP_OK with the reader's message, as for a script message) and the long strings
  // moved into them, never copied nor walked again.
  Result<PartEnd, Refusal> end_part(const PartTicket& part, std::string_view bytes,
                                    Clock::time_point now);

  // Drops one call (its part could not be read), every call (the page that sent them is gone), or
  // the calls whose next part has not begun within PART_WAIT_LIMIT; answers how many remain.
  void drop(std::uint64_t call);
  void drop_all();
  std::size_t drop_waiting(Clock::time_point now);

  std::size_t size() const { return calls_.size(); }

 private:
  struct InParts {
    CallHeader header;
    std::vector<std::string> strings;  // the long strings begun so far
    std::size_t string_units = 0;      // code units in the last of them
    std::size_t bytes = 0;             // bytes of long strings taken so far
    std::size_t units = 0;             // code units of long strings taken so far
    bool reading = false;              // a part has begun and not ended
    bool started = false;              // the first part has ended: the header is read
    Clock::time_point last;
  };

  Result<PartTicket, Refusal> begin(const PostedRequest& request, std::string_view token,
                                    Clock::time_point now);
  Result<PartTicket, Refusal> start(std::size_t units, std::size_t header_units,
                                    Clock::time_point now);
  Result<PartEnd, Refusal> end(const PartTicket& part, std::string_view bytes,
                               Clock::time_point now);

  std::map<std::uint64_t, InParts> calls_;
  std::uint64_t next_id_ = 1;
};

}  // namespace tessan::core
