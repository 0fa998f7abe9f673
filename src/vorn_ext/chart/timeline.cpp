/*
 * Draws spans of values as bars on rows that share one horizontal axis, followed by a line of
 * milestones, the axis and its labels. The finite data gives an extent, the extent gives bounds,
 * and the bounds give a mapping from values to plot columns; bars and marks take their positions
 * from that mapping. The mapping is one linear piece or, when short spans would vanish between
 * long idle stretches, several pieces separated by narrow gaps. Overlapping spans of a row are
 * spread over lanes, one output line each. Spans and milestones with non-finite positions are left
 * out of the drawing, though the row of such a span still appears.
 */
#include "vorn_ext/chart/timeline.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn_ext/chart/axis.h"

namespace vorn_ext::chart::timeline {

namespace {

// Both sets fill the same roles, and each glyph is written into a single plot column.
struct Glyphs {
  std::string_view bar, alternate, milestone, rule, tick, gap;
};
constexpr Glyphs kUnicode{"\u2588", "\u2593", "\u25C6", "\u2500", "\u252C", "\u2248"};
constexpr Glyphs kAscii{"#", "=", "*", "-", "+", "~"};

// Reinterprets a double as an integer that sorts in numeric order. Negative doubles grow in bits
// as they fall in value, so their bits below the sign are flipped. Negative zero becomes -1 and
// sorts just before positive zero, which is 0. Unlike <, the key also gives NaN a fixed place, so
// a sort by it has a consistent order.
std::int64_t total_key(double x) {
  const auto bits = std::bit_cast<std::int64_t>(x);
  return bits < 0 ? bits ^ INT64_MAX : bits;
}

bool drawable(const Span& s) { return std::isfinite(s.start) && std::isfinite(s.end); }

// (v - start) / step in columns; from halves when the difference overflows.
double offset(double v, double start, double step) {
  const double d = v - start;
  if (!std::isfinite(d)) return 2.0 * ((v / 2.0 - start / 2.0) / step);
  return d / step;
}

// The last column's value of a piece; from halves when the product overflows.
double piece_end(const Piece& p) {
  const double k = static_cast<double>(p.width - 1);
  const double product = p.step * k;
  if (!std::isfinite(product) && std::isfinite(p.step)) return 2.0 * (p.start / 2.0 + (p.step / 2.0) * k);
  const double end = p.start + product;
  if (!std::isfinite(end) && std::isfinite(product)) return 2.0 * (p.start / 2.0 + product / 2.0);
  return end;
}

// Lanes of spans, already in the order given: sorted by start (stable, total
// order), each placed in the first lane whose last end is at most its start.
std::vector<std::vector<Span>> stack(std::vector<const Span*> row_spans) {
  std::stable_sort(row_spans.begin(), row_spans.end(),
                   [](const Span* a, const Span* b) { return total_key(a->start) < total_key(b->start); });
  // The lanes' last ends in a minimum tree over lane indices (lanes not yet
  // opened hold +inf), so that the first lane a span fits is found in
  // logarithmic time, however many lanes the row stacks.
  std::size_t leaves = 1;
  while (leaves < row_spans.size()) leaves *= 2;
  // Node 1 is the root and lane n sits at n + leaves. Infinity marks a lane as unopened, and
  // because starts are finite, such a lane does not pass the test against a start.
  std::vector<double> tree(2 * leaves, std::numeric_limits<double>::infinity());
  auto update = [&](std::size_t lane, double end) {
    // Stores the lane's new end, then recomputes the minimum of each ancestor up to the root;
    // without this the next search would go by stale ends.
    std::size_t i = lane + leaves;
    tree[i] = end;
    for (i /= 2; i >= 1; i /= 2) tree[i] = std::min(tree[2 * i], tree[2 * i + 1]);
  };
  std::vector<std::vector<Span>> lanes;
  for (const Span* s : row_spans) {
    std::size_t lane;
    // If the smallest end of all lanes is not past the start, some lane fits, and going left
    // whenever the left half has one finds the lowest. Spans 0 to 5, 3 to 8 and 5 to 9 land in
    // lanes 0, 1 and 0: a span may begin exactly where another ends.
    if (tree[1] <= s->start) {
      std::size_t i = 1;
      while (i < leaves) i = tree[2 * i] <= s->start ? 2 * i : 2 * i + 1;
      lane = i - leaves;
    } else {
      lane = lanes.size();
      lanes.emplace_back();
    }
    lanes[lane].push_back(*s);
    update(lane, s->end);
  }
  // A row without a drawable span still gets one empty lane, so its label is printed.
  if (lanes.empty()) lanes.emplace_back();
  return lanes;
}

// A row of plot cells, each a text unit and its style.
struct Cells {
  std::vector<std::string> text;
  // Pointers to styles owned by the caller, which must stay in place until push_onto has copied
  // the cells to a line.
  std::vector<const std::optional<vorn::Style>*> style;

