// JPEG to grey through libjpeg. libjpeg reports fatal errors by calling error_exit, which must not
// return; ours jumps back to the step that started the work. The jumps only ever cross libjpeg's C
// frames and the two step functions below, none of which holds an object with a destructor.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

// libjpeg needs <cstdio> before it.
#include <jerror.h>
#include <jpeglib.h>

#include "recognition/pictures/image_profile.hpp"
#include "recognition/pictures/messages.hpp"
#include "recognition/pictures/picture_decoding.hpp"

namespace tessan::recognition {
namespace {

enum class Outcome { ok, not_an_image, too_large };

struct JpegJob {
  jpeg_decompress_struct info;
  jpeg_error_mgr errors;
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
  Outcome failure;
};

JpegJob* job_of(j_common_ptr info) { return static_cast<JpegJob*>(info->client_data); }

bool is_limit_code(int code) { return code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE; }

[[noreturn]] void exit_with_error(j_common_ptr info) {
  JpegJob* job = job_of(info);
  job->failure = is_limit_code(info->err->msg_code) ? Outcome::too_large : Outcome::not_an_image;
  std::longjmp(job->jump, 1);
}

// Warnings are not printed. Image data that ends early is refused although libjpeg would pad it
// with grey: half a picture must not pass for a whole one. Other damage (stray bytes between
// markers, a bad code here and there) is common in camera files and left to libjpeg's recovery.
void on_message(j_common_ptr info, int level) {
  const int code = info->err->msg_code;
  if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) {
    JpegJob* job = job_of(info);
    job->failure = Outcome::not_an_image;
    std::longjmp(job->jump, 1);
  }
}

void on_progress(j_common_ptr info) {
  auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
  if (decompress->input_scan_number > MAX_JPEG_SCANS) {
    JpegJob* job = job_of(info);
    job->failure = Outcome::not_an_image;
    std::longjmp(job->jump, 1);
  }
}

Outcome create(JpegJob* job) {
  if (setjmp(job->jump) != 0) return job->failure;
  jpeg_create_decompress(&job->info);
  return Outcome::ok;
}

// Reads the markers up to the first scan and picks the grey output. Leaves the job ready for
// start_and_read or failed.
Outcome read_header(JpegJob* job, std::string_view bytes) {
  if (setjmp(job->jump) != 0) return job->failure;
  jpeg_mem_src(&job->info, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&job->info, TRUE) != JPEG_HEADER_OK) return Outcome::not_an_image;
  switch (job->info.jpeg_color_space) {
    case JCS_CMYK:
    case JCS_YCCK:
      job->info.out_color_space = JCS_CMYK;
      break;
    default:
      job->info.out_color_space = JCS_GRAYSCALE;
      break;
  }
  return Outcome::ok;
}

// Decodes every row into `grey` (width * height bytes), through `cmyk_row` for four-channel files.
Outcome start_and_read(JpegJob* job, std::uint8_t* grey, std::uint8_t* cmyk_row) {
  if (setjmp(job->jump) != 0) return job->failure;
  jpeg_start_decompress(&job->info);
  const JDIMENSION width = job->info.output_width;
  while (job->info.output_scanline < job->info.output_height) {
    std::uint8_t* out = grey + std::size_t{job->info.output_scanline} * width;
    JSAMPROW target = cmyk_row != nullptr ? cmyk_row : out;
    if (jpeg_read_scanlines(&job->info, &target, 1) != 1) return Outcome::not_an_image;
    if (cmyk_row != nullptr) {
      // Adobe writes CMYK inverted, so each channel already reads as the amount of light.
      for (JDIMENSION x = 0; x < width; ++x) {
        const std::uint8_t* pixel = cmyk_row + std::size_t{x} * 4;
        const std::uint32_t k = pixel[3];
        out[x] = luma8(pixel[0] * k / 255, pixel[1] * k / 255, pixel[2] * k / 255);
      }
    }
  }
  jpeg_finish_decompress(&job->info);
  return Outcome::ok;
}

tessan::Failure failure_for(Outcome outcome) {
  return tessan::fail(std::string(outcome == Outcome::too_large ? messages::IMAGE_TOO_LARGE
                                                                : messages::NOT_AN_IMAGE));
}

// Owns libjpeg's allocations for the whole call, however it ends.
struct JobGuard {
  JpegJob* job;
  ~JobGuard() { jpeg_destroy_decompress(&job->info); }
};

}  // namespace

bool has_jpeg_signature(std::string_view bytes) {
  return bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
         static_cast<unsigned char>(bytes[1]) == 0xD8 &&
         static_cast<unsigned char>(bytes[2]) == 0xFF;
}

tessan::Result<GreyPicture> decode_jpeg(std::string_view bytes) {
  JpegJob job{};
  job.info.err = jpeg_std_error(&job.errors);
  job.errors.error_exit = exit_with_error;
  job.errors.emit_message = on_message;
  job.info.client_data = &job;
  if (const Outcome outcome = create(&job); outcome != Outcome::ok) return failure_for(outcome);
  JobGuard guard{&job};
  job.progress.progress_monitor = on_progress;
  job.info.progress = &job.progress;

  if (const Outcome outcome = read_header(&job, bytes); outcome != Outcome::ok)
    return failure_for(outcome);
  const std::uint64_t width = job.info.image_width;
  const std::uint64_t height = job.info.image_height;
  if (width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE) return failure_for(Outcome::too_large);
  if (width * height * static_cast<std::uint64_t>(job.info.num_components) > MAX_IMAGE_MEMORY) {
    return failure_for(Outcome::too_large);
  }
  // libjpeg's own buffers (progressive files keep every coefficient) share what the pixels leave.
  job.info.mem->max_memory_to_use = static_cast<long>(MAX_IMAGE_MEMORY - width * height);

  GreyPicture picture;
  std::vector<std::uint8_t> cmyk_row;
  try {
    picture.width = static_cast<std::uint32_t>(width);
    picture.height = static_cast<std::uint32_t>(height);
    picture.pixels.resize(width * height);
    if (job.info.out_color_space == JCS_CMYK) cmyk_row.resize(width * 4);
  } catch (const std::bad_alloc&) {
    return failure_for(Outcome::too_large);
  }
  const Outcome outcome =
      start_and_read(&job, picture.pixels.data(), cmyk_row.empty() ? nullptr : cmyk_row.data());
  if (outcome != Outcome::ok) return failure_for(outcome);
  return picture;
}

}  // namespace tessan::recognition
