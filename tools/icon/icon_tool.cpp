// Build helper for the application icon: renders a picture (PNG or SVG) at a square size, and packs
// PNG pictures into a Windows icon file.
//   tessan-icon-tool png <input> <size> <output.png>
//   tessan-icon-tool ico <output.ico> <input.png>...
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int render(const char* input, int size, const char* output) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GdkPixbuf) picture =
      gdk_pixbuf_new_from_file_at_scale(input, size, size, FALSE, &error);
  if (picture == nullptr) {
    std::fprintf(stderr, "%s: %s\n", input, error->message);
    return 1;
  }
  if (!gdk_pixbuf_save(picture, output, "png", &error, nullptr)) {
    std::fprintf(stderr, "%s: %s\n", output, error->message);
    return 1;
  }
  return 0;
}

void put16(std::string& out, unsigned value) {
  out += static_cast<char>(value & 0xff);
  out += static_cast<char>((value >> 8) & 0xff);
}

void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xffff);
  put16(out, value >> 16);
}

// An icon directory whose entries are whole PNG files, as Windows Vista and later read them.
int pack_ico(const char* output, const std::vector<const char*>& inputs) {
  std::vector<std::string> pictures;
  std::vector<int> sizes;
  for (const char* input : inputs) {
    std::ifstream file(input, std::ios::binary);
    pictures.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    int width = 0;
    int height = 0;
    if (!file.good() && !file.eof()) return 1;
    if (gdk_pixbuf_get_file_info(input, &width, &height) == nullptr || width != height) {
      std::fprintf(stderr, "%s: not a square picture\n", input);
      return 1;
    }
    sizes.push_back(width);
  }
  std::string out;
  put16(out, 0);
  put16(out, 1);
  put16(out, static_cast<unsigned>(pictures.size()));
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(pictures.size());
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const unsigned side = sizes[i] >= 256 ? 0 : static_cast<unsigned>(sizes[i]);
    out += static_cast<char>(side);
    out += static_cast<char>(side);
    out += '\0';  // no palette
    out += '\0';
    put16(out, 1);   // planes
    put16(out, 32);  // bits per pixel
    put32(out, static_cast<std::uint32_t>(pictures[i].size()));
    put32(out, offset);
    offset += static_cast<std::uint32_t>(pictures[i].size());
  }
  for (const std::string& picture : pictures) out += picture;
  std::ofstream file(output, std::ios::binary);
  file << out;
  return file.good() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "png" && argc == 5) return render(argv[2], std::atoi(argv[3]), argv[4]);
  if (mode == "ico" && argc >= 4)
    return pack_ico(argv[2], std::vector<const char*>(argv + 3, argv + argc));
  std::fprintf(stderr,
               "usage: tessan-icon-tool png <input> <size> <output.png>\n"
               "       tessan-icon-tool ico <output.ico> <input.png>...\n");
  return 2;
}