  Cells(std::size_t width, const std::optional<vorn::Style>* none) : text(width, " "), style(width, none) {}

  // Text running past the right edge is dropped there, so the row keeps its width.
  void write(std::size_t at, std::string_view t, const std::optional<vorn::Style>* s) {
    std::size_t k = at;
    for (std::string& unit : cell_units(t)) {
      if (k >= text.size()) break;
      text[k] = std::move(unit);
      style[k] = s;
      ++k;
    }
  }

  void push_onto(Line& line) const {
    for (std::size_t i = 0; i < text.size(); ++i) line.push(text[i], *style[i]);
  }
};

std::vector<Line> no_data(std::size_t width, bool ascii) {
  Line l;
  l.push(truncate("no data", width, ascii));
  std::vector<Line> out;
  out.push_back(std::move(l));
  return out;
}

}  // namespace

// ---- Mapping

std::size_t Mapping::point(double x) const {
  std::size_t best = 0;
  double best_distance = std::numeric_limits<double>::infinity();
  bool found = false;
  for (const Piece& p : pieces) {
    std::size_t column;
    double distance;
    if (p.step > 0) {
      const double t = offset(x, p.start, p.step);
      const double k = std::clamp(round_half_away(std::isnan(t) ? 0.0 : t), 0.0, static_cast<double>(p.width - 1));
      column = p.column + static_cast<std::size_t>(k);
      distance = std::fabs(t - k);
    } else {
      column = p.column;
      distance = std::fabs(x - p.start);
    }
    // An undefined distance ranks as the farthest. Infinity is not less than infinity, so `found`
    // is what lets the first piece be accepted even then.
    if (std::isnan(distance)) distance = std::numeric_limits<double>::infinity();
    if (!found || distance < best_distance) {
      best = column;
      best_distance = distance;
      found = true;
    }
  }
  return best;
}

// Collects the columns whose own values lie between a and b, and returns the first and last of
// them, both inclusive. The result has at least one column, so even the shortest span stays
// visible.
std::pair<std::size_t, std::size_t> Mapping::span(double a, double b) const {
  std::optional<std::size_t> first, last;
  for (const Piece& p : pieces) {
    std::size_t lo, hi;
    if (p.step <= 0) {
      // A piece with no step stands for a single instant and takes part only if that instant is
      // within the span.
      if (!(a <= p.start && p.start <= b)) continue;
      lo = hi = p.column;
    } else {
      // Rounds inward: with start 0 and step 2, a span from 3 to 8 covers columns 2 to 4. The
      // small tolerance keeps a column whose quotient misses a whole number by rounding error
      // alone.
      const double f = std::ceil(offset(a, p.start, p.step) - 1e-9);
      const double l = std::floor(offset(b, p.start, p.step) + 1e-9);
      const double top = static_cast<double>(p.width - 1);
      // Clamping comes before the conversion to an integer, since converting a negative or too
      // large double would be undefined. The fallbacks for NaN reach outward at the start and
      // yield an empty range at the end.
      const double fc = std::max(std::isnan(f) ? 0.0 : f, 0.0);
      const double lc = std::min(std::isnan(l) ? -1.0 : l, top);
      if (!(fc <= lc)) continue;
      lo = p.column + static_cast<std::size_t>(fc);
      hi = p.column + static_cast<std::size_t>(lc);
    }
    first = first ? std::min(*first, lo) : lo;
    last = last ? std::max(*last, hi) : hi;
  }
  // The span fell between two columns. With start 0 and step 2, 2.2 to 3.6 gives first 2 and last
  // 1, so the midpoint 2.9 picks column 1. Halving before adding keeps large ends from
  // overflowing.
  if (!first) {
    const std::size_t c = point(a / 2.0 + b / 2.0);
    return {c, c};
  }
  return {*first, *last};
}

// ---- Timeline model

Timeline& Timeline::push(Span span) {
  spans.push_back(std::move(span));
  return *this;
}

Timeline& Timeline::width(std::size_t cells) {
  // A requested width of 0 becomes 1.
  fixed_width = std::max<std::size_t>(cells, 1);
  return *this;
}

std::vector<std::string> Timeline::rows() const {
  std::vector<std::string> out;
  // The views refer to the strings in `spans`, which do not move during the call; strings in `out`
  // can move as it grows.
  std::unordered_set<std::string_view> seen;
  for (const Span& s : spans) {
    if (seen.insert(s.row).second) out.push_back(s.row);
  }
  return out;
}

// Returns the smallest and largest finite position, or nothing when there is none. Both ends of a
// span are visited, so the result does not rely on start being before end.
std::optional<std::pair<double, double>> Timeline::data() const {
  std::optional<std::pair<double, double>> out;
  auto visit = [&](double v) {
    if (!out) {
      out = std::pair{v, v};
    } else {
      out->first = std::min(out->first, v);
      out->second = std::max(out->second, v);
    }
  };
  for (const Span& s : spans) {
    if (!drawable(s)) continue;
    visit(s.start);
    visit(s.end);
  }
  for (const Milestone& m : milestones) {
    if (std::isfinite(m.at)) visit(m.at);
  }
  return out;
}

std::vector<std::vector<Span>> Timeline::lanes(std::string_view row) const {
  std::vector<const Span*> mine;
  for (const Span& s : spans) {
    if (s.row == row && drawable(s)) mine.push_back(&s);
  }
  return stack(std::move(mine));
}

std::pair<double, double> Timeline::bounds(std::pair<double, double> extent) const {
  auto [low, high] = extent;
  // One single value has no extent to scale, so it is widened by its own size: 5 becomes 0 to 10,
  // -3 becomes -6 to 0, and 0 becomes 0 to 1. The configured limits are applied afterwards.
  if (low == high) {
    const double v = low;
    if (v == 0.0) {
      low = 0.0;
      high = 1.0;
    } else {
      low = v - std::fabs(v);
      high = v + std::fabs(v);
    }
  }
  return Scale{low, high}.bounds(range_low, range_high);
}

std::pair<Mapping, std::vector<AxisLabel>> Timeline::mapping(std::size_t P, std::pair<double, double> b) const {
  const bool ranged = range_low.has_value() || range_high.has_value();
  // A limit set on either side rules out the split axis. Otherwise it is tried first, and an empty
  // result leads to the plain linear axis below.
  if (!ranged && compress) {
    if (auto c = compressed(P, b)) return std::move(*c);
  }
  axis::AxisRequest request;
  request.format = format;
  // P columns have P - 1 steps between them, so P must be at least 1; lines() ensures that.
  request.cells = {P - 1};
  request.low = b.first;
  request.high = b.second;
  // Asks for about one tick per 8 columns, and no fewer than 2: 60 columns ask for 7.
  request.ticks = std::max<std::size_t>(P / 8, 2);
  request.exact_span = ranged;
  request.fit_labels = true;
  const axis::AxisFit fit = axis::fit(request);
  Mapping m;
  m.pieces.push_back(Piece{fit.start, fit.unit, 0, P});
  std::vector<AxisLabel> labels;
  for (const auto& [at, text] : fit.labels) {
    // The value is worked out again from the column because the unit text depends on the number,
    // not on its label.
    const double value = scale::clean(fit.start + static_cast<double>(at) * fit.unit);
    labels.push_back({at, with_unit(text, value, unit, format.is_compact()), Anchor::Centre});
  }
  return {std::move(m), std::move(labels)};
}

// Builds an axis that cuts out long idle stretches, or returns nothing when a linear axis serves
// as well or the pieces would not fit. The steps depend on each other: shortest span, clusters,
// widths, then pieces with labels at both ends.
std::optional<std::pair<Mapping, std::vector<AxisLabel>>> Timeline::compressed(std::size_t P,
                                                                               std::pair<double, double> b) const {
  if (P < 10) return std::nullopt;
  std::optional<double> shortest;
  for (const Span& s : spans) {
    // Instants and reversed spans have no positive length and would make the shortest length
    // useless as a measure.
    if (!drawable(s) || !(s.start < s.end)) continue;
    const double len = s.end - s.start;
    shortest = shortest ? std::min(*shortest, len) : len;
  }
  if (!shortest) return std::nullopt;
  const double L = *shortest;
  double span = b.second - b.first;
  if (!std::isfinite(span)) span = std::numeric_limits<double>::max();
  const double V = span / static_cast<double>(P - 1);
  // V is the value one column covers on a linear axis. Splitting pays only when the shortest span
  // is narrower than that. A range of 1000 in 51 columns gives V = 20, so a shortest span of 2
  // goes on.
  if (!(V > L)) return std::nullopt;

  std::vector<std::pair<double, double>> intervals;
  for (const Span& s : spans) {
    if (drawable(s)) intervals.emplace_back(s.start, s.end);
  }
  for (const Milestone& m : milestones) {
    if (std::isfinite(m.at)) intervals.emplace_back(m.at, m.at);
  }
  // Order by start is required, as the merge below compares each interval with the latest cluster
  // alone.
  std::stable_sort(intervals.begin(), intervals.end(),
                   [](const auto& x, const auto& y) { return total_key(x.first) < total_key(y.first); });
  // An idle stretch must exceed this to become a gap. With L = 2 and V = 20 it is max(8, 60) = 60,
  // so cutting it saves more than the 3 columns the gap costs.
  const double T = std::max(4.0 * L, 3.0 * V);
  std::vector<std::pair<double, double>> clusters;
  for (const auto& [s, e] : intervals) {
    if (clusters.empty() || s - clusters.back().second > T) {
      clusters.emplace_back(s, e);
    } else {
      // An interval nested in the cluster may end earlier, so the larger end is kept.
      clusters.back().second = std::max(clusters.back().second, e);
    }
  }
  const std::size_t n = clusters.size();
  // Each cluster needs 2 columns and each gap between clusters 3. The second test stops the
  // subtraction in the third from wrapping below zero.
  if (n < 2 || 3 * (n - 1) > P || 2 * n > P - 3 * (n - 1)) return std::nullopt;

  const std::size_t A = P - 3 * (n - 1);
  const std::size_t R = A - 2 * n;
  double S = 0.0;
  for (const auto& [s, e] : clusters) S += e - s;
  // With no total length, as when all clusters are instants, there are no proportions to divide
  // by.
  if (!(S > 0.0) || !std::isfinite(S)) return std::nullopt;
  std::vector<std::size_t> widths(n);
  std::vector<double> remainders(n);
  std::size_t used = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // Each cluster has 2 columns for certain and shares the other R by length. With P = 51 and
    // lengths 10, 20 and 30, A is 45 and R is 39: the shares 6.5, 13 and 19.5 give widths 8, 15
    // and 21, and the one column left goes to the first cluster.
    const double share = (clusters[i].second - clusters[i].first) / S * static_cast<double>(R);
    const double whole = std::floor(share);
    widths[i] = 2 + static_cast<std::size_t>(std::clamp(whole, 0.0, static_cast<double>(R)));
    remainders[i] = share - whole;
    used += widths[i];
  }
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  // The stable sort gives equal remainders to the earlier cluster, so the same data yields the
  // same widths.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return remainders[x] > remainders[y]; });
  // The floors never exceed R in total; the rest is dealt out by remainder.
  for (std::size_t k = 0; used < A; ++k, ++used) ++widths[order[k % n]];
  if (used > A) return std::nullopt;

