// JPEG decoding: no crash; the image (whole and reduced) is grey or RGB,
// exactly its size's bytes and within the budget; the art of it draws only cells.
#include <cstddef>
#include <cstdint>
#include <span>

#include "image_fuzz_check.h"
#include "vorn_art/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorn_art;
  const std::span<const std::uint8_t> bytes(data, size);
  auto image = codec::decode(bytes, fuzz::IMAGE_FUZZ_LIMIT);
  fuzz::check_reduced(bytes, image);
  if (!image.ok()) {
    FUZZ_CHECK(!image.error().message.empty());
    return 0;
  }
  fuzz::check_decoded(image.value(), fuzz::IMAGE_FUZZ_LIMIT);
  if (size >= 2 && data[0] == 0xFF) {
    FUZZ_CHECK(image->layout == PixelLayout::L8 || image->layout == PixelLayout::Rgb8);
  }
  fuzz::check_cells(image.value());
  return 0;
}
