// PNG to grey through libspng, row by row, so that no full-colour copy of the picture is ever held.
#include <spng.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "recognition/pictures/image_profile.hpp"
#include "recognition/pictures/messages.hpp"
#include "recognition/pictures/picture_decoding.hpp"

namespace tessan::recognition {
namespace {

// Ancillary chunks are never used here; these bounds only keep a hostile file from making libspng
// cache or inflate large text and profile chunks.
constexpr std::size_t MAX_CHUNK_BYTES = 16u << 20;
// The bound on the total held in the cache, as against one chunk. It has to stay at or above
// MAX_CHUNK_BYTES, or spng_set_chunk_limits rejects the pair.
constexpr std::size_t MAX_CHUNK_CACHE = 32u << 20;

struct ContextDeleter {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

tessan::Failure too_large() { return tessan::fail(std::string(messages::IMAGE_TOO_LARGE)); }
tessan::Failure not_an_image() { return tessan::fail(std::string(messages::NOT_AN_IMAGE)); }

// Sorts libspng's errors for decode_png: a side or chunk over its limit, or memory running out, is
// reported as a picture too large, and any other error as not an image.
bool is_limit_error(int error) {
  return error == SPNG_EUSER_WIDTH || error == SPNG_EUSER_HEIGHT || error == SPNG_ECHUNK_LIMITS ||
         error == SPNG_EMEM;
}

// Samples stored per pixel. An indexed pixel holds one palette index, so it counts as one. Zero
// marks a colour type unknown here, which decode_png refuses.
int channels_of(std::uint8_t colour_type) {
  switch (colour_type) {
    case SPNG_COLOR_TYPE_GRAYSCALE:
      return 1;
    case SPNG_COLOR_TYPE_TRUECOLOR:
      return 3;
    case SPNG_COLOR_TYPE_INDEXED:
      return 1;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
      return 2;
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA:
      return 4;
    default:
      return 0;
  }
}

// Transparent parts are laid on white: codes are usually printed dark on a transparent background.
void rgba16_to_grey(const std::uint16_t* rgba, std::uint8_t* grey, std::uint32_t first,
                    std::uint32_t step, std::uint32_t width) {
  constexpr std::uint64_t max = 65535;
  for (std::uint32_t x = first; x < width; x += step) {
    const std::uint16_t* pixel = rgba + std::size_t{x} * 4;
    const std::uint64_t alpha = pixel[3];
    const std::uint64_t luma =
        (LUMA_RED * std::uint64_t{pixel[0]} + LUMA_GREEN * std::uint64_t{pixel[1]} +
         LUMA_BLUE * std::uint64_t{pixel[2]} + 32768) >>
        16;
    // Blends with white at 16 bits and goes down to 8 bits only afterwards, both divisions
    // rounding to nearest. Black at alpha 32768 gives 32767 here and 127 in the grey row.
    const std::uint64_t over_white = (luma * alpha + max * (max - alpha) + max / 2) / max;
    grey[x] = static_cast<std::uint8_t>((over_white * 255 + max / 2) / max);
  }
}

void rgba8_to_grey(const std::uint8_t* rgba, std::uint8_t* grey, std::uint32_t first,
                   std::uint32_t step, std::uint32_t width) {
  for (std::uint32_t x = first; x < width; x += step) {
    const std::uint8_t* pixel = rgba + std::size_t{x} * 4;
    const std::uint32_t luma = luma8(pixel[0], pixel[1], pixel[2]);
    const std::uint32_t alpha = pixel[3];
    // At alpha 255 the blend would give luma back unchanged, so the shortcut only spares the
    // division. Luma 100 at alpha 128 gives (12800 + 32385 + 127) / 255 = 177.
    grey[x] = alpha == 255
                  ? static_cast<std::uint8_t>(luma)
                  : static_cast<std::uint8_t>((luma * alpha + 255 * (255 - alpha) + 127) / 255);
  }
}

// 8-bit samples as stored, without transparency key: converted here straight from the file's
// layout, which spares libspng's expansion of every pixel to RGBA.
void samples8_to_grey(const std::uint8_t* samples, int channels, std::uint8_t* grey,
                      std::uint32_t first, std::uint32_t step, std::uint32_t width) {
  const auto over_white = [](std::uint32_t luma, std::uint32_t alpha) {
    return static_cast<std::uint8_t>((luma * alpha + 255 * (255 - alpha) + 127) / 255);
  };
  for (std::uint32_t x = first; x < width; x += step) {
    const std::uint8_t* pixel = samples + std::size_t{x} * static_cast<std::size_t>(channels);
    switch (channels) {
      case 1:
        grey[x] = pixel[0];
        break;
      case 2:
        grey[x] = over_white(pixel[0], pixel[1]);
        break;
      case 3:
        grey[x] = luma8(pixel[0], pixel[1], pixel[2]);
        break;
      // Four channels: decode_png passes only counts from one to four.
      default:
        grey[x] = over_white(luma8(pixel[0], pixel[1], pixel[2]), pixel[3]);
        break;
    }
  }
}

}  // namespace

bool has_png_signature(std::string_view bytes) {
  static constexpr unsigned char signature[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  // The size is tested first, so that memcmp never reads past the end of a short input.
  return bytes.size() >= sizeof signature &&
         std::memcmp(bytes.data(), signature, sizeof signature) == 0;
}

tessan::Result<GreyPicture> decode_png(std::string_view bytes) {
  std::unique_ptr<spng_ctx, ContextDeleter> context(spng_ctx_new(0));
  if (!context) return too_large();
  spng_ctx* ctx = context.get();
  // libspng reads from this buffer without copying it, so `bytes` must stay alive until decoding
  // ends.
  if (spng_set_png_buffer(ctx, bytes.data(), bytes.size()) != 0) return not_an_image();
  // Both limits must be in place before spng_get_ihdr, which reads the header and checks the sides
  // against them.
  spng_set_image_limits(ctx, MAX_IMAGE_SIDE, MAX_IMAGE_SIDE);
  spng_set_chunk_limits(ctx, MAX_CHUNK_BYTES, MAX_CHUNK_CACHE);

  spng_ihdr header{};
  if (const int error = spng_get_ihdr(ctx, &header); error != 0) {
    return is_limit_error(error) ? too_large() : not_an_image();
  }
  const int channels = channels_of(header.color_type);
  if (channels == 0) return not_an_image();
  // Size of the pixels at the file's own depth, packed without row padding: 10 by 10 at one bit is
  // 100 bits, rounded up to 13 bytes. Widening the first factor makes the whole product 64-bit.
  const std::uint64_t own_bits =
      std::uint64_t{header.width} * header.height * channels * header.bit_depth;
  const std::uint64_t own_bytes = (own_bits + 7) / 8;
  if (own_bytes > MAX_IMAGE_MEMORY) return too_large();

  spng_trns transparency{};
  const int trns_error = spng_get_trns(ctx, &transparency);
  // SPNG_ECHUNKAVAIL only says that the file has no transparency chunk, which is normal.
  if (trns_error != 0 && trns_error != SPNG_ECHUNKAVAIL) {
    return is_limit_error(trns_error) ? too_large() : not_an_image();
  }
  const bool sixteen_bit = header.bit_depth == 16;
  // Palette indices are not grey values, and a transparency key or palette alpha has to be applied
  // by libspng, so those pictures take the RGBA route, as do depths other than 8.
  const bool as_stored = header.bit_depth == 8 && header.color_type != SPNG_COLOR_TYPE_INDEXED &&
                         trns_error == SPNG_ECHUNKAVAIL;
  const int format = as_stored ? SPNG_FMT_PNG : sixteen_bit ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
  // Must match the chosen format: a row 100 pixels wide takes 300 bytes as stored RGB, 800 as
  // RGBA16 and 400 as RGBA8. None exceeds the `row` buffer of four 16-bit values per pixel.
  const std::size_t row_bytes =
      std::size_t{header.width} * static_cast<std::size_t>(as_stored     ? channels
                                                           : sixteen_bit ? 8
                                                                         : 4);
  // With no output buffer and the progressive flag this only prepares decoding; the rows are
  // fetched one at a time in the loop below.
  if (const int error =
          spng_decode_image(ctx, nullptr, 0, format, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE);
      error != 0) {
    return is_limit_error(error) ? too_large() : not_an_image();
  }

  GreyPicture picture;
  // Big enough for a row of 16-bit RGBA; 8-bit rows use the front half of it.
  std::vector<std::uint16_t> row;
  try {
    picture.width = header.width;
    picture.height = header.height;
    picture.pixels.assign(std::size_t{header.width} * header.height, 0xFF);
    row.resize(std::size_t{header.width} * 4);
  } catch (const std::bad_alloc&) {
    return too_large();
  }

  // Adam7 writes each pass's pixels into their final columns; only those columns are converted.
  static constexpr std::array<std::uint32_t, 7> pass_first = {0, 4, 0, 2, 0, 1, 0};
  // Indexed by pass, counted from 0: pass 3 starts at column 2 and steps by 4, so it fills columns
  // 2, 6, 10 and so on.
  static constexpr std::array<std::uint32_t, 7> pass_step = {8, 8, 4, 4, 2, 2, 1};
  int error = 0;
  for (;;) {
    // Asked before decoding, because it describes the row that the next spng_decode_row will
    // deliver.
    spng_row_info info{};
    error = spng_get_row_info(ctx, &info);
    if (error != 0) break;
    error = spng_decode_row(ctx, row.data(), row_bytes);
    // SPNG_EOI arrives together with the last row, which still has to be converted before the loop
    // ends.
    if (error != 0 && error != SPNG_EOI) break;
    const bool interlaced = header.interlace_method != 0;
    const std::uint32_t first = interlaced ? pass_first[static_cast<std::size_t>(info.pass)] : 0;
    const std::uint32_t step = interlaced ? pass_step[static_cast<std::size_t>(info.pass)] : 1;
    // `row_num` is the row's place in the final picture, so interlaced passes also land on the
    // right line.
    std::uint8_t* grey = picture.pixels.data() + std::size_t{info.row_num} * header.width;
    if (as_stored) {
      samples8_to_grey(reinterpret_cast<const std::uint8_t*>(row.data()), channels, grey, first,
                       step, header.width);
    } else if (sixteen_bit) {
      rgba16_to_grey(row.data(), grey, first, step, header.width);
    } else {
      rgba8_to_grey(reinterpret_cast<const std::uint8_t*>(row.data()), grey, first, step,
                    header.width);
    }
    if (error == SPNG_EOI) break;
  }
  // Only SPNG_EOI means that every row came through; a picture that breaks off earlier is refused,
  // not returned in part.
  if (error != SPNG_EOI) return is_limit_error(error) ? too_large() : not_an_image();
  // The checksum of the last image data chunk is only read with the chunks after it.
  if (const int trailer = spng_decode_chunks(ctx); trailer != 0) {
    return is_limit_error(trailer) ? too_large() : not_an_image();
  }
  return picture;
}

}  // namespace tessan::recognition