  Mapping m;
  std::size_t column = 0;
  std::vector<double> ends;
  for (std::size_t i = 0; i < n; ++i) {
    const double len = clusters[i].second - clusters[i].first;
    // Widths are at least 2, so the divisor is not zero. A cluster that is one instant gets step
    // 0, which point and span handle separately.
    Piece p{clusters[i].first, len / static_cast<double>(widths[i] - 1), column, widths[i]};
    ends.push_back(p.start);
    // The label value is taken from the last column as mapped, so it agrees with what that column
    // stands for.
    ends.push_back(piece_end(p));
    m.pieces.push_back(p);
    column += widths[i] + 3;
  }
  std::vector<std::string> texts;
  if (auto exact = axis::exact_labels(format, ends)) {
    texts = std::move(exact->first);
  } else {
    for (double v : ends) texts.push_back(axis::exact_label(format, v));
  }
  std::vector<AxisLabel> labels;
  const bool compact = format.is_compact();
  // `ends` and `texts` hold two entries per piece, start then end. The anchors make the first
  // label grow rightward and the second leftward, into the piece.
  for (std::size_t i = 0; i < n; ++i) {
    const Piece& p = m.pieces[i];
    labels.push_back({p.column, with_unit(texts[2 * i], ends[2 * i], unit, compact), Anchor::Start});
    labels.push_back({p.column + p.width - 1, with_unit(texts[2 * i + 1], ends[2 * i + 1], unit, compact), Anchor::End});
  }
  return std::pair{std::move(m), std::move(labels)};
}

