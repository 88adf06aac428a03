// The answer envelope, written with U+FFFD for anything that is not UTF-8.
#include "core/call/answer.hpp"

namespace tessan::core {

std::string answer_text(const Result<Json>& outcome) {
  if (outcome) {
    return "{\"ok\":" + outcome.value().dump(-1, ' ', false, Json::error_handler_t::replace) + "}";
  }
  return Json{{"err", outcome.message()}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tessan::core
