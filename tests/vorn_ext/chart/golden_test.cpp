// Every chart drawn in blocks, Braille and ASCII at 80, 20 and 5 cells (80, 40
// and 12 for the line chart, heatmap, gauges, KPI card and timeline), and
// styled (truecolor) at 80, compared with tests/fixtures/chart/<chart>.txt.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "test_support.h"
#include "vorn/console.h"
#include "vorn_ext/chart/bar.h"
#include "vorn_ext/chart/gauge.h"
#include "vorn_ext/chart/heatmap.h"
#include "vorn_ext/chart/kpi.h"
#include "vorn_ext/chart/line.h"
#include "vorn_ext/chart/sparkline.h"
#include "vorn_ext/chart/status.h"
#include "vorn_ext/chart/timeline.h"

namespace vorn_ext::chart {
namespace {

using Build = std::function<std::unique_ptr<vorn::Renderable>(Charset)>;

// Builds the chart anew for each of three charsets, renders that instance at each width, then
// builds a fourth with Charset::Auto for the styled section. The result is the fixture text
// itself, so the charset order, the width order and the "==" headers are part of the file format:
// changing one changes every golden file. The build callback runs four times and must give the
// same data each time.
std::string all_forms(const Build& build, std::initializer_list<std::size_t> widths = {80, 20, 5}) {
  const vorn::Console plain_console = vorn::testing::detached_console(80);
  std::string out;
  for (Charset charset : {Charset::Blocks, Charset::Braille, Charset::Ascii}) {
    const auto chart = build(charset);
    for (std::size_t width : widths) {
      out += "== " + std::string(charset_name(charset)) + " at " + std::to_string(width) + "\n";
      // The width comes from options_at, so one 80-cell console serves every width in the list.
      out += vorn::testing::plain(plain_console.render(*chart, vorn::testing::options_at(plain_console, width)));
      out += "\n";
    }
  }
  vorn::ConsoleBuilder b;
  b.width = 80;
  b.color_system = vorn::ColorSystem::Truecolor;
  b.is_terminal = true;
  const vorn::Console styled_console = vorn::testing::detached_console(std::move(b));
  // Auto leaves the choice of charset to the chart, now on a truecolor terminal; the explicit
  // charsets are covered above.
  const auto chart = build(Charset::Auto);
  out += "== styled at 80\n";
  out += styled_console.segments_to_string(styled_console.render(*chart, styled_console.options()));
  return out;
}

bar::BarChart sample_bars(Charset charset) {
  bar::BarChart c;
  c.charset = charset;
  // The values cover both sides of zero and a very short bar: even if 30 filled the 30 cells set
  // below, 0.4 would take less than half a cell.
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
    // Fixed arithmetic instead of random numbers, so the fixture stays reproducible. The remainder
    // lies in 0 to 100 and is scaled by 1/3, 2/3 or 1: i = 4 gives 148 % 101 = 47, times 2, over
    // 3.0 = 31.33. The int product is divided last, by a double, so no fraction is lost.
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
    // Without the bonus of 10 a value is at most 16, so the threshold of 20 is passed just at i =
    // 5, 10, 30 and 35 (24, 21, 26, 23).
    for (int i = 0; i < 40; ++i) s->values.push_back((i * 13 % 17) + (i % 5 == 0 ? 10 : 0));
    // Replaces a value already filled in, so it must follow the loop; the series keeps its 40
    // positions.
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
    // The windows row has two entries for three columns, which covers a short row. The "pass"
    // state is given after the rows that use it, with one symbol outside ASCII and one inside.
    m->columns({"3.10", "3.11", "3.12"})
        .row("linux", {"pass", "pass", "fail"})
        .row("macos", {"pass", "flaky", "skip"})
        .row("windows", {"fail", "pass"})
        .state(status::State::make("pass", U'\u2713', U'+', "green"));
    m->charset = cs;
    return m;
  }));
}

// The list is passed by value, which copies no elements; at namespace scope its backing array has
// static lifetime, so it outlives each test.
constexpr std::initializer_list<std::size_t> kWide = {80, 40, 12};

