// GIF decoding: no crash; every frame is the logical screen in RGBA, exactly
// its size's bytes and within the budget; the first frame reduced row by row
// succeeds exactly when the whole one does; decode_animation keeps its frames
// within the byte budget and the frame limit; the art draws only cells.
#include <cstddef>
#include <cstdint>
#include <span>

#include "image_fuzz_check.h"
#include "vorn_art/codec.h"
#include "vorn_art/graphics.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorn_art;
  const std::span<const std::uint8_t> bytes(data, size);
  std::size_t frames = 0;
  std::uint32_t width = 0, height = 0;
  auto walked = codec::gif_frames(bytes, [&](codec::RawFrame&& frame) {
    if (frames == 0) {
      width = frame.image.width;
      height = frame.image.height;
      fuzz::check_cells(frame.image);
    }
    FUZZ_CHECK(frame.image.width == width && frame.image.height == height);
    fuzz::check_decoded(frame.image, fuzz::IMAGE_FUZZ_LIMIT);
    return ++frames < 16;
  }, fuzz::IMAGE_FUZZ_LIMIT);
  FUZZ_CHECK(walked.ok() || !walked.error().message.empty());
  if (codec::sniff(bytes) == codec::ImageFormat::Gif)
    fuzz::check_reduced(bytes, codec::decode(bytes, fuzz::IMAGE_FUZZ_LIMIT));
  const graphics::DecodeLimits limits{fuzz::IMAGE_FUZZ_LIMIT, 6};
  auto animation = graphics::decode_animation(bytes, limits);
  if (animation.ok() && bytes.size() >= 4 && bytes[0] == 'G') {
    std::uint64_t total = 0;
    FUZZ_CHECK(animation->size() <= 6);
    for (const auto& frame : animation.value()) total += frame.image.pixels.size();
    FUZZ_CHECK(total <= limits.max_bytes);
  }
  return 0;
}
