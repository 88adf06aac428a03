// The bridge script (bridge.js) with this process's settings.
#include "gtk/bridge/bridge_script.hpp"

#include "base/json.hpp"
#include "core/page_call.hpp"
#include "gtk/app/config.hpp"
#include "gtk/bridge/bridge_source.hpp"

namespace tessan::gtk {

std::string bridge_script(std::string_view token) {
  // The script gets its limits, header names and accepted status from the constants the C++ side
  // uses, so both ends change together.
  const Json settings = {
      {"token", token},
      {"handler", MESSAGE_HANDLER},
      {"longLength", core::LONG_STRING_LENGTH},
      {"maxArguments", core::MAX_ARGUMENTS_BYTES},
      {"argumentsTooLarge", core::ARGUMENTS_TOO_LARGE},
      {"tokenHeader", core::TOKEN_HEADER},
      {"partHeader", core::PART_HEADER},
      {"partLength", core::PART_UNITS},
      {"accepted", core::HTTP_ACCEPTED},
      {"invokeUrl", INVOKE_URL},
  };
  // BRIDGE_SOURCE has to be one function expression: the result reads (source)({...}); and calls
  // it at once, with the JSON text as its object argument.
  return "(" + std::string(BRIDGE_SOURCE) + ")(" + settings.dump() + ");\n";
}

}  // namespace tessan::gtk
