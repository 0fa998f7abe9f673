// vorn_micro::image: telling image files apart from their headers alone.
//
// sniff reads only headers and block lengths (nothing is decoded), so the
// package reader can screen untrusted files cheaply: linear in the bytes, no
// allocation beyond the result.
#pragma once

#include <cstdint>
#include <span>

#include "vorn_micro/error.h"
#include "vorn_micro/model.h"

namespace vorn_micro::image {

struct Sniffed {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t frames = 1;
  SniffedFormat format = SniffedFormat::Png;

  bool operator==(const Sniffed&) const = default;
};

// The container (still PNG, APNG, GIF, WebP), pixel size and frame count of an
// image file; a GIF or WebP walk stops once more than `frame_bound` frames are
// counted. InvalidImage for anything else (JPEG included) or a malformed header.
MicroResult<Sniffed> sniff(std::span<const std::uint8_t> bytes, std::uint32_t frame_bound);

}  // namespace vorn_micro::image
