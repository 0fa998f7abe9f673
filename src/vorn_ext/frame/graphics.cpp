#include "vorn_ext/frame/graphics.h"

#include <algorithm>

namespace vorn_ext::frame::graphics {
namespace {

bool by_position(const Change& a, const Change& b) {
  return a.row != b.row ? a.row < b.row : a.start < b.start;
}

// The changes of `row` among `sorted` (ordered by row, then start).
std::span<const Change> changes_on(std::span<const Change> sorted, std::size_t row) {
  const auto first = std::lower_bound(sorted.begin(), sorted.end(), row,
                                      [](const Change& c, std::size_t r) { return c.row < r; });
  auto last = first;
  while (last != sorted.end() && last->row == row) ++last;
  return {first, last};
}

// Appends the maximal runs of columns in [start, end) of `row` that none of
// `on_row` (the row's changes, ordered by start) covers.
void uncovered(std::span<const Change> on_row, std::size_t row, std::size_t start,
               std::size_t end, std::vector<Clear>& out) {
  std::size_t column = start;
  for (const Change& c : on_row) {
    if (column >= end || c.start >= end) break;
    if (c.start >= c.end || c.end <= column) continue;
    if (c.start > column) out.push_back(Clear{row, column, c.start});
    column = c.end;
  }
  if (column < end) out.push_back(Clear{row, column, end});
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
  // Sorted once, so that each row of a vanished overlay is cut against its
  // own row's changes in one sweep instead of testing every column against
  // every change of the screen.
  std::vector<Change> sorted;
  bool sorted_yet = false;
  for (const Placement& p : previous) {
    if (p.graphic && p.graphic->in_cells()) continue;
    if (contains_same(current, p)) continue;
    if (p.width == 0 || p.height == 0) continue;
    if (!sorted_yet) {
      sorted.assign(changes.begin(), changes.end());
      if (!std::is_sorted(sorted.begin(), sorted.end(), by_position)) {
        std::sort(sorted.begin(), sorted.end(), by_position);
      }
      sorted_yet = true;
    }
    for (std::size_t row = p.row; row - p.row < p.height; ++row) {
      uncovered(changes_on(sorted, row), row, p.column, p.column + p.width, out.clears);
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
