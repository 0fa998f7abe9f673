// Properties the micro-asset package harnesses share: an accepted asset keeps
// every image path inside its package and every image inside the limits; a
// refusal carries a message that puts no control sequence on a terminal.
#pragma once

#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "vorn_micro/error.h"
#include "vorn_micro/model.h"
#include "vorn_micro/package.h"

namespace vorn_micro::fuzz {

// Small limits, so that inputs reach them.
inline package::PackageLimits small_limits() {
  package::PackageLimits limits;
  limits.max_archive_bytes = 1 << 20;
  limits.max_file_bytes = 4096;
  limits.max_manifest_bytes = 2048;
  limits.max_entries = 16;
  limits.max_archive_total_bytes = 8192;
  limits.max_decoded_bytes = 1 << 16;
  limits.max_packages = 8;
  limits.max_side = 64;
  limits.max_frames = 8;
  return limits;
}

inline bool inert(std::string_view text) {
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\n' && b != '\t') || b == 0x7F) return false;
  }
  // No C1 control (U+0080..U+009F is C2 80..C2 9F in UTF-8).
  for (std::size_t i = 0; i + 1 < text.size(); ++i)
    if (static_cast<unsigned char>(text[i]) == 0xC2 && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9F)
      return false;
  return true;
}

inline void check_error(const MicroError& error) {
  const std::string message = error.message();
  FUZZ_CHECK(!message.empty());
  FUZZ_CHECK(inert(message));
}

inline void check_asset(const MicroAsset& asset, const package::PackageLimits& limits) {
  FUZZ_CHECK(!asset.name().empty() && !asset.alt().empty());
  FUZZ_CHECK(asset.size().cols >= 1 && asset.size().cols <= 4 && asset.size().rows == 1);
  FUZZ_CHECK(asset.validate().ok());
  std::uint64_t frames = 0;
  for (const ImageRef* ref : asset.variants().iter()) {
    // Inside the package: the path reads back unchanged through the check.
    auto checked = package::safe_relative(ref->path);
    FUZZ_CHECK(checked.ok() && *checked == ref->path);
    FUZZ_CHECK(ref->width >= 1 && ref->width <= limits.max_side && ref->height >= 1 && ref->height <= limits.max_side);
    FUZZ_CHECK(ref->bytes <= limits.max_file_bytes);
    frames += ref->frames;
  }
  FUZZ_CHECK(asset.variants().static_image.has_value());
  FUZZ_CHECK(frames - 1 <= limits.max_frames);
}

}  // namespace vorn_micro::fuzz
