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
#include <vector>

#include "vorn_art/image.h"

namespace vorn_art::png_plain {

// One chunk of a PNG file.
struct Chunk {
  std::uint32_t type;                   // the four letters, big-endian
  std::span<const std::uint8_t> data;   // the chunk's data
  std::span<const std::uint8_t> whole;  // its length, type, data and CRC
};

// The chunks of `bytes` after the signature, in order, up to IEND (kept) or
// up to the first chunk that runs past the end (not kept).
std::vector<Chunk> chunks(std::span<const std::uint8_t> bytes);

// The type of the chunk named `name`.
constexpr std::uint32_t chunk_type(const char (&name)[5]) {
  return (std::uint32_t(std::uint8_t(name[0])) << 24) | (std::uint32_t(std::uint8_t(name[1])) << 16) |
         (std::uint32_t(std::uint8_t(name[2])) << 8) | std::uint32_t(std::uint8_t(name[3]));
}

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
