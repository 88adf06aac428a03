// Page calls as they cross from the page's script to the backend, in their two forms, and the
// answer envelope every caller of the command table gets back: one include for the adapters.
//
// A small call is a script message of three strings (call/message_call.hpp). A call with long
// strings (top-level string arguments of LONG_STRING_LENGTH UTF-16 code units or more) is posted
// instead, so that the usual single one is never copied into a JSON text and never scanned as one:
// a call header (call/call_header.hpp), then the long strings, in parts (call/posted_calls.hpp).
// The engine sends text as UTF-8 with any lone surrogate as U+FFFD, which keeps the lengths; the
// script never ends a part between the halves of a surrogate pair, so each part is UTF-8 of its
// own announced length. Byte counts and code unit counts are kept apart throughout: a code unit
// takes one to three bytes.
#pragma once

#include <cstddef>

#include "core/call/answer.hpp"
#include "core/call/call_header.hpp"
#include "core/call/message_call.hpp"
#include "core/call/posted_calls.hpp"
#include "core/call/refusal.hpp"

namespace tessan::core {

// String arguments from this many UTF-16 code units on travel in the body of a posted call.
inline constexpr std::size_t LONG_STRING_LENGTH = 65536;

}  // namespace tessan::core
