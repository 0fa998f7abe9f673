// vorn_art::png_plain: the common PNG read without libpng: an 8-bit,
// non-interlaced grey, grey and alpha, RGB or RGBA picture with no
// transparency chunk, inflated with zlib and its rows unfiltered here (the
// Paeth filter, which smooth pictures mostly take, a pixel at a time in
// vector registers). Anything else, and any fault at all (a checksum, a
// chunk out of place, too little or too much image data), is left to the
// caller's libpng read, which then reads the file as it always has.
#pragma once

#include <cstdint>
#include <span>

#include "vorn_art/image.h"

namespace vorn_art::png_plain {

enum class Outcome {
  Read,         // `out` holds the picture
  NotTaken,     // left to libpng; `out` is to be set anew
  Interrupted,  // the stop check asked to stop
};

// `bytes` starts with the PNG signature. A picture of more than `limit`
// bytes of pixels is not taken (libpng's read refuses it). `stop(row)` is
// asked before each row.
Outcome read(std::span<const std::uint8_t> bytes, std::uint64_t limit, bool (*stop)(std::uint64_t row),
             DecodedImage& out);

}  // namespace vorn_art::png_plain
