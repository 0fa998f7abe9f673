/*
 * Checks a matrix of named states, drawn as one symbol per cell with row labels, column headers
 * and a legend that counts each state. Most tests start from one small job matrix and render it at
 * shrinking widths, so the expected strings show which parts give way as space runs out. Other
 * tests cover how registered states replace or extend the built-in ones, how the theme reaches the
 * symbols, the measured widths and the removal of control characters.
 */
#include "vorn_ext/chart/status.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "vorn/console.h"
#include "vorn/theme.h"

namespace vorn_ext::chart::status {
namespace {

vorn::Console matrix_console(bool color, bool ascii = false) {
  vorn::ConsoleBuilder b;
  b.width = 80;
  b.color_system = color ? std::optional<vorn::ColorSystem>(vorn::ColorSystem::Truecolor)
                         : std::optional<vorn::ColorSystem>();
  b.ascii_only = ascii;
  return vorn::testing::detached_console(std::move(b));
}

std::string drawn(const StatusMatrix& m, std::size_t width, bool ascii = false) {
  const vorn::Console console = matrix_console(false, ascii);
  return vorn::testing::plain(console.render(m, vorn::testing::options_at(console, width)));
}

// Holds two deliberate oddities: the mac row is shorter than the column list, which leaves a blank
// cell, and "lost" is not a built-in state, so it draws as a question mark.
StatusMatrix jobs() {
  StatusMatrix m;
  m.columns({"py3", "py4"})
      .row("linux", {"pass", "fail"})
      .row("mac", {"skip"})
      .row("win", {"flaky", "lost"});
  return m;
}

TEST(StatusMatrix, Layouts) {
  StatusMatrix two_wide;
  two_wide.columns({"ab", "cd"}).row("x", {"pass", "fail"});
  two_wide.legend = false;
  StatusMatrix headers_only;
  headers_only.columns({"a", "b"});
  struct Case {
    const char* name;
    StatusMatrix matrix;
    std::size_t width;
    bool ascii;
    std::string want;
  };
  // Trailing spaces matter: grid lines are padded to the widest line, here the legend. At width 11
  // the label takes 5 cells and each column 2, so the three-cell headers are left out and the
  // legend puts one entry on a line. At width 8 the columns are down to one cell and the label is
  // cut to 4. At width 3 labels and gaps go too, and legend entries are cut.
  const std::vector<Case> cases = {
      {"no data", StatusMatrix(), 80, false, "no data"},
      {"no data narrow", StatusMatrix(), 4, false, "no …"},
      {"natural", jobs(), 80, false,
       "      py3 py4                                    \n"
       "linux  ✓   ✗                                     \n"
       "mac    ○                                         \n"
       "win    ≈   ?                                     \n"
       "✓ pass 1  ✗ fail 1  ○ skip 1  ≈ flaky 1  ? lost 1"},
      {"ascii", jobs(), 80, true,
       "      py3 py4                                    \n"
       "linux  +   X                                     \n"
       "mac    -                                         \n"
       "win    ~   ?                                     \n"
       "+ pass 1  X fail 1  - skip 1  ~ flaky 1  ? lost 1"},
      {"two-cell columns", two_wide, 80, false, "  ab cd\nx ✓  ✗ "},
      {"narrowed cells, headers too wide to show", jobs(), 11, false,
       "linux ✓  ✗ \nmac   ○    \nwin   ≈  ? \n✓ pass 1   \n✗ fail 1   \n○ skip 1   \n"
       "≈ flaky 1  \n? lost 1   "},
      {"one-cell columns", jobs(), 8, false,
       "lin… ✓ ✗\nmac  ○  \nwin  ≈ ?\n✓ pass 1\n✗ fail 1\n○ skip 1\n≈ flaky \n? lost 1"},
      {"compact", jobs(), 3, false, "✓✗ \n○  \n≈? \n✓ p\n✗ f\n○ s\n≈ f\n? l"},
      {"headers only", headers_only, 80, false, "a b"},
  };
  for (const Case& c : cases) EXPECT_EQ(drawn(c.matrix, c.width, c.ascii), c.want) << c.name;
}

TEST(StatusMatrix, CountsAndStates) {
  StatusMatrix m = jobs();
  m.row("bsd", {"lost", "pass"});
  // Built-in states come first in their own order, then the unknown one. The added row raises lost
  // and pass to 2 without changing that order.
  const std::vector<std::pair<std::string, std::size_t>> want = {
      {"pass", 2}, {"fail", 1}, {"skip", 1}, {"flaky", 1}, {"lost", 2}};
  EXPECT_EQ(m.counts(), want);
  // A state with a known name replaces the entry in place, so pass stays at index 0; a new name is
  // appended. Neither changes the counts.
  m.state(State::make("pass", U'P', U'p', "blue"));
  m.state(State::make("lost", U'日', U'L', "red"));
  EXPECT_EQ(m.counts(), want);
  EXPECT_EQ(m.states[0].symbol, U'P');
  EXPECT_EQ(m.states.back().symbol, U'L');  // a wide symbol keeps the ASCII one
  EXPECT_TRUE(StatusMatrix().counts().empty());
}

TEST(StatusMatrix, Styles) {
  StatusMatrix m;
  m.row("a", {"pass", "mine", "odd"}).state(State::make("mine", U'*', U'*', "bold blue"));
  m.legend = false;
  vorn::Console console = matrix_console(true);
  // Renders anew on each call, so a theme set between calls shows up. It matches a whole segment,
  // which relies on each symbol being a segment of its own, and gives an empty optional when none
  // matches.
  auto cell_style = [&](std::string_view symbol) {
    for (const auto& seg : console.render(m, console.options())) {
      if (seg.text == symbol) return seg.style;
    }
    return std::optional<vorn::Style>();
  };
  // Built-in state styles are theme names: unstyled unless the theme has them.
  EXPECT_EQ(cell_style("✓"), vorn::Style());
  EXPECT_EQ(cell_style("*"), vorn::Style::parse("bold blue").value());
  // "odd" was never registered, so it shows the fallback symbol in magenta, with no theme entry
  // needed.
  EXPECT_EQ(cell_style("?"), vorn::Style::parse("magenta").value());
  vorn::Theme theme;
  theme.insert("chart.state.pass", vorn::Style::parse("green").value());
  auto scope = console.use_theme(theme);
  EXPECT_EQ(cell_style("✓"), vorn::Style::parse("green").value());
}

TEST(StatusMatrix, Measure) {
  const vorn::Console console = matrix_console(false);
  auto measured = [&](const StatusMatrix& m, std::size_t width) {
    const auto got = m.measure(console, vorn::testing::options_at(console, width));
    return std::make_pair(got.minimum, got.maximum);
  };
  // The text "no data" is 7 cells wide, and a narrower console caps both ends.
  EXPECT_EQ(measured(StatusMatrix(), 80), std::make_pair(std::size_t{7}, std::size_t{7}));
  EXPECT_EQ(measured(StatusMatrix(), 5), std::make_pair(std::size_t{5}, std::size_t{5}));
  // The legend line (49 cells) is wider than the grid (5 + 1 + 2 * 3 + 1).
  EXPECT_EQ(measured(jobs(), 80), std::make_pair(std::size_t{3}, std::size_t{49}));
  StatusMatrix no_legend = jobs();
  no_legend.legend = false;
  // Without the legend the grid alone sets the maximum: 5 + 1 + 3 + 1 + 3 = 13.
  EXPECT_EQ(measured(no_legend, 80), std::make_pair(std::size_t{3}, std::size_t{13}));
}

TEST(StatusMatrix, TextLosesControls) {
  StatusMatrix m;
  // The literal is split because a hex escape takes in all hex digits that follow, and "b" is one.
  m.row("a\x1b]0;x\x07" "b", {"\x1b[31mz"});
  const std::string out = drawn(m, 80);
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  // Only the control characters go; the printable rest of each sequence stays and takes up cells.
  // The state name is cleaned in the legend as well.
  EXPECT_EQ(out, "a]0;xb ? \n? [31mz 1");
}

}  // namespace
}  // namespace vorn_ext::chart::status
