/*
 * Checks the export of styled segments to HTML, from whole pages compared with golden files down
 * to the parts they are built from. A page is a template whose fields are filled with the escaped
 * code and a stylesheet; styles are written either inline or as numbered classes with rules in
 * that stylesheet. Before a style is written, text colours that come from the theme are adjusted
 * until they can be read on their background, while colours given as exact values are kept. Links
 * are written for accepted schemes only, and a bad template gives an error instead of a page.
 */
#include "vorn/export.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorn/style.h"

#include "test_support.h"

namespace vorn {
namespace export_test {

using export_::TemplateField;
using terminal_theme::DEFAULT_TERMINAL_THEME;
using terminal_theme::SVG_EXPORT_THEME;

// The descriptions in these tests must parse, as the value is taken without looking at the error.
Style parse(std::string_view d) { return Style::parse(d).value(); }

std::string golden(const std::string& name) {
  return testing::read_file(testing::fixture_path("export/" + name));
}

// One sample with the cases that matter together: neighbours of equal style, characters that need
// escaping, links that are kept and refused, a control segment, a styled space, and a style that
// comes back after others.
std::vector<Segment> fixture() {
  return {
      Segment("Hello ", parse("bold red")),
      Segment("world", parse("bold red")),
      Segment(" <a & 'b'>\n"),
      Segment("docs", parse("link https://x.org/?a=1&b=2")),
      Segment::make_control("\x1b[2J"),
      Segment(" ", parse("italic on blue")),
      Segment("evil", parse("link javascript:alert(1)")),
      Segment("u", parse("underline link https://y.org")),
      Segment("bold", parse("bold red")),
      Segment("\n"),
  };
}

TEST(HtmlExport, GoldenPages) {
  const std::vector<Segment> segs = fixture();
  EXPECT_EQ(export_::export_html_inline(segs, DEFAULT_TERMINAL_THEME), golden("html_inline.html"));
  EXPECT_EQ(export_::export_html_classes(segs, DEFAULT_TERMINAL_THEME), golden("html_classes.html"));
  // With no segments there are no styles to write, so both forms must give the same page.
  EXPECT_EQ(export_::export_html_inline({}, DEFAULT_TERMINAL_THEME), golden("html_empty.html"));
  EXPECT_EQ(export_::export_html_classes({}, DEFAULT_TERMINAL_THEME), golden("html_empty.html"));
  EXPECT_EQ(export_::html_template().size(), 327u);
}

TEST(ExportContrast, ThemeColoursAreMadeReadable) {
  struct Case {
    const char* style;
    const TerminalTheme* theme;
    export_::Page page;
    bool changed;
  };
  // A style changes when its text colour comes from the theme or the 8-bit palette and is too
  // faint on its background. An exact colour such as #eeeeee stays although it is faint on white,
  // and so does white on the exact background #272822. A reversed style is not handled here:
  // html_reverse_style picks its colours, as the reverse video test shows.
  const Case cases[] = {
      {"white", &DEFAULT_TERMINAL_THEME, export_::Page::Html, true},      // #c0c0c0 on white
      {"bold grey89", &DEFAULT_TERMINAL_THEME, export_::Page::Svg, true},  // 8-bit text on the page
      {"dim", &DEFAULT_TERMINAL_THEME, export_::Page::Html, true},        // half black on white
      {"magenta", &SVG_EXPORT_THEME, export_::Page::Svg, true},           // #98729f on #292929
      {"white on bright_white", &DEFAULT_TERMINAL_THEME, export_::Page::Html, true},
      {"black", &DEFAULT_TERMINAL_THEME, export_::Page::Html, false},
      {"bold", &DEFAULT_TERMINAL_THEME, export_::Page::Html, false},
      {"#eeeeee", &DEFAULT_TERMINAL_THEME, export_::Page::Html, false},        // chosen by the user
      {"white on #272822", &DEFAULT_TERMINAL_THEME, export_::Page::Html, false},  // a code panel
      {"grey78 on grey7", &DEFAULT_TERMINAL_THEME, export_::Page::Svg, false},
      {"reverse white", &DEFAULT_TERMINAL_THEME, export_::Page::Html, false},
  };
  for (const Case& c : cases) {
    const Style style = parse(c.style);
    const std::optional<Style> got = export_::readable_style(style, *c.theme, c.page);
    ASSERT_EQ(got.has_value(), c.changed) << c.style;
    // No result means the style is used as it stands, so there is no new colour to measure.
    if (!got) continue;
    // Text without a background of its own lies on the theme's page colour, so contrast is
    // measured against that.
    const Color* bg = got->bgcolor();
    const ColorTriplet back = bg != nullptr ? c.theme->resolve(*bg, false) : c.theme->background_color;
    EXPECT_GE(contrast_ratio(*got->color()->triplet, back), export_::MIN_TEXT_CONTRAST) << c.style;
    // Dim must go, since it would fade the corrected colour again; other attributes such as bold
    // stay.
    EXPECT_FALSE(got->is_on(Attr::Dim)) << c.style;
    EXPECT_EQ(got->is_on(Attr::Bold), style.is_on(Attr::Bold)) << c.style;
  }
  EXPECT_TRUE(export_::has_ink(" x\n"));
  EXPECT_FALSE(export_::has_ink(" \n "));
}

TEST(HtmlExport, CodeField) {
  struct Case {
    std::vector<Segment> segments;
    bool inline_styles;
    std::string code;
  };
  const Style red = parse("red");
  const Style link = parse("link https://a.b");
  // The expected rule is taken from the style itself, so the cases pin where it is written, not
  // its wording.
  const std::string red_rule = red.get_html_style(DEFAULT_TERMINAL_THEME);
  const Case cases[] = {
      {{Segment("<&''")}, true, "&lt;&amp;&#x27;&#x27;"},
      {{Segment("&amp;\"")}, true, "&amp;amp;&quot;"},
      {{Segment("a", red), Segment("b", red)}, true, "<span style=\"" + red_rule + "\">ab</span>"},
      {{Segment("a", red), Segment("-"), Segment("b", red)}, false,
       "<span class=\"r1\">a</span>-<span class=\"r1\">b</span>"},
      {{Segment("x", link)}, false, "<a class=\"r1\" href=\"https://a.b\">x</a>"},
      {{Segment("x", link)}, true, "<a href=\"https://a.b\">x</a>"},
      {{Segment("x", Style())}, true, "x"},
      {{Segment::make_control("\x1b[1A"), Segment("y")}, true, "y"},
      {{Segment("m", parse("link MAILTO:me@x.org"))}, true, "<a href=\"MAILTO:me@x.org\">m</a>"},
      {{Segment("d", parse("link data:text/html,x"))}, true, "d"},
      {{Segment("l", Style().with_link("https://a/" + std::string(Style::MOST_WRITTEN_LINK, 'x')))}, true, "l"},
  };
  for (const Case& c : cases) {
    const auto page = export_::export_html_with(c.segments, DEFAULT_TERMINAL_THEME,
                                                std::string_view("{code}|{stylesheet}"), c.inline_styles);
    ASSERT_TRUE(page.ok());
    // The bar in the template separates code from stylesheet, so no expected code may contain one.
    EXPECT_EQ(page->substr(0, page->find('|')), c.code);
  }
  // A link-only style in the class form takes a number but adds no stylesheet line.
  const auto sheet = export_::export_html_with(std::vector<Segment>{Segment("x", link), Segment("y", red)},
                                               DEFAULT_TERMINAL_THEME, std::string_view("{stylesheet}"),
                                               false);
  // The link takes number 1 without writing a rule, which leaves number 2 for red.
  EXPECT_EQ(sheet.value(), ".r2 {" + red_rule + "}");
}

// Reverse video shows the background colour on the foreground colour, the
// theme's own where the style leaves one unset or default.
TEST(HtmlExport, ReverseVideoSwapsConcreteColours) {
  // The text takes the old background and the background takes the old text colour. On the default
  // theme's black on white, reverse green therefore gives white text on #008000, and reverse on
  // yellow gives #808000 text on black.
  const struct {
    const char* style;
    const char* rule;
  } cases[] = {
      {"reverse", "color: #ffffff; text-decoration-color: #ffffff; background-color: #000000"},
      {"reverse green", "color: #ffffff; text-decoration-color: #ffffff; background-color: #008000"},
      {"reverse on yellow", "color: #808000; text-decoration-color: #808000; background-color: #000000"},
      {"reverse default on default", "color: #ffffff; text-decoration-color: #ffffff; background-color: #000000"},
      {"reverse blue on bright_white", "color: #ffffff; text-decoration-color: #ffffff; background-color: #000080"},
      // A colour chosen by hand is kept, readable or not.
      {"reverse on #101010", "color: #101010; text-decoration-color: #101010; background-color: #000000"},
      {"bold reverse", "color: #ffffff; text-decoration-color: #ffffff; background-color: #000000; font-weight: bold"},
  };
  for (const auto& c : cases) {
    const std::vector<Segment> segments{Segment("x", parse(c.style))};
    for (const bool inline_styles : {true, false}) {
      const auto page = export_::export_html_with(segments, DEFAULT_TERMINAL_THEME,
                                                  std::string_view("{code}|{stylesheet}"), inline_styles);
      ASSERT_TRUE(page.ok());
      // The same rule must appear in both forms: inline in the span with nothing after the bar, or
      // in the stylesheet under the class.
      const std::string expected = inline_styles ? "<span style=\"" + std::string(c.rule) + "\">x</span>|"
                                                 : "<span class=\"r1\">x</span>|.r1 {" + std::string(c.rule) + "}";
      EXPECT_EQ(*page, expected) << c.style;
    }
  }
  EXPECT_FALSE(export_::html_reverse_style(parse("bold red"), DEFAULT_TERMINAL_THEME));
  // The theme's colours swapped can leave text hard to read (the light page's
  // white on silver): it takes a readable colour, as other text does, and
  // spaces keep the swapped colours.
  for (const char* style : {"reverse white", "reverse dim", "reverse blue on black"}) {
    // The space is made bold so that its style differs and it is not merged into the span of the
    // x, whose colours are read below.
    const std::vector<Segment> segments{Segment("x", parse(style)), Segment(" ", parse(style + std::string(" bold")))};
    const auto page = export_::export_html_with(segments, DEFAULT_TERMINAL_THEME, std::string_view("{code}"), true);
    ASSERT_TRUE(page.ok());
    // The numbers skip the searched text itself, 8 and 19 characters, to land on the first hex
    // digit. The search for the text colour works because that property is written first; the same
    // letters also end text-decoration-color and background-color, and would match there if the
    // order changed.
    const std::size_t at = page->find("color: #") + 8;
    const std::size_t bg = page->find("background-color: #") + 19;
    // Reads six hex digits from position i, two for each of red, green and blue.
    const auto triplet = [&](std::size_t i) {
      return ColorTriplet{static_cast<std::uint8_t>(std::stoi(page->substr(i, 2), nullptr, 16)),
                          static_cast<std::uint8_t>(std::stoi(page->substr(i + 2, 2), nullptr, 16)),
                          static_cast<std::uint8_t>(std::stoi(page->substr(i + 4, 2), nullptr, 16))};
    };
    EXPECT_GE(contrast_ratio(triplet(at), triplet(bg)), export_::MIN_TEXT_CONTRAST) << style << ": " << *page;
  }
  const auto spaces =
      export_::export_html_with(std::vector<Segment>{Segment("  ", parse("reverse white"))}, DEFAULT_TERMINAL_THEME,
                                std::string_view("{code}"), true);
  // White on silver is kept here because blanks show no text that would have to be readable.
  EXPECT_EQ(spaces.value(), "<span style=\"color: #ffffff; text-decoration-color: #ffffff; background-color: #c0c0c0\">  </span>");
}

TEST(HtmlExport, SafeLinks) {
  // The scheme is compared without regard to case, and a relative path such as docs.html passes
  // because it has no scheme. Browsers drop a tab inside a link, so java, tab, script would still
  // run as a script and is refused; a leading space is refused too.
  const std::pair<const char*, bool> cases[] = {
      {"https://x", true}, {"HTTP://x", true}, {"file:///tmp/a", true}, {"mailto:a@b", true},
      {"docs.html", true}, {"javascript:alert(1)", false}, {"JavaScript:x", false},
      {"java\tscript:x", false}, {" https://x", false}, {"data:x", false}, {"vbscript:x", false},
  };
  for (const auto& [link, safe] : cases) EXPECT_EQ(export_::is_safe_link(link), safe) << link;
}

TEST(FormatTemplate, FillsAndFails) {
  // The name code appears twice on purpose: the first entry wins, so {code} gives C and never
  // second.
  const TemplateField fields[] = {{"code", "C"}, {"x", "1"}, {"code", "second"}};
  struct Case {
    std::string_view tmpl;
    std::string expected;  // text, or the message after "!"
  };
  // Doubled braces stand for single ones, and a field is a bare name: conversions, formats,
  // attributes, indexes and a nested brace are refused, with the field quoted as written. A quote
  // inside an unknown name is escaped in the message.
  const Case cases[] = {
      {"{code}", "C"},
      {"{{code}}", "{code}"},
      {"a{x}b{x}{code}", "a1b1C"},
      {"no fields", "no fields"},
      {"{nope}", "!unknown field \"nope\""},
      {"{na\"me}", "!unknown field \"na\\\"me\""},
      {"abc {code", "!expected '}' before end of string"},
      {"a } b", "!Single '}' encountered in format string"},
      {"end}", "!Single '}' encountered in format string"},
      {"{}", "!unsupported replacement field {}"},
      {"{code!r}", "!unsupported replacement field {code!r}"},
      {"{a.b}", "!unsupported replacement field {a.b}"},
      {"{code:>5}", "!unsupported replacement field {code:>5}"},
      {"{a[0]}", "!unsupported replacement field {a[0]}"},
      {"{a{b}", "!unsupported replacement field {a{b}"},
  };
  for (const Case& c : cases) {
    const auto r = export_::format_template(c.tmpl, fields);
    if (c.expected.starts_with("!")) {
      ASSERT_FALSE(r.ok()) << c.tmpl;
      EXPECT_EQ(r.error().message, c.expected.substr(1));
      // The message holds the bare reason; the prefix is added by to_string.
      EXPECT_EQ(r.error().to_string(), "invalid code_format: " + c.expected.substr(1));
    } else {
      ASSERT_TRUE(r.ok()) << c.tmpl;
      EXPECT_EQ(r.value(), c.expected);
    }
  }
  // The template error must come out of the page export with the same wording.
  const auto bad = export_::export_html_with({}, DEFAULT_TERMINAL_THEME, std::string_view("{nope}"), true);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().to_string(), "invalid code_format: unknown field \"nope\"");
}

}  // namespace export_test
}  // namespace vorn
