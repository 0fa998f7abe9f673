/*
 * Checks the SVG export of styled segments at two levels: the finished document and the number and
 * text helpers its markup is built with. Whole documents are compared with stored fixtures, while
 * the smaller tests draw a few segments and look for fragments of markup, so they fail closer to
 * the cause. The helpers unwrap results with value() and are meant for input that must succeed;
 * failing input goes straight to export_svg_with, where the error can be read.
 */
#include "vorn/svg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "vorn/style.h"

#include "test_support.h"

namespace vorn {
namespace svg_test {

using terminal_theme::SVG_EXPORT_THEME;

Style parse(std::string_view d) { return Style::parse(d).value(); }

std::string golden(const std::string& name) {
  return testing::read_file(testing::fixture_path("export/" + name));
}

// The id is always "t", which is why the tests search for names such as t-r1 and t-line-.
std::string draw(const std::vector<Segment>& segs, std::size_t width = 10, std::string_view title = "") {
  return svg::export_svg(segs, SVG_EXPORT_THEME, title, "t", width).value();
}

std::size_t count(const std::string& s, std::string_view needle) {
  std::size_t n = 0;
  // Moving on by one character rather than by the needle's length also counts overlapping matches.
  for (std::size_t at = s.find(needle); at != std::string::npos; at = s.find(needle, at + 1)) ++n;
  return n;
}

TEST(SvgExport, GoldenDocuments) {
  // The first line takes 2 + 1 + 2 + 2 = 7 of the 10 cells, the wide character counting two; the
  // second holds 12 and runs past the width.
  const std::vector<Segment> segs = {
      Segment("ab", parse("bold red")),
      Segment(" ", parse("on blue")),
      Segment("\u5b57", parse("reverse")),
      Segment::make_control("\x1b[2J"),
      Segment("<&\n"),
      Segment("0123456789AB"),
  };
  EXPECT_EQ(svg::export_svg(segs, SVG_EXPORT_THEME, "My App", "term-1", 10).value(),
            golden("svg_window.svg"));
  EXPECT_EQ(svg::export_svg({}, SVG_EXPORT_THEME, "", "e", 80).value(), golden("svg_empty.svg"));
}

TEST(SvgExport, Template) {
  const std::string builtin = svg::svg_template();
  EXPECT_EQ(count(builtin, svg::DEFAULT_FONT_BASE), 4u);
  const std::string local = svg::svg_template("http://fonts.test/");
  EXPECT_EQ(count(local, "url(\"http://fonts.test/ajax/libs/firacode/6.2.0/woff"), 4u);
  EXPECT_EQ(count(local, svg::DEFAULT_FONT_BASE), 0u);
  // The template is filled through the shared filler: braces survive.
  const auto custom = svg::export_svg_with({}, SVG_EXPORT_THEME, "", 0.61, "x", 80, "{{{width}}}");
  // The doubled braces each give one literal brace, and the inner {width} becomes 994.
  EXPECT_EQ(custom.value(), "{994}");
  const auto bad = svg::export_svg_with({}, SVG_EXPORT_THEME, "", 0.61, "x", 80, "{what}");
  EXPECT_EQ(bad.error().to_string(), "invalid code_format: unknown field \"what\"");
}

TEST(SvgExport, SizesAndFailures) {
  const auto sizes = svg::export_svg_with({}, SVG_EXPORT_THEME, "T", 0.61, "x", 80,
                                          "{width} {terminal_width} {char_width} {chrome}");
  ASSERT_TRUE(sizes.ok());
  // 80 cells of 12.2 make 976: terminal_width is one less, width 18 more.
  EXPECT_EQ(sizes->substr(0, 16), "994 975.0 12.2 <");
  EXPECT_NE(sizes->find("x=\"496\" y=\"27\">T</text>"), std::string::npos);

  struct Case {
    double ratio;
    std::string_view id;
    std::string message;
  };
  // Each row has a single reason to fail: bad ratios come with a good id, bad ids with a good
  // ratio. 1e308 is itself finite but overflows to infinity once scaled. The id ends up in
  // attribute values and stylesheet selectors, so a quote, space or brace would end them early.
  const Case cases[] = {
      {std::numeric_limits<double>::infinity(), "x", "cannot convert float infinity to integer"},
      {1e308, "x", "cannot convert float infinity to integer"},
      {std::nan(""), "x", "cannot convert float NaN to integer"},
      {0.61, "", "unique_id must match [A-Za-z0-9_-]+"},
      {0.61, "a b", "unique_id must match [A-Za-z0-9_-]+"},
      {0.61, "x\"><script>", "unique_id must match [A-Za-z0-9_-]+"},
      {0.61, "a}b", "unique_id must match [A-Za-z0-9_-]+"},
  };
  for (const Case& c : cases) {
    const auto r = svg::export_svg_with(std::vector<Segment>{Segment("a")}, SVG_EXPORT_THEME, "", c.ratio, c.id, 80,
                                        svg::svg_template());
    ASSERT_FALSE(r.ok()) << c.id;
    EXPECT_EQ(r.error().message, c.message);
  }
  EXPECT_TRUE(svg::is_valid_unique_id("Ab-9_z"));
}

TEST(SvgExport, Drawing) {
  // Spaces only: no text element, but a class and a stylesheet line.
  const std::string spaces = draw({Segment("   ", parse("italic"))});
  EXPECT_EQ(count(spaces, "<text class=\"t-r"), 0u);
  EXPECT_NE(spaces.find(".t-r1 { " + parse("italic").get_svg_style(SVG_EXPORT_THEME) + " }"),
            std::string::npos);
  // Three of the ten cells are used, so the other seven are padded in the default style, which
  // takes the second class.
  EXPECT_NE(spaces.find(".t-r2 { fill: #c5c8c6 }"), std::string::npos);  // the padding

  // A default background draws nothing; reverse without colours draws the foreground.
  EXPECT_EQ(count(draw({Segment("x", parse("on default"))}), "crispEdges"), 0u);
  EXPECT_NE(draw({Segment("x", parse("reverse"))}).find("<rect fill=\"#c5c8c6\" x=\"0\""),
            std::string::npos);

  // Lines: as many as newlines when the input ends with one.
  const std::string two = draw({Segment("a\nb\n")});
  EXPECT_EQ(count(two, "<clipPath id=\"t-line-"), 2u);
  EXPECT_EQ(count(two, ">\n</text>"), 2u);
  // Without a final newline the last line still counts: one newline, two lines.
  const std::string open = draw({Segment("a\nb")});
  EXPECT_EQ(count(open, "<clipPath id=\"t-line-"), 2u);
  EXPECT_EQ(count(open, ">\n</text>"), 1u);

  // Text spans the cells it takes: a wide character two, as an emoji, so
  // CJK, emoji and ASCII text of the same cells get the same length.
  for (const char* text : {"\u5b57x", "\U0001F600x", "abc"}) {
    // Three cells of 12.2 make 36.6.
    EXPECT_NE(draw({Segment(text)}).find("textLength=\"36.6\""), std::string::npos) << text;
  }
  // 2 + 2 + 3 + 4 = 11 cells, and 11 * 12.2 = 134.2; counting bytes would give 14.
  const std::string line = draw({Segment("\u5c71\u7530 | Jos\u00e9")}, 40);
  EXPECT_NE(line.find("textLength=\"134.2\""), std::string::npos) << line;
  // Text beyond the width is cut.
  EXPECT_NE(draw({Segment("0123456789ABC")}).find(">0123456789</text>"), std::string::npos);
  // Titles escape spaces.
  EXPECT_NE(draw({}, 10, "a b").find(">a&#160;b</text>"), std::string::npos);
  EXPECT_EQ(draw({}, 10, "").find("-title\" fill"), std::string::npos);
}

TEST(SvgNumbers, Formatting) {
  // Six significant digits, rounded before the notation is chosen: 999999.5 becomes 1000000 and so
  // prints as 1e+06.
  const std::pair<double, const char*> g[] = {
      {1234567.0, "1.23457e+06"}, {0.0001, "0.0001"}, {0.00001, "1e-05"}, {12.2, "12.2"},
      {24.65, "24.65"}, {976.0, "976"}, {0.0, "0"}, {-0.0, "-0"}, {-2.5, "-2.5"},
      {999999.5, "1e+06"}, {1e100, "1e+100"}, {std::nan(""), "nan"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& [x, text] : g) EXPECT_EQ(svg::fmt_g(x), text) << x;
  // Unlike fmt_g, whole numbers keep their ".0".
  const std::pair<double, const char*> s[] = {
      {1e16, "1e+16"}, {1.5e-7, "1.5e-07"}, {12.2, "12.2"}, {975.0, "975.0"}, {-0.0, "-0.0"},
      {0.0001, "0.0001"}, {std::numeric_limits<double>::infinity(), "inf"},
  };
  for (const auto& [x, text] : s) EXPECT_EQ(svg::fmt_str(x), text) << x;
  // The fraction is cut toward zero before the integer is added: -2.5 gives -2, plus 2 is 0. The
  // sum is exact beyond 64 bits, where adding in double would lose the small term.
  const std::tuple<double, std::int64_t, const char*> ints[] = {
      {-2.5, 2, "0"}, {992.0, 2, "994"}, {-7.9, 0, "-7"}, {1e36, 2, "1000000000000000042420637374017961986"},
      {1e36, -5, "1000000000000000042420637374017961979"}, {-1e36, 1, "-1000000000000000042420637374017961983"},
      {1e300, 0, nullptr},
  };
  for (const auto& [x, n, text] : ints) {
    // The 1e300 row carries no text, and a null pointer must not be compared with a string; its
    // length and leading digits are checked after the loop.
    if (text != nullptr) {
      EXPECT_EQ(svg::py_int_plus(x, n), text) << x;
    }
  }
  const std::string huge = svg::py_int_plus(1e300, 0);
  EXPECT_EQ(huge.size(), 301u);
  EXPECT_EQ(huge.substr(0, 17), "10000000000000000");
  EXPECT_EQ(svg::split_exp("1.5e+06"), (std::pair<std::string_view, std::int32_t>{"1.5", 6}));
  // An exponent that is no number leaves the text whole, with exponent 0.
  EXPECT_EQ(svg::split_exp("2e-x"), (std::pair<std::string_view, std::int32_t>{"2e-x", 0}));
  EXPECT_EQ(svg::split_exp("7"), (std::pair<std::string_view, std::int32_t>{"7", 0}));
  EXPECT_EQ(svg::strip_fraction_zeros("1.500"), "1.5");
  EXPECT_EQ(svg::strip_fraction_zeros("2.000"), "2");
  // Zeros are dropped only after a decimal point.
  EXPECT_EQ(svg::strip_fraction_zeros("100"), "100");
  EXPECT_EQ(svg::escape_text("a b<&>\"'\n"), "a&#160;b&lt;&amp;&gt;&quot;&#x27;\n");
}

}  // namespace svg_test
}  // namespace vorn
