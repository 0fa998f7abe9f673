#include "vorn_ext/frame/graphics.h"

#include <algorithm>

namespace vorn_ext::frame::graphics {
namespace {

bool covered(std::span<const Change> changes, std::size_t row, std::size_t column) {
  return std::any_of(changes.begin(), changes.end(), [&](const Change& c) {
    return c.row == row && c.start <= column && column < c.end;
  });
}

// Whether the rectangle of `p` meets columns [start, end) of `row`.
bool meets(const Placement& p, std::size_t row, std::size_t start, std::size_t end) {
  return row >= p.row && row - p.row < p.height && start < p.column + p.width && p.column < end;
}

bool contains_same(std::span<const Placement> list, const Placement& p) {
  return std::any_of(list.begin(), list.end(), [&](const Placement& q) { return q.same_as(p); });
}

}  // namespace

GraphicsPlan plan(std::span<const Placement> previous, std::span<const Placement> current,
                  std::span<const Change> changes) {
  GraphicsPlan out;
  for (const Placement& p : previous) {
    if (p.graphic && p.graphic->in_cells()) continue;
    if (contains_same(current, p)) continue;
    if (p.width == 0 || p.height == 0) continue;
    for (std::size_t row = p.row; row - p.row < p.height; ++row) {
      const std::size_t end = p.column + p.width;
      if (changes.empty()) {
        out.clears.push_back(Clear{row, p.column, end});
        continue;
      }
      std::size_t column = p.column;
      while (column < end) {
        while (column < end && covered(changes, row, column)) ++column;
        const std::size_t start = column;
        while (column < end && !covered(changes, row, column)) ++column;
        if (start < column) out.clears.push_back(Clear{row, start, column});
      }
    }
  }
  for (const Placement& p : current) {
    const bool unchanged = !previous.empty() && contains_same(previous, p);
    // An overlay is lost wherever cells under it are rewritten; anything else
    // needs drawing only when it is new or moved.
    const bool overlay = p.graphic && !p.graphic->in_cells();
    const bool overwritten =
        overlay &&
        (std::any_of(changes.begin(), changes.end(),
                     [&](const Change& c) { return meets(p, c.row, c.start, c.end); }) ||
         std::any_of(out.clears.begin(), out.clears.end(),
                     [&](const Clear& c) { return meets(p, c.row, c.start, c.end); }));
    if (overwritten || !unchanged) out.draws.push_back(p);
  }
  return out;
}

}  // namespace vorn_ext::frame::graphics
