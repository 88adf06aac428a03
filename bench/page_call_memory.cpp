// Memory of page calls on their way through the core, each case in a process of its own, beside
// the size of what the call carries (its baseline): a call in parts fed as the window's bridge
// feeds it, then read and run; a script message with a long command name. Prints, per case, the
// growth of the address space (VmPeak) and of the resident memory (VmHWM) over the process's own
// at the start, and their ratio to the call's size.
//
//   page_call_memory            every case
//   page_call_memory NAME       one case, in this process (for a shim in LD_PRELOAD)
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <variant>
#include <vector>

#include "core/commands.hpp"
#include "core/page_call.hpp"

namespace {

namespace core = tessan::core;

constexpr std::string_view TOKEN = "0123456789abcdef0123456789abcdef";

// A /proc/self/status field, in KiB.
long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field) + 1));
  }
  return -1;
}

core::PostedRequest request(const std::string& part) { return {"POST", true, TOKEN, part}; }

// PART_HEADER; a first part also names the length of the call header its body starts with.
std::string part_header(std::uint64_t call, std::size_t offset, std::size_t units,
                        const std::string* header = nullptr) {
  std::string text =
      std::to_string(call) + ":" + std::to_string(offset) + ":" + std::to_string(units);
  if (header != nullptr) text.append(":").append(std::to_string(header->size()));
  return text;
}

// Feeds `body` in parts of PART_UNITS ASCII code units, as the bridge does, and answers what the
// call's last part gives: the answer text, or the refusal's status and message.
std::string feed(const std::string& command, const std::string& arguments,
                 const std::vector<std::pair<std::string, std::size_t>>& strings,
                 const std::function<char(std::size_t)>& byte_at, std::size_t stop_after = 0) {
  // The header as the script writes it (ASCII strings: a code unit a byte).
  const auto field = [](std::string_view value) {
    return std::to_string(value.size()) + ":" + std::string(value);
  };
  std::string text = field(command) + field(arguments);
  std::size_t total = 0;
  for (const auto& [name, units] : strings) {
    text += field(name) + field(std::to_string(units));
    total += units;
  }
  const std::string header = text;
  core::PostedCalls calls;
  std::uint64_t id = 0;
  std::string bytes;
  for (std::size_t offset = 0, parts = 0; offset < total; ++parts) {
    if (stop_after != 0 && parts == stop_after) return "stopped with the call in parts";
    const std::size_t units = std::min(core::PART_UNITS, total - offset);
    auto begun =
        calls.begin_part(request(part_header(id, offset, units, id == 0 ? &header : nullptr)),
                         TOKEN, core::Clock::now());
    if (!begun) return std::to_string(begun.error().status) + " " + begun.message();
    const auto ticket = begun.value();
    bytes = id == 0 ? header : std::string();
    for (std::size_t i = 0; i < units; ++i) bytes += byte_at(offset + i);
    auto ended = calls.end_part(ticket, bytes, core::Clock::now());
    id = ticket.call;
    offset += units;
    if (!ended) return std::to_string(ended.error().status) + " " + ended.message();
    if (auto* call = std::get_if<core::PageCall>(&ended.value())) {
      std::string().swap(bytes);
      core::Backend backend;
      core::Dispatcher dispatcher(backend);
      // Long texts are answered from a worker.
      std::promise<std::string> answer;
      core::handle_page_call(dispatcher, call->command, std::move(call->arguments),
                             [&](const tessan::Result<tessan::Json>& outcome) {
                               answer.set_value(core::answer_text(outcome).substr(0, 100));
                             });
      return answer.get_future().get();
    }
  }
  return "no answer";
}

struct Case {
  const char* name;
  std::size_t carried;  // bytes the call carries: the baseline
  std::function<std::string()> run;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"4 calls announcing 512 MiB, one 1-unit part each", 4,
       [] {
         // Four calls in parts at once, each after its first part of one unit; the process is
         // measured while they wait for the rest.
         core::PostedCalls calls;
         const std::size_t units = std::size_t{512} << 20;
         for (int i = 0; i < 4; ++i) {
           const std::string header = "17:profile_from_text2:{}4:text9:" + std::to_string(units);
           auto begun =
               calls.begin_part(request(part_header(0, 0, 1, &header)), TOKEN, core::Clock::now());
           if (!begun) return begun.message();
           auto ended = calls.end_part(begun.value(), header + "a", core::Clock::now());
           if (!ended) return std::string("refused");
         }
         return std::to_string(calls.size()) + " calls waiting";
       }},
      {"profile_from_text, 150 Mi units in parts", std::size_t{150} << 20,
       [] {
         return feed("profile_from_text", "{}", {{"text", std::size_t{150} << 20}},
                     [](std::size_t) { return 'a'; });
       }},
      {"profile_from_text, two 256 MiB strings", std::size_t{512} << 20,
       [] {
         return feed("profile_from_text", "{}",
                     {{"text", std::size_t{256} << 20}, {"other", std::size_t{256} << 20}},
                     [](std::size_t) { return 'A'; });
       }},
      {"script message, 256 MiB command name", std::size_t{256} << 20,
       [] {
         const std::string name(std::size_t{256} << 20, 'x');
         auto call = core::read_message_call({TOKEN, name, std::string_view("{}")}, TOKEN);
         if (!call) return call.message().substr(0, 100);
         core::Backend backend;
         core::Dispatcher dispatcher(backend);
         std::string answer;
         core::handle_page_call(dispatcher, call.value().command, std::move(call.value().arguments),
                                [&](const tessan::Result<tessan::Json>& outcome) {
                                  answer = core::answer_text(outcome);
                                });
         return std::to_string(answer.size()) + " bytes: " + answer.substr(0, 60);
       }},
  };
  return all;
}

void run_one(const Case& c) {
  const long peak0 = status_kib("VmPeak:");
  const long hwm0 = status_kib("VmHWM:");
  const std::string answer = c.run();
  const double peak = static_cast<double>(status_kib("VmPeak:") - peak0) / 1024.0;
  const double hwm = static_cast<double>(status_kib("VmHWM:") - hwm0) / 1024.0;
  const double carried = static_cast<double>(c.carried) / (1 << 20);
  std::printf("%-50s %10.2f %12.1f %8.2fx %12.1f %8.2fx  %s\n", c.name, carried, peak,
              peak / carried, hwm, hwm / carried, answer.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    for (const Case& c : cases()) {
      if (std::string_view(argv[1]) == c.name) {
        run_one(c);
        return 0;
      }
    }
    std::fprintf(stderr, "no case %s\n", argv[1]);
    return 2;
  }
  std::printf("%-50s %10s %12s %9s %12s %9s  %s\n", "case", "call MiB", "+VmPeak MiB", "ratio",
              "+VmHWM MiB", "ratio", "answer");
  std::fflush(stdout);
  for (const Case& c : cases()) {
    const pid_t child = fork();
    if (child == 0) {
      run_one(c);
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::printf("%-50s ended with %s %d\n", c.name, WIFSIGNALED(status) ? "signal" : "status",
                  WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
    }
  }
  return 0;
}
