/*
 * Follows a line diff from two texts to the cells drawn for it. DiffView::make and DiffView::ansi
 * compare the texts, blocks() gives rows with kinds, numbers, emphasis and links, and render() or
 * vorn_render lays those rows out in one column or two. Each test looks at the stage where its
 * rule is easiest to see: stats and blocks for the comparison, drawn() for the layout, segments
 * for styles and links. Settings such as context, layout and wrap are set on the view after it is
 * made and govern later calls, so one view can be drawn several ways. Stored drawings of a longer
 * sample cover whole pictures.
 */
#include "vorn_ext/diff/view.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/theme.h"
#include "vorn_ext/diagnostic/diagnostic.h"
#include "vorn_ext/diff/engine.h"
#include "vorn_ext/diff/render.h"

namespace vorn_ext::diff {
namespace {

using vorn::testing::make_console;
using vorn::testing::render_plain;

// The drawing as plain text lines.
std::vector<std::string> drawn(const vorn::Renderable& r, std::size_t width, bool ascii = false) {
  vorn::Console console = make_console(width, 25, ascii);
  std::string text = render_plain(r, console, width);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = text.find('\n', start);
    // The piece after the last line break is kept too, so a text without a break gives one line
    // and an empty text gives one empty string, never an empty vector.
    lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

std::string plain_line(const vorn::Line& line) {
  std::string s;
  for (const vorn::Segment& seg : line) s += seg.text;
  return s;
}

TEST(DiffStyle, ThemeFirstThenTheTable) {
  vorn::Console console = make_console();
  EXPECT_EQ(style(console, "diff.added"), vorn::Style::parse_or_null("green"));
  EXPECT_EQ(style(console, "test.errored"), vorn::Style::parse_or_null("bold magenta"));
  EXPECT_TRUE(style(console, "diff.context").is_null());
  // A name found nowhere gives a null style instead of an error.
  EXPECT_TRUE(style(console, "diff.nothing").is_null());
  // The theme is asked before the built-in table: once a theme that names "diff.added" is pushed,
  // green gives way to blue.
  vorn::Theme theme = vorn::Theme::default_theme();
  theme.insert("diff.added", vorn::Style::parse_or_null("blue"));
  console.push_theme(theme, true);
  EXPECT_EQ(style(console, "diff.added"), vorn::Style::parse_or_null("blue"));
}

TEST(DiffView, EqualTextsDrawNoDifferences) {
  DiffView v = DiffView::make("a\nb\n", "a\nb\n");
  // Titles are set to show that they are left out when there is nothing to compare under them.
  v.titles("old", "new");
  EXPECT_TRUE(v.is_equal());
  EXPECT_EQ(v.stats(), std::make_tuple(0u, 0u, 0u));
  EXPECT_EQ(drawn(v, 40), (std::vector<std::string>{"no differences"}));
  // The message has 14 cells. At width 8 it keeps seven, and the ellipsis takes the eighth.
  EXPECT_EQ(drawn(v, 8), (std::vector<std::string>{"no diff…"}));
  EXPECT_TRUE(v.vorn_render(make_console(), make_console().options().update_width(0)).empty());
}

TEST(DiffView, UnifiedRowsCarryNumbersMarkersAndNotes) {
  // The old text lacks its last line break, so its "c" differs from the new "c" although the
  // letters match. That makes two lines removed and two added, not one of each.
  DiffView v = DiffView::make("a\nb\nc", "a\nB\nc\n");
  EXPECT_EQ(v.stats(), std::make_tuple(2u, 2u, 0u));
  EXPECT_TRUE(v.old_missing_newline());
  EXPECT_FALSE(v.new_missing_newline());
  // Each number column is one digit wide, so the text starts after 2 * 1 + 4 = 6 cells, and the
  // note about the missing line break is indented by the same six. Removed rows come before added
  // ones, and the note follows the row it speaks of.
  EXPECT_EQ(drawn(v, 40), (std::vector<std::string>{
                              "@@ -1,3 +1,3 @@",
                              "1 1   a",
                              "2   - b",
                              "3   - c",
                              "      \\ No newline at end of file",
                              "  2 + B",
                              "  3 + c",
                          }));
  // Below 2w + 8 cells the numbers go.
  EXPECT_EQ(drawn(DiffView::make("a\n", "b\n"), 9), (std::vector<std::string>{"@@ -1 +1…", "- a", "+ b"}));
  // A note at width 20 has no indent and is cut.
  DiffView n = DiffView::make("x", "y");
  const std::vector<std::string> lines = drawn(n, 20);
  // Index 2 is the note below the removed row, after the header and "- x". It keeps 19 cells and
  // ends in the ellipsis.
  EXPECT_EQ(lines[2], "\\ No newline at end…");
}

TEST(DiffView, GutterCellsOfTwoDigitNumbers) {
  std::string a, b;
  for (int i = 1; i <= 14; ++i) {
    a += std::to_string(i) + "\n";
    b += (i == 7 ? "" : std::to_string(i) + "\n");
  }
  b.insert(0, "0\n");
  DiffView v = DiffView::make(a, b);
  v.context = 20;
  const std::vector<std::string> lines = drawn(v, 40);
  // Line 12 of the old text is line 12 of the new one (one added, one removed).
  EXPECT_NE(std::find(lines.begin(), lines.end(), "12 12   12"), lines.end());
  // Numbers are aligned right in two cells. The new side's two cells stay blank for a removed
  // line, so the marker keeps its column.
  EXPECT_NE(std::find(lines.begin(), lines.end(), " 7    - 7"), lines.end());
}

TEST(DiffView, SideBySidePairsRuns) {
  DiffView v = DiffView::make("k\nr1\nr2\nr3\n", "k\nadded\n");
  v.layout = DiffLayout::SideBySide;
  v.emphasis = false;
  // Rows of a run are paired in order: "r1" faces "added", and "r2" and "r3" face nothing. At
  // width 40 each side has (40 - 3) / 2 = 18 cells, the three being the divider and the spaces
  // around it. Blanks after the divider are trimmed from the rows with an empty right side.
  EXPECT_EQ(drawn(v, 40), (std::vector<std::string>{
                              "@@ -1,4 +1,2 @@",
                              "1   k              │ 1   k",
                              "2 - r1             │ 2 + added",
                              "3 - r2             │",
                              "4 - r3             │",
                          }));
  // An ASCII console cannot show the box-drawing divider, so a plain bar stands in the same
  // column.
  EXPECT_EQ(drawn(v, 40, true)[2], "2 - r1             | 2 + added");
  v.titles("old", "new");
  EXPECT_EQ(drawn(v, 40)[0], "old                │ new");
}

TEST(DiffView, WrapsOrCutsLongRows) {
  DiffView v = DiffView::make("", "one two three four five six\n");
  v.line_numbers = false;
  // Without numbers the marker and a space take two cells, leaving ten for text. "one two three"
  // needs 13, so the row breaks before "three", while "three four" fits exactly. Each continued
  // line repeats the marker. The header is cut rather than wrapped.
  EXPECT_EQ(drawn(v, 12), (std::vector<std::string>{"@@ -0,0 +1 …", "+ one two ", "+ three four", "+ five six"}));
  v.wrap = false;
  // With wrap off the row stays on one line: nine cells of text and the ellipsis fill the same ten
  // cells.
  EXPECT_EQ(drawn(v, 12), (std::vector<std::string>{"@@ -0,0 +1 …", "+ one two t…"}));
}

// Under overflow "ignore" (soft wrapping) a unified row is neither wrapped
// nor cut, drawn whole or streamed, plain or with emphasis and spans, wrap on
// or off; the rows that fit are drawn as before, and side by side each column
// still fits its half.
TEST(DiffView, OverflowIgnoreLeavesUnifiedRowsWhole) {
  // Joins the text of all segments it is handed, so a streamed drawing can be compared with a
  // whole one however the stream was divided into writes.
  class Collect final : public vorn::SegmentSink {
   public:
    void write(std::span<vorn::Segment> segments) override {
      for (const vorn::Segment& seg : segments) text += seg.text;
    }
    std::string text;
  };
  const std::string long_old = "value = compute(alpha, beta, gamma)";
  const std::string long_new = "value = compute(alpha, beta, gamma, delta)";
  const std::size_t width = 24;
  vorn::Console console = make_console(width);
  // The width stays at 24, well below the 35 and 42 letters of the long lines, so a whole row can
  // appear only if the overflow setting is obeyed.
  vorn::ConsoleOptions soft = console.options().update_width(width);
  soft.no_wrap = true;
  soft.overflow = vorn::Overflow::Ignore;
  for (const bool emphasis : {false, true}) {
    for (const bool wrap : {true, false}) {
      SCOPED_TRACE(std::string(emphasis ? "emphasis" : "plain") + (wrap ? ", wrap" : ", no wrap"));
      DiffView v = DiffView::make("k\n" + long_old + "\n", "k\n" + long_new + "\n");
      v.emphasis = emphasis;
      v.wrap = wrap;
      Collect streamed;
      v.vorn_render_stream(console, soft, streamed);
      const std::string whole = vorn::testing::plain(v.vorn_render(console, soft));
      EXPECT_EQ(streamed.text, whole);
      EXPECT_EQ(whole, "@@ -1,2 +1,2 @@\n1 1   k\n2   - " + long_old + "\n  2 + " + long_new);
      // The same view under the console's ordinary options is the counter-check: there the long
      // row must be broken or cut, so its full text is not found.
      const std::string cut = vorn::testing::plain(v.vorn_render(console, console.options().update_width(width)));
      EXPECT_EQ(cut.find(long_new), std::string::npos) << cut;
      v.layout = DiffLayout::SideBySide;
      for (const std::string& line : drawn(v, width)) EXPECT_LE(vorn::cells::cell_len(line), width) << line;
      const std::string sides = vorn::testing::plain(v.vorn_render(console, soft));
      for (std::size_t at = 0; at < sides.size();) {
        // For the last line find gives npos, which std::min turns into the size of the text. That
        // line is then measured too, and the next start lies past the end and stops the loop.
        const std::size_t nl = std::min(sides.find('\n', at), sides.size());
        EXPECT_LE(vorn::cells::cell_len(sides.substr(at, nl - at)), width) << sides;
        at = nl + 1;
      }
    }
  }
}

TEST(DiffView, EmphasisNeedsAFifthUnchanged) {
  struct Case {
    const char* a;
    const char* b;
    std::vector<std::pair<std::size_t, std::size_t>> removed, added;
  };
  // Ranges are byte offsets with the end left out: "brown" is 10 to 15 and "red" 10 to 13. The
  // first pair keeps 14 of 36 bytes, well over a fifth. The other two keep nothing and are left
  // unmarked, so that a wholly rewritten line is not highlighted from end to end.
  const Case cases[] = {
      {"the quick brown fox\n", "the quick red fox\n", {{10, 15}}, {{10, 13}}},
      {"abc\n", "xyz\n", {}, {}},
      {"\n", "x\n", {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<Block> bs = DiffView::make(c.a, c.b).blocks();
    ASSERT_EQ(bs.size(), 1u);
    ASSERT_EQ(bs[0].rows.size(), 2u);
    EXPECT_EQ(bs[0].rows[0].emphasis, c.removed) << c.a;
    EXPECT_EQ(bs[0].rows[1].emphasis, c.added) << c.a;
  }
  // An empty removed line against an empty added line.
  std::vector<Row> rows(2);
  rows[0].kind = RowKind::Removed;
  rows[1].kind = RowKind::Added;
  emphasize(rows);
  EXPECT_TRUE(rows[0].emphasis.empty());
}

// A pair's changed words are marked exactly when the word diff keeps a
// fifth of both lines unchanged, however few of its tokens the lines share:
// at the fifth and just under it, tokens shared but out of order, repeated
// on one side, longer than eight bytes, of several bytes, white space only;
// and pairs drawn from a few words at random. Unmarked, the ranges are left
// as they were.
TEST(DiffView, PairEmphasisMarksWhatTheWordDiffKeepsAFifthOf) {
  std::vector<std::pair<std::string, std::string>> pairs = {
      {"ab cdefg", "ab"},
      {"ab cdefgh", "ab"},
      {"a b c d e f", "f e d c b a"},
      {"x x x x x x x x x x", "x yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy"},
      {"configuration_value = 1", "configuration_value = 2"},
      {"configuration_value_1", "configuration_value_2 = x"},
      {"gr\u00f6\u00dfe = \u65e5\u672c", "gr\u00f6\u00dfe == \u672c"},
      {"    ", "        x"},
      {"", "something"},
      {"", ""},
  };
  const char* const words[] = {"a", "bb", "ccc", "identifier_name", " ", "  ", "(", ")", "=", "\u00e9t\u00e9"};
  // A fixed seed gives the same pairs on every run, so a failure can be repeated. The unsigned
  // product wraps at 32 bits by definition, and the upper half is taken because the low bits of
  // such a generator repeat quickly.
  std::uint32_t seed = 7;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int p = 0; p < 300; ++p) {
    std::string a, b;
    // Draws up to eleven words, possibly none. All draws share one sequence, so adding or moving a
    // call to next() changes the pairs that follow.
    for (std::uint32_t n = next() % 12; n > 0; --n) a += words[next() % std::size(words)];
    for (std::uint32_t n = next() % 12; n > 0; --n) b += words[next() % std::size(words)];
    pairs.emplace_back(std::move(a), std::move(b));
  }
  std::size_t marked_pairs = 0;
  for (const auto& [a, b] : pairs) {
    // The wanted result is worked out here from the word diff itself, so pair_emphasis must agree
    // with it on every pair, whatever shortcuts it takes.
    const std::vector<Op> ops = diff_words(a, b);
    std::size_t unchanged = 0;
    Ranges want_removed, want_added;
    for (const Op& op : ops) {
      // Equal bytes are counted on the old side only but weighed against the bytes of both lines,
      // so two identical lines reach one half, not the whole.
      if (op.tag == OpTag::Equal) unchanged += op.old_end - op.old_start;
      else if (op.old_end > op.old_start) want_removed.emplace_back(op.old_start, op.old_end);
      // A separate test, not a further else, because a replacement has bytes on both sides and
      // must give a range to each.
      if (op.tag != OpTag::Equal && op.new_end > op.new_start) want_added.emplace_back(op.new_start, op.new_end);
    }
    const std::size_t total = a.size() + b.size();
    // Multiplying by five avoids the rounding of a division. Two empty lines need the first
    // condition, since 0 >= 0 would otherwise count as a match.
    const bool want = total > 0 && 5 * unchanged >= total;
    // A range that no pair here would produce. It must still be there after a refusal and must be
    // gone after a success, which shows that the output is replaced and not added to.
    const Ranges before = {{99, 100}};
    Ranges removed = before, added = before;
    ASSERT_EQ(pair_emphasis(a, b, removed, added), want) << "'" << a << "' '" << b << "'";
    EXPECT_EQ(removed, want ? want_removed : before) << "'" << a << "' '" << b << "'";
    EXPECT_EQ(added, want ? want_added : before) << "'" << a << "' '" << b << "'";
    marked_pairs += want;
  }
  // "ab" keeps 2 of 10 bytes, a fifth, and of 11 bytes less.
  Ranges removed, added;
  EXPECT_TRUE(pair_emphasis("ab cdefg", "ab", removed, added));
  EXPECT_FALSE(pair_emphasis("ab cdefgh", "ab", removed, added));
  // Both outcomes, many times over.
  EXPECT_GT(marked_pairs, 10u);
  // Neither outcome may be rare among the pairs, or the loop above would test little more than one
  // branch.
  EXPECT_LT(marked_pairs, pairs.size() - 10);
}

TEST(DiffView, CarriageReturnsDifferInPlainModeOnly) {
  const char* crlf = "a\r\nb\r\n";
  const char* lf = "a\nb\n";
  // Plain mode keeps the carriage return as part of the line, so every line differs. The ANSI mode
  // does not count it.
  EXPECT_FALSE(DiffView::make(crlf, lf).is_equal());
  EXPECT_TRUE(DiffView::ansi(crlf, lf).is_equal());
  // In ANSI mode the escapes become styles instead of text. The words are the same and only the
  // colour differs, so the line is neither added nor removed but counted as restyled, the third
  // number of stats().
  DiffView r = DiffView::ansi("\x1b[31mred\x1b[0m\n", "red\n");
  EXPECT_FALSE(r.is_equal());
  EXPECT_EQ(r.stats(), std::make_tuple(0u, 0u, 1u));
  EXPECT_EQ(r.style_changed_lines(), std::vector<std::size_t>{1});
  std::vector<Block> bs = r.blocks();
  ASSERT_EQ(bs.size(), 1u);
  // One restyled line gives two rows, the old look and the new, each with the number of its own
  // side and the "~" marker.
  ASSERT_EQ(bs[0].rows.size(), 2u);
  EXPECT_EQ(bs[0].rows[0].kind, RowKind::RestyledOld);
  EXPECT_EQ(bs[0].rows[1].kind, RowKind::RestyledNew);
  EXPECT_EQ(drawn(r, 30), (std::vector<std::string>{"@@ -1 +1 @@", "1   ~ red", "  1 ~ red"}));
}

// Two files' lines and the titles are the caller's text: whatever control
// characters they hold are drawn in their visible form, on every road (plain
// texts, a TextDiff, either layout), and the lines still compare as read.
TEST(DiffView, ControlsInLinesAndTitlesAreInert) {
  // The literals are split after \x9b because the digits that follow would be read as part of the
  // hex escape. The control characters are the same in both texts; only "x" against "X" and the
  // final "Q" make lines differ.
  const std::string old_text = "a\nbell \x07 x\x1b]0;T\x07 y\x1b[2J\r\nz\xc2\x9b" "31m\n";
  const std::string new_text = "a\nbell \x07 X\x1b]0;T\x07 y\x1b[2J\r\nz\xc2\x9b" "31mQ\n";
  std::vector<DiffView> views{DiffView::make(old_text, new_text),
                              DiffView::from_diff(TextDiff::make(old_text, new_text))};
  for (DiffView& v : views) {
    EXPECT_EQ(v.stats(), std::make_tuple(2u, 2u, 0u));
    v.titles("old\x1b[2J", "new\xc2\x9b" "2J");
    for (DiffLayout layout : {DiffLayout::Unified, DiffLayout::SideBySide}) {
      v.layout = layout;
      // A console with colours, so that styles do write escapes. The loop below then has to tell
      // those from any that came out of the texts.
      const vorn::Console console = vorn::testing::detached_console(100, vorn::ColorSystem::Standard);
      const std::string out = console.segments_to_string(v.vorn_render(console, console.options()));
      // The only escapes are the SGR sequences of the styles.
      for (std::size_t at = out.find('\x1b'); at != std::string::npos; at = out.find('\x1b', at + 1)) {
        const std::string_view rest = std::string_view(out).substr(at);
        ASSERT_TRUE(rest.starts_with("\x1b[")) << rest.substr(0, 20);
        // A style sequence is digits and semicolons closed by "m". A clear-screen sequence from
        // the input would get this far and fail on its "J".
        const std::size_t end = rest.find_first_not_of("0123456789;", 2);
        ASSERT_NE(end, std::string_view::npos);
        EXPECT_EQ(rest[end], 'm') << rest.substr(0, 20);
      }
      EXPECT_EQ(out.find('\x07'), std::string::npos);
      EXPECT_EQ(out.find("\xc2\x9b"), std::string::npos);
      // The escape byte is replaced by its symbol while the characters after it stay readable as
      // plain text.
      EXPECT_NE(out.find("\u241b[2J"), std::string::npos);
      EXPECT_NE(out.find("\u241b]0;T\u2407"), std::string::npos);
      EXPECT_NE(out.find("old\u241b[2J"), std::string::npos);
    }
  }
}

TEST(DiffView, ContextHeightAndEmptySides) {
  DiffView e = DiffView::make("", "a\n");
  std::vector<Block> bs = e.blocks();
  ASSERT_EQ(bs.size(), 1u);
  ASSERT_EQ(bs[0].rows.size(), 1u);
  EXPECT_EQ(bs[0].rows[0].new_number, 1u);
  // An empty text has no last line, so it does not count as lacking a line break.
  EXPECT_FALSE(e.old_missing_newline());
  DiffView c = DiffView::make("1\n2\n3\n4\n", "1\n2\nX\n4\n");
  c.context = 0;
  for (const Block& b : c.blocks())
    for (const Row& row : b.rows) EXPECT_NE(row.kind, RowKind::Context);
  vorn::Console console = make_console();
  vorn::ConsoleOptions two = console.options().update_width(40);
  // The height counts the header too, so only the removed row fits below it and "+ b" is dropped.
  two.height = 2;
  EXPECT_EQ(vorn::testing::plain(DiffView::make("a\n", "b\n").vorn_render(console, two)), "@@ -1 +1 @@\n1   - a");
  DiffView t = DiffView::make("a\n", "b\n");
  // titles() returns the view, so calls can be chained, and a later call replaces the earlier
  // pair.
  t.titles("1", "2").titles("x", "y");
  EXPECT_EQ(t.title_pair, (std::pair<std::string, std::string>("x", "y")));
}

TEST(DiffView, LinksGoOnTheNumberCell) {
  DiffView v = DiffView::make("a\n", "b\n");
  // The function gets the side and the line number counted from 1. It returns an optional, so it
  // can also decline to link a line.
  v.line_link = std::make_shared<const LineLink>([](Side side, std::size_t n) -> std::optional<std::string> {
    return std::string(side == Side::Old ? "old#" : "new#") + std::to_string(n);
  });
  std::vector<Block> bs = v.blocks();
  ASSERT_EQ(bs[0].rows.size(), 2u);
  EXPECT_EQ(bs[0].rows[0].link, "old#1");
  EXPECT_EQ(bs[0].rows[1].link, "new#1");
  vorn::Console console = make_console();
  // The links were stored in the rows by blocks(), so render() needs neither the view nor the
  // function to draw them.
  vorn::Lines lines = render(console, bs, RenderOptions{}, 40);
  ASSERT_EQ(lines.size(), 3u);  // the hunk header, then the two rows
  ASSERT_NE(lines[1][0].style->link(), nullptr);
  EXPECT_EQ(*lines[1][0].style->link(), "old#1");
  // The new-side number cell of the added row carries its link.
  ASSERT_NE(lines[2][2].style->link(), nullptr);
  EXPECT_EQ(*lines[2][2].style->link(), "new#1");
}

TEST(DiffView, MeasuresContentAndGutter) {
  DiffView v = DiffView::make("a\n", "a\tb\n");
  vorn::Console console = make_console();
  vorn::Measurement m = v.measure(console, console.options().update_width(80));
  // "a\tb" is 9 cells with tabs at 8, the gutter 2 * 1 + 4; the header is 11.
  EXPECT_EQ(m.minimum, 7u);
  // The longest line, 9 cells, plus the gutter of 6. The minimum of 7 is that gutter with one cell
  // of text.
  EXPECT_EQ(m.maximum, 15u);
  v.layout = DiffLayout::SideBySide;
  m = v.measure(console, console.options().update_width(80));
  // Each side has its own gutter of 4 cells and at least one of text, with three between them: 2 *
  // (1 + 4) + 3 = 13.
  EXPECT_EQ(m.minimum, 13u);
  EXPECT_EQ(m.maximum, 2 * (9 + 4) + 3u);
  m = DiffView::make("a", "a").measure(console, console.options().update_width(10));
  EXPECT_EQ(m.minimum, 1u);
  // Equal texts are measured by their message. Its 14 cells are limited to the 10 available, and
  // it may shrink to one.
  EXPECT_EQ(m.maximum, 10u);
}

TEST(DiffRender, HelpersTrimBannerAndAnnotate) {
  vorn::Line line{vorn::Segment("a "), vorn::Segment("  "), vorn::Segment("\t")};
  // Trimming goes back through several segments: the last two are white space only, and the blank
  // at the end of the first goes as well.
  EXPECT_EQ(plain_line(trim_end(line)), "a");
  vorn::Line ctrl{vorn::Segment("a "), vorn::Segment::make_control("\x1b[0m")};
  // A control segment has no visible text but still has an effect, so trimming must not throw it
  // away as if it were blank.
  EXPECT_EQ(trim_end(ctrl).size(), 2u);
  EXPECT_EQ(banner("two\nlines", vorn::Style(), 40).size(), 2u);
  Block b;
  Row r;
  r.kind = RowKind::Added;
  r.new_number = 3;
  r.text = vorn::Text("x");
  r.annotations.push_back({diagnostic::Level::Warning, "look here"});
  b.rows.push_back(r);
  vorn::Console console = make_console();
  vorn::Lines lines = render(console, {b}, RenderOptions{}, 40);
  ASSERT_EQ(lines.size(), 2u);
  // The annotation is a line of its own below its row, indented by the six cells of the gutter so
  // that it starts where the text does.
  EXPECT_EQ(plain_line(lines[1]), "      warning: look here");
  EXPECT_EQ(number_width({b}), 1u);
  // With no rows the width is still 1, not 0, so the gutter sums keep their smallest value.
  EXPECT_EQ(number_width({}), 1u);
}

TEST(DiffView, TextLinesKeepSpans) {
  vorn::Text t("ab\r\ncd\n");
  // Covers offsets 1 to 4: "b", the two line-break characters and "c". The span crosses the break,
  // so each line must get its own part, counted from that line's start.
  t.stylize(vorn::Style::parse_or_null("red"), 1, 5);
  std::vector<vorn::Text> lines = text_lines(t);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].plain(), "ab");
  EXPECT_EQ(lines[1].plain(), "cd");
  EXPECT_FALSE(lines[1].spans().empty());
  // An empty text has no lines, and the break at the end of the text above opens no third one.
  EXPECT_TRUE(text_lines(vorn::Text("")).empty());
}

std::string golden_sample_old() {
  return "def greet(name):\n"
         "    print('hello', name)\n"
         "\n"
         "def farewell(name):\n"
         "    print('goodbye', name)\n"
         "    return None\n"
         "\n"
         "for person in ['ann', 'bob']:\n"
         "    greet(person)\n";
}

// Against the old sample this changes words within lines, drops "return None" and adds a last line
// without a line break, so the stored drawings hold emphasis, one-sided rows and the note.
std::string golden_sample_new() {
  return "def greet(name, greeting='hello'):\n"
         "    print(greeting, name)\n"
         "\n"
         "def farewell(name):\n"
         "    print('goodbye', name)\n"
         "\n"
         "for person in ['ann', 'bob', 'cyd']:\n"
         "    greet(person)\n"
         "    farewell(person)";
}

TEST(DiffView, GoldenDrawings) {
  for (DiffLayout layout : {DiffLayout::Unified, DiffLayout::SideBySide}) {
    for (std::size_t width : {40u, 80u, 120u}) {
      DiffView v = DiffView::make(golden_sample_old(), golden_sample_new());
      v.titles("greet.py", "greet.py (new)");
      v.layout = layout;
      vorn::Console console = make_console(width, 25);
      // The layout and width make up the file name, one file for each of the six drawings. A new
      // layout or width in the loops needs its own golden file.
      const std::string name = std::string(layout == DiffLayout::Unified ? "unified" : "side_by_side") + "_" +
                               std::to_string(width);
      vorn::testing::expect_golden_file("diff/view_" + name + ".txt", render_plain(v, console, width));
    }
  }
}

}  // namespace
}  // namespace vorn_ext::diff
