// vorn::live_render: the renderable of a live display. It draws its renderable
// as one frame, remembers the frame's shape and gives the control sequences
// that move the cursor back over that frame, erasing it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn/segment.h"
#include "vorn/style.h"

namespace vorn {

// What a frame taller than the available height does.
enum class VerticalOverflow { Crop, Ellipsis, Visible };

// "crop", "ellipsis" or "visible".
std::string_view vertical_overflow_name(VerticalOverflow overflow);

class LiveRender final : public Renderable {
 public:
  explicit LiveRender(std::unique_ptr<Renderable> renderable,
                      std::optional<Style> style = std::nullopt,
                      VerticalOverflow vertical_overflow = VerticalOverflow::Ellipsis)
      : style(std::move(style)),
        renderable(std::move(renderable)),
        vertical_overflow(vertical_overflow) {}

  // Replaces (and releases) the renderable; the shape stays.
  void set_renderable(std::unique_ptr<Renderable> renderable);

  // From the end of the last frame to the start of its first line, erasing
  // each line: CarriageReturn, EraseInLine(2), then (height - 1) times
  // CursorUp(1), EraseInLine(2). Empty before the first frame.
  Segment position_cursor() const;
  // From the line below the last frame, erasing it: CarriageReturn, then
  // height times CursorUp(1), EraseInLine(2). Empty before the first frame.
  Segment restore_cursor() const;
  // Height of the last frame, 0 before the first.
  std::size_t last_render_height() const { return shape_ ? shape_->second : 0; }
  // (width, height) of the last frame.
  std::optional<std::pair<std::size_t, std::size_t>> shape() const { return shape_; }

  // Draws one frame (lines joined by newline segments, none after the last)
  // and records its shape. Rendering a live render is therefore not
  // concurrent with other uses of it.
  std::vector<Segment> vorn_render(const Console& console,
                                   const ConsoleOptions& options) const override;

  std::optional<Style> style;
  // Never null while it is rendered; a null renderable draws nothing.
  std::unique_ptr<Renderable> renderable;
  VerticalOverflow vertical_overflow;

 private:
  mutable std::optional<std::pair<std::size_t, std::size_t>> shape_;
};

namespace live_render {
using vorn::LiveRender;
using vorn::VerticalOverflow;
}  // namespace live_render

}  // namespace vorn
