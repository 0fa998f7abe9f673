#include "vorn_interact/compose/layers.h"

#include <algorithm>

#include "vorn_interact/fatal.h"

namespace vorn_interact::compose {

LayerPlace place_layer(const Placement& placement, bool border, std::size_t width, std::size_t height,
                       std::size_t base_rows) {
  // Every extent stays between one cell and what is left of the screen, so
  // that no layer is invisible while it holds the keys and none reaches past
  // the edges.
  const std::size_t w = std::max<std::size_t>(width, 1);
  const std::size_t h = std::max<std::size_t>(height, 1);
  Rect outer;
  if (const auto* centred = std::get_if<Centred>(&placement)) {
    outer.width = std::clamp<std::size_t>(centred->width, 1, w);
    outer.height = std::clamp<std::size_t>(centred->height, 1, h);
    outer.x = (w - outer.width) / 2;
    // Centred within the base's drawing when that is shorter than the screen.
    const std::size_t drawn = std::min(h, std::max(base_rows, outer.height));
    outer.y = (drawn - outer.height) / 2;
  } else {
    const At& at = std::get<At>(placement);
    outer.x = std::min(at.x, w - 1);
    outer.y = std::min(at.y, h - 1);
    outer.width = std::clamp<std::size_t>(at.width, 1, w - outer.x);
    outer.height = std::clamp<std::size_t>(at.height, 1, h - outer.y);
  }
  LayerPlace out{outer, outer};
  if (border && outer.width > 1 && outer.height > 1) {
    out.inner = Rect{outer.x + 1, outer.y + 1, outer.width - 2, outer.height - 2};
  }
  return out;
}

vorn::Style backdrop_style() {
  auto style = vorn::Style::parse("dim");
  if (style.ok()) return std::move(style).value();
  fatal::internal_error("a built-in style");
  return vorn::Style();
}

}  // namespace vorn_interact::compose
