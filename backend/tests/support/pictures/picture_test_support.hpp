// Builders for test pictures: QR codes drawn by ZXing's writer, encoded to PNG with libspng and to
// JPEG with libjpeg, and the base64 text the page would send.
#pragma once

#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>
#include <spng.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// libjpeg needs <cstdio> before it.
#include <jpeglib.h>

#include "recognition/pictures/grey_picture.hpp"
#include "support/base64_encoding.hpp"

namespace tessan::recognition::testing {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

using tessan::test_support::standard_base64;

inline std::string base64url_unpadded(std::string_view bytes) {
  return test_support::base64url(bytes);
}

// A white picture of the given size.
inline GreyPicture blank(std::uint32_t width, std::uint32_t height) {
  return GreyPicture{width, height, std::vector<std::uint8_t>(std::size_t{width} * height, 255)};
}

// Draws a QR code of `text` (read as UTF-8, or byte for byte as undeclared Latin-1 with `latin1`)
// with `module` pixels a module at (left, top).
inline void draw_qr(GreyPicture& picture, const std::string& text, std::uint32_t left,
                    std::uint32_t top, int module = 4, bool latin1 = false) {
  ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
  writer.setMargin(0);
  ZXing::BitMatrix matrix;
  if (latin1) {
    // No character set given: the writer then puts Latin-1 bytes without declaring them.
    std::wstring wide(text.begin(), text.end());
    for (std::size_t i = 0; i < text.size(); ++i) wide[i] = static_cast<unsigned char>(text[i]);
    matrix = writer.encode(wide, 0, 0);
  } else {
    writer.setEncoding(ZXing::CharacterSet::UTF8);
    matrix = writer.encode(text, 0, 0);
  }
  for (int y = 0; y < matrix.height() * module; ++y) {
    for (int x = 0; x < matrix.width() * module; ++x) {
      const std::uint32_t px = left + static_cast<std::uint32_t>(x),
                          py = top + static_cast<std::uint32_t>(y);
      if (px >= picture.width || py >= picture.height) throw std::logic_error("code does not fit");
      picture.pixels[std::size_t{py} * picture.width + px] =
          matrix.get(x / module, y / module) ? 0 : 255;
    }
  }
}

// One code with a quiet zone around it.
inline GreyPicture qr_picture(const std::string& text, int module = 4) {
  ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
  writer.setEncoding(ZXing::CharacterSet::UTF8).setMargin(0);
  const int modules = writer.encode(text, 0, 0).width();
  const auto side = static_cast<std::uint32_t>((modules + 8) * module);
  GreyPicture picture = blank(side, side);
  draw_qr(picture, text, 4 * module, 4 * module, module);
  return picture;
}

// Encodes raw PNG samples: `channels` interleaved samples of `depth` bits a pixel.
inline std::string encode_png(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type,
                              std::uint8_t depth, const std::vector<std::uint8_t>& samples,
                              bool interlaced = false) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{};
  header.width = width;
  header.height = height;
  header.bit_depth = depth;
  header.color_type = colour_type;
  header.interlace_method = interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
  spng_set_ihdr(ctx, &header);
  const int error =
      spng_encode_image(ctx, samples.data(), samples.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  std::size_t size = 0;
  int buffer_error = 0;
  void* buffer = error == 0 ? spng_get_png_buffer(ctx, &size, &buffer_error) : nullptr;
  spng_ctx_free(ctx);
  if (buffer == nullptr)
    throw std::runtime_error(std::string("PNG encoding failed: ") + spng_strerror(error));
  std::string png(static_cast<const char*>(buffer), size);
  std::free(buffer);
  return png;
}

inline std::string grey_png(const GreyPicture& picture, bool interlaced = false) {
  return encode_png(picture.width, picture.height, SPNG_COLOR_TYPE_GRAYSCALE, 8, picture.pixels,
                    interlaced);
}

// JPEG of a grey picture, or of the same picture as RGB or as Adobe-style (inverted) CMYK.
enum class JpegKind { grey, rgb, cmyk };

// Writes `picture` as JPEG, each grey sample repeated over `components` channels in `space`;
// `configure` adjusts the compressor once its defaults are set.
template <class Configure>
std::string write_jpeg(const GreyPicture& picture, int components, J_COLOR_SPACE space,
                       Configure configure) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = picture.width;
  info.image_height = picture.height;
  info.input_components = components;
  info.in_color_space = space;
  jpeg_set_defaults(&info);
  configure(info);
  jpeg_start_compress(&info, TRUE);
  std::vector<std::uint8_t> row(std::size_t{picture.width} * components);
  while (info.next_scanline < info.image_height) {
    const std::uint8_t* grey =
        picture.pixels.data() + std::size_t{info.next_scanline} * picture.width;
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      for (int c = 0; c < components; ++c) row[std::size_t{x} * components + c] = grey[x];
    }
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string jpeg(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return jpeg;
}

inline std::string encode_jpeg(const GreyPicture& picture, bool progressive,
                               JpegKind kind = JpegKind::grey, int quality = 90) {
  const int components = kind == JpegKind::grey ? 1 : kind == JpegKind::rgb ? 3 : 4;
  const J_COLOR_SPACE space = kind == JpegKind::grey  ? JCS_GRAYSCALE
                              : kind == JpegKind::rgb ? JCS_RGB
                                                      : JCS_CMYK;
  return write_jpeg(picture, components, space, [&](jpeg_compress_struct& info) {
    jpeg_set_quality(&info, quality, TRUE);
    if (progressive) jpeg_simple_progression(&info);
  });
}

// The same JPEG with its frame header (SOF0 or SOF2) claiming another size.
inline std::string with_jpeg_size(std::string jpeg, std::uint16_t width, std::uint16_t height) {
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
    const auto marker = static_cast<unsigned char>(jpeg[i + 1]);
    if (static_cast<unsigned char>(jpeg[i]) == 0xFF && (marker == 0xC0 || marker == 0xC2)) {
      jpeg[i + 5] = char(height >> 8), jpeg[i + 6] = char(height);
      jpeg[i + 7] = char(width >> 8), jpeg[i + 8] = char(width);
      return jpeg;
    }
  }
  throw std::logic_error("no frame header");
}

// A progressive script that is valid but far longer than any encoder writes: every AC band of
// every component on its own, refined one bit at a time (about 630 scans for grey, 1900 for
// colour).
inline std::string jpeg_with_many_scans(const GreyPicture& picture, int* scan_count,
                                        bool colour = false) {
  const int components = colour ? 3 : 1;
  std::vector<jpeg_scan_info> scans;
  // Per component: two DC scans, then ten for each of the 63 AC bands.
  scans.reserve(static_cast<std::size_t>(components) * (2 + 63 * 10));
  for (int c = 0; c < components; ++c) scans.push_back({1, {c}, 0, 0, 0, 1});
  for (int c = 0; c < components; ++c) scans.push_back({1, {c}, 0, 0, 1, 0});
  for (int c = 0; c < components; ++c) {
    for (int band = 1; band < 64; ++band) {
      scans.push_back({1, {c}, band, band, 0, 9});
      for (int bit = 9; bit > 0; --bit) scans.push_back({1, {c}, band, band, bit, bit - 1});
    }
  }
  *scan_count = static_cast<int>(scans.size());
  return write_jpeg(picture, components, colour ? JCS_RGB : JCS_GRAYSCALE,
                    [&](jpeg_compress_struct& info) {
                      info.scan_info = scans.data();
                      info.num_scans = *scan_count;
                    });
}

}  // namespace tessan::recognition::testing
