// An independent reading of a layout's geometry, cell by cell: which edges
// pass through each cell outside the boxes and in which directions. It
// counts what makes a drawing hard to read: cells where lines of edges from
// different sources merge (anything but a plain crossing of one horizontal
// and one vertical line), tees off the boxes, and label characters written
// over another edge's line. The tests and the example-graph bench share it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "vorn/cells.h"
#include "vorn_diagram/graph.h"
#include "vorn_diagram/layout.h"

namespace vorn_diagram::testing {

struct CellCounts {
  std::size_t crossings = 0;      // one horizontal and one vertical line, nothing else
  std::size_t off_box_tees = 0;   // three directions in a cell outside the boxes
  std::size_t merged = 0;         // cells shared by edges of different sources, not crossing
  std::size_t labels_over = 0;    // label cells on another edge's line
  std::string first_problem;      // where the first merge or covered line is
};

inline CellCounts count_cells(const graph::Graph& graph, const layout::Geometry& geo) {
  using I = std::int64_t;
  constexpr std::uint8_t UP = 1, RIGHT = 2, DOWN = 4, LEFT = 8;
  std::set<std::pair<I, I>> boxed;
  for (const auto& b : geo.boxes) {
    for (I x = b.x; x < b.x + b.w; ++x)
      for (I y = b.y; y < b.y + b.h; ++y) boxed.emplace(x, y);
  }
  // Cell -> (geometry edge index -> directions).
  std::map<std::pair<I, I>, std::map<std::size_t, std::uint8_t>> cells;
  std::vector<std::size_t> source_of;
  for (std::size_t e = 0; e < graph.edges().size(); ++e) {
    const auto& edge = graph.edges()[e];
    if (edge.source != edge.target) source_of.push_back(edge.source);
  }
  for (std::size_t i = 0; i < geo.edges.size(); ++i) {
    const auto& edge = geo.edges[i];
    if (edge.stroke == graph::Stroke::Invisible) continue;
    for (std::size_t k = 0; k + 1 < edge.points.size(); ++k) {
      auto [x, y] = edge.points[k];
      const auto [tx, ty] = edge.points[k + 1];
      const I dx = tx > x ? 1 : tx < x ? -1 : 0, dy = ty > y ? 1 : ty < y ? -1 : 0;
      const std::uint8_t forward = dx > 0 ? RIGHT : dx < 0 ? LEFT : dy > 0 ? DOWN : UP;
      const std::uint8_t back = forward == RIGHT ? LEFT : forward == LEFT ? RIGHT : forward == DOWN ? UP : DOWN;
      while (x != tx || y != ty) {
        cells[{x, y}][i] |= forward;
        x += dx;
        y += dy;
        cells[{x, y}][i] |= back;
      }
    }
  }
  CellCounts out;
  auto where = [](std::pair<I, I> at, const char* what) {
    return std::string(what) + " at (" + std::to_string(at.first) + ", " + std::to_string(at.second) + ")";
  };
  for (const auto& [at, passing] : cells) {
    if (boxed.count(at)) continue;
    std::uint8_t all = 0;
    for (const auto& [e, dirs] : passing) all |= dirs;
    if (__builtin_popcount(all) == 3) ++out.off_box_tees;
    if (passing.size() < 2) continue;
    if (passing.size() == 2) {
      const std::uint8_t a = passing.begin()->second, b = std::next(passing.begin())->second;
      const auto across = [&](std::uint8_t d) { return (d & (UP | DOWN)) == 0; };
      const auto upright = [&](std::uint8_t d) { return (d & (LEFT | RIGHT)) == 0; };
      if (all == 15 && ((across(a) && upright(b)) || (upright(a) && across(b)))) {
        ++out.crossings;
        continue;
      }
    }
    std::set<std::size_t> sources;
    for (const auto& [e, dirs] : passing) sources.insert(source_of[e]);
    if (sources.size() > 1) {
      ++out.merged;
      if (out.first_problem.empty()) out.first_problem = where(at, "edges of different sources meet");
    }
  }
  for (std::size_t i = 0; i < geo.edges.size(); ++i) {
    const auto& edge = geo.edges[i];
    if (!edge.label) continue;
    I row = edge.label_y;
    std::size_t start = 0;
    const std::string& text = *edge.label;
    while (start <= text.size()) {
      std::size_t nl = text.find('\n', start);
      if (nl == std::string::npos) nl = text.size();
      const I width = static_cast<I>(vorn::cells::cell_len(std::string_view(text).substr(start, nl - start)));
      for (I x = edge.label_x; x < edge.label_x + width; ++x) {
        auto it = cells.find({x, row});
        if (it == cells.end()) continue;
        for (const auto& [e, dirs] : it->second) {
          if (e == i) continue;
          ++out.labels_over;
          if (out.first_problem.empty()) out.first_problem = where(it->first, "a label covers another edge");
          break;
        }
      }
      start = nl + 1;
      ++row;
    }
  }
  return out;
}

}  // namespace vorn_diagram::testing
