#pragma once
// vorn_ext::frame::graphics: what a repaint must do so that images stay right.
//
// Graphics made of text cells come and go with the cells; overlay images lie
// over the cells and are lost where cells under them are rewritten. `plan`
// compares the placements on screen with those of the frame being painted and
// the spans being rewritten anyway, and answers which cells to repaint so that
// a vanished overlay disappears (clears) and which placements to draw.

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vorn/segment.h"
#include "vorn_ext/frame.h"

namespace vorn_ext::frame::graphics {

// A span of cells to repaint from the new frame: columns [start, end) of `row`.
struct Clear {
  std::size_t row = 0;
  std::size_t start = 0;
  std::size_t end = 0;

  bool operator==(const Clear&) const = default;
};

struct GraphicsPlan {
  std::vector<Clear> clears;
  // Placements of the new frame to draw; each shares its graphic with it.
  std::vector<Placement> draws;
};

// Where a painter finds the images of a frame (implemented by picture assets).
// Shared by its holders.
class PlacementSource {
 public:
  virtual ~PlacementSource() = default;
  // The segments to paint in place of one line's segments (possibly unchanged).
  virtual std::vector<vorn::Segment> prepare(std::vector<vorn::Segment> line) = 0;
  // The images placed on `frame`.
  virtual std::vector<Placement> placements(const Frame& frame) = 0;
  // How long until some placement shows another animation frame; none when
  // nothing is animated.
  virtual std::optional<std::chrono::nanoseconds> next_change() = 0;
  // Output that releases these placements' images when drawing ends; may be empty.
  virtual std::string release(std::span<const Placement> placements) = 0;
};

// The plan for painting `current` over `previous`, with `changes` (in the form
// of Frame::diff) being rewritten anyway. Clears follow the previous
// placements, row by row and left to right; draws follow the current ones.
GraphicsPlan plan(std::span<const Placement> previous, std::span<const Placement> current,
                  std::span<const Change> changes);

}  // namespace vorn_ext::frame::graphics
