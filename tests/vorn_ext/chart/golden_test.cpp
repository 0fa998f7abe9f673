// Every chart drawn in blocks, Braille and ASCII at 80, 20 and 5 cells, and
// styled (truecolor) at 80, compared with tests/fixtures/chart/<chart>.txt.
#include <gtest/gtest.h>

#include <functional>

#include "test_support.h"
#include "vorn/console.h"
#include "vorn_ext/chart/bar.h"
#include "vorn_ext/chart/sparkline.h"
#include "vorn_ext/chart/status.h"

namespace vorn_ext::chart {
namespace {

using Build = std::function<std::unique_ptr<vorn::Renderable>(Charset)>;

std::string all_forms(const Build& build) {
  const vorn::Console plain_console = vorn::testing::detached_console(80);
  std::string out;
  for (Charset charset : {Charset::Blocks, Charset::Braille, Charset::Ascii}) {
    const auto chart = build(charset);
    for (std::size_t width : {80, 20, 5}) {
      out += "== " + std::string(charset_name(charset)) + " at " + std::to_string(width) + "\n";
      out += vorn::testing::plain(plain_console.render(*chart, vorn::testing::options_at(plain_console, width)));
      out += "\n";
    }
  }
  vorn::ConsoleBuilder b;
  b.width = 80;
  b.color_system = vorn::ColorSystem::Truecolor;
  b.is_terminal = true;
  const vorn::Console styled_console = vorn::testing::detached_console(std::move(b));
  const auto chart = build(Charset::Auto);
  out += "== styled at 80\n";
  out += styled_console.segments_to_string(styled_console.render(*chart, styled_console.options()));
  return out;
}

bar::BarChart sample_bars(Charset charset) {
  bar::BarChart c;
  c.charset = charset;
  c.push({"north", 12.5, std::nullopt})
      .push({"south", -4, std::nullopt})
      .push({"east", 30, "bold yellow"})
      .push({"west", 0.4, std::nullopt});
  c.set_bar_width(30);
  return c;
}

TEST(ChartGolden, BarChart) {
  vorn::testing::expect_golden_file("chart/bar_horizontal.txt", all_forms([](Charset cs) {
    return std::make_unique<bar::BarChart>(sample_bars(cs));
  }));
  vorn::testing::expect_golden_file("chart/bar_vertical.txt", all_forms([](Charset cs) {
    bar::BarChart c = sample_bars(cs);
    c.orientation = bar::Orientation::Vertical;
    c.set_bar_width(6);
    return std::make_unique<bar::BarChart>(c);
  }));
}

TEST(ChartGolden, Histogram) {
  vorn::testing::expect_golden_file("chart/histogram.txt", all_forms([](Charset cs) {
    auto h = std::make_unique<bar::Histogram>();
    for (int i = 0; i < 200; ++i) h->values.push_back((i * 37 % 101) * (i % 3 + 1) / 3.0);
    h->set_bins(6);
    h->chart.charset = cs;
    h->set_bar_width(20);
    return h;
  }));
}

TEST(ChartGolden, Sparkline) {
  vorn::testing::expect_golden_file("chart/sparkline.txt", all_forms([](Charset cs) {
    auto s = std::make_unique<sparkline::Sparkline>();
    for (int i = 0; i < 40; ++i) s->values.push_back((i * 13 % 17) + (i % 5 == 0 ? 10 : 0));
    s->values[7] = std::numeric_limits<double>::quiet_NaN();
    s->min_max = true;
    s->threshold = 20;
    s->charset = cs;
    return s;
  }));
}

TEST(ChartGolden, StatusMatrix) {
  vorn::testing::expect_golden_file("chart/status.txt", all_forms([](Charset cs) {
    auto m = std::make_unique<status::StatusMatrix>();
    m->columns({"3.10", "3.11", "3.12"})
        .row("linux", {"pass", "pass", "fail"})
        .row("macos", {"pass", "flaky", "skip"})
        .row("windows", {"fail", "pass"})
        .state(status::State::make("pass", U'\u2713', U'+', "green"));
    m->charset = cs;
    return m;
  }));
}

}  // namespace
}  // namespace vorn_ext::chart