// ---- Drawing

std::vector<Line> Timeline::lines(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  const std::size_t W = fixed_width ? std::min(*fixed_width, options.max_width) : options.max_width;
  const bool ascii = resolve_charset(console, options, charset) == Charset::Ascii;
  const bool is_styled = styled(console);
  const auto extent = data();
  if (!extent) return no_data(W, ascii);
  const Glyphs& g = ascii ? kAscii : kUnicode;

  // Rows and their spans, grouped in one pass.
  std::vector<std::string> row_names;
  std::vector<std::vector<const Span*>> row_spans;
  {
    std::unordered_map<std::string_view, std::size_t> index;
    for (const Span& s : spans) {
      auto [it, added] = index.try_emplace(s.row, row_names.size());
      // A row is registered before its span is tested, so a row with nothing drawable keeps its
      // line and its place in the style cycle.
      if (added) {
        row_names.push_back(s.row);
        row_spans.emplace_back();
      }
      if (drawable(s)) row_spans[it->second].push_back(&s);
    }
  }
  std::vector<std::string> shown;
  shown.reserve(row_names.size());
  std::size_t LW = 0;
  for (const std::string& name : row_names) {
    shown.push_back(chart_text(name));
    LW = std::max(LW, vorn::cells::cell_len(shown.back()));
  }
  auto column_of = [](std::size_t lw) -> std::size_t { return lw > 0 ? lw + 1 : 0; };
  // Labels are cut to leave 8 plot columns, though not below 3 cells: with width 24 and labels of
  // 20, LW becomes 15 and 8 columns remain. If fewer than 2 would remain, the labels are dropped,
  // as with width 5, where a label of 3 and its blank leave 1.
  if (W < column_of(LW) + 8) {
    LW = std::max(std::min(LW, W > 9 ? W - 9 : 0), std::min<std::size_t>(LW, 3));
    if (W < column_of(LW) + 2) LW = 0;
  }
  const std::size_t label_column = column_of(LW);
  // At least one column remains even at width 0; the mapping's P - 1 relies on it.
  const std::size_t P = std::max<std::size_t>(W > label_column ? W - label_column : 0, 1);

  const auto [mapping_, axis_labels] = mapping(P, bounds(*extent));
  const Mapping& map = mapping_;

  const std::optional<vorn::Style> none;
  std::optional<vorn::Style> label_style, value_style, axis_style, milestone_style;
  if (is_styled) {
    label_style = theme_style(console, "chart.label");
    value_style = theme_style(console, "chart.value");
    axis_style = theme_style(console, "chart.axis");
    milestone_style = theme_style(console, "chart.milestone");
  }

  std::vector<Line> out;
  for (std::size_t i = 0; i < row_names.size(); ++i) {
    std::optional<vorn::Style> row_style;
    // Five series styles repeat down the rows, so the sixth row looks like the first. Further
    // lanes of a row share its style.
    if (is_styled) row_style = theme_style(console, fmt::format("chart.series.{}", i % 5 + 1));
    const auto lanes = stack(std::move(row_spans[i]));
    for (std::size_t lane_index = 0; lane_index < lanes.size(); ++lane_index) {
      const std::vector<Span>& lane = lanes[lane_index];
      Cells cells(P, &none);
      std::vector<std::pair<std::size_t, std::size_t>> ranges;
      ranges.reserve(lane.size());
      // Sized in full beforehand, because the cells keep pointers into it and growth would move
      // the elements.
      std::vector<std::optional<vorn::Style>> own(lane.size());
      bool previous_bar = false;
      for (std::size_t k = 0; k < lane.size(); ++k) {
        const Span& s = lane[k];
        const auto [c0, c1] = map.span(s.start, s.end);
        // A bar that touches or overlaps the one before it switches glyph so the border stays
        // visible. If one ends at column 7 and the next starts at 8, the second is drawn in the
        // alternate glyph, and a third touching that one returns to the plain glyph.
        const bool alternate = k > 0 && c0 <= ranges.back().second + 1 && previous_bar;
        ranges.emplace_back(c0, c1);
        previous_bar = !alternate;
        const std::optional<vorn::Style>* style = &row_style;
        if (is_styled && s.style) {
          own[k] = user_style(console, *s.style);
          style = &own[k];
        }
        for (std::size_t c = c0; c <= c1 && c < P; ++c) {
          cells.text[c] = alternate ? g.alternate : g.bar;
          cells.style[c] = style;
        }
      }
      // Needs the ranges of the whole lane, hence a second pass after the bars.
      if (durations) {
        for (std::size_t k = 0; k < lane.size(); ++k) {
          const double d = lane[k].end - lane[k].start;
          const std::string text = truncate(with_unit(format.format(d), d, unit, format.is_compact()),
                                            std::numeric_limits<std::size_t>::max(), ascii);
          const std::size_t limit =
              k + 1 < lane.size() ? (ranges[k + 1].first > 0 ? ranges[k + 1].first - 1 : 0) : P;
          const std::size_t c1 = ranges[k].second;
          // A duration is written whole or not at all, one blank after its bar and one before the
          // next. With a bar ending at column 10 and the next starting at 20, the limit is 19 and
          // the text may take columns 12 to 18.
          if (c1 + 2 + vorn::cells::cell_len(text) <= limit) cells.write(c1 + 2, text, &value_style);
        }
      }
      Line line;
      if (LW > 0) {
        if (lane_index == 0) line.push(truncate(shown[i], LW, ascii), label_style);
        if (line.width < LW + 1) line.push(std::string(LW + 1 - line.width, ' '));
      }
      cells.push_onto(line);
      out.push_back(std::move(line));
    }
  }

  // Milestones.
  std::vector<std::pair<std::size_t, const Milestone*>> marks;
  for (const Milestone& m : milestones) {
    if (std::isfinite(m.at)) marks.emplace_back(map.point(m.at), &m);
  }
  if (!marks.empty()) {
    // The label placement below looks at the next mark to the right, which requires column order;
    // marks in the same column keep the order they were given in.
    std::stable_sort(marks.begin(), marks.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Cells cells(P, &none);
    for (const auto& [column, m] : marks) {
      cells.text[column] = g.milestone;
      cells.style[column] = &milestone_style;
    }
    // The first column a label placed to the left of its mark may use. It moves past each mark and
    // its label, so a later label does not overwrite them.
    std::size_t cursor = 0;
    for (std::size_t k = 0; k < marks.size(); ++k) {
      const std::size_t m = marks[k].first;
      const std::size_t limit = k + 1 < marks.size() ? (marks[k + 1].first > 0 ? marks[k + 1].first - 1 : 0) : P;
      const std::size_t right = limit > m + 2 ? limit - (m + 2) : 0;
      const std::size_t left = m > cursor + 1 ? m - (cursor + 1) : 0;
      const std::string label = truncate(chart_text(marks[k].second->label), std::numeric_limits<std::size_t>::max(), ascii);
      const std::size_t w = vorn::cells::cell_len(label);
      std::optional<std::pair<std::size_t, std::size_t>> written;
      // The right side is preferred; the left is taken when it has more room and the right cannot
      // hold the whole label. With a mark at 30, the next at 34 and cursor 0, the right has 1 cell
      // and the left 29, so a label of 8 fills 21 to 28. For two marks in column 10 the first
      // label goes left and the second right, space permitting.
      if (right < left && right < w) {
        const std::string cut = truncate(label, left, ascii);
        const std::size_t start = m - std::min(w, left) - 1;
        cells.write(start, cut, &label_style);
        written = std::pair{start, vorn::cells::cell_len(cut)};
      } else if (m + 2 < limit) {
        const std::string cut = truncate(label, right, ascii);
        cells.write(m + 2, cut, &label_style);
        written = std::pair{m + 2, vorn::cells::cell_len(cut)};
      } else {
        // No label fits on either side, so just the mark and one blank are reserved.
        cursor = m + 2;
      }
      if (written) cursor = std::max(m + 1, written->first + written->second) + 1;
    }
    Line line;
    if (label_column > 0) line.push(std::string(label_column, ' '));
    cells.push_onto(line);
    out.push_back(std::move(line));
  }

  // Axis and its labels.
  std::vector<bool> inside(P, false);
  for (const Piece& p : map.pieces) {
    for (std::size_t c = p.column; c < p.column + p.width && c < P; ++c) inside[c] = true;
  }
  std::vector<std::string_view> axis(P);
  for (std::size_t c = 0; c < P; ++c) {
    if (inside[c]) {
      axis[c] = g.rule;
    } else {
      // The columns beside a piece stay blank, so a gap of 3 columns shows the gap glyph in its
      // middle.
      const bool near = (c > 0 && inside[c - 1]) || (c + 1 < P && inside[c + 1]);
      axis[c] = near ? std::string_view(" ") : g.gap;
    }
  }
  std::vector<std::string> label_units(P, " ");
  std::vector<std::pair<std::size_t, std::size_t>> placed;
  for (const AxisLabel& label : axis_labels) {
    // Cutting to P cells keeps P - w from wrapping when the label is moved back inside the plot.
    const std::string t = truncate(label.text, P, ascii);
    const std::size_t w = vorn::cells::cell_len(t);
    const std::size_t k = label.column;
    std::size_t first = 0;
    switch (label.anchor) {
      case Anchor::Start: first = k; break;
      case Anchor::Centre: first = k > w / 2 ? k - w / 2 : 0; break;
      case Anchor::End: first = k + 1 > w ? k + 1 - w : 0; break;
    }
    first = std::min(first, P - w);
    bool clash = false;
    // Ranges that merely touch count as a clash, which keeps a blank between labels. After one in
    // columns 0 to 3, stored as 0 and 4, the next may start at 5 but not at 4. Labels earlier in
    // the list win.
    for (const auto& [a, b] : placed) clash = clash || (first <= b && a <= first + w);
    if (clash) continue;
    std::size_t at = first;
    for (std::string& unit : cell_units(t)) {
      if (at < P) label_units[at] = std::move(unit);
      ++at;
    }
    placed.emplace_back(first, first + w);
    // The tick is set after the clash test, so an axis position whose label was skipped stays a
    // plain rule.
    if (k < P) axis[k] = g.tick;
  }
  std::string axis_text;
  for (std::string_view a : axis) axis_text += a;
  std::string labels_text;
  for (const std::string& u : label_units) labels_text += u;
  Line axis_line;
  if (label_column > 0) axis_line.push(std::string(label_column, ' '));
  axis_line.push(axis_text, axis_style);
  out.push_back(std::move(axis_line));
  Line labels_line;
  if (label_column > 0) labels_line.push(std::string(label_column, ' '));
  labels_line.push(labels_text, label_style);
  out.push_back(std::move(labels_line));
  return out;
}

std::vector<vorn::Segment> Timeline::vorn_render(const vorn::Console& console,
                                                 const vorn::ConsoleOptions& options) const {
  std::vector<Line> out;
  try {
    // Running out of memory while laying out is answered with the short "no data" line; other
    // exceptions pass through.
    out = lines(console, options);
  } catch (const std::bad_alloc&) {
    const std::size_t W = fixed_width ? std::min(*fixed_width, options.max_width) : options.max_width;
    out = no_data(W, resolve_charset(console, options, charset) == Charset::Ascii);
  }
  return lines_to_segments(std::move(out), options.max_width);
}

vorn::Measurement Timeline::measure(const vorn::Console&, const vorn::ConsoleOptions& options) const {
  // The data is not consulted: the chart claims the fixed width or all it is offered, with a
  // minimum of 12 cells or less if the width is smaller.
  const std::size_t W = fixed_width ? *fixed_width : options.max_width;
  return vorn::Measurement{std::min<std::size_t>(W, 12), W}.with_maximum(options.max_width).normalize();
}

}  // namespace vorn_ext::chart::timeline
