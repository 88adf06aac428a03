// Page calls as they cross from the page's script to the backend, in their two forms, and the
// answer envelope every caller of the command table gets back.
//
// A small call is a script message of three strings: the bridge token, the command name and the
// arguments as JSON text. A call with long strings (top-level string arguments of
// LONG_STRING_LENGTH UTF-16 code units or more) is posted instead, so that the usual single one is
// never copied into a JSON text and never scanned as one. Its body is the long strings, one after
// the other, sent in parts of at most PART_UNITS code units, each a POST of its own made once the
// one before is answered: the engine holds the window's main loop while it carries a request body
// to the handler, up to a second per 100 MiB, and a part holds it for a few milliseconds.
//
// Every part carries the token in TOKEN_HEADER and, in PART_HEADER, decimal numbers joined by ':':
// the call's id (0 on the first part, which starts the call; then the id its answer gave), the
// part's offset among the long strings and its length, both in UTF-16 code units. The first part
// adds a fourth number, the length in code units of the call header, which its body starts with,
// before its share of the long strings. The call header is UTF-8 made of fields, each its length
// in UTF-16 code units written in decimal, ':' and the field: the command name, the arguments'
// JSON text without the long strings, then for each long string its name and its length in
// UTF-16 code units (as a decimal field of its own). A part that is not the last is answered
// HTTP_ACCEPTED with the call's id as the body; the last one with the call's answer. The engine
// sends text as UTF-8 with any lone surrogate as U+FFFD, which keeps the lengths; the script never
// ends a part between the halves of a surrogate pair, so each part is UTF-8 of its own announced
// length. Byte counts and code unit counts are kept apart throughout: a code unit takes one to
// three bytes.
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

#include "base/json.hpp"
#include "base/result.hpp"

