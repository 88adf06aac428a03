// How a posted call is answered without running: the HTTP status and the message, and the
// statuses of the invoke endpoint's answers.
#pragma once

#include <string>
#include <string_view>

namespace tessan::core {

inline constexpr unsigned HTTP_OK = 200;
inline constexpr unsigned HTTP_ACCEPTED = 202;
inline constexpr unsigned HTTP_BAD_REQUEST = 400;
inline constexpr unsigned HTTP_FORBIDDEN = 403;
inline constexpr unsigned HTTP_METHOD_NOT_ALLOWED = 405;
inline constexpr unsigned HTTP_GONE = 410;
inline constexpr unsigned HTTP_PAYLOAD_TOO_LARGE = 413;
inline constexpr unsigned HTTP_TOO_MANY_REQUESTS = 429;
inline constexpr unsigned HTTP_INSUFFICIENT_STORAGE = 507;

struct Refusal {
  unsigned status;
  std::string message;
};

inline Refusal refuse(unsigned status, std::string_view message) {
  return Refusal{status, std::string(message)};
}

}  // namespace tessan::core