TEST(ChartGolden, LineChart) {
  vorn::testing::expect_golden_file("chart/line.txt", all_forms([](Charset cs) {
    auto c = std::make_unique<line::LineChart>();
    c->charset = cs;
    std::vector<std::pair<double, double>> cpu, mem;
    for (int i = 0; i < 40; ++i) {
      // cpu swings between 10 and 90 while mem climbs from 20 to 78.5, so the two series cross.
      cpu.emplace_back(i, 50 + 40 * std::sin(i / 4.0));
      mem.emplace_back(i, 20 + i * 1.5);
    }
    // Must come before the points are handed to Series::line. Only y is NaN, so the gap sits at x
    // = 17 between two joined stretches.
    cpu[17].second = std::numeric_limits<double>::quiet_NaN();
    c->series(line::Series::line("cpu", cpu));
    line::Series m = line::Series::line("mem", mem);
    m.kind = line::SeriesKind::Scatter;
    c->series(std::move(m));
    c->height(8);
    return c;
  }, kWide));
  vorn::testing::expect_golden_file("chart/line_single.txt", all_forms([](Charset cs) {
    auto c = std::make_unique<line::LineChart>();
    c->charset = cs;
    std::vector<std::pair<double, double>> pts;
    // A sawtooth of parabolas over x = 0 to 30: y rises to 19 * 19 / 10 = 36.1 and drops to 0 at i
    // = 20, 40 and 60. No height is set, so this fixture also records the automatic one.
    for (int i = 0; i <= 60; ++i) pts.emplace_back(i * 0.5, (i % 20) * (i % 20) / 10.0);
    c->series(line::Series::line("load", pts));
    return c;
  }, kWide));
}

TEST(ChartGolden, Heatmap) {
  vorn::testing::expect_golden_file("chart/heatmap.txt", all_forms([](Charset cs) {
    auto h = std::make_unique<heatmap::Heatmap>();
    h->charset = cs;
    h->columns({"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"});
    h->row("api", std::vector<double>{3, 8, 12, 20, 18, 4, 1});
    h->row("worker", std::vector<double>{10, 11, 9, std::numeric_limits<double>::quiet_NaN(), 14, 15, 16});
    // Three values for seven columns: the cells left over are missing data, like the NaN in the
    // row above.
    h->row("db", std::vector<double>{0, 2, 5});
    return h;
  }, kWide));
}

// Shared by gauge.txt, gauge_full.txt and bullet.txt, so a change here alters three fixtures. The
// value 63 lies between the band numbers 50 and 80, and the target 85 lies in the last stretch.
gauge::Gauge sample_gauge(Charset cs) {
  gauge::Gauge g("CPU", 63);
  g.charset = cs;
  g.min = 0;
  g.max = 100;
  g.target = 85;
  g.unit = "%";
  g.band({"ok", "green", 50}).band({"warning", "yellow", 80}).band({"critical", "red", 100});
  return g;
}

TEST(ChartGolden, Gauge) {
  vorn::testing::expect_golden_file("chart/gauge.txt", all_forms([](Charset cs) {
    return std::make_unique<gauge::Gauge>(sample_gauge(cs));
  }, kWide));
  vorn::testing::expect_golden_file("chart/gauge_full.txt", all_forms([](Charset cs) {
    auto g = std::make_unique<gauge::Gauge>(sample_gauge(cs));
    g->full_width = true;
    return g;
  }, kWide));
  vorn::testing::expect_golden_file("chart/bullet.txt", all_forms([](Charset cs) {
    auto b = std::make_unique<gauge::BulletChart>();
    b->charset = cs;
    b->gauge(sample_gauge(cs));
    gauge::Gauge mem("memory", 12.5);
    mem.max = 16;
    mem.unit = "G";
    mem.target = 14;
    b->gauge(mem);
    // A gauge without a usable value, placed beside two valid ones.
    b->gauge(gauge::Gauge("disk", std::numeric_limits<double>::quiet_NaN()));
    return b;
  }, kWide));
}

TEST(ChartGolden, KpiCard) {
  vorn::testing::expect_golden_file("chart/kpi.txt", all_forms([](Charset cs) {
    auto k = std::make_unique<kpi::KpiCard>("Revenue", 1234.5);
    k->charset = cs;
    k->unit = "\u20ac";
    k->delta = std::pair{kpi::DeltaKind::Percent, 12.5};
    k->caption = "vs last week";
    k->status = kpi::KpiStatus::Ok;
    k->trend({3, 5, 4, 6, 8, 7, 9, 12, 11, 14});
    return k;
  }, kWide));
}

TEST(ChartGolden, Timeline) {
  vorn::testing::expect_golden_file("chart/timeline.txt", all_forms([](Charset cs) {
    auto t = std::make_unique<timeline::Timeline>();
    t->charset = cs;
    t->unit = "s";
    // The spans share one label; the third, 5 to 9, lies inside the first and is pushed out of
    // start order.
    t->push({"build", std::nullopt, 0, 12}).push({"build", std::nullopt, 12, 20}).push({"build", std::nullopt, 5, 9});
    // The long idle stretch squeezes the early spans: even if 640 s had all 80 cells, a cell would
    // be 8 s and the whole build 2.5 cells.
    t->push({"test", "bold magenta", 20, 31}).push({"deploy", std::nullopt, 600, 640});
    t->milestones = {{"tag", 20}, {"live", 640}};
    return t;
  }, kWide));
}

}  // namespace
}  // namespace vorn_ext::chart
