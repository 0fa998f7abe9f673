/*
 * Pins the colour metrics to fixed reference numbers, then checks the theme checker and the report
 * that use colours of the same kind. The metric tests pass colours made by hex straight to the
 * metric functions. The checker tests build a theme with theme_of, narrow the options with
 * contrast_only where pair findings would be in the way, and flatten the findings with seen so
 * that whole lists compare in order. The last test renders findings through a console of fixed
 * width.
 */
#include "vorn_ext/a11y/contrast.h"

#include <gtest/gtest.h>

#include <cmath>

#include "vorn/theme.h"

#include "test_support.h"

namespace vorn_ext::a11y::contrast {
namespace {

using vorn::Style;

// The casts keep the low eight bits, so no masking is needed: 0x336699 shifts to 0x33, 0x3366 and
// 0x336699, which are cut to 0x33, 0x66 and 0x99.
ColorTriplet hex(unsigned v) {
  return {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v)};
}

TEST(Metrics, ContrastRatio) {
  // White on black is (1 + 0.05) / (0 + 0.05) = 21, the largest ratio there is. Both argument
  // orders must give it, and exactly, since the comparison has no tolerance.
  EXPECT_EQ(contrast_ratio(hex(0x000000), hex(0xffffff)), 21.0);
  EXPECT_EQ(contrast_ratio(hex(0xffffff), hex(0x000000)), 21.0);
  EXPECT_EQ(contrast_ratio(hex(0x336699), hex(0x336699)), 1.0);
  // The digits given, then anything.
  const auto starts = [](double v, double lo, double step) { return v >= lo && v < lo + step; };
  // These two greys lie on either side of 4.5, one step apart. The SuggestColor test relies on
  // that when it expects 0x777777 to become 0x767676.
  EXPECT_TRUE(starts(contrast_ratio(hex(0x777777), hex(0xffffff)), 4.478089, 1e-6));
  EXPECT_TRUE(starts(contrast_ratio(hex(0x767676), hex(0xffffff)), 4.542224, 1e-6));
  EXPECT_TRUE(starts(contrast_ratio(hex(0x808080), hex(0xffffff)), 3.949, 1e-3));
}

TEST(Metrics, LabAndCiede2000) {
  const Lab white = to_lab(hex(0xffffff));
  // White does not land on exactly 100, 0, 0. The tolerance is far smaller than these residues, so
  // a conversion that rounded them away would fail here.
  EXPECT_NEAR(white.l, 100.0000039, 5e-8);
  EXPECT_NEAR(white.a, -0.0000167, 5e-8);
  EXPECT_NEAR(white.b, 0.0000067, 5e-8);
  EXPECT_EQ(to_lab(hex(0x000000)), (Lab{0, 0, 0}));
  const Lab red = to_lab(hex(0xff0000));
  EXPECT_NEAR(red.l, 53.2408, 5e-5);
  EXPECT_NEAR(red.a, 80.0925, 5e-5);
  EXPECT_NEAR(red.b, 67.2032, 5e-5);

  // Published test pairs of the CIEDE2000 formula.
  struct Pair {
    Lab p, q;
    double want;
  };
  const std::vector<Pair> pairs = {
      {{50, 2.6772, -79.7751}, {50, 0, -82.7485}, 2.0425},
      {{50, 0, 0}, {50, -1, 2}, 2.3669},
      {{50, 2.5, 0}, {73, 25, -18}, 27.1492},
      {{50, 2.5, 0}, {50, 0, -2.5}, 4.3065},
      {{2.0776, 0.0795, -1.135}, {0.9033, -0.0636, -0.5514}, 0.9082},
  };
  for (const Pair& p : pairs) {
    // Both orders are checked because the difference must be symmetric.
    EXPECT_NEAR(ciede2000(p.p, p.q), p.want, 5e-5);
    EXPECT_NEAR(ciede2000(p.q, p.p), p.want, 5e-5);
  }
  EXPECT_NEAR(delta_e(hex(0xff0000), hex(0x00ff00)), 86.608, 5e-4);
  // The mean lightness of this pair is about 50, where the formula's lightness weight is 1, so the
  // result is simply the lightness of white found above.
  EXPECT_NEAR(delta_e(hex(0xffffff), hex(0x000000)), 100.0000039, 5e-7);
  // Two equal neutral colours have no hue angle, and the result must still be exactly zero.
  EXPECT_EQ(ciede2000({40, 0, 0}, {40, 0, 0}), 0.0);
}

TEST(Metrics, DeficiencySimulation) {
  EXPECT_EQ(simulate(hex(0xff0000), Deficiency::Protanopia), hex(0x5e5e0d));
  EXPECT_EQ(simulate(hex(0xff0000), Deficiency::Deuteranopia), hex(0x939300));
  EXPECT_EQ(simulate(hex(0xff0000), Deficiency::Tritanopia), hex(0xff004e));
  // Pure blue comes through both red-green simulations unchanged.
  EXPECT_EQ(simulate(hex(0x0000ff), Deficiency::Protanopia), hex(0x0000ff));
  EXPECT_EQ(simulate(hex(0x0000ff), Deficiency::Deuteranopia), hex(0x0000ff));
  // Green and olive stay 30.7 apart here, which is why the group test below expects no tritanopia
  // finding for the same two colours.
  const double trit = delta_e(simulate(hex(0x008000), Deficiency::Tritanopia),
                              simulate(hex(0x808000), Deficiency::Tritanopia));
  EXPECT_EQ(std::round(trit * 10) / 10, 30.7);
}

TEST(Metrics, SuggestColor) {
  EXPECT_EQ(suggest_color(hex(0x777777), hex(0xffffff), 4.5), hex(0x767676));
  EXPECT_EQ(suggest_color(hex(0xff0000), hex(0x000000), 7.0), hex(0xff5e5e));
  EXPECT_NEAR(contrast_ratio(hex(0xff5e5e), hex(0x000000)), 7.0147, 5e-5);
  // No pair of colours exceeds 21, so a target of 21.5 has no answer.
  EXPECT_EQ(suggest_color(hex(0x777777), hex(0xffffff), 21.5), std::nullopt);
  // The start colour already meets a ratio of 1, yet the result is one step away from it: lighter
  // from black, darker from white.
  EXPECT_EQ(suggest_color(hex(0x000000), hex(0x000000), 1.0), hex(0x010101));
  EXPECT_EQ(suggest_color(hex(0xffffff), hex(0xffffff), 1.0), hex(0xfefefe));
  const auto grey = suggest_color(hex(0x808080), hex(0x909090), 3.0);
  ASSERT_TRUE(grey.has_value());
  // A grey start must give a grey result, whichever direction the search took.
  EXPECT_TRUE(grey->red == grey->green && grey->green == grey->blue);
}

Style parse(std::string_view s) { return Style::parse(s).value(); }

vorn::Theme theme_of(std::vector<std::pair<std::string, std::string>> styles) {
  vorn::Theme t;
  for (const auto& [name, def] : styles) t.insert(name, parse(def));
  return t;
}

// A finding reduced to strings, so that expected lists can be written inline and a mismatch prints
// readably through the operator below.
struct Seen {
  std::string style;
  std::string severity;
  std::string describe;
  std::string suggestion;
  bool operator==(const Seen&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << s.style << " | " << s.severity << " | " << s.describe << " | " << s.suggestion;
}

// The strings are copied, so the result outlives the temporary findings that the tests pass in.
std::vector<Seen> seen(const std::vector<Finding>& findings) {
  std::vector<Seen> out;
  for (const Finding& f : findings) {
    out.push_back({f.style_name, std::string(severity_name(f.severity)), f.describe(), f.suggestion});
  }
  return out;
}

CheckOptions contrast_only(std::vector<vorn::TerminalTheme> backgrounds = {
                               vorn::terminal_theme::DEFAULT_TERMINAL_THEME}) {
  CheckOptions o;
  o.backgrounds = std::move(backgrounds);
  // With no groups there are no pairs to compare, which leaves contrast findings alone.
  o.groups.clear();
  return o;
}

TEST(CheckTheme, LowContrastFindings) {
  // "plain" sets no colour and black on white is far above the limit, so neither is reported. The
  // other two show both severities: 3.95 is a warning, 1.07 an error.
  const auto got = seen(check_theme(
      theme_of({{"grey", "#808080"}, {"yellow", "#ffff00"}, {"plain", "bold"}, {"ok", "black"}}),
      contrast_only()));
  EXPECT_EQ(got, (std::vector<Seen>{
                     {"grey", "warning", "contrast 3.95:1 (#808080 on #ffffff)",
                      "use #767676 (4.54:1) on #ffffff"},
                     {"yellow", "error", "contrast 1.07:1 (#ffff00 on #ffffff)",
                      "use #797900 (4.62:1) on #ffffff"},
                 }));

  // One style yields a finding for each background it fails on. The suggestion goes darker on the
  // white background and lighter on the dark one.
  const auto dim = seen(check_theme(theme_of({{"d", "dim"}, {"r", "reverse"}}), contrast_only({
                                        vorn::terminal_theme::DEFAULT_TERMINAL_THEME,
                                        vorn::terminal_theme::MONOKAI})));
  EXPECT_EQ(dim, (std::vector<Seen>{
                     {"d", "warning", "contrast 4.00:1 (#7f7f7f on #ffffff)",
                      "use #767676 (4.54:1) on #ffffff"},
                     {"d", "warning", "contrast 4.07:1 (#727272 on #0c0c0c)",
                      "use #7a7a7a (4.56:1) on #0c0c0c"},
                 }));

  CheckOptions strict = contrast_only();
  // A limit above 21 cannot be met by any colour, so the suggestion falls back to general advice.
  strict.min_ratio = 22;
  EXPECT_EQ(check_theme(theme_of({{"x", "red"}}), strict).at(0).suggestion,
            "choose a colour with more lightness contrast");
}

TEST(CheckTheme, ThresholdsAtTheirEdges) {
  const double r = contrast_ratio(hex(0x808080), hex(0xffffff));
  CheckOptions near = contrast_only();
  near.min_ratio = r + 0.0000000005;  // within the 1e-9 tolerance
  EXPECT_TRUE(check_theme(theme_of({{"g", "#808080"}}), near).empty());
  CheckOptions edge = contrast_only();
  // A ratio equal to error_ratio is still a warning; an error needs a lower one.
  edge.error_ratio = r;
  const auto at_edge = check_theme(theme_of({{"g", "#808080"}}), edge);
  ASSERT_EQ(at_edge.size(), 1u);
  EXPECT_EQ(at_edge[0].severity, Severity::Warning);
  // With no backgrounds there is nothing to measure contrast against, so even this low-contrast
  // grey passes.
  EXPECT_TRUE(check_theme(theme_of({{"g", "#808080"}}), CheckOptions{[] {
    CheckOptions o;
    o.backgrounds.clear();
    return o;
  }()}).empty());
}

TEST(CheckTheme, GroupsColourOnlyAndColourVision) {
  CheckOptions o;
  o.backgrounds = {vorn::terminal_theme::DEFAULT_TERMINAL_THEME};
  // Names absent from the theme and a style paired with itself yield nothing, so a with b is the
  // one pair left from the three groups.
  o.groups = {{"a", "b", "missing"}, {"a", "a"}, {"missing", "b"}};
  const auto got = seen(check_theme(theme_of({{"a", "#008000"}, {"b", "#808000"}}), o));
  EXPECT_EQ(got, (std::vector<Seen>{
                     {"a", "warning", "a and b differ only by colour",
                      "a and b differ only by colour: add an attribute or a status symbol"},
                     {"a", "warning", "a ~ b with protanopia (ΔE00 2.8)",
                      "a and b look alike with protanopia: vary lightness or add a symbol"},
                     {"a", "warning", "a ~ b with deuteranopia (ΔE00 7.8)",
                      "a and b look alike with deuteranopia: vary lightness or add a symbol"},
                     {"b", "warning", "contrast 4.20:1 (#808000 on #ffffff)",
                      "use #7a7a00 (4.55:1) on #ffffff"},
                 }));

  // Low contrast sorts before the pair findings of the same style, whatever the
  // group order; no palettes still gives colour-only findings.
  CheckOptions none;
  none.backgrounds.clear();
  // The same pair in both orders gives two findings, each filed under the first name of its group.
  // They come out sorted by style name, y before z, although the z group is listed first.
  none.groups = {{"z", "y"}, {"y", "z"}};
  const auto pairs = check_theme(theme_of({{"y", "bold red"}, {"z", "bold blue"}, {"w", "bold"}}), none);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].style_name, "y");
  EXPECT_EQ(pairs[1].style_name, "z");
  EXPECT_EQ(pairs[0].kind.name(), "color_only_distinction");

