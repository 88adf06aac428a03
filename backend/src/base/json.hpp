// The JSON value type every subsystem passes around (command arguments and answers), and the
// nesting every JSON reader of the program holds outside text to.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>

namespace tessan {

using Json = nlohmann::json;

// The most nested levels of objects and arrays a JSON text may have: the reader fails at the
// 128th. A command's arguments count from their own top value, which is level 1.
inline constexpr std::size_t MAX_JSON_NESTING = 127;

}  // namespace tessan
