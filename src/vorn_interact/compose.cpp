#include "vorn_interact/compose.h"

#include "vorn/segment.h"
#include "vorn_interact/kit.h"

namespace vorn_interact::compose {

View label_view(const std::string& markup, const Context& context) {
  View view;
  view.lines = context.markup(markup);
  return view;
}

std::vector<std::size_t> share(std::size_t total, std::span<const std::uint16_t> weights) {
  std::vector<std::size_t> lengths(weights.size(), 0);
  std::uint64_t sum = 0;
  for (std::uint16_t w : weights) sum += w;
  if (sum == 0) return lengths;
  std::size_t given = 0;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    // 128-bit product: a huge total times a weight cannot wrap.
    lengths[i] = static_cast<std::size_t>(static_cast<unsigned __int128>(weights[i]) * total / sum);
    given += lengths[i];
  }
  std::size_t rest = total - given;
  while (rest > 0) {
    for (std::size_t i = 0; i < weights.size() && rest > 0; ++i) {
      if (weights[i] == 0) continue;
      ++lengths[i];
      --rest;
    }
  }
  return lengths;
}

vorn::Lines rows_of(const View& view, const Rect& rect, bool pad) {
  vorn::Lines out;
  const std::size_t n = std::min(view.lines.size(), rect.height);
  out.reserve(pad ? rect.height : n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(kit::fit(view.lines[i], rect.width));
  if (pad) out.resize(rect.height);
  return out;
}

View side_by_side(std::span<const Pane> panes, std::size_t rows, bool want_cursor,
                  std::optional<std::size_t> focus, std::span<const vorn::Line> separators) {
  View out;
  out.lines.reserve(rows);
  for (std::size_t r = 0; r < rows; ++r) {
    vorn::Line line;
    for (std::size_t i = 0; i < panes.size(); ++i) {
      const Pane& pane = panes[i];
      const bool has = r < pane.view.lines.size();
      if (i + 1 < panes.size()) {
        if (has) {
          vorn::Line part = vorn::Segment::adjust_line_length(pane.view.lines[r], pane.rect.width);
          line.insert(line.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
        } else if (pane.rect.width > 0) {
          line.emplace_back(std::string(pane.rect.width, ' '));
        }
        if (i < separators.size()) line.insert(line.end(), separators[i].begin(), separators[i].end());
      } else if (has) {
        vorn::Line part = kit::fit(pane.view.lines[r], pane.rect.width);
        line.insert(line.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
      }
    }
    out.lines.push_back(std::move(line));
  }
  if (want_cursor && focus && *focus < panes.size()) {
    const Pane& pane = panes[*focus];
    if (pane.view.cursor) {
      const auto [row, column] = *pane.view.cursor;
      if (row < rows && column < std::max<std::size_t>(1, pane.rect.width)) {
        out.cursor = std::make_pair(row + pane.rect.y, column + pane.rect.x);
      }
    }
  }
  return out;
}

}  // namespace vorn_interact::compose
