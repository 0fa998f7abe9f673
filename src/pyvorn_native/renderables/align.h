// The Python classes Align and VerticalCenter ("pyvorn.align"), their
// renderers and the alignment checks that Columns shares.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "pyvorn_native/py/py.h"
#include "vorn/protocol.h"
#include "vorn/style.h"

namespace pyvorn_native::renderables {

// "left", "center" or "right" exactly; else ValueError "invalid value for
// align, expected "left", "center", or "right" (not '{}')".
py::Result<vorn::HorizontalAlign> horizontal(std::string_view text);
// None stays none; "top", "middle" or "bottom" exactly; else ValueError
// "invalid value for vertical, expected "top", "middle", or "bottom" (not '{}')".
py::Result<std::optional<vorn::VerticalAlign>> vertical(std::optional<std::string_view> text);

// The content placed across the width and, with a vertical alignment and a
// height, within the height; the style is resolved by the console when drawn
// (the null style when it cannot be).
struct AlignSettings {
  std::optional<vorn::StyleType> style;
  std::optional<std::size_t> width;
  std::optional<std::size_t> height;
  vorn::HorizontalAlign align = vorn::HorizontalAlign::Left;
  std::optional<vorn::VerticalAlign> vertical;
  bool pad = true;
};
std::unique_ptr<vorn::Renderable> align_render(std::unique_ptr<vorn::Renderable> content, AlignSettings settings);

}  // namespace pyvorn_native::renderables
