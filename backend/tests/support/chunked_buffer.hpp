// A stream buffer that hands its text out a few bytes at a time, as a pipe's does, or a character
// at a time with no buffer at all: the two ways a line reader meets its input.
#pragma once

#include <algorithm>
#include <cstddef>
#include <streambuf>
#include <string>
#include <utility>

namespace tessan::test_support {

// A stream buffer over a text that hands it out `chunk` bytes at a time, as a pipe's buffer does,
// or with no buffer at all (chunk 0), a character at a time.
class ChunkedBuffer : public std::streambuf {
 public:
  ChunkedBuffer(std::string text, std::size_t chunk) : text_(std::move(text)), chunk_(chunk) {}

 protected:
  int_type underflow() override {
    if (at_ >= text_.size()) return traits_type::eof();
    if (chunk_ == 0) return traits_type::to_int_type(text_[at_]);
    const std::size_t count = std::min(chunk_, text_.size() - at_);
    char* first = text_.data() + at_;
    setg(first, first, first + count);
    at_ += count;
    return traits_type::to_int_type(*first);
  }
  int_type uflow() override {
    if (chunk_ != 0) return std::streambuf::uflow();
    if (at_ >= text_.size()) return traits_type::eof();
    return traits_type::to_int_type(text_[at_++]);
  }

 private:
  std::string text_;
  std::size_t chunk_;
  std::size_t at_ = 0;
};

}  // namespace tessan::test_support
