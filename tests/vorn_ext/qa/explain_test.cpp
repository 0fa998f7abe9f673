/*
 * Checks what explain reports about a renderable drawn for a given target: the width it had, the
 * width it wanted, and an ordered list of events for whatever was wrapped, cut, recoloured or
 * substituted. The tests build a target and a text or table with the small helpers, run explain,
 * and compare kinds, line numbers and exact wording. The fidelity event comes first in these
 * results, so the tests index the others from 1. The last test skips explain and feeds a hand-made
 * Explanation to the text view and the JSON form.
 */
#include "vorn_ext/qa/explain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "vorn/color.h"
#include "vorn/console.h"
#include "vorn/json.h"
#include "vorn/style.h"
#include "vorn/table.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn_ext/capabilities.h"
#include "vorn_ext/qa/common_text.h"
#include "vorn_ext/target.h"

namespace vorn_ext::qa::explain {
namespace explain_test {

using vorn::Overflow;

// Unicode and hyperlinks keep the defaults of RenderTarget, so a test about either one must switch
// it off itself. Passing nullopt for the colours gives a target without colour, which is different
// from leaving the argument out.
target::RenderTarget target_of(std::size_t width, std::optional<vorn::ColorSystem> colors =
                                                      vorn::ColorSystem::Truecolor) {
  target::RenderTarget t;
  t.kind = target::TargetKind::Capture;
  t.width = width;
  t.height = 25;
  t.color_system = colors;
  t.interactive = false;
  return t;
}

// Overflow is handed on even when it is nullopt, whereas no_wrap is touched only when asked for,
// so an ordinary text leaves it at the default of Text.
vorn::TextRenderable text(std::string plain, std::optional<Overflow> overflow = std::nullopt,
                          bool no_wrap = false) {
  vorn::Text t(plain);
  t.set_overflow(overflow);
  if (no_wrap) t.set_no_wrap(true);
  return vorn::TextRenderable(std::move(t));
}

// Each pair is words and then style; the pieces are joined into one Text with no separator, so any
// space must be part of the words.
vorn::TextRenderable styled(std::vector<std::pair<std::string, std::string>> pieces) {
  vorn::Text t;
  for (const auto& [words, style] : pieces) t.append(words, vorn::Style::parse(style).value());
  return vorn::TextRenderable(std::move(t));
}

std::vector<EventKind> kinds(const Explanation& e) {
  std::vector<EventKind> out;
  for (const Event& ev : e.events) out.push_back(ev.kind);
  return out;
}

// The result points into e.events, so the Explanation has to outlive it. It is null when no event
// has that kind, which is why callers assert on it before reading.
const Event* first_of(const Explanation& e, EventKind kind) {
  for (const Event& ev : e.events) {
    if (ev.kind == kind) return &ev;
  }
  return nullptr;
}

TEST(QaExplain, FoldedWordWrapsOntoTwoLines) {
  const Explanation e = explain(text(std::string(100, 'x'), Overflow::Fold), target_of(80));
  EXPECT_EQ(e.width, 80u);
  EXPECT_EQ(e.natural_width, 100u);
  ASSERT_EQ(e.events.size(), 2u);
  EXPECT_EQ(e.events[0], (Event{EventKind::Fidelity, {}, "fidelity vorn",
                                "colour, but not an animating terminal: static output"}));
  EXPECT_EQ(e.events[1], (Event{EventKind::Wrapped, {1, 2}, "source line 1 wrapped onto lines 1–2",
                                "100 cells of content in 80 cells"}));
}

TEST(QaExplain, ParagraphWrapsOntoThreeLines) {
  const Explanation e =
      explain(text("the quick brown fox jumps over the lazy dog and then runs far away home"),
              target_of(30));
  const Event* wrapped = first_of(e, EventKind::Wrapped);
  ASSERT_NE(wrapped, nullptr);
  // The event lists each output line, while the summary shortens the same list to its first and
  // last number.
  EXPECT_EQ(wrapped->lines, (std::vector<std::size_t>{1, 2, 3}));
  EXPECT_EQ(wrapped->summary, "source line 1 wrapped onto lines 1–3");
}

TEST(QaExplain, AtMostTwentyWrapEvents) {
  std::string lines;
  for (int i = 0; i < 25; ++i) lines += std::string(60, char('a' + i % 26)) + "\n";
  lines.pop_back();
  const Explanation e = explain(text(lines, Overflow::Fold), target_of(40));
  std::size_t wrapped = 0;
  for (const Event& ev : e.events) wrapped += ev.kind == EventKind::Wrapped;
  // Twenty events for single lines and one that sums up the other five. With the fidelity event at
  // index 0, the twentieth wrap is at index 20 and the sum at 21.
  EXPECT_EQ(wrapped, 21u);
  EXPECT_EQ(e.events[20].summary, "source line 20 wrapped onto lines 39–40");
  EXPECT_EQ(e.events[21], (Event{EventKind::Wrapped, {}, "…and 5 more wrapped lines",
                                 "natural width 60 > available width 40"}));
}

TEST(QaExplain, EllipsisAndCropCuts) {
  const std::string line = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ";  // 46 characters
  // The ellipsis takes one of the ten cells, so nine characters survive and 46 - 9 = 37 are cut. A
  // Wrapped event appears although the line count stays at one, because the natural width is
  // larger than the available one.
  const Explanation cut = explain(text(line, Overflow::Ellipsis, true), target_of(10));
  EXPECT_EQ(kinds(cut), (std::vector<EventKind>{EventKind::Fidelity, EventKind::Wrapped, EventKind::Truncated}));
  EXPECT_EQ(cut.events[1].summary, "1 line at natural width 46 became 1 line at width 10");
  EXPECT_EQ(cut.events[1].reason, "natural width 46 > available width 10");
  EXPECT_EQ(cut.events[2], (Event{EventKind::Truncated, {1}, "1 line ellipsised (37 characters cut)",
                                  "content wider than its space, with ellipsis overflow"}));

  // The added quote and backslash make 48 characters, of which the first ten stay. They also show
  // that the quoted list is escaped. Its 30 entries are the quote, ten digits, ten capitals, the
  // backslash and then the eight letters k to r.
  const Explanation cropped = explain(text(line + "\"\\", Overflow::Crop, true), target_of(10));
  EXPECT_EQ(kinds(cropped), (std::vector<EventKind>{EventKind::Fidelity, EventKind::Wrapped, EventKind::Cropped}));
  // The 38 lost characters in code-point order, the first 30 quoted.
  EXPECT_EQ(cropped.events[2].summary,
            "38 characters cut without an ellipsis: \"\\\"0123456789ABCDEFGHIJ\\\\klmnopqr\"");
  EXPECT_EQ(cropped.events[2].reason, "crop overflow, or the width is below the content's minimum");
}

TEST(QaExplain, ColourDowngrades) {
  // One colour of each sort: an RGB value, a number from the 256-colour palette and a basic name.
  // Each target depth below therefore affects a different subset of them.
  const auto orange = styled({{"warm", "#ff8700"}, {" cool", "color(33)"}, {" plain", "red"}});
  // At 256 colours only the RGB value has to change; the palette number and red already fit.
  const Explanation eight = explain(orange, target_of(80, vorn::ColorSystem::EightBit));
  ASSERT_EQ(kinds(eight), (std::vector<EventKind>{EventKind::Fidelity, EventKind::ColorDowngraded}));
  EXPECT_EQ(eight.events[1], (Event{EventKind::ColorDowngraded, {}, "#ff8700 → 208", "target colour depth is 256"}));

  const Explanation standard = explain(orange, target_of(80, vorn::ColorSystem::Standard));
  std::vector<std::string> summaries;
  for (const Event& ev : standard.events) {
    if (ev.kind == EventKind::ColorDowngraded) {
      summaries.push_back(ev.summary);
      EXPECT_EQ(ev.reason, "target colour depth is 16");
    }
  }
  // In ascending order of the colours' RGB identities.
  EXPECT_EQ(summaries, (std::vector<std::string>{"color(33) → bright_blue", "#ff8700 → 208 → bright_red"}));

  // A truecolor target can show all three colours, so no event follows the fidelity one.
  EXPECT_EQ(kinds(explain(orange, target_of(80))), (std::vector<EventKind>{EventKind::Fidelity}));
}

TEST(QaExplain, DowngradeChains) {
  struct Case {
    std::string color;
    std::uint8_t level;
    std::optional<std::string> chain;
  };
  // A chain exists only if the colour has to change. Level 2 ends at a 256-colour number and level
  // 1 goes on to a 16-colour name, so #ff8700 passes through 208 on its way to bright_red. Levels
  // 0 and 3 give no chain, nor does a colour that already fits, such as red at level 1.
  const Case cases[] = {
      {"#ff8700", 0, std::nullopt},
      {"#ff8700", 3, std::nullopt},
      {"#ff8700", 2, "#ff8700 → 208"},
      {"#ff8700", 1, "#ff8700 → 208 → bright_red"},
      {"color(208)", 2, std::nullopt},
      {"color(208)", 1, "color(208) → bright_red"},
      {"red", 1, std::nullopt},
      {"default", 1, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(downgrade_chain(vorn::Color::parse(c.color).value(), c.level), c.chain) << c.color;
  }
}

TEST(QaExplain, ColoursRemovedCountOnce) {
  // Red is used three times, twice as foreground and once as background, and blue once. The count
  // is of distinct colours, hence 2.
  const auto two = styled({{"a", "red"}, {"b", "blue on red"}, {"c", "red"}});
  const Explanation e = explain(two, target_of(80, std::nullopt));
  EXPECT_EQ(e.events[0].summary, "fidelity plain");
  ASSERT_EQ(e.events.size(), 2u);
  EXPECT_EQ(e.events[1], (Event{EventKind::ColorRemoved, {}, "2 colours not shown",
                                "the target has no colour (NO_COLOR, not a terminal, or configured)"}));
}

TEST(QaExplain, AsciiTargetSubstitutesBoxesAndLeavesContent) {
  vorn::Table table;
  table.add_column_justify("Name", vorn::Justify::Left);
  table.add_row({"café"});
  target::RenderTarget t = target_of(40);
  // ASCII alone decides the level here: the target still has truecolor, yet the result is
  // "fidelity ascii" and not "fidelity vorn".
  t.unicode = false;
  const Explanation e = explain(table, t);
  EXPECT_EQ(e.events[0].summary, "fidelity ascii");
  const Event* subs = first_of(e, EventKind::UnicodeFallback);
  ASSERT_NE(subs, nullptr);
  EXPECT_EQ(subs->summary.rfind("ASCII substitutions: ", 0), 0u) << subs->summary;
  EXPECT_NE(subs->summary.find(" → +"), std::string::npos) << subs->summary;
  EXPECT_EQ(subs->reason, "the target is ASCII-only, so boxes and guides use ASCII");
  // Substituted box characters and untouched content share one event kind, so first_of finds the
  // former and the latter is taken from the end of the list.
  const Event& left = e.events.back();
  EXPECT_EQ(left.kind, EventKind::UnicodeFallback);
  EXPECT_EQ(left.summary, "1 non-ASCII glyph left as is: é");
  EXPECT_EQ(left.lines.size(), 1u);
  EXPECT_EQ(left.reason, "content glyphs are not substituted; wrap in fidelity::Degrade for ASCII");
}

TEST(QaExplain, DroppedHyperlinks) {
  vorn::Text t;
  t.append("docs", vorn::Style().with_link("https://example.com/docs"));
  t.append(" and ");
  // Same address as the first link, so the two pieces count as one link in the summary.
  t.append("more", vorn::Style().with_link("https://example.com/docs"));
  target::RenderTarget no_links = target_of(80);
  no_links.hyperlinks = false;
  const Explanation e = explain(vorn::TextRenderable(t), no_links);
  ASSERT_EQ(e.events.size(), 2u);
  EXPECT_EQ(e.events[1], (Event{EventKind::HyperlinksDropped, {}, "1 link rendered as plain text",
                                "the target does not support OSC 8 hyperlinks"}));
  EXPECT_EQ(explain(vorn::TextRenderable(t), target_of(80)).events.size(), 1u);
}

TEST(QaExplain, TargetsWiderThanTheWideLimit) {
  // The wide render is never narrower than the target, so nothing is reported
  // lost on a 1200-cell target.
  const Explanation e = explain(text(std::string(1100, 'w'), Overflow::Fold), target_of(1200));
  EXPECT_EQ(e.width, 1200u);
  EXPECT_EQ(kinds(e), (std::vector<EventKind>{EventKind::Fidelity}));
  // The natural width is measured on a render limited to 1000 cells when the target is narrower
  // than that. The 1100-cell word therefore reports 1000, not its full length.
  const Explanation narrow = explain(text(std::string(1100, 'w'), Overflow::Fold), target_of(400));
  EXPECT_EQ(narrow.natural_width, 1000u);
  EXPECT_EQ(kinds(narrow), (std::vector<EventKind>{EventKind::Fidelity, EventKind::Wrapped}));
}

TEST(QaExplain, ZeroWidthTargetRendersNothing) {
  const Explanation e = explain(text("some words"), target_of(0));
  EXPECT_EQ(e.width, 0u);
  EXPECT_EQ(e.natural_width, 10u);
  // Nothing is drawn at width 0, so the words count as cut.
  EXPECT_EQ(kinds(e), (std::vector<EventKind>{EventKind::Fidelity, EventKind::Wrapped, EventKind::Cropped}));
}

TEST(QaExplain, CapabilityReportEvents) {
  capabilities::Report report;
  report.color = {capabilities::ColorDepth::Ansi256, capabilities::Origin::from_var("COLORTERM"), ""};
  report.unicode = {true, capabilities::Origin::defaulted(), ""};
  // The target says it is not interactive, but the report says it is and allows animation. The
  // level comes out as "animated", so the report takes precedence when one is passed.
  report.interactive = {true, capabilities::Origin::overridden(), "override"};
  report.animation = {true, capabilities::Origin::inferred(), "a terminal"};
  const Explanation e = explain_with_report(text("hi"), target_of(80), &report);
  EXPECT_EQ(e.events[0].summary, "fidelity animated");
  EXPECT_EQ(e.events[0].reason, "colour on an interactive terminal that allows animation");
  // One event per report row, in row order, directly after the fidelity event.
  ASSERT_EQ(e.events.size(), 1 + report.rows().size());
  EXPECT_EQ(e.events[1].kind, EventKind::Capability);
  EXPECT_EQ(e.events[1].summary.rfind("color = ", 0), 0u) << e.events[1].summary;
  EXPECT_EQ(e.events[1].reason, "environment (COLORTERM)");
  const Event& last = e.events.back();
  EXPECT_EQ(last.summary, "animation = yes");
  // The detail text of an entry is added after its origin with a colon; the colour entry above has
  // an empty detail and shows the origin alone.
  EXPECT_EQ(last.reason, "inferred: a terminal");
}

TEST(QaExplain, FidelityLevels) {
  struct Case {
    bool unicode;
    std::optional<vorn::ColorSystem> colors;
    bool interactive;
    const char* level;
  };
  // The order of precedence: missing Unicode gives ascii whatever else the target offers.
  // Otherwise colour picks the pair, plain or styled without it, vorn or animated with it, and
  // interactivity picks within the pair.
  const Case cases[] = {
      {false, vorn::ColorSystem::Truecolor, true, "fidelity ascii"},
      {true, std::nullopt, false, "fidelity plain"},
      {true, std::nullopt, true, "fidelity styled"},
      {true, vorn::ColorSystem::Standard, false, "fidelity vorn"},
      {true, vorn::ColorSystem::Windows, true, "fidelity animated"},
  };
  for (const Case& c : cases) {
    target::RenderTarget t = target_of(80, c.colors);
    t.unicode = c.unicode;
    t.interactive = c.interactive;
    EXPECT_EQ(explain(text("x"), t).events[0].summary, c.level);
  }
}

TEST(QaExplain, ViewAndJson) {
  Explanation e;
  e.width = 40;
  e.natural_width = 90;
  // The line list 2, 3, 5 has a gap on purpose of showing how the view prints it, and the last
  // summary holds raw control characters that the view has to draw in the golden file.
  e.events = {
      {EventKind::Fidelity, {}, "fidelity vorn", "why"},
      {EventKind::Wrapped, {2, 3, 5}, "source line 1 wrapped onto lines 2–5", "because"},
      {EventKind::Truncated, {4}, "1 line ellipsised (3 characters cut)", "reason"},
      {EventKind::UnicodeFallback, {}, "1 non-ASCII glyph left as is: \xc2\x9b\x1b", "r"},
  };
  vorn::testing::expect_golden_file("vorn_ext/qa/bench/explanation.txt",
                                    vorn::testing::render_plain(ExplanationView(e), vorn::testing::make_console(100), 100));
  // 112 characters reach exactly to the closing brace of the first event, so this pins the key
  // order and the empty lines array without repeating the rest.
  EXPECT_EQ(compact_json(e.to_json()).substr(0, 112),
            R"({"width":40,"natural_width":90,"events":[{"kind":"fidelity","lines":[],"summary":"fidelity vorn","reason":"why"})");
  EXPECT_NE(compact_json(e.to_json()).find(R"({"kind":"wrapped","lines":[2,3,5],)"), std::string::npos);
  EXPECT_EQ(vorn::testing::render_plain(ExplanationView(Explanation{{}, 5, 7}), vorn::testing::make_console(80), 80),
            "width 5, natural width 7, 0 events\n");
}

}  // namespace explain_test
}  // namespace vorn_ext::qa::explain
