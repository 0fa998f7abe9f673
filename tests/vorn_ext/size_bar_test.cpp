// The size bar: byte units, cell counts at the edges, levels and styles, the
// tail, shrinking to the width, and ASCII cells.

#include "vorn_ext/size_bar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/style.h"
#include "vorn/theme.h"

namespace vorn_ext::size_bar {
namespace {

// The ascii flag selects the plain cells that AsciiCells checks; the colour system is fixed so
// that the styles do not depend on the terminal running the test.
vorn::Console bar_console(std::size_t width = 80, bool ascii = false) {
  vorn::ConsoleBuilder b;
  b.width = width;
  b.color_system = vorn::ColorSystem::Truecolor;
  b.ascii_only = ascii;
  return vorn::testing::detached_console(std::move(b));
}

// The rest stays at its defaults, which the expected lines rely on: 20 cells, decimal units, and
// both sizes and percentage shown.
SizeBar bar_of(std::uint64_t used, std::uint64_t total) {
  SizeBar bar;
  bar.used = used;
  bar.total = total;
  return bar;
}

std::string line_of(const SizeBar& bar, std::size_t width = 80, bool ascii = false) {
  const vorn::Console console = bar_console(width, ascii);
  return vorn::testing::plain(bar.vorn_render(console, vorn::testing::options_at(console, width)));
}

// Builds the expected bar in drawing order: a full block for used, a light shade for free and a
// dark shade for the excess. Arguments for a default bar add up to 20.
std::string cells(std::size_t filled, std::size_t empty, std::size_t over = 0) {
  std::string out;
  for (std::size_t i = 0; i < filled; ++i) out += "\u2588";
  for (std::size_t i = 0; i < empty; ++i) out += "\u2591";
  for (std::size_t i = 0; i < over; ++i) out += "\u2593";
  return out;
}

// The style of the first segment holding `text` (unstyled neighbours share one).
std::optional<vorn::Style> style_of(const SizeBar& bar, std::string_view text) {
  const vorn::Console console = bar_console();
  for (const auto& seg : bar.vorn_render(console, vorn::testing::options_at(console, 80))) {
    // A segment without a style gives the default Style, so "unstyled" can be checked like any
    // other. The search is for a substring and the first match wins, so the text must not occur in
    // an earlier segment.
    if (seg.text.find(text) != std::string::npos) return seg.style.value_or(vorn::Style());
  }
  ADD_FAILURE() << "no segment " << text;
  return std::nullopt;
}

vorn::Style parsed(std::string_view definition) { return vorn::Style::parse_or_null(definition); }

TEST(SizeBarUnits, Format) {
  // Below one unit the count is whole bytes, with "byte" for 1 alone. The unit is chosen after
  // rounding: 999'999 bytes would read 1000.0 kB and becomes 1.0 MB, while in binary it is 976.56
  // KiB and stays there.
  const struct {
    Units units;
    std::uint64_t bytes;
    const char* expected;
  } cases[] = {
      {Units::Binary, 0, "0 bytes"},          {Units::Binary, 1, "1 byte"},
      {Units::Binary, 1023, "1023 bytes"},    {Units::Binary, 1024, "1.0 KiB"},
      {Units::Binary, 1536, "1.5 KiB"},       {Units::Binary, 999'999, "976.6 KiB"},
      {Units::Binary, UINT64_MAX, "16.0 EiB"}, {Units::Decimal, 1, "1 byte"},
      {Units::Decimal, 999, "999 bytes"},     {Units::Decimal, 1'000, "1.0 kB"},
      {Units::Decimal, 1'500, "1.5 kB"},      {Units::Decimal, 999'999, "1.0 MB"},
      {Units::Decimal, 3'200'000'000, "3.2 GB"}, {Units::Decimal, UINT64_MAX, "18.4 EB"},
  };
  for (const auto& c : cases) EXPECT_EQ(format(c.units, c.bytes), c.expected) << c.bytes;
}

TEST(SizeBar, CellsAtTheEdges) {
  // Above the total, the bar's full width stands for the used amount: 12 of 8 gives 20 × 8 / 12 =
  // 13.3, so 13 cells lie within the total and 7 over it. Even an excess of one byte gets a cell.
  // A total of 0 has no percentage and shows "-".
  struct Case {
    std::uint64_t used;
    std::uint64_t total;
    std::string expected;
  };
  // 999 of 1'000 gives 19.98 cells, which would round to 20 but is held at 19, and 99.9% is cut to
  // 99%. The last two rows need exact arithmetic, as UINT64_MAX and the number below it turn into
  // the same double.
  const Case cases[] = {
      {3'200'000'000, 8'000'000'000, cells(8, 12) + "  3.2 GB / 8.0 GB  40%"},
      {1, 1'000'000'000'000, cells(1, 19) + "  1 byte / 1.0 TB  0%"},  // at least one filled cell
      {999, 1'000, cells(19, 1) + "  999 bytes / 1.0 kB  99%"},       // not full never looks full
      {999'999, 1'000'000, cells(19, 1) + "  1.0 MB / 1.0 MB  99%"},   // nor reads 100%
      {1'000, 1'000, cells(20, 0) + "  1.0 kB / 1.0 kB  100%"},
      {0, 0, cells(0, 20) + "  0 bytes / 0 bytes  0%"},
      {0, 10, cells(0, 20) + "  0 bytes / 10 bytes  0%"},
      {12, 8, cells(13, 0, 7) + "  12 bytes / 8 bytes  150%  over by 4 bytes"},
      {5, 0, cells(0, 0, 20) + "  5 bytes / 0 bytes  -  over by 5 bytes"},
      {UINT64_MAX, UINT64_MAX - 1, cells(19, 0, 1) + "  18.4 EB / 18.4 EB  100%  over by 1 byte"},
      {UINT64_MAX - 1, UINT64_MAX, cells(19, 1) + "  18.4 EB / 18.4 EB  99%"},
  };
  for (const Case& c : cases) EXPECT_EQ(line_of(bar_of(c.used, c.total)), c.expected) << c.used << "/" << c.total;
}

TEST(SizeBar, LevelsAndStyles) {
  SizeBar normal = bar_of(40, 100);
  EXPECT_EQ(style_of(normal, cells(8, 0)), parsed("green"));
  EXPECT_EQ(style_of(normal, cells(0, 12)), parsed("bright_black"));
  EXPECT_EQ(style_of(normal, "40%"), vorn::Style());

  SizeBar high = bar_of(90, 100);
  // The threshold is inclusive: 90 of 100 at 0.9 already warns, at 0.91 it does not.
  high.warn_at = 0.9;
  EXPECT_EQ(style_of(high, cells(18, 0)), parsed("yellow"));
  EXPECT_EQ(style_of(high, "90%"), parsed("yellow"));
  high.warn_at = 0.91;
  EXPECT_EQ(style_of(high, cells(18, 0)), parsed("green"));

  SizeBar zero = bar_of(0, 0);
  // With nothing used of nothing the share counts as 0, with no division by zero, so a threshold
  // of 0 is reached and 0.1 is not.
  zero.warn_at = 0;
  EXPECT_EQ(style_of(zero, "0%"), parsed("yellow"));
  zero.warn_at = 0.1;
  EXPECT_EQ(style_of(zero, "0%"), vorn::Style());

  SizeBar over = bar_of(12, 8);
  // 12 of 8 is past the threshold as well, but being over the total takes precedence: red, not
  // yellow, for the cells and the tail alike.
  over.warn_at = 0.5;
  EXPECT_EQ(style_of(over, cells(13, 0)), parsed("bold red"));
  EXPECT_EQ(style_of(over, cells(0, 0, 7)), parsed("bold red"));
  EXPECT_EQ(style_of(over, "150%"), parsed("bold red"));
  EXPECT_EQ(style_of(over, "over by 4 bytes"), parsed("bold red"));

  SizeBar labelled = bar_of(1, 2);
  labelled.label = "disk";
  EXPECT_EQ(style_of(labelled, "disk"), parsed("bold"));

  vorn::Theme theme;
  theme.insert("size_bar.used", parsed("blue"));
  vorn::ConsoleBuilder b;
  b.color_system = vorn::ColorSystem::Truecolor;
  b.theme(theme);
  const vorn::Console themed = vorn::testing::detached_console(std::move(b));
  EXPECT_EQ(theme_style(themed, "size_bar.used"), parsed("blue"));
  EXPECT_EQ(theme_style(themed, "size_bar.over"), parsed("bold red"));
  EXPECT_TRUE(theme_style(themed, "bold red").is_null());  // a name is not read as a definition
}

TEST(SizeBar, TailAndFixedWidth) {
  SizeBar bar = bar_of(3'200'000'000, 8'000'000'000);
  bar.label = "disk";
  EXPECT_EQ(line_of(bar), "disk  " + cells(8, 12) + "  3.2 GB / 8.0 GB  40%");
  EXPECT_EQ(bar.tail(), (std::vector<TailCell>{{"3.2 GB / 8.0 GB", "size_bar.size"}, {"40%", "size_bar.size"}}));
  // Each part brings two blanks: "disk" takes 4 + 2, the sizes 15 + 2 and "40%" 3 + 2. The bar's
  // own cells are not counted.
  EXPECT_EQ(bar.fixed_width(), 6u + 17u + 5u);

  SizeBar binary = bar_of(1'536, 4'096);
  binary.units = Units::Binary;
  EXPECT_EQ(binary.tail().front().text, "1.5 KiB / 4.0 KiB");

  SizeBar bare = bar_of(1, 2);
  bare.show_sizes = false;
  bare.show_percent = false;
  EXPECT_EQ(bare.fixed_width(), 0u);
  EXPECT_EQ(line_of(bare), cells(10, 10));
  // The excess shows even with sizes and percentage off.
  SizeBar over = bar_of(3, 2);
  over.show_sizes = false;
  over.show_percent = false;
  EXPECT_EQ(over.tail(), (std::vector<TailCell>{{"over by 1 byte", "size_bar.over"}}));
}

TEST(SizeBar, ShrinksToTheWidth) {
  SizeBar bar = bar_of(1, 2);
  bar.show_sizes = false;  // tail "50%": fixed width 5
  EXPECT_EQ(line_of(bar, 25), cells(10, 10) + "  50%");
  // The bar gives way first: 15 columns less the fixed 5 leave 10 cells, half of them filled.
  EXPECT_EQ(line_of(bar, 15), cells(5, 5) + "  50%");
  // Never below four cells: the line is cut with an ellipsis instead.
  EXPECT_EQ(line_of(bar, 7), cells(2, 2) + "  \u2026");
  bar.bar_width(0);
  EXPECT_EQ(bar.bar_width_cells, 1u);
  EXPECT_EQ(line_of(bar, 80), cells(0, 1) + "  50%");  // 0.5 cells rounds to 1, capped below full
  bar.bar_width(3);
  // A bar set to three cells stays at three, since the floor of four does not widen it. Half of
  // three, 1.5, rounds to 2.
  EXPECT_EQ(line_of(bar, 4), cells(2, 1) + "\u2026");

  const vorn::Console console = bar_console();
  SizeBar measured = bar_of(1, 2);
  measured.show_sizes = false;
  const auto m = measured.measure(console, vorn::testing::options_at(console, 80));
  // The minimum is four cells plus the fixed 5, the maximum 20 plus 5; below, the maximum is
  // capped at the 12 columns on offer.
  EXPECT_EQ(m.minimum, 9u);
  EXPECT_EQ(m.maximum, 25u);
  const auto capped = measured.measure(console, vorn::testing::options_at(console, 12));
  EXPECT_EQ(capped.minimum, 9u);
  EXPECT_EQ(capped.maximum, 12u);
}

// A label from the caller (a mount point, a volume name) is drawn inert and
// measured as drawn.
TEST(SizeBar, LabelIsDrawnInert) {
  SizeBar bar = bar_of(1, 2);
  bar.show_sizes = false;
  // Holds an escape sequence, a bell, a direction override and a line break. Control characters
  // turn into visible symbols and the override into an escape text.
  bar.label = "v\x1b]0;t\x07\u202e\n";
  const std::string shown = "v\u241B]0;t\u2407\\u{202E}\u240A";
  EXPECT_EQ(line_of(bar), shown + "  " + cells(10, 10) + "  50%");
  // The width is taken from the shown text, not the raw label; otherwise the bar would be sized
  // for a label of another length and the line would miss its width.
  EXPECT_EQ(bar.fixed_width(), vorn::cells::cell_len(shown) + 2 + 5);
}

TEST(SizeBar, AsciiCells) {
  // Only the cells change: "#" is used, "." free and "!" over, while counts and tail match the
  // block version.
  EXPECT_EQ(line_of(bar_of(3'200'000'000, 8'000'000'000), 80, true),
            "########............  3.2 GB / 8.0 GB  40%");
  EXPECT_EQ(line_of(bar_of(12, 8), 80, true), "#############!!!!!!!  12 bytes / 8 bytes  150%  over by 4 bytes");
}

}  // namespace
}  // namespace vorn_ext::size_bar
