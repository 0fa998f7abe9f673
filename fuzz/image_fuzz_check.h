// Shared checks of the image decoding harnesses: every decoded image holds
// exactly the bytes its size and layout say and no more than the budget, and
// the half-block art of it puts nothing on the terminal but cells.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "vorn_art/block.h"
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

}  // namespace vorn_art::fuzz
