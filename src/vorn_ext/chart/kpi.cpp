#include "vorn_ext/chart/kpi.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "vorn/cells.h"
#include "vorn/console.h"

namespace vorn_ext::chart::kpi {

namespace {

std::string_view status_mark(KpiStatus s, bool ascii) {
  switch (s) {
    case KpiStatus::Ok: return ascii ? "+" : "\u2713";
    case KpiStatus::Warning: return "!";
    case KpiStatus::Critical: return ascii ? "x" : "\u2717";
    case KpiStatus::Unknown: return "?";
  }
  // Reached by a value outside the enumerators, which is shown as unknown.
  return "?";
}

std::string_view status_style(KpiStatus s) {
  switch (s) {
    case KpiStatus::Ok: return "chart.ok";
    case KpiStatus::Warning: return "chart.warning";
    case KpiStatus::Critical: return "chart.critical";
    case KpiStatus::Unknown: return "chart.unknown";
  }
  return "chart.unknown";
}

std::string_view direction(double x, bool ascii) {
  // Zero and non-finite changes have no direction, so they are sorted out before the sign is
  // tested.
  if (!std::isfinite(x) || x == 0.0) return "=";
  if (x > 0) return ascii ? "^" : "\u25B2";
  return ascii ? "v" : "\u25BC";
}

void pad_to(Line& line, std::size_t width) {
  // Cropping comes before padding, so that long and short lines end in the same column and the
  // right border stays straight.
  line.crop(width);
  if (line.width < width) line.push(std::string(width - line.width, ' '));
}

}  // namespace

std::string_view status_name(KpiStatus status) {
  switch (status) {
    case KpiStatus::Ok: return "ok";
    case KpiStatus::Warning: return "warning";
    case KpiStatus::Critical: return "critical";
    case KpiStatus::Unknown: return "unknown";
  }
  return "unknown";
}

std::string status_text(KpiStatus status, bool ascii) {
  return fmt::format("{} {}", status_mark(status, ascii), status_name(status));
}

KpiCard& KpiCard::trend(std::vector<double> values) {
  sparkline::Sparkline s;
  s.values = std::move(values);
  trend_line = std::move(s);
  return *this;
}

KpiCard& KpiCard::sparkline(sparkline::Sparkline s) {
  trend_line = std::move(s);
  return *this;
}

KpiCard& KpiCard::width(std::size_t cells) {
  fixed_width = std::max<std::size_t>(cells, 1);
  return *this;
}

std::string KpiCard::value_text() const {
  return with_unit(format.format(value), value, unit, format.is_compact());
}

std::optional<std::string> KpiCard::delta_text(bool ascii) const {
  if (!delta) return std::nullopt;
  const double x = delta->second;
  std::string n;
  if (delta->first == DeltaKind::Percent) {
    // The finite test is made here so that a missing reading gives "-" and not "-%".
    n = std::isfinite(x) ? ValueFormat::compact().format(x) + "%" : "-";
  } else {
    n = format.format(x);
  }
  // The plus is added for a rise that does not print as zero; a tiny rise written as "0" keeps its
  // arrow but gets no sign. Nothing is added to a fall.
  const bool sign = std::isfinite(x) && x > 0 && n != "0" && n != "0%";
  return fmt::format("{} {}{}", direction(x, ascii), sign ? "+" : "", n);
}

std::size_t KpiCard::natural_width(bool ascii, std::optional<Charset> trend_charset) const {
  const std::string shown = chart_text(label);
  std::size_t header = vorn::cells::cell_len(shown);
  // One space is counted between label and status, the least the header needs: "CPU" with "+ ok"
  // takes 3 + 1 + 4 = 8 cells, or 12 with the border.
  if (status) header += vorn::cells::cell_len(status_text(*status, ascii)) + (shown.empty() ? 0 : 1);
  const std::size_t value_cells = vorn::cells::cell_len(value_text());
  std::size_t delta_cells = 0;
  const std::optional<std::string> d = delta_text(ascii);
  const std::size_t caption_cells = caption ? vorn::cells::cell_len(chart_text(*caption)) : 0;
  if (d) {
    delta_cells = vorn::cells::cell_len(*d) + (caption ? caption_cells + 1 : 0);
  } else {
    delta_cells = caption_cells;
  }
  std::size_t trend_cells = 0;
  if (trend_charset && trend_line) {
    const std::size_t n = trend_line->values.size();
    // Braille puts two values in a cell, rounded up, so five values take three cells.
    trend_cells = (*trend_charset == Charset::Braille ? (n + 1) / 2 : n) + trend_line->summary_width();
  }
  const std::size_t widest = std::max({header, value_cells, delta_cells, trend_cells, std::size_t{1}});
  return widest + (border ? 4 : 0);
}

std::optional<Charset> KpiCard::trend_charset(const vorn::Console& console, const vorn::ConsoleOptions& options,
                                              bool ascii) const {
  if (!trend_line) return std::nullopt;
  // An ASCII card overrides the sparkline's own setting, so that both are drawn from one character
  // set.
  if (ascii) return Charset::Ascii;
  return resolve_charset(console, options, trend_line->charset);
}

std::vector<vorn::Segment> KpiCard::vorn_render(const vorn::Console& console,
                                                const vorn::ConsoleOptions& options) const {
  const std::size_t W = options.max_width;
  const bool A = resolve_charset(console, options, charset) == Charset::Ascii;
  const std::optional<Charset> T = trend_charset(console, options, A);
  const std::size_t outer = expand ? W : std::min(W, fixed_width ? *fixed_width : natural_width(A, T));
  // A border needs five cells: two edges, two spaces and one for content. A narrower card drops it
  // and gives the whole outer width to the content.
  const bool boxed = border && outer >= 5;
  const std::size_t I = boxed ? outer - 4 : outer;

  const bool on = styled(console);
  auto named = [&](std::string_view name) -> std::optional<vorn::Style> {
    if (!on) return std::nullopt;
    return theme_style(console, name);
  };

  std::vector<Line> content;
  // Header.
  Line header;
  std::string status_shown;
  std::size_t s = 0;
  if (status) {
    status_shown = truncate(status_text(*status, A), I, A);
    s = vorn::cells::cell_len(status_shown);
  }
  // The status is measured first and the label gets what is left after one space: with I = 12 and
  // a status of 4 cells the label has 7.
  const std::size_t label_room = s == 0 ? I : (I > s + 1 ? I - s - 1 : 0);
  header.push(truncate(chart_text(label), label_room, A), named("chart.kpi.label"));
  if (status) {
    const std::size_t used = header.width + s;
    if (I > used) header.push(std::string(I - used, ' '));
    header.push(status_shown, named(status_style(*status)));
  }
  content.push_back(std::move(header));
  // Value.
  Line value_line;
  value_line.push(truncate(value_text(), I, A), named("chart.kpi.value"));
  content.push_back(std::move(value_line));
  // Delta and caption.
  if (delta || caption) {
    Line d;
    if (const std::optional<std::string> text = delta_text(A)) {
      const double x = delta->second;
      std::string_view style = "chart.delta.flat";
      // A rise is good when higher is better, a fall when it is not: -3 with higher_is_better
      // false compares false == false and is drawn as good. Zero and non-finite changes stay flat.
      if (std::isfinite(x) && x != 0.0) style = (x > 0) == higher_is_better ? "chart.delta.good" : "chart.delta.bad";
      d.push(truncate(*text, I, A), named(style));
    }
    if (caption) {
      const std::size_t w = d.width;
      // After a change, one cell of the room goes to the space before the caption; if nothing is
      // left the caption is dropped.
      const std::size_t room = w > 0 ? (I > w + 1 ? I - w - 1 : 0) : (I > w ? I - w : 0);
      if (room > 0) {
        if (w > 0) d.push(" ");
        d.push(truncate(chart_text(*caption), room, A), named("chart.label"));
      }
    }
    content.push_back(std::move(d));
  }
  // Trend.
  if (trend_line && T) content.push_back(trend_line->line(console, *T, I));

  std::vector<Line> lines;
  if (!boxed) {
    for (Line& l : content) {
      pad_to(l, I);
      lines.push_back(std::move(l));
    }
    return lines_to_segments(std::move(lines), W);
  }
  const std::optional<vorn::Style> edge = named("chart.kpi.border");
  const std::string_view h = A ? "-" : "\u2500";
  const std::string_view v = A ? "|" : "\u2502";
  std::string run;
  // The run spans the content and its two side spaces: outer = 12 gives I = 8 and 10 glyphs
  // between the corners.
  for (std::size_t i = 0; i + 2 < outer; ++i) run += h;
  Line top;
  top.push(fmt::format("{}{}{}", A ? "+" : "\u256D", run, A ? "+" : "\u256E"), edge);
  lines.push_back(std::move(top));
  for (Line& l : content) {
    pad_to(l, I);
    Line row;
    row.push(fmt::format("{} ", v), edge);
    row.append(std::move(l.pieces));
    row.push(fmt::format(" {}", v), edge);
    lines.push_back(std::move(row));
  }
  Line bottom;
  bottom.push(fmt::format("{}{}{}", A ? "+" : "\u2570", run, A ? "+" : "\u256F"), edge);
  lines.push_back(std::move(bottom));
  return lines_to_segments(std::move(lines), W);
}

vorn::Measurement KpiCard::measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  const std::size_t W = options.max_width;
  // The reported minimum without expand or a fixed width: 8 cells with a border, 4 without, or the
  // natural width if that is smaller.
  const std::size_t b = border ? 8 : 4;
  vorn::Measurement m{0, 0};
  if (expand) {
    m = vorn::Measurement{std::min(fixed_width.value_or(b), W), W};
  } else if (fixed_width) {
    m = vorn::Measurement{*fixed_width, *fixed_width};
  } else {
    const bool A = resolve_charset(console, options, charset) == Charset::Ascii;
    const std::size_t n = natural_width(A, trend_charset(console, options, A));
    m = vorn::Measurement{std::min(n, b), n};
  }
  return m.with_maximum(W).normalize();
}

}  // namespace vorn_ext::chart::kpi
