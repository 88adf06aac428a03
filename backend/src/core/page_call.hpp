// Page calls as they cross from the page's script to the backend, in their two forms, and the
// answer envelope every caller of the command table gets back.
//
// A small call is a script message of three strings: the bridge token, the command name and the
// arguments as JSON text. A call with long strings (top-level string arguments of
// LONG_STRING_LENGTH UTF-16 code units or more) is posted instead: the token in TOKEN_HEADER, the
// call described in CALL_HEADER, and the long strings themselves, one after the other, as the body,
// so that the usual single one is never copied into a JSON text and never scanned as one.
//
// The call header is percent-encoded UTF-8 made of fields, each its length in UTF-16 code units
// written in decimal, ':' and the field: the command name, the arguments' JSON text without the
// long strings, then for each long string its name and its length in UTF-16 code units (as a
// decimal field of its own). The engine sends text as UTF-8 with any lone surrogate as U+FFFD,
// which keeps the lengths.
#pragma once

#include <cstddef>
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
inline constexpr const char* CALL_HEADER = "X-Tessan-Call";

// The arguments' JSON text of a call, beside its long strings. A script message is read and parsed
// on the main loop, so it must stay small; every call the page makes does: its largest is a sealed
// profile of 133120 bytes nested in `native`'s arguments, at most about 800 KB once escaped.
inline constexpr std::size_t MAX_ARGUMENTS_BYTES = std::size_t{4} << 20;
// The call header as it arrives: those arguments at worst percent-encoded (three bytes a byte),
// with room for the command and the long strings' names and lengths.
inline constexpr std::size_t MAX_CALL_HEADER_BYTES = 3 * MAX_ARGUMENTS_BYTES + 65536;
// The body of a posted call, its long strings. The largest picture the decoder takes in, 8192 by
// 8192 RGBA stored without compression (256 MiB of pixels), is about 342 MiB as standard base64;
// a paste is far smaller. Above this the call is refused before more of it is held.
inline constexpr std::size_t MAX_CALL_BODY_BYTES = std::size_t{512} << 20;

inline constexpr std::string_view FOREIGN_CALL_REFUSED = "Call refused: not from the app's page.";
inline constexpr std::string_view MALFORMED_CALL = "a call needs a command name and its arguments";
inline constexpr std::string_view LONG_STRINGS_MISMATCH =
    "a call's long strings do not match its header";
inline constexpr std::string_view POST_ONLY = "Only POST is accepted here.";
// Built from the limits, so that the messages always name the ones in force.
inline const std::string ARGUMENTS_TOO_LARGE = "The call's arguments are too large (at most " +
                                               std::to_string(MAX_ARGUMENTS_BYTES >> 20) +
                                               " MiB of JSON beside its long strings).";
inline const std::string LONG_STRINGS_TOO_LARGE =
    "The call's long strings are too large (at most " + std::to_string(MAX_CALL_BODY_BYTES >> 20) +
    " MiB).";

// HTTP statuses of the invoke endpoint's answers.
inline constexpr unsigned HTTP_OK = 200;
inline constexpr unsigned HTTP_BAD_REQUEST = 400;
inline constexpr unsigned HTTP_FORBIDDEN = 403;
inline constexpr unsigned HTTP_METHOD_NOT_ALLOWED = 405;
inline constexpr unsigned HTTP_PAYLOAD_TOO_LARGE = 413;
inline constexpr unsigned HTTP_HEADER_TOO_LARGE = 431;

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

// The call a script message carries, or the message to answer it with.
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
  std::optional<std::string_view> call;  // CALL_HEADER as sent
};

struct LongString {
  std::string name;
  std::size_t units;  // UTF-16 code units
};

// A call header read and checked; the body is still to come.
struct CallHeader {
  std::string command;
  std::string arguments;  // JSON text
  std::vector<LongString> long_strings;
  // The body's size at least (one byte a code unit, exact for ASCII) and at most (three bytes a
  // code unit, never above MAX_CALL_BODY_BYTES).
  std::size_t least_body_bytes = 0;
  std::size_t most_body_bytes = 0;
};

// Everything about a posted call that can be checked before its body is read: method, origin,
// token, the header's size and form, and the body's size the header announces.
std::variant<CallHeader, Refusal> read_posted_request(const PostedRequest& request,
                                                      std::string_view token);

// Whether a body that has reached `size` bytes while being read is refused: above the largest the
// header allows it does not match it, above MAX_CALL_BODY_BYTES it is too large.
std::optional<Refusal> refuse_body_size(const CallHeader& header, std::size_t size);

// The call a posted request carries, its long strings taken from `body` into the arguments: the
// body itself when it is the one long string, so that it is never copied.
std::variant<PageCall, Refusal> read_posted_call(CallHeader header, std::string body);

// The answer envelope: {"ok": value} or {"err": message}, as JSON text. Text that is not UTF-8 is
// written with U+FFFD rather than failing the answer.
std::string answer_text(const Result<Json>& outcome);

}  // namespace tessan::core
