// A part's body on its way in. The engine's stream is pollable, so GIO reads it on the main loop;
// one slice a turn leaves the loop free meanwhile.
#include "gtk/bridge/part_read.hpp"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "core/commands.hpp"
#include "gtk/bridge/main_loop.hpp"
#include "gtk/owned.hpp"

namespace tessan::gtk {
namespace {

constexpr gsize READ_SLICE = gsize{1} << 20;
constexpr int READ_PRIORITY = G_PRIORITY_DEFAULT_IDLE;

struct PartRead {
  Owned<GInputStream> stream;
  std::size_t most_bytes;
  PartBodyRead done;
  std::string bytes = {};
  std::size_t filled = 0;
};

void read_slice(std::unique_ptr<PartRead> read) {
  const gsize slice = std::min<gsize>(READ_SLICE, read->most_bytes + 1 - read->filled);
  read->bytes.resize(read->filled + slice);
  GInputStream* stream = read->stream.get();
  char* into = read->bytes.data() + read->filled;
  g_input_stream_read_async(
      stream, into, slice, READ_PRIORITY, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<PartRead> read(static_cast<PartRead*>(data));
        // After the loop has ended what `done` reaches may be gone.
        if (!main_loop_open()) return;
        const gssize got = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
        if (got < 0) {
          read->done(core::Refusal{core::HTTP_BAD_REQUEST, std::string(core::MALFORMED_CALL)});
          return;
        }
        read->filled += static_cast<std::size_t>(got);
        read->bytes.resize(read->filled);
        if (got == 0 || read->filled > read->most_bytes) {
          read->done(std::move(read->bytes));
        } else {
          read_slice(std::move(read));
        }
      },
      read.release());
}

}  // namespace

void read_part_body(GInputStream* stream, std::size_t most_bytes, PartBodyRead done) {
  auto read = std::make_unique<PartRead>(
      PartRead{Owned<GInputStream>(stream), most_bytes, std::move(done)});
  // Reserved once, for one byte more than the part may have, so that a longer body is seen
  // without reading it all.
  try {
    read->bytes.reserve(most_bytes + 1);
  } catch (const std::bad_alloc&) {
    read->done(
        core::Refusal{core::HTTP_INSUFFICIENT_STORAGE, std::string(core::NOT_ENOUGH_MEMORY)});
    return;
  }
  read_slice(std::move(read));
}

}  // namespace tessan::gtk
