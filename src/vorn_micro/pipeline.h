// vorn_micro::pipeline: source pictures made into micro-asset images.
//
// A Pipeline decodes a PNG, APNG, GIF or JPEG and makes every frame exactly the
// asset's pixel canvas (its cells times one cell's pixel size): adjusted,
// keyed, fitted, sharpened, given all-or-nothing or flattened transparency and
// reduced to a colour mode. Magnified shows one processed image enlarged, one
// pixel per half cell, for previews.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn_art/graphics.h"
#include "vorn_micro/error.h"
#include "vorn_micro/model.h"

namespace vorn_micro::pipeline {

// Largest source picture accepted (bytes), and its largest side (pixels).
inline constexpr std::uint64_t MAX_SOURCE_BYTES = 33554432;
inline constexpr std::uint32_t MAX_SOURCE_SIDE = 8192;
// Allocation budget given to the codec while reading a source.
inline constexpr std::uint64_t SOURCE_ALLOCATION_LIMIT = 536870912;
// Per-channel tolerance of Transparency::Key.
inline constexpr int KEY_TOLERANCE = 24;

using Rgb = std::array<std::uint8_t, 3>;

struct Transparency {
  enum class Mode : std::uint8_t { Keep = 0, Threshold = 1, Flatten = 2, Key = 3 };
  Mode mode = Mode::Threshold;
  std::uint8_t level = 128;  // Threshold
  Rgb color{0, 0, 0};        // Flatten, Key

  static Transparency keep() { return {Mode::Keep, 128, {}}; }
  static Transparency threshold(std::uint8_t level) { return {Mode::Threshold, level, {}}; }
  static Transparency flatten(Rgb color) { return {Mode::Flatten, 128, color}; }
  static Transparency key(Rgb color) { return {Mode::Key, 128, color}; }

  bool operator==(const Transparency&) const = default;
};

struct PipelineLimits {
  vorn_art::graphics::DecodeLimits decode{268435456, 240};
  vorn_art::graphics::Duration min_delay = std::chrono::milliseconds(40);
};

struct Processed {
  std::vector<vorn_art::graphics::AnimationFrame> frames;
  vorn_art::graphics::CellPixels cell;
  CellSize size;
};

struct Pipeline {
  CellSize size;
  vorn_art::graphics::CellPixels cell;
  vorn_art::graphics::Fit fit = vorn_art::graphics::Fit::Contain;
  vorn_art::graphics::Anchor anchor = vorn_art::graphics::Anchor::Center;
  vorn_art::transform::TransformOptions adjust;
  std::optional<float> sharpen;
  Transparency transparency;
  vorn_art::image_color::ColorMode colors = vorn_art::image_color::ColorMode::Truecolor;
  vorn_art::image_color::Dither dither = vorn_art::image_color::Dither::None;
  PipelineLimits limits;

  // InvalidImage for brightness or contrast negative or not finite, gamma not
  // finite or not above 0, or a sharpen radius outside (0, 10].
  MicroStatus validate() const;
  // The canvas in pixels: the cell's size times the columns and rows.
  std::pair<std::uint32_t, std::uint32_t> canvas() const;
  // Decodes a source picture (at most MAX_SOURCE_BYTES) and processes it.
  MicroResult<Processed> process_bytes(std::span<const std::uint8_t> bytes) const;
  // Reads a source picture from a file (its size is checked first; at most
  // MAX_SOURCE_BYTES + 1 bytes are read) and processes it.
  MicroResult<Processed> process_file(const std::string& path) const;
  // Processes decoded frames: the first max_frames, each through frame(), then
  // resampled to min_delay when there are two or more.
  Processed process_frames(const std::vector<vorn_art::graphics::AnimationFrame>& frames) const;
  // One image made exactly the canvas size.
  vorn_art::DecodedImage frame(const vorn_art::DecodedImage& image) const;
};

// One RGBA image shown enlarged over a grey checkerboard as half blocks, one
// pixel per half cell.
class Magnified final : public vorn::Renderable {
 public:
  explicit Magnified(vorn_art::DecodedImage image) : image_(std::move(image)) {}

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  vorn::Measurement measure(const vorn::Console& console,
                            const vorn::ConsoleOptions& options) const override;

 private:
  vorn_art::DecodedImage image_;
};

}  // namespace vorn_micro::pipeline
