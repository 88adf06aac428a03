// A value or a user-facing message: the way every fallible step of the backend reports.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tessan {

// A failure carries exactly the text the page will receive.
struct Failure {
  std::string message;
};

template <class T>
class Result {
 public:
  Result(T value)
      : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit on purpose
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  const T& value() const& { return std::get<0>(state_); }
  T& value() & { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const std::string& message() const { return std::get<1>(state_).message; }

 private:
  std::variant<T, Failure> state_;
};

// A step that carries nothing on success: `return {};` succeeds.
template <>
class Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : failure_(std::move(failure)) {}  // NOLINT: implicit on purpose

  bool ok() const { return !failure_.has_value(); }
  explicit operator bool() const { return ok(); }

  const std::string& message() const { return failure_->message; }

 private:
  std::optional<Failure> failure_;
};

inline Failure fail(std::string message) { return Failure{std::move(message)}; }

}  // namespace tessan
