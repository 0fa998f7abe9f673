/*
 * Checks that lint findings carry the right rule, severity, width, line and message, starting with
 * the helpers for URLs and for suggesting style names. lint_segments, lint_markup and lint_text
 * get small hand-made input, and brief() flattens each finding into one string so that a table row
 * states the whole expected result, order included. lint() runs on Fixed and Throws, which show
 * the widths it renders at and how an exception becomes a finding. The last test covers LintReport
 * as drawn text and as JSON.
 */
#include "vorn_ext/qa/lint.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <fmt/format.h>

#include "vorn/console.h"
#include "vorn/json.h"
#include "vorn/segment.h"
#include "vorn/style.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn_ext/qa/snapshot.h"
#include "vorn_ext/qa/common_text.h"
#include "test_support.h"

namespace vorn_ext::qa::lint {
namespace lint_test {

using vorn::Segment;
using vorn::Style;

// Renders a fixed list of segments whatever the options, recording widths.
struct Fixed final : vorn::Renderable {
  std::vector<Segment> out;
  // Mutable because rendering is const, yet the tests need to see every width that was asked for.
  mutable std::vector<std::size_t> widths;
  std::vector<Segment> vorn_render(const vorn::Console&,
                                   const vorn::ConsoleOptions& options) const override {
    widths.push_back(options.max_width);
    return out;
  }
  vorn::Measurement measure(const vorn::Console&, const vorn::ConsoleOptions&) const override {
    return {1, 1};
  }
};

// Fails on every render, so a test can check that the exception is turned into a finding and does
// not reach the caller.
struct Throws final : vorn::Renderable {
  std::vector<Segment> vorn_render(const vorn::Console&,
                                   const vorn::ConsoleOptions&) const override {
    throw std::runtime_error("cannot draw");
  }
};

Segment seg(std::string text, std::string_view style = "") {
  // An empty style gives a segment with no style at all, which the link cases use as plain text
  // between two links.
  if (style.empty()) return Segment(std::move(text));
  return Segment(std::move(text), Style::parse_or_null(style));
}

// A compact form of findings for table comparisons:
// "rule/severity/w{}/l{}: message".
std::vector<std::string> brief(const std::vector<LintFinding>& findings) {
  // An absent width or line prints as "-", so the tables also pin down when a finding must not
  // carry one. Order is kept.
  std::vector<std::string> out;
  for (const LintFinding& f : findings) {
    out.push_back(fmt::format("{}/{}/w{}/l{}: {}", rule_json_name(f.rule),
                              severity_name(f.severity),
                              f.width ? std::to_string(*f.width) : "-",
                              f.line ? std::to_string(*f.line) : "-", f.message));
  }
  return out;
}

// Widths, layout and theme stay at their defaults.
LintOptions options_with(capabilities::ColorDepth color, bool unicode, bool hyperlinks) {
  LintOptions o;
  o.color = color;
  o.unicode = unicode;
  o.hyperlinks = hyperlinks;
  return o;
}

std::string draw(const vorn::Renderable& r) {
  const vorn::Console console = vorn::testing::make_console(100);
  return vorn::testing::render_plain(r, console, 100);
}

TEST(QaLint, DefaultOptions) {
  const LintOptions o;
  EXPECT_EQ(o.widths, (std::vector<std::size_t>{20, 40, 80}));
  // The default target is modest: 16 colours and no hyperlinks, but Unicode. Tests that need
  // another target say so.
  EXPECT_EQ(o.color, capabilities::ColorDepth::Ansi16);
  EXPECT_TRUE(o.unicode);
  EXPECT_FALSE(o.hyperlinks);
  EXPECT_TRUE(o.layout);
  EXPECT_TRUE(o.theme.get("bold") != nullptr || !o.theme.names().empty());
}

// An empty optional means that the URL is fine.
TEST(QaLint, CheckUrl) {
  using R = std::optional<std::pair<Severity, std::string>>;
  const auto err = [](std::string m) { return R(std::pair{Severity::Error, std::move(m)}); };
  const auto warn = [](std::string m) { return R(std::pair{Severity::Warning, std::move(m)}); };
  const std::vector<std::pair<std::string, R>> cases = {
      {"", err("link with an empty URL")},
      {" \t", err("link with an empty URL")},
      {"javascript:alert(1)", err("unsafe link scheme javascript:")},
      {"JavaScript:x", err("unsafe link scheme JavaScript:")},
      {"data:text/html,x", err("unsafe link scheme data:")},
      {"javascript:a b", err("link URL \"javascript:a b\" contains whitespace or control characters")},
      {"https://x\u00a0y", err("link URL \"https://x\\u{a0}y\" contains whitespace or control characters")},
      {"https://x\x1b]", err("link URL \"https://x\\u{1b}]\" contains whitespace or control characters")},
      {"https://", err("link URL \"https://\" has no host")},
      {"http:/x", err("link URL \"http:/x\" has no host")},
      {"HTTPS://?q", err("link URL \"HTTPS://?q\" has no host")},
      {"https://example.org/a", std::nullopt},
      {"docs/index.html", warn("relative link URL \"docs/index.html\": a terminal has no base to resolve it against")},
      {"1x:y", warn("relative link URL \"1x:y\": a terminal has no base to resolve it against")},
      {"gopher://x", warn("link scheme gopher: is not widely supported by terminals")},
      {"mailto:me@example.org", std::nullopt},
      {"file:///etc/hosts", std::nullopt},
      {"vscode-insiders://file/x", std::nullopt},
      {"x-man-page://ls", std::nullopt},
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(check_url(url), want) << url;
}

TEST(QaLint, EditDistanceAndNearest) {
  // Distance counts characters, not bytes: the third character of the Japanese word is one
  // insertion although it takes three bytes in UTF-8.
  const std::vector<std::tuple<std::string, std::string, std::size_t>> cases = {
      {"kitten", "sitting", 3}, {"", "abc", 3}, {"abc", "", 3},
      {"日本", "日本語", 1},     {"bld", "bold", 1}, {"same", "same", 0},
  };
  for (const auto& [a, b, d] : cases) EXPECT_EQ(edit_distance(a, b), d) << a << " " << b;
  // Both red entries are one edit away from "red.c", which makes the tie rule visible: "red.a" has
  // to win.
  vorn::Theme theme;
  theme.insert("red.a", Style::parse_or_null("red"));
  theme.insert("red.b", Style::parse_or_null("red"));
  theme.insert("green", Style::parse_or_null("green"));
  EXPECT_EQ(nearest("red.c", theme), "red.a");
  EXPECT_EQ(nearest("gren", theme), "green");
  // Every name here is too many edits away, so there is no suggestion rather than a poor one.
  EXPECT_EQ(nearest("blue", theme), std::nullopt);
}

// Lost links are counted by URL, not by run: two separate runs of one URL give "1 link lost". If
// the URL can be read in the text, nothing is lost and the finding drops from warning to info.
// With hyperlinks supported, neither is reported. The URL itself is also checked once however
// often it is used, whereas each blank run gets its own empty_link_text finding with its own line.
TEST(QaLint, SegmentChecks) {
  using capabilities::ColorDepth;
  // The colour check depends on the target. On ansi16, #ff0000 and #ee0000 both become colour 1,
  // so a distinction is lost and the finding is a warning. A single deeper colour, #ff8700
  // becoming 9, is only info. Colours already within the target give nothing, and a target without
  // colour skips the check.
  struct Case {
    std::string what;
    std::vector<Segment> segments;
    LintOptions options;
    // The full list in the order returned, so an extra finding fails the case as well; an empty
    // list means that nothing may be reported.
    std::vector<std::string> findings;
  };
  // Shared by many cases because equal URLs are what makes runs count as one link.
  const std::string link_a = "link https://a.test/";
  // The marker rule needs the same word in styles that differ by colour alone: "✓" in bold green
  // and bold red is reported. Spelling and attributes both keep markers apart, so "[OK]" and "ok,"
  // do not meet, nor do a bold "ok" and an italic one. For blinking text only the first segment is
  // reported, trimmed of spaces. Repeated glyphs count once, with the line of the first.
  const std::vector<Case> cases = {
      {"a link whose URL is in the text",
       {seg("see https://a.test/", link_a)},
       options_with(ColorDepth::Ansi16, true, false),
       {"hyperlinks_unsupported/info/w80/l-: 1 link dropped on a target without OSC 8; each URL "
        "is still in the text"}},
      {"two runs of one lost URL",
       {seg("one", link_a), seg(" and "), seg("two", link_a)},
       options_with(ColorDepth::Ansi16, true, false),
       {"hyperlinks_unsupported/warning/w80/l-: target has no OSC 8 support: 1 link lost (URL "
        "not in the text: https://a.test/)"}},
      {"the same runs with hyperlinks", {seg("one", link_a), seg(" and "), seg("two", link_a)},
       options_with(ColorDepth::Ansi16, true, true), {}},
      {"blank runs of one relative URL, checked once",
       {seg("  ", "link docs/x"), seg("|"), seg(" ", "link docs/x"), seg("\n"),
        seg("\t", "link docs/x")},
       options_with(ColorDepth::Ansi16, true, true),
       {"broken_hyperlink/warning/w80/l1: relative link URL \"docs/x\": a terminal has no base "
        "to resolve it against",
        "empty_link_text/warning/w80/l1: link to \"docs/x\" has no visible text",
        "empty_link_text/warning/w80/l1: link to \"docs/x\" has no visible text",
        "empty_link_text/warning/w80/l2: link to \"docs/x\" has no visible text"}},
      {"adjacent styles join, a plain segment or a line end splits",
       {seg("a", "bold " + link_a), seg("b", "italic " + link_a), seg("-"), seg("c", link_a),
        seg("\n"), seg("d", link_a)},
       options_with(ColorDepth::Ansi16, true, false),
       {"hyperlinks_unsupported/warning/w80/l-: target has no OSC 8 support: 1 link lost (URL "
        "not in the text: https://a.test/)"}},
      {"lost links sorted",
       {seg("z", "link https://z.test/"), seg("a", "link https://a.test/"),
        seg("https://m.test/", "link https://m.test/")},
       options_with(ColorDepth::Ansi16, true, false),
       {"hyperlinks_unsupported/warning/w80/l-: target has no OSC 8 support: 2 links lost (URL "
        "not in the text: https://a.test/, https://z.test/)"}},
      {"an unsafe link is an error",
       {seg("run", "link javascript:alert(1)")},
       options_with(ColorDepth::Ansi16, true, true),
       {"broken_hyperlink/error/w80/l1: unsafe link scheme javascript:"}},
      {"two blinking segments, first reported",
       {seg("a\nb\n"), seg("  flash  ", "blink"), seg("\nd\n"), seg("again", "blink2")},
       options_with(ColorDepth::Ansi16, true, true),
       {"blink/warning/w80/l3: blinking text \"flash\": distracting, and ignored by many "
        "terminals"}},
      {"one glyph on an ASCII target", {seg("plain\nok ✓ \n✓")},
       options_with(ColorDepth::Ansi16, false, true),
       {"non_ascii_glyph/warning/w80/l2: 1 non-ASCII glyph on an ASCII-only target: ✓"}},
      {"deeper colours that merge",
       {seg("x", "#ff0000"), seg("y", "#ee0000"), seg("z", "on #ff0000")},
       options_with(ColorDepth::Ansi16, true, true),
       {"color_depth/warning/w80/l-: distinct colours become one on the ansi16 target: #ee0000, "
        "#ff0000 → 1"}},
      {"one 256 colour on a standard target", {seg("x", "color(208)")},
       options_with(ColorDepth::Ansi16, true, true),
       {"color_depth/info/w80/l-: 1 colour deeper than the ansi16 target, approximated: #ff8700 → 9"}},
      {"standard and Windows colours are never deeper", {seg("x", "red on bright_blue")},
       options_with(ColorDepth::Ansi16, true, true), {}},
      {"no colour target", {seg("x", "#ff0000"), seg("y", "#ee0000")},
       options_with(ColorDepth::None, true, true), {}},
      {"a marker told apart by colour only",
       {seg("✓ pass", "bold green"), seg("\n\n\n"), seg("✓ fail", "bold red")},
       options_with(ColorDepth::Ansi16, true, true),
       {"color_only_distinction/warning/w80/l1: \"✓\" appears in 2 styles that differ only by "
        "colour (#00aa00, #aa0000); add a distinct symbol or word"}},
      {"markers in other classes or spellings stay apart",
       {seg("[OK]", "green"), seg(" "), seg("ok,", "red"), seg("\n"), seg("ok", "bold blue"),
        seg("\n"), seg("ok", "italic on blue")},
       options_with(ColorDepth::Ansi16, true, true), {}},
  };
  for (const Case& c : cases) {
    // The width passed here is only a label for the findings, hence w80 in every row; the segments
    // are not laid out again.
    EXPECT_EQ(brief(lint_segments(c.segments, 80, c.options)), c.findings) << c.what;
  }
}

TEST(QaLint, ThirteenGlyphsShowTheTwelveLowest) {
  std::string text;
  // Thirteen consecutive Greek letters, one more than the message will list.
  for (char32_t c = 0x3b1; c < 0x3b1 + 13; ++c) vorn::utf8::append(text, c);
  std::string reversed;
  // The same letters from highest to lowest. The last pass has c at 0x3b1, and the next value,
  // 0x3b0, ends the loop. Feeding them in reverse proves that the message sorts them and does not
  // just take the first twelve it meets.
  for (char32_t c = 0x3b1 + 12; c + 1 > 0x3b1; --c) vorn::utf8::append(reversed, c);
  const std::vector<Segment> segments = {seg("\n"), seg(reversed)};
  // No colour and working hyperlinks keep the other target checks quiet, so the glyph finding
  // stands alone.
  const std::vector<std::string> got =
      brief(lint_segments(segments, 40, options_with(capabilities::ColorDepth::None, false, true)));
  ASSERT_EQ(got.size(), 1u);
  // Each of these letters is two bytes in UTF-8, so 24 bytes are the twelve lowest. The count
  // still says 13.
  EXPECT_EQ(got[0], "non_ascii_glyph/warning/w40/l2: 13 non-ASCII glyphs on an ASCII-only target: " +
                        text.substr(0, 24));
}

TEST(QaLint, MarkupLint) {
  const vorn::Theme theme = LintOptions().theme;
  // Markup is checked before any layout, so no finding has a width or a line. A parse error comes
  // back as a finding, not as an exception. Unlike in lint_segments, every blinking span is
  // reported, with a shorter message. A suggestion appears only if the theme has a name close
  // enough, as "bold" is for "bld" and nothing is for "qqqqqq".
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"[bld]x[/bld]", {"unknown_style/error/w-/l-: unknown style \"bld\" on \"x\"; did you mean \"bold\"?"}},
      {"[qqqqqq]x[/]", {"unknown_style/error/w-/l-: unknown style \"qqqqqq\" on \"x\""}},
      {"[/]", {"markup_error/error/w-/l-: markup error: closing tag '[/]' at position 0 has nothing to close"}},
      {"[blink]a[/] [blink2]b[/]",
       {"blink/warning/w-/l-: blinking text \"a\"", "blink/warning/w-/l-: blinking text \"b\""}},
      {"[link=javascript:x] [/]",
       {"broken_hyperlink/error/w-/l-: unsafe link scheme javascript:",
        "empty_link_text/warning/w-/l-: link to \"javascript:x\" has no visible text"}},
      {"[link=https://ok.test/]fine[/] [bold red]plain[/]", {}},
  };
  for (const auto& [markup, want] : cases) EXPECT_EQ(brief(lint_markup(markup, theme)), want) << markup;
}

TEST(QaLint, TextSpanOutsideTheTextIsEmpty) {
  vorn::Text text("ab");
  // The span starts at the end of the two-character text and ends before its own start, so it
  // covers nothing. It must be treated as empty text instead of being used to cut the string.
  text.set_spans({vorn::Span{2, 1, vorn::StyleType(Style::parse_or_null("link https://x.test/"))}});
  EXPECT_EQ(brief(lint_text(text, vorn::Theme())),
            std::vector<std::string>{
                "empty_link_text/warning/w-/l-: link to \"https://x.test/\" has no visible text"});
}

TEST(QaLint, RenderLint) {
  // Keeps the widths it was rendered at, so the order of the stages can be read back afterwards.
  Fixed r;
  r.out = {seg("x", "blink"), seg("\n")};
  const std::vector<LintFinding> found = lint(r, LintOptions());
  // The stress stage renders at every width; the segment checks once, at 80.
  EXPECT_EQ(r.widths.back(), 80u);
  // One finding in spite of several renders, because the stress stage does not look for blinking
  // text.
  EXPECT_EQ(brief(found),
            std::vector<std::string>{
                "blink/warning/w80/l1: blinking text \"x\": distracting, and ignored by many terminals"});

  LintOptions none;
  // Without widths there is nothing to render at, so even the blinking segment goes unnoticed and
  // the renderable is never called.
  none.widths.clear();
  Fixed untouched;
  untouched.out = {seg("x", "blink")};
  EXPECT_TRUE(lint(untouched, none).empty());
  EXPECT_TRUE(untouched.widths.empty());

  // A failing render: the stress stage reports it at every width; without the
  // layout stage, once at the widest width.
  const Throws throws;
  const std::vector<LintFinding> panics = lint(throws, LintOptions());
  // The loop below would pass on an empty list, so this has to come first.
  ASSERT_FALSE(panics.empty());
  for (const LintFinding& f : panics) EXPECT_EQ(f.rule, Rule::Panic);
  LintOptions flat;
  // Turning the layout stage off leaves the single render at the widest default width, so exactly
  // one finding remains.
  flat.layout = false;
  EXPECT_EQ(brief(lint(throws, flat)),
            std::vector<std::string>{"panic/error/w80/l-: panicked: cannot draw"});
}

TEST(QaLint, ReportViewAndJson) {
  const LintReport empty;
  EXPECT_FALSE(empty.has_errors());
  EXPECT_EQ(draw(empty), "0 findings: 0 errors, 0 warnings, 0 info\n");

  // Mixes severities and every combination of present and absent width and line, so that the
  // golden file covers each form.
  LintReport report({
      {Rule::Blink, Severity::Warning, "blinking text \"x\"", std::nullopt, std::nullopt},
      {Rule::ColorDepth, Severity::Info, "approximated", 80, std::nullopt},
      {Rule::Overflow, Severity::Error, "too wide", 20, 3},
      {Rule::EmptyLinkText, Severity::Warning, "empty", std::nullopt, 2},
  });
  EXPECT_TRUE(report.has_errors());
  vorn_ext::testing::expect_golden("qa/lint/report", draw(report));
  // The findings keep the order they were given in, which is why index 2 is the overflow entry
  // here.
  EXPECT_EQ(compact_json(report.findings[2].to_json()),
            R"({"rule":"overflow","severity":"error","message":"too wide","width":20,"line":3})");
  // An absent width or line is written as null and its key stays.
  EXPECT_EQ(compact_json(report.findings[0].to_json()),
            R"({"rule":"blink","severity":"warning","message":"blinking text \"x\"","width":null,"line":null})");
  EXPECT_EQ(compact_json(LintReport().to_json()), R"({"findings":[]})");
  // Only the error severity counts for has_errors(); warnings and info together do not.
  const LintReport warnings({{Rule::Blink, Severity::Warning, "w", std::nullopt, std::nullopt},
                             {Rule::ColorDepth, Severity::Info, "i", std::nullopt, std::nullopt}});
  EXPECT_FALSE(warnings.has_errors());

  // The JSON name joins words with underscores and the display name with hyphens, so single-word
  // rules have the same name in both.
  const std::vector<std::pair<Rule, std::pair<std::string_view, std::string_view>>> names = {
      {Rule::Overflow, {"overflow", "overflow"}},
      {Rule::ClippedText, {"clipped_text", "clipped-text"}},
      {Rule::ColorOnlyDistinction, {"color_only_distinction", "color-only-distinction"}},
      {Rule::HyperlinksUnsupported, {"hyperlinks_unsupported", "hyperlinks-unsupported"}},
      {Rule::Blink, {"blink", "blink"}},
  };
  for (const auto& [rule, pair] : names) {
    EXPECT_EQ(rule_json_name(rule), pair.first);
    EXPECT_EQ(rule_display_name(rule), pair.second);
  }
}

}  // namespace lint_test
}  // namespace vorn_ext::qa::lint
