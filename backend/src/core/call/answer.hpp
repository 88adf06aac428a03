// The answer envelope every caller of the command table gets back, whichever way the call came.
#pragma once

#include <string>

#include "base/json.hpp"
#include "base/result.hpp"

namespace tessan::core {

// {"ok": value} or {"err": message}, as JSON text. Text that is not UTF-8 is written with U+FFFD
// rather than failing the answer.
std::string answer_text(const Result<Json>& outcome);

}  // namespace tessan::core
