// The posted-call state machine driven by a script the input spells, against a model of what it
// must hold: calls begun and ended part by part, parts forged (a wrong token, another view, a part
// header of any bytes, a call header of any bytes, bodies that do not match), reads begun and never
// ended, the page reloaded, and time passing. After every step the machine holds exactly the calls
// the model holds, never more than MAX_CALLS_IN_PARTS; a dropped call's parts are refused as gone;
// a call taken whole is the call its header announced, carrying the strings its parts carried, in
// order.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/page_call.hpp"
#include "fuzz_check.hpp"
#include "support/posted_call_writer.hpp"

namespace {

using namespace tessan::core;

constexpr std::string_view TOKEN = "00112233445566778899aabbccddeeff";

// The input read a byte at a time; zeros once it is spent.
class Script {
 public:
  Script(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::string bytes(std::size_t count) {
    std::string text;
    while (count-- > 0 && !done()) text += static_cast<char>(byte());
    return text;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// What a call must hold, as far as the script has taken it.
struct Modelled {
  std::size_t units = 0;  // code units taken
  bool reading = false;
  Clock::time_point last;
  std::string strings;               // the long strings' bytes taken, in order
  std::optional<CallHeader> header;  // as its first part's body started
};

// A part begun: its ticket, and the body to send (the call header, then the strings' share).
struct Open {
  PartTicket ticket;
  std::string header;
  std::string strings;
};

// Text of `units` code units, of characters the script picks: one to four bytes each.
std::string text_of(Script& script, std::size_t units) {
  static constexpr std::string_view CHARACTERS[] = {"a", "\xC3\xA9", "\xE2\x9C\x93",
                                                    "\xF0\x9F\x94\x90"};
  std::string text;
  while (units > 0) {
    std::string_view character = CHARACTERS[script.byte() & 3];
    if (character.size() == 4 && units < 2) character = "b";
    text += character;
    units -= character.size() == 4 ? 2 : 1;
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Script script(data, size);
  PostedCalls calls;
  std::map<std::uint64_t, Modelled> model;
  std::vector<Open> open;
  std::uint64_t highest = 0;
  Clock::time_point now{};
  const auto take = [&](std::size_t count) {
    return static_cast<std::ptrdiff_t>(script.byte() % count);
  };

  while (!script.done()) {
    const std::uint8_t step = script.byte();
    switch (step % 8) {
      case 0: {  // a first part: a call header the script writes, or bytes of its own
        std::string header;
        if (step & 0x80) {
          header = script.bytes(script.byte() % 32);
        } else {
          std::vector<std::pair<std::string, std::string>> strings;
          for (std::size_t i = script.byte() % 3; i > 0; --i) {
            strings.emplace_back("k" + std::to_string(i), text_of(script, 1 + script.byte() % 16));
          }
          header = testing::write_posted_call("platform", "{}", strings).header;
        }
        const std::size_t units = script.byte() % 20;
        const std::string part =
            "0:0:" + std::to_string(units) + ":" + std::to_string(testing::utf16_units(header));
        auto begun = calls.begin_part({"POST", true, TOKEN, part}, TOKEN, now);
        if (begun) {
          const PartTicket& ticket = begun.value();
          FUZZ_CHECK(ticket.call > highest);  // ids are never used again
          highest = ticket.call;
          model[ticket.call] = {0, true, now, {}, {}};
          open.push_back({ticket, header, text_of(script, units)});
        } else {
          FUZZ_CHECK(begun.error().status == HTTP_TOO_MANY_REQUESTS);
          FUZZ_CHECK(model.size() == MAX_CALLS_IN_PARTS);
        }
        break;
      }
      case 1: {  // a later part of a call, in order or not, of a known id or not
        std::uint64_t id = script.byte() % (highest + 2);
        if (id == 0) id = highest + 1;
        const auto found = model.find(id);
        std::size_t offset = found != model.end() ? found->second.units : 0;
        if (step & 0x80) offset += 1 + script.byte() % 3;
        const std::size_t units = 1 + script.byte() % 8;
        const std::string part =
            std::to_string(id) + ":" + std::to_string(offset) + ":" + std::to_string(units);
        auto begun = calls.begin_part({"POST", true, TOKEN, part}, TOKEN, now);
        if (found == model.end()) {
          FUZZ_CHECK(!begun && begun.error().status == HTTP_GONE);
        } else if (begun) {
          FUZZ_CHECK(!found->second.reading && offset == found->second.units);
          found->second.reading = true;
          found->second.last = now;
          open.push_back({begun.value(), "", text_of(script, units)});
        } else {
          model.erase(found);  // any refusal ends its call
        }
        break;
      }
      case 2: {  // a part's body arrives: as written, or cut or grown by the script
        if (open.empty()) break;
        const auto pick = open.begin() + take(open.size());
        const Open part = *pick;
        open.erase(pick);
        const std::string written = part.header + part.strings;
        std::string body = written;
        if ((step & 0x80) != 0 && !body.empty()) {
          body.pop_back();
        } else if ((step & 0x40) != 0) {
          body += script.bytes(1 + script.byte() % 4);
        }
        auto ended = calls.end_part(part.ticket, body, now);
        const auto found = model.find(part.ticket.call);
        if (found == model.end()) {
          FUZZ_CHECK(!ended && ended.error().status == HTTP_GONE);
          break;
        }
        if (!ended) {
          model.erase(found);
          break;
        }
        // A body cut or grown is never the same header and UTF-8 of the part's length.
        FUZZ_CHECK(body == written);
        Modelled& call = found->second;
        call.strings += part.strings;
        call.units += part.ticket.units;
        call.reading = false;
        call.last = now;
        if (!part.header.empty()) {
          auto header = read_call_header(part.header);
          if (header) call.header = std::move(header).value();
        }
        if (const auto* whole = std::get_if<PageCall>(&ended.value())) {
          // The call its header announced, of the units its parts carried, its long strings
          // those parts' text in order (where the arguments are an object that names each once).
          FUZZ_CHECK(call.header && whole->command == call.header->command);
          FUZZ_CHECK(call.header->body_units == call.units);
          const auto& wanted = call.header->long_strings;
          bool distinct = true;
          for (std::size_t i = 0; i < wanted.size(); ++i) {
            for (std::size_t j = i + 1; j < wanted.size(); ++j) {
              distinct = distinct && wanted[i].name != wanted[j].name;
            }
          }
          if (whole->arguments.is_object() && distinct) {
            std::string joined;
            for (const LongString& long_string : wanted) {
              joined += whole->arguments.at(long_string.name).get_ref<const std::string&>();
            }
            FUZZ_CHECK(joined == call.strings);
          }
          model.erase(found);
        } else {
          FUZZ_CHECK(std::get<PartTaken>(ended.value()).call == part.ticket.call);
        }
        break;
      }
      case 3: {  // a read abandoned: the endpoint could not read the part's body
        if (open.empty()) break;
        const auto pick = open.begin() + take(open.size());
        calls.drop(pick->ticket.call);
        model.erase(pick->ticket.call);
        open.erase(pick);
        break;
      }
      case 4:  // a read begun and never ended, as a page gone quiet leaves it
        if (!open.empty()) open.erase(open.begin() + take(open.size()));
        break;
      case 5:  // the page reloaded
        calls.drop_all();
        model.clear();
        break;
      case 6: {  // time passes, and calls waiting too long are dropped
        now += std::chrono::seconds(script.byte());
        std::erase_if(model,
                      [&](const auto& entry) { return now - entry.second.last > PART_WAIT_LIMIT; });
        FUZZ_CHECK(calls.drop_waiting(now) == model.size());
        break;
      }
      case 7: {  // forged: a wrong token, another view, another method or a part header of bytes
        const std::uint8_t how = script.byte() % 4;
        const std::string part = script.bytes(script.byte() % 24);
        std::string token(TOKEN);
        if (how == 0) token[script.byte() % token.size()] ^= 1;
        const PostedRequest request{how == 2 ? "GET" : "POST", how != 1, token, part};
        const std::size_t before = calls.size();
        auto begun = calls.begin_part(request, TOKEN, now);
        if (how < 3) {
          FUZZ_CHECK(!begun);
          FUZZ_CHECK(calls.size() == before);
          break;
        }
        if (begun) {
          const PartTicket* ticket = &begun.value();
          // Its body never comes: a read begun and never ended.
          FUZZ_CHECK(part.starts_with("0:") == !model.contains(ticket->call));
          if (!model.contains(ticket->call)) {
            FUZZ_CHECK(ticket->call > highest);
            highest = ticket->call;
          }
          model[ticket->call].reading = true;
          model[ticket->call].last = now;
        } else if (calls.size() < before) {
          // A refused part of a call in progress ends that call.
          model.erase(std::stoull(part.substr(0, part.find(':'))));
        }
        break;
      }
    }
    FUZZ_CHECK(calls.size() == model.size());
    FUZZ_CHECK(calls.size() <= MAX_CALLS_IN_PARTS);
  }
  return 0;
}