namespace tessan::core {

// String arguments from this many UTF-16 code units on travel in the body of a posted call.
inline constexpr std::size_t LONG_STRING_LENGTH = 65536;
inline constexpr const char* TOKEN_HEADER = "X-Tessan-Token";
inline constexpr const char* PART_HEADER = "X-Tessan-Part";

// The arguments' JSON text of a call, beside its long strings. A script message is read and parsed
// on the main loop, so it must stay small; every call the page makes does: its largest is a sealed
// profile of 133120 bytes nested in `native`'s arguments, at most about 800 KB once escaped.
inline constexpr std::size_t MAX_ARGUMENTS_BYTES = std::size_t{4} << 20;
// The call header, in code units: those arguments, with room for the command and the long
// strings' names and lengths. A first part announcing a longer one is refused unread.
inline constexpr std::size_t MAX_CALL_HEADER_UNITS = MAX_ARGUMENTS_BYTES + 65536;
// The body of a posted call, its long strings. The largest picture the decoder takes in, 8192 by
// 8192 RGBA stored without compression (256 MiB of pixels), is about 342 MiB as standard base64;
// a paste is far smaller. Above this the call is refused before more of it is held.
inline constexpr std::size_t MAX_CALL_BODY_BYTES = std::size_t{512} << 20;
// The most a part carries (its body at most three bytes a code unit). The engine holds the main
// loop a few milliseconds a MiB for each; bench/shell/large_calls.mjs finds small calls answered
// as soon between parts of 1 to 4 Mi units, slower from 8, and the least memory held with 1.
inline constexpr std::size_t PART_UNITS = std::size_t{1} << 20;
// Calls whose parts are still coming, at most: each may hold up to MAX_CALL_BODY_BYTES.
inline constexpr std::size_t MAX_CALLS_IN_PARTS = 4;
// A call whose next part has not begun this long after the last is dropped: the page that sent it
// is gone or has given up. A part takes the engine well under a second even on a busy machine.
inline constexpr std::chrono::seconds PART_WAIT_LIMIT{60};

inline constexpr std::string_view FOREIGN_CALL_REFUSED = "Call refused: not from the app's page.";
inline constexpr std::string_view MALFORMED_CALL = "a call needs a command name and its arguments";
inline constexpr std::string_view LONG_STRINGS_MISMATCH =
    "a call's long strings do not match its header";
inline constexpr std::string_view POST_ONLY = "Only POST is accepted here.";
inline constexpr std::string_view MALFORMED_PART =
    "a call's part needs its call id, offset and length";
inline constexpr std::string_view PART_OUT_OF_ORDER = "a call's part is out of order or repeated";
inline constexpr std::string_view PART_MISMATCH = "a call's part does not match its length";
inline constexpr std::string_view CALL_DROPPED =
    "The call was dropped before all of it came (a part was refused, the page was reloaded, or the "
    "next part came too late).";
// Built from the limits, so that the messages always name the ones in force.
inline const std::string ARGUMENTS_TOO_LARGE = "The call's arguments are too large (at most " +
                                               std::to_string(MAX_ARGUMENTS_BYTES >> 20) +
                                               " MiB of JSON beside its long strings).";
inline const std::string LONG_STRINGS_TOO_LARGE =
    "The call's long strings are too large (at most " + std::to_string(MAX_CALL_BODY_BYTES >> 20) +
    " MiB).";
inline const std::string PART_TOO_LARGE =
    "a call's part is too large (at most " + std::to_string(PART_UNITS) + " UTF-16 code units)";
inline const std::string TOO_MANY_CALLS =
    "Too many large calls at once (at most " + std::to_string(MAX_CALLS_IN_PARTS) + ").";

// HTTP statuses of the invoke endpoint's answers.
inline constexpr unsigned HTTP_OK = 200;
inline constexpr unsigned HTTP_ACCEPTED = 202;
inline constexpr unsigned HTTP_BAD_REQUEST = 400;
inline constexpr unsigned HTTP_FORBIDDEN = 403;
inline constexpr unsigned HTTP_METHOD_NOT_ALLOWED = 405;
inline constexpr unsigned HTTP_GONE = 410;
inline constexpr unsigned HTTP_PAYLOAD_TOO_LARGE = 413;
inline constexpr unsigned HTTP_TOO_MANY_REQUESTS = 429;
inline constexpr unsigned HTTP_INSUFFICIENT_STORAGE = 507;

struct PageCall {
  std::string command;
  Json arguments;
};

// The string properties of a script message as the adapter found them: absent when the message
// has no string of that name.
struct CallMessage {
  std::optional<std::string_view> token;
  std::optional<std::string_view> command;
  std::optional<std::string_view> arguments;
};

// The call a script message carries, or the message to answer it with. A command name longer than
// MAX_COMMAND_NAME_BYTES is answered not found before it is copied.
Result<PageCall> read_message_call(const CallMessage& message, std::string_view token);

// A posted call answered without running: the HTTP status and the message.
struct Refusal {
  unsigned status;
  std::string message;
};

// What the adapter knows of a posted request before reading its body.
struct PostedRequest {
  std::string_view method;
  bool from_app_view = false;  // sent by the app's own web view
  std::optional<std::string_view> token;
  std::optional<std::string_view> part;  // PART_HEADER as sent
};

struct LongString {
  std::string name;
  std::size_t units;  // UTF-16 code units
};

// A call header read and checked; the long strings are still to come.
struct CallHeader {
  std::string command;
  std::string arguments;  // JSON text
  std::vector<LongString> long_strings;
  std::size_t body_units = 0;  // the long strings' code units together
  // The most bytes they may take: three a code unit, never above MAX_CALL_BODY_BYTES.
  std::size_t most_body_bytes = 0;
};

// Anything but a POST of the app's page with its token is refused before anything else is read.
std::optional<Refusal> refuse_sender(const PostedRequest& request, std::string_view token);

// A call header's text read and checked: its form, the command name's length (a longer one is the
// call's own not-found answer), the arguments' size and the body's size it announces.
std::variant<CallHeader, Refusal> read_call_header(std::string_view text);

// Whether a body that has reached `size` bytes while being read is refused: above the largest the
// header allows it does not match it, above MAX_CALL_BODY_BYTES it is too large.
std::optional<Refusal> refuse_body_size(const CallHeader& header, std::size_t size);

// The call a posted request carries, its long strings (one string each, in the header's order, as
// PostedCalls hands them over: already checked part by part, so not walked again) moved into the
// arguments, never copied. A failed allocation is refused with HTTP_INSUFFICIENT_STORAGE and
// NOT_ENOUGH_MEMORY.
std::variant<PageCall, Refusal> read_posted_call(CallHeader header,
                                                 std::vector<std::string> strings);

// The same from the whole body, the long strings one after the other, each checked to be UTF-8 of
// its announced length: the body itself becomes the argument when it is the one long string;
// several are copied out of it (callers that hold a whole body: tests and the fuzzer; the bridge's
// calls in parts arrive string by string).
std::variant<PageCall, Refusal> read_posted_call(CallHeader header, std::string body);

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

// The last part taken: the call and its long strings, for read_posted_call.
struct PostedBody {
  CallHeader header;
  std::vector<std::string> strings;
};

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
  std::variant<PartTicket, Refusal> begin_part(const PostedRequest& request, std::string_view token,
                                               Clock::time_point now);

  // Takes a part's body, read whole or up to `part.most_bytes` + 1 bytes: the first part's starts
  // with the call header, read and checked as read_call_header does; the rest must be UTF-8 of the
  // part's length, and is walked once. Its text goes to the long strings it belongs to, each a
  // string of its own, grown as its text comes, by doubling and then in one step to the most its
  // length may need (three bytes a code unit), so that no part copies more than a few MiB; the last
  // part hands the call over with them, and they become the arguments without another copy.
  std::variant<PartTaken, PostedBody, Refusal> end_part(const PartTicket& part,
                                                        std::string_view bytes,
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

  std::variant<PartTicket, Refusal> begin(const PostedRequest& request, std::string_view token,
                                          Clock::time_point now);
  std::variant<PartTicket, Refusal> start(std::size_t units, std::size_t header_units,
                                          Clock::time_point now);
  std::variant<PartTaken, PostedBody, Refusal> end(const PartTicket& part, std::string_view bytes,
                                                   Clock::time_point now);

  std::map<std::uint64_t, InParts> calls_;
  std::uint64_t next_id_ = 1;
};

// The answer envelope: {"ok": value} or {"err": message}, as JSON text. Text that is not UTF-8 is
// written with U+FFFD rather than failing the answer.
std::string answer_text(const Result<Json>& outcome);

}  // namespace tessan::core
