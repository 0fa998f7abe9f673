// Shared checks of the image decoding harnesses: every decoded image holds
// exactly the bytes its size and layout say and no more than the budget, a
// reduced decode succeeds exactly when the whole one does, at the reduced size
// in the same layout, and the half-block art of it puts nothing on the
// terminal but cells.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_support.h"
#include "vorn_art/block.h"
#include "vorn_art/codec.h"
#include "vorn_art/image.h"

namespace vorn_art::fuzz {

// The budget the harnesses decode under: small, so that the bound is reached.
inline constexpr std::uint64_t IMAGE_FUZZ_LIMIT = 8u << 20;

inline void check_decoded(const DecodedImage& image, std::uint64_t budget) {
  const std::uint64_t bytes = std::uint64_t{image.width} * image.height * channel_count(image.layout) *
                              channel_bytes(image.layout);
  FUZZ_CHECK(image.pixels.size() == bytes);
  FUZZ_CHECK(bytes <= budget);
}

inline void check_cells(const DecodedImage& image) {
  block::BlockArt art(image);
  const vorn::Console& console = vorn::fuzz::console();
  for (const vorn::Segment& s : art.vorn_render(console, console.options().update_width(12))) {
    FUZZ_CHECK(!s.control && vorn::utf8::terminal_safe_prefix(s.text) == s.text.size());
  }
}

inline void check_reduced(std::span<const std::uint8_t> bytes, const codec::CodecResult<DecodedImage>& whole) {
  for (const std::uint32_t factor : {2u, 7u}) {
    auto reduced = codec::decode_reduced(bytes, factor, IMAGE_FUZZ_LIMIT);
    FUZZ_CHECK(reduced.ok() == whole.ok());
    if (!reduced.ok()) continue;
    FUZZ_CHECK(reduced->width == (whole->width + factor - 1) / factor);
    FUZZ_CHECK(reduced->height == (whole->height + factor - 1) / factor);
    FUZZ_CHECK(reduced->layout == whole->layout);
    check_decoded(reduced.value(), IMAGE_FUZZ_LIMIT);
  }
}

}  // namespace vorn_art::fuzz
