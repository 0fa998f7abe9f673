// PNG and APNG decoding: no crash; the still image (whole and reduced) and every composed frame
// hold exactly their size's bytes and stay within the budget, as do the frames
// decode_animation keeps in all; the art of the image draws only cells.
#include <cstddef>
#include <cstdint>
#include <span>

#include "image_fuzz_check.h"
#include "vorn_art/codec.h"
#include "vorn_art/graphics.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorn_art;
  const std::span<const std::uint8_t> bytes(data, size);
  auto still = codec::decode_png(bytes, fuzz::IMAGE_FUZZ_LIMIT);
  if (still.ok()) {
    fuzz::check_decoded(still.value(), fuzz::IMAGE_FUZZ_LIMIT);
    fuzz::check_cells(still.value());
  }
  if (codec::sniff(bytes) == codec::ImageFormat::Png) fuzz::check_reduced(bytes, still);
  std::size_t frames = 0;
  auto walked = codec::apng_frames(bytes, [&](codec::RawFrame&& frame) {
    FUZZ_CHECK(frame.image.layout == PixelLayout::Rgba8);
    fuzz::check_decoded(frame.image, fuzz::IMAGE_FUZZ_LIMIT);
    return ++frames < 8;
  }, fuzz::IMAGE_FUZZ_LIMIT);
  FUZZ_CHECK(walked.ok() || !walked.error().message.empty());
  const graphics::DecodeLimits limits{fuzz::IMAGE_FUZZ_LIMIT, 6};
  auto animation = graphics::decode_animation(bytes, limits);
  if (animation.ok()) {
    std::uint64_t total = 0;
    // (A GIF may hold no image: its animation has no frames, which every
    // caller takes as such.)
    FUZZ_CHECK(animation->size() <= 6);
    for (const auto& frame : animation.value()) {
      fuzz::check_decoded(frame.image, fuzz::IMAGE_FUZZ_LIMIT);
      total += frame.image.pixels.size();
      FUZZ_CHECK(frame.delay.count() > 0);
    }
    FUZZ_CHECK(animation->size() == 1 || total <= limits.max_bytes);
  }
  return 0;
}
