/*
 * Arranges rendered segments line by line and puts panels round content. `split_keep` cuts a flat
 * run of segments into lines and `join_lines` is its counterpart; `Stack` uses the pair to set its
 * children one under another. A `NamedPanel` has a border style that a console must resolve, so
 * each render and each measure builds a fresh `vorn::Panel`.
 */
#include "pyvorn_native/code/layout.h"

#include <algorithm>

#include "vorn/console.h"
#include "vorn/panel.h"

namespace pyvorn_native::code::layout {

// Keeps the empty line after a final newline: "a\n" gives [a] and [], "a\nb" gives [a] and [b]. No
// segments give no lines.
vorn::Lines split_keep(const Segments& segments) {
  vorn::Lines lines;
  if (segments.empty()) return lines;
  std::vector<vorn::Segment> current;
  for (const vorn::Segment& s : segments) {
    if (s.text.empty()) continue;
    // A control segment stays whole, even with a newline in its text.
    if (s.control || s.text.find('\n') == std::string::npos) {
      current.push_back(s);
      continue;
    }
    std::string_view rest = s.text;
    bool first = true;
    for (;;) {
      std::size_t nl = rest.find('\n');
      std::string_view piece = rest.substr(0, nl);
      if (!first) {
        lines.push_back(std::move(current));
        current.clear();
      }
      first = false;
      if (!piece.empty()) current.emplace_back(std::string(piece), s.style);
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
      if (rest.empty()) {
        lines.push_back(std::move(current));
        current.clear();
        break;
      }
    }
  }
  lines.push_back(std::move(current));
  return lines;
}

Segments join_lines(const vorn::Lines& lines) {
  Segments out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // An empty line leaves an empty segment, so that `split_keep` can find it again; no lines give
    // no segments.
    if (lines[i].empty()) out.emplace_back(std::string());
    out.insert(out.end(), lines[i].begin(), lines[i].end());
    if (i + 1 < lines.size()) out.push_back(vorn::Segment::line());
  }
  return out;
}

vorn::Measurement measure_within(const vorn::Renderable& r, const vorn::Console& console,
                                 const vorn::ConsoleOptions& options) {
  if (options.max_width == 0) return {0, 0};
  vorn::Measurement m = r.measure(console, options);
  if (m.maximum == 0) return {0, 0};
  // The maximum is cut first so that the minimum cannot exceed it: 100 to 120 within 80 becomes 80
  // to 80.
  m.maximum = std::min(m.maximum, options.max_width);
  m.minimum = std::min(m.minimum, m.maximum);
  return m;
}

Segments Stack::vorn_render(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  vorn::Lines lines;
  vorn::ConsoleOptions child = options;
  // The height is meant for the whole stack, so no child may take it as its own.
  child.height.reset();
  for (const auto& c : children) {
    vorn::Lines part = split_keep(c->vorn_render(console, child));
    for (auto& l : part) lines.push_back(std::move(l));
  }
  return join_lines(lines);
}

// Both bounds are the largest among the children: 10 to 40 and 20 to 30 give 20 to 40.
vorn::Measurement Stack::measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  vorn::Measurement out{0, 0};
  for (const auto& c : children) {
    vorn::Measurement m = measure_within(*c, console, options);
    out.minimum = std::max(out.minimum, m.minimum);
    out.maximum = std::max(out.maximum, m.maximum);
  }
  return out;
}

namespace {

vorn::Panel make_panel(const NamedPanel& p, const vorn::Console& console) {
  vorn::Panel panel(std::make_unique<Shared>(p.content));
  panel.padding = p.padding;
  panel.expand = p.expand;
  // A style the console cannot resolve raises no error; the panel keeps its default border style.
  if (auto style = console.get_style(p.border_style)) panel.border_style = vorn::StyleType(*style);
  if (p.title) panel.title = *p.title;
  if (p.width) panel.width = *p.width;
  return panel;
}

}  // namespace

Segments NamedPanel::vorn_render(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  return make_panel(*this, console).vorn_render(console, options);
}

vorn::Measurement NamedPanel::measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  return make_panel(*this, console).measure(console, options);
}

}  // namespace pyvorn_native::code::layout
