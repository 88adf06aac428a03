// Bounded JSON input.
#include "base/json_input.hpp"

#include <string>

namespace tessan {
namespace {

struct TooDeep {};

}  // namespace

Result<nlohmann::json> parse_json_input(std::string_view text) {
  using nlohmann::json;
  // The parser itself keeps its stack on the heap; the callback stops it once the nesting passes
  // the bound, before a deep value is built.
  const json::parser_callback_t guard = [](int depth, json::parse_event_t event, json&) {
    if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
        depth >= static_cast<int>(MAX_INPUT_NESTING)) {
      throw TooDeep{};
    }
    return true;
  };
  try {
    return json::parse(text.begin(), text.end(), guard);
  } catch (const TooDeep&) {
    return fail("JSON nested deeper than " + std::to_string(MAX_INPUT_NESTING) + " levels");
  } catch (const json::exception& e) {
    return fail(std::string("not valid JSON: ") + e.what());
  }
}

}  // namespace tessan
