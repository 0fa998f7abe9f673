// Charts over arbitrary labels and values: no control character reaches the
// output, every line of the block has the same width, no wider than asked,
// and truncate always gives the width asked for when the text is wider.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "chart_fuzz_check.h"
#include "fuzz_support.h"
#include "test_support.h"
#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn_ext/chart/bar.h"
#include "vorn_ext/chart/chart.h"
#include "vorn_ext/chart/sparkline.h"
#include "vorn_ext/chart/status.h"

namespace {

namespace ch = vorn_ext::chart;
using vorn_ext::chart::fuzz::check_block;

}  // namespace

// Turns one input into a bar chart, sparkline, histogram and status matrix, and checks what each
// draws. The first byte gives the width and the second the mode, whose bits pick colour, charset
// and layout for all of them. The remaining bytes serve twice, as labels and as raw doubles, so
// the charts share one set of data. Each chart is drawn through the console and by a direct call,
// and last the whole text goes through truncate.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorn::fuzz::Input in(data, size);
  const std::size_t width = in.byte() % 40;
  const std::uint8_t mode = in.byte();
  const std::string_view text = in.rest();

  // Labels: the text split at '|'; values: the bytes read as numbers.
  std::vector<std::string> labels;
  std::size_t from = 0;
  // The loop runs one step past the end so that the last piece is added too. "a||b" gives "a", ""
  // and "b", and an empty text gives one empty label, so labels is never empty.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '|') {
      labels.emplace_back(text.substr(from, i - from));
      from = i + 1;
    }
  }
  std::vector<double> values;
  // Up to 64 values, with a tail shorter than 8 bytes dropped: 20 bytes give two. Any bit pattern
  // passes, NaN and infinities included.
  for (std::size_t i = 0; i + 8 <= text.size() && values.size() < 64; i += 8) {
    double v;
    std::memcpy(&v, text.data() + i, 8);
    values.push_back(v);
  }

  const vorn::Console console = vorn::testing::detached_console(
      80, (mode & 1) ? std::optional<vorn::ColorSystem>(vorn::ColorSystem::Truecolor) : std::nullopt);
  const vorn::ConsoleOptions options = console.options().update_width(width);
  const auto charset = static_cast<ch::Charset>((mode >> 1) % 4);

  ch::bar::BarChart chart;
  chart.charset = charset;
  chart.orientation = (mode & 8) ? ch::bar::Orientation::Vertical : ch::bar::Orientation::Horizontal;
  chart.set_bar_width((mode >> 4) + 1);
  for (std::size_t i = 0; i < labels.size() && i < 16; ++i) {
    // A label without a value takes its index, so short inputs still draw bars.
    chart.push(ch::bar::Bar{labels[i], i < values.size() ? values[i] : static_cast<double>(i), std::nullopt});
  }
  check_block(console.render(chart, options), width);
  // Directly too: the console renders nothing at width 0.
  check_block(chart.vorn_render(console, options), width);

  ch::sparkline::Sparkline spark;
  spark.values = values;
  spark.charset = charset;
  spark.min_max = mode & 16;
  if (values.size() > 1) spark.threshold = values[1];
  check_block(console.render(spark, options), width);

  ch::bar::Histogram histogram;
  histogram.values = values;
  histogram.set_bins((mode >> 5) + 1);
  histogram.chart.charset = charset;
  check_block(console.render(histogram, options), width);

  ch::status::StatusMatrix matrix;
  matrix.charset = charset;
  if (!labels.empty()) matrix.columns({labels.begin(), labels.begin() + std::min<std::size_t>(labels.size(), 4)});
  for (std::size_t i = 0; i < labels.size() && i < 8; ++i) matrix.row(labels[i], {labels[labels.size() - 1 - i], "pass"});
  check_block(console.render(matrix, options), width);
  check_block(matrix.vorn_render(console, options), width);
  check_block(spark.vorn_render(console, options), width);
  check_block(histogram.vorn_render(console, options), width);

  // Only a text wider than the width is checked, since one that fits need not fill it.
  const std::string cut = ch::truncate(text, width, mode & 1);
  if (vorn::cells::cell_len(text) > width) FUZZ_CHECK(vorn::cells::cell_len(cut) == width);
  return 0;
}