  CheckOptions groups_first;
  groups_first.backgrounds = {vorn::terminal_theme::DEFAULT_TERMINAL_THEME};
  // Putting b first files the pair findings under b, next to its low contrast finding, so the
  // order of kinds within one style can be seen.
  groups_first.groups = {{"b", "a"}};
  const auto ordered = check_theme(theme_of({{"a", "#008000"}, {"b", "#808000"}}), groups_first);
  std::vector<std::string> kinds;
  for (const Finding& f : ordered) kinds.push_back(f.style_name + ":" + std::string(f.kind.name()));
  EXPECT_EQ(kinds, (std::vector<std::string>{"b:low_contrast", "b:color_only_distinction",
                                             "b:color_blind_confusable",
                                             "b:color_blind_confusable"}));
}

TEST(ContrastReport, TableAndSummary) {
  auto console = testing::make_console(100);
  const std::vector<Finding> none;
  EXPECT_EQ(testing::plain(ContrastReport(none).vorn_render(console, console.options())),
            "0 findings, 0 errors\n");
  const auto one = check_theme(theme_of({{"grey", "#808080"}}), contrast_only());
  testing::expect_golden("contrast_report_one",
                         testing::plain(ContrastReport(one).vorn_render(console, console.options())));
  const auto two = check_theme(theme_of({{"a", "#ffff00"}, {"b", "#eeeeee"}}), contrast_only());
  const std::string out = testing::plain(ContrastReport(two).vorn_render(console, console.options()));
  // The leading line feed in the expected ending makes sure the summary stands on a line of its
  // own.
  EXPECT_TRUE(out.ends_with("\n2 findings, 2 errors\n")) << out;
}

}  // namespace
}  // namespace vorn_ext::a11y::contrast
