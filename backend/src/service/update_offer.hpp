// The update offer: whether a newer version is offered, and opening its address.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace tessan::service {

inline constexpr std::string_view UPDATE_TARGET = "update";
inline constexpr std::string_view UNKNOWN_ADDRESS = "Unknown address.";
inline constexpr std::string_view NO_UPDATE_OFFERED = "No update is offered.";
inline constexpr std::string_view NOT_AVAILABLE_HERE = "Not available here.";

// The address of the offered update; a build without an update source never fills it.
class UpdateAddressSlot {
 public:
  std::optional<std::string> copy() const;
  void offer(std::string address);

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> address_;
};

// Opens an address outside the app. Runs on the blocking pool.
class ExternalOpener {
 public:
  virtual ~ExternalOpener() = default;
  virtual Result<Json> open(const std::string& address) = 0;
};

// The desktop build opens nothing.
class DesktopExternalOpener final : public ExternalOpener {
 public:
  Result<Json> open(const std::string& address) override;
};

// The `check_update` answer of a build without an update source.
Json check_update();

// The checks of `open_external` before anything is opened: the address to open, or the message.
Result<std::string> address_to_open(const UpdateAddressSlot& slot, std::string_view what);

}  // namespace tessan::service
