// Calling commands from tests and waiting for their answers.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "core/commands.hpp"

namespace tessan::core::testing {

struct Answer {
  bool ok = false;
  Json value;  // the result, or the message string of a rejection

  bool operator==(const Answer&) const = default;
};

inline Answer resolved(Json value) { return {true, std::move(value)}; }
inline Answer rejected(std::string message) { return {false, Json(std::move(message))}; }

inline void PrintTo(const Answer& a, std::ostream* os) {
  *os << (a.ok ? "ok " : "err ") << a.value.dump();
}

// Routes one page call and waits for its answer (at most a minute, so a lost reply fails the test
// instead of hanging it).
inline Answer call(Dispatcher& dispatcher, std::string_view name,
                   const Json& args = Json::object()) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  handle_page_call(dispatcher, name, args, [promise](Result<Json> outcome) {
    promise->set_value(outcome ? Answer{true, outcome.value()}
                               : Answer{false, Json(outcome.message())});
  });
  if (future.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
    ADD_FAILURE() << "no answer to " << name;
    return {};
  }
  return future.get();
}

}  // namespace tessan::core::testing
