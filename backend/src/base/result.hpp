// A value or the reason there is none: the way every fallible step of the backend reports. The
// reason is a Failure, the text the page will receive, unless a step names another (a posted
// call's refusal also carries the HTTP status it is answered with); every reason has a `message`.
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

template <class T, class E = Failure>
class Result {
 public:
  Result(T value)
      : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit on purpose
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  const T& value() const& { return std::get<0>(state_); }
  T& value() & { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const E& error() const { return std::get<1>(state_); }
  const std::string& message() const { return error().message; }

 private:
  std::variant<T, E> state_;
};

// A step that carries nothing on success: `return {};` succeeds.
template <class E>
class Result<void, E> {
 public:
  Result() = default;
  Result(E error) : error_(std::move(error)) {}  // NOLINT: implicit on purpose

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }

  const E& error() const { return *error_; }
  const std::string& message() const { return error_->message; }

 private:
  std::optional<E> error_;
};

inline Failure fail(std::string message) { return Failure{std::move(message)}; }

}  // namespace tessan
