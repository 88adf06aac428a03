// The command table and its argument rules.
#include "core/commands.hpp"

#include <exception>
#include <new>
#include <string>
#include <utility>

#include "base/build_info.hpp"
#include "recognition/find_profile.hpp"
#include "recognition/pictures/image_profile.hpp"

namespace tessan::core {
namespace {

std::string kind_of(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean";
    case Json::value_t::array:
      return "array";
    case Json::value_t::object:
      return "object";
    case Json::value_t::string:
      return "string";
    default:
      return "number";
  }
}

Failure invalid_args(std::string_view command, std::string_view key, const std::string& problem) {
  return fail("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
              "`: " + problem);
}

// Takes a required string argument by key, moving it out of the arguments: a picture or a pasted
// text may be a hundred megabytes, and is never copied.
Result<std::string> string_argument(Json& args, std::string_view command, const char* key) {
  if (!args.is_object()) {
    return invalid_args(command, key, "invalid type: " + kind_of(args) + ", expected an object");
  }
  const auto it = args.find(key);
  if (it == args.end())
    return invalid_args(command, key, "missing field `" + std::string(key) + "`");
  if (!it->is_string()) {
    return invalid_args(command, key, "invalid type: " + kind_of(*it) + ", expected a string");
  }
  return std::move(it->get_ref<std::string&>());
}

// Takes an optional argument of any JSON type; absent reads as null.
Result<Json> any_argument(Json& args, std::string_view command, const char* key) {
  if (!args.is_object()) {
    return invalid_args(command, key, "invalid type: " + kind_of(args) + ", expected an object");
  }
  const auto it = args.find(key);
  return it == args.end() ? Json() : std::move(*it);
}

Result<Json> as_json(Result<std::string> text) {
  if (!text) return fail(text.message());
  return Json(std::move(text).value());
}

// Runs `body` so that whatever it throws becomes a rejection instead of a lost answer.
void settle(const Reply& reply, const std::function<Result<Json>()>& body) {
  Result<Json> outcome = fail("");
  try {
    outcome = body();
  } catch (const std::bad_alloc&) {
    outcome = fail(std::string(NOT_ENOUGH_MEMORY));
  } catch (const std::exception& e) {
    outcome = fail(failed_task_message(e.what()));
  } catch (...) {
    outcome = fail(failed_task_message("unknown error"));
  }
  reply(std::move(outcome));
}

// Rejects the call with an argument's message; true when the argument was refused.
template <class T>
bool refused(const Result<T>& argument, const Reply& reply) {
  if (argument) return false;
  reply(fail(argument.message()));
  return true;
}

// A command whose whole body blocks goes straight to the blocking pool, so a long decode never
// holds a task thread.
void spawn_blocking_body(Runtime& runtime, Reply reply, std::function<Result<Json>()> body) {
  runtime.spawn_blocking(
      [reply = std::move(reply), body = std::move(body)] { settle(reply, body); });
}

// Whether a text is recognised on the in-order worker: a long one, or any while one is there.
bool recognise_in_order(Runtime& runtime, std::size_t text_size) {
  return text_size >= LONG_TEXT_BYTES || runtime.in_order_pending() > 0;
}

// The length of the longest start of `name` of at most MAX_COMMAND_NAME_BYTES bytes that does not
// end inside a UTF-8 sequence.
std::size_t quoted_length(std::string_view name) {
  std::size_t length = MAX_COMMAND_NAME_BYTES;
  while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
  return length;
}

}  // namespace

std::string quoted_name(std::string_view name) {
  if (name.size() <= MAX_COMMAND_NAME_BYTES) return std::string(name);
  return std::string(name.substr(0, quoted_length(name))) + "\u2026";
}

std::string not_found_message(std::string_view name) {
  return "Command " + quoted_name(name) + " not found";
}

std::string failed_task_message(std::string_view what) {
  return "The background task failed: " + std::string(what);
}

