// Reading a posted part's body from the engine's stream without holding the main loop.
#pragma once

#include <gio/gio.h>

#include <cstddef>
#include <functional>
#include <string>
#include <variant>

#include "core/page_call.hpp"

namespace tessan::gtk {

// The body read (whole, or one byte more than `most_bytes` when it is longer), or why it could
// not be: the stream failed, or its buffer could not be had.
using PartBodyRead = std::function<void(std::variant<std::string, core::Refusal>)>;

// Reads `stream` (taking over the caller's reference) a slice at a time, one slice per turn of the
// main loop below the priority of input, drawing and script messages, into a buffer reserved once.
// `done` runs on the main loop, and not at all once the loop has ended.
void read_part_body(GInputStream* stream, std::size_t most_bytes, PartBodyRead done);

}  // namespace tessan::gtk
