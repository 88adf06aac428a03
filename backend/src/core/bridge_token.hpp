// The page bridge's secret: a random value known only to this process and to the script it
// injects into its own page, which every call carries and the bridge checks.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tessan::core {

// getrandom's contract: fills up to `size` bytes at `into` and answers how many, or -1 with errno
// set. Injectable so that a failing source can be tried without the system's.
using RandomSource = std::function<long(unsigned char* into, std::size_t size)>;

// The system's source: getrandom(2), which blocks only until the kernel's pool is first ready.
long system_random(unsigned char* into, std::size_t size);

// A source that fails this often will not heal: an interrupted call is retried, but a source that
// cannot fill 16 bytes in this many tries (no getrandom, a seccomp filter) ends the start.
inline constexpr int MAX_RANDOM_TRIES = 32;
inline constexpr std::size_t TOKEN_BYTES = 16;

// TOKEN_BYTES random bytes in lower-case hex, or why they could not be had.
Result<std::string> make_bridge_token(const RandomSource& source = system_random);

// Compares the whole of `given` whatever its content, so that the time taken tells nothing about
// how much of a guess was right. An empty token matches nothing.
bool same_token(std::string_view given, std::string_view token);

}  // namespace tessan::core
