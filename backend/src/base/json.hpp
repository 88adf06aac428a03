// The JSON value type every subsystem passes around: command arguments and answers.
#pragma once

#include <nlohmann/json.hpp>

namespace tessan {

using Json = nlohmann::json;

}  // namespace tessan
