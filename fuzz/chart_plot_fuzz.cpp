// The plotted charts over arbitrary labels and values: line chart, heatmap,
// gauge, bullet chart, KPI card and timeline. No control character reaches
// the output, every line of the block has the same width, and none is wider
// than asked.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "chart_fuzz_check.h"
#include "fuzz_support.h"
#include "test_support.h"
#include "vorn/console.h"
#include "vorn_ext/chart/gauge.h"
#include "vorn_ext/chart/heatmap.h"
#include "vorn_ext/chart/kpi.h"
#include "vorn_ext/chart/line.h"
#include "vorn_ext/chart/timeline.h"

// Feeds the same labels and values to six plotted charts, one after another, and checks each drawn
// block against the width. The first byte gives the width, the second the mode, and the rest is
// read both as text and as doubles. The mode bits are reused from chart to chart, so some settings
// change together. Labels and values are mostly fetched through two lambdas that wrap around,
// which lets a short input fill every chart.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace ch = vorn_ext::chart;
  using vorn_ext::chart::fuzz::check_block;
  vorn::fuzz::Input in(data, size);
  const std::size_t width = in.byte() % 100;
  const std::uint8_t mode = in.byte();
  const std::string_view text = in.rest();

  // Labels: the text split at '|'; values: the bytes read as numbers.
  std::vector<std::string> labels;
  std::size_t from = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '|') {
      labels.emplace_back(text.substr(from, i - from));
      from = i + 1;
    }
  }
  std::vector<double> values;
  for (std::size_t i = 0; i + 8 <= text.size() && values.size() < 64; i += 8) {
    double v;
    std::memcpy(&v, text.data() + i, 8);
    values.push_back(v);
  }
  // The modulo is safe because the split always adds a last piece, even for empty text. With two
  // labels, label(3) is the second one.
  auto label = [&](std::size_t i) -> const std::string& { return labels[i % labels.size()]; };
  // With no values the index stands in, so value(5) is 5.0.
  auto value = [&](std::size_t i) { return values.empty() ? static_cast<double>(i) : values[i % values.size()]; };

  const vorn::Console console = vorn::testing::detached_console(
      80, (mode & 1) ? std::optional<vorn::ColorSystem>(vorn::ColorSystem::Truecolor) : std::nullopt);
  const vorn::ConsoleOptions options = console.options().update_width(width);
  const auto charset = static_cast<ch::Charset>((mode >> 1) % 4);

  ch::line::LineChart line;
  line.charset = charset;
  // The height is 1 to 16. Its lowest bit is also the test for the axis limits below, so limits
  // come only with even heights: mode 0x18 gives height 2.
  if (mode & 8) line.height((mode >> 4) + 1);
  if (mode & 16) line.x_min = value(0), line.y_max = value(1);
  for (std::size_t s = 0; s < 3 && s < labels.size(); ++s) {
    std::vector<std::pair<double, double>> pts;
    // The index steps by two and each series shifts it by one, wrapping at the end. Values a, b,
    // c, d give (a,b), (c,d) to the first series and (b,c), (d,a) to the second.
    for (std::size_t i = 0; i < values.size(); i += 2) pts.emplace_back(value(i + s), value(i + s + 1));
    ch::line::Series series = ch::line::Series::line(label(s), pts);
    if (s == 1) series.kind = ch::line::SeriesKind::Scatter;
    // The marker is the label's first byte, which may be a control character or part of a longer
    // UTF-8 sequence. The cast keeps bytes above 0x7f from turning negative where char is signed.
    if (!label(s).empty()) series.marker = static_cast<unsigned char>(label(s)[0]);
    line.series(std::move(series));
  }
  check_block(console.render(line, options), width);
  check_block(line.vorn_render(console, options), width);

  ch::heatmap::Heatmap heat;
  heat.charset = charset;
  heat.cell_width(mode >> 5);
  if (mode & 64) heat.columns({labels.begin(), labels.begin() + std::min<std::size_t>(labels.size(), 6)});
  for (std::size_t r = 0; r < labels.size() && r < 6; ++r) {
    std::vector<double> row;
    // Rows differ in length: ten values give the first row four cells and the fifth two.
    for (std::size_t i = r; i < values.size(); i += 3) row.push_back(values[i]);
    heat.row(label(r), row);
  }
  check_block(heat.vorn_render(console, options), width);

  ch::gauge::Gauge g(label(0), value(0));
  g.charset = charset;
  g.full_width = mode & 8;
  g.unit = label(1);
  if (mode & 16) g.target = value(1);
  // The ends come straight from the input, so max may lie below min and either may be NaN.
  if (mode & 32) g.min = value(2), g.max = value(3);
  for (std::size_t i = 0; i < 4 && i < labels.size(); ++i) g.band({label(i + 2), label(i), value(i + 4)});
  check_block(g.vorn_render(console, options), width);
  ch::gauge::BulletChart bullet;
  bullet.charset = charset;
  bullet.gauge(g).gauge(ch::gauge::Gauge(label(3), value(5)));
  check_block(bullet.vorn_render(console, options), width);

  ch::kpi::KpiCard card(label(0), value(0));
  card.charset = charset;
  card.unit = label(1);
  card.caption = label(2);
  card.delta = std::pair{(mode & 4) ? ch::kpi::DeltaKind::Percent : ch::kpi::DeltaKind::Absolute, value(1)};
  // The low bit also switches colour on, so odd statuses are drawn only in colour and even ones
  // only without.
  card.status = static_cast<ch::kpi::KpiStatus>(mode % 4);
  card.border = mode & 8;
  card.expand = mode & 16;
  card.trend(values);
  check_block(card.vorn_render(console, options), width);

  ch::timeline::Timeline t;
  t.charset = charset;
  t.unit = label(1);
  t.compress = !(mode & 8);
  t.durations = mode & 16;
  // An odd last value is dropped, and a span may end before it starts.
  for (std::size_t i = 0; i + 1 < values.size(); i += 2) t.push({label(i % 4), std::nullopt, values[i], values[i + 1]});
  for (std::size_t i = 0; i < labels.size() && i < 4; ++i) t.milestones.push_back({label(i), value(i)});
  check_block(t.vorn_render(console, options), width);
  return 0;
}