namespace {

// A command's handler: it takes the arguments it needs (moving them out) and answers through
// `reply`, before returning for synchronous commands, later for the others. `name` is the
// command's own, for its arguments' messages.
using Handler = void (*)(Backend& b, std::string_view name, Json& args, Reply& reply);

// Synchronous commands.

void platform(Backend&, std::string_view, Json&, Reply& reply) {
  reply(Json(std::string(PLATFORM)));
}

void app_version(Backend&, std::string_view, Json&, Reply& reply) {
  reply(Json(std::string(build::VERSION) + " (build " + std::string(build::BUILD_ID) + ")"));
}

void service_config(Backend&, std::string_view, Json&, Reply& reply) {
  reply(Json{{"updateConfigured", build::UPDATE_CONFIGURED}});
}

void take_pending_profile(Backend& b, std::string_view, Json&, Reply& reply) {
  auto profile = b.pending_profile.take();
  reply(profile ? Json(std::move(*profile)) : Json());
}

void profile_from_text(Backend& b, std::string_view name, Json& args, Reply& reply) {
  auto text = string_argument(args, name, "text");
  if (refused(text, reply)) return;
  const std::size_t text_size = text.value().size();
  auto recognise = [text = std::move(text).value()]() -> Result<Json> {
    auto profile = recognition::find_profile(text);
    if (!profile) return fail(std::string(NO_PROFILE_FOUND));
    return Json(std::move(*profile));
  };
  // A short text behind a long one waits its turn, so that answers keep the calls' order.
  if (recognise_in_order(b.runtime, text_size)) {
    b.runtime.spawn_in_order([reply = std::move(reply), recognise = std::move(recognise)] {
      settle(reply, [&] { return recognise(); });
    });
  } else {
    settle(reply, [&] { return recognise(); });
  }
}

// Asynchronous commands: arguments are taken now, the body runs as a task.

void native(Backend& b, std::string_view name, Json& args, Reply& reply) {
  auto method = string_argument(args, name, "method");
  if (refused(method, reply)) return;
  auto native_args = any_argument(args, name, "args");
  if (refused(native_args, reply)) return;
  b.runtime.spawn([&b, reply = std::move(reply), method = std::move(method).value(),
                   native_args = std::move(native_args).value()] {
    settle(reply, [&] { return service::call_native(*b.native, method, native_args); });
  });
}

void profile_from_image(Backend& b, std::string_view name, Json& args, Reply& reply) {
  auto data = string_argument(args, name, "data");
  if (refused(data, reply)) return;
  spawn_blocking_body(b.runtime, std::move(reply), [data = std::move(data).value()] {
    return as_json(recognition::profile_from_image_data(data));
  });
}

void profile_from_clipboard(Backend& b, std::string_view, Json&, Reply& reply) {
  spawn_blocking_body(b.runtime, std::move(reply),
                      [] { return as_json(recognition::clipboard_profile()); });
}

void check_update(Backend& b, std::string_view, Json&, Reply& reply) {
  b.runtime.spawn([reply = std::move(reply)] {
    settle(reply, [] { return Result<Json>(service::check_update()); });
  });
}

void open_external(Backend& b, std::string_view name, Json& args, Reply& reply) {
  auto what = string_argument(args, name, "what");
  if (refused(what, reply)) return;
  b.runtime.spawn([&b, reply = std::move(reply), what = std::move(what).value()]() mutable {
    auto address = service::address_to_open(b.update_address, what);
    if (!address) {
      reply(fail(address.message()));
      return;
    }
    b.runtime.spawn_blocking([&b, reply = std::move(reply), address = std::move(address).value()] {
      settle(reply, [&]() -> Result<Json> {
        auto opened = b.opener->open(address);
        if (!opened) return fail(opened.message());
        return Json();
      });
    });
  });
}

struct Command {
  std::string_view name;
  Handler handler;
};

// The command table: the names the page may call, matched byte for byte.
constexpr Command COMMANDS[] = {
    {"platform", platform},
    {"app_version", app_version},
    {"service_config", service_config},
    {"take_pending_profile", take_pending_profile},
    {"profile_from_text", profile_from_text},
    {"native", native},
    {"profile_from_image", profile_from_image},
    {"profile_from_clipboard", profile_from_clipboard},
    {"check_update", check_update},
    {"open_external", open_external},
};

}  // namespace

bool Dispatcher::dispatch(std::string_view name, Json args, Reply reply) {
  for (const Command& command : COMMANDS) {
    if (command.name == name) {
      command.handler(backend_, name, args, reply);
      return true;
    }
  }
  return false;
}

void handle_page_call(Dispatcher& dispatcher, std::string_view name, Json args, Reply reply) {
  if (name.size() > MAX_COMMAND_NAME_BYTES) {
    reply(fail(not_found_message(name)));
    return;
  }
  if (name.find(':') != std::string_view::npos) {
    reply(fail("Command " + std::string(name) + " not allowed by ACL"));
    return;
  }
  // The dispatcher takes the reply only for names it knows; it has not answered when it throws.
  Reply keep = reply;
  try {
    if (!dispatcher.dispatch(name, std::move(args), std::move(reply))) {
      keep(fail(not_found_message(name)));
    }
  } catch (const std::bad_alloc&) {
    keep(fail(std::string(NOT_ENOUGH_MEMORY)));
  }
}

}  // namespace tessan::core
