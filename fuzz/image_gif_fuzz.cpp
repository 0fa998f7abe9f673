// GIF decoding: no crash; every frame is the logical screen in RGBA, exactly
// its size's bytes and within the budget; the first frame reduced row by row
// succeeds exactly when the whole one does; the frames reduced as they are
// composed are the block means of the whole ones; decode_animation keeps its
// frames within the byte budget and the frame limit; the art draws only cells.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "image_fuzz_check.h"
#include "vorn_art/codec.h"
#include "vorn_art/graphics.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorn_art;
  const std::span<const std::uint8_t> bytes(data, size);
  std::size_t frames = 0;
  std::uint32_t width = 0, height = 0;
  std::vector<DecodedImage> whole;
  auto walked = codec::gif_frames(bytes, [&](codec::RawFrame&& frame) {
    if (frames == 0) {
      width = frame.image.width;
      height = frame.image.height;
      fuzz::check_cells(frame.image);
    }
    FUZZ_CHECK(frame.image.width == width && frame.image.height == height);
    fuzz::check_decoded(frame.image, fuzz::IMAGE_FUZZ_LIMIT);
    if (frames < 4) whole.push_back(std::move(frame.image));
    return ++frames < 16;
  }, fuzz::IMAGE_FUZZ_LIMIT);
  FUZZ_CHECK(walked.ok() || !walked.error().message.empty());
  // Reduced by 3: the same frames, each the 3 x 3 block means (the rounded
  // mean of the block's samples, smaller blocks at the right and bottom) of
  // the whole frame.
  std::size_t reduced_frames = 0;
  auto reduced = codec::gif_frames(bytes, [&](codec::RawFrame&& frame) {
    const std::size_t i = reduced_frames++;
    if (i >= whole.size()) return i + 1 < 16;
    const DecodedImage& w = whole[i];
    FUZZ_CHECK(frame.image.width == (w.width + 2) / 3 && frame.image.height == (w.height + 2) / 3);
    for (std::uint32_t by = 0; by < frame.image.height; ++by)
      for (std::uint32_t bx = 0; bx < frame.image.width; ++bx)
        for (std::size_t c = 0; c < 4; ++c) {
          std::uint64_t sum = 0, count = 0;
          for (std::uint32_t y = by * 3; y < std::min(w.height, by * 3 + 3); ++y)
            for (std::uint32_t x = bx * 3; x < std::min(w.width, bx * 3 + 3); ++x, ++count)
              sum += w.pixels[(std::size_t{y} * w.width + x) * 4 + c];
          FUZZ_CHECK(frame.image.pixels[(std::size_t{by} * frame.image.width + bx) * 4 + c] == (sum + count / 2) / count);
        }
    return i + 1 < 16;
  }, fuzz::IMAGE_FUZZ_LIMIT, 3);
  FUZZ_CHECK(reduced.ok() == walked.ok() && reduced_frames == frames);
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
