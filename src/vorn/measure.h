// vorn::Measurement: the narrowest and the unconstrained width, in cells, that a
// renderable needs. Fields are not kept ordered; `normalize` restores min <= max.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>

namespace vorn {

struct Measurement {
  std::size_t minimum = 0;
  std::size_t maximum = 0;

  // Raises both fields to at least `min_width`, then lowers both to at most
  // `max_width`; when both are given and conflict, the maximum wins.
  Measurement clamp(std::optional<std::size_t> min_width,
                    std::optional<std::size_t> max_width) const {
    Measurement m = *this;
    if (min_width) {
      m.minimum = std::max(m.minimum, *min_width);
      m.maximum = std::max(m.maximum, *min_width);
    }
    if (max_width) {
      m.minimum = std::min(m.minimum, *max_width);
      m.maximum = std::min(m.maximum, *max_width);
    }
    return m;
  }
  // Both fields lowered to at most `width`.
  Measurement with_maximum(std::size_t width) const {
    return {std::min(minimum, width), std::min(maximum, width)};
  }
  // The minimum lowered to the maximum when it was larger.
  Measurement normalize() const { return {std::min(minimum, maximum), maximum}; }

  bool operator==(const Measurement&) const = default;
};

}  // namespace vorn
