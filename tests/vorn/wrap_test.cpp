/*
 * Checks line wrapping stage by stage: where a line may break, how breaks become byte ranges, how
 * spans over those ranges become styled segments, and how lines are then padded, truncated,
 * cropped or joined. Text passes through these stages in that order when it is rendered, and the
 * WrapRender tests check the whole path at once. Break positions count characters, pieces count
 * bytes of the whole text, and widths count cells, so cases with multi-byte and two-cell
 * characters keep the three units apart. Where there is a fast path, a test runs it beside the
 * slower one and expects equal results.
 */
#include "vorn/wrap.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "vorn/text.h"

namespace vorn {
namespace wrap_test {

using wrap::divide_line;
using wrap::justify_line;
using wrap::Piece;
using wrap::push_joined;
using wrap::right_crop_line;
using wrap::truncate_line;

// Three bytes but one cell, so a line that ends in it gives up one cell of its own text.
const std::string ELLIPSIS = "\xe2\x80\xa6";

Style parse(std::string_view definition) { return Style::parse(definition).value(); }

// Names resolve as style definitions; unknown ones give the null style.
Style resolve(const StyleType& st) {
  // A ready style is returned as it is; only a name goes through the parser, and a name that does
  // not parse must not stop the render.
  if (const Style* s = st.as_style()) return *s;
  auto parsed = Style::parse(*st.as_name());
  return parsed.ok() ? parsed.value() : Style();
}
const StyleResolver RESOLVE = resolve;

std::vector<std::string> texts(const std::vector<Segment>& segments) {
  std::vector<std::string> out;
  for (const Segment& s : segments) out.push_back(s.text);
  return out;
}

// Drops the styles and the cuts between segments, so checks through this function see the text of
// a line and not how it was divided. Use texts() where the division matters.
std::string joined(const Line& line) {
  std::string out;
  for (const Segment& s : line) out += s.text;
  return out;
}

std::vector<std::string> lines_of(const Lines& lines) {
  std::vector<std::string> out;
  for (const Line& l : lines) out.push_back(joined(l));
  return out;
}

Lines render(const Text& t, std::size_t width, Justify justify = Justify::Default,
             Overflow overflow = Overflow::Fold, bool no_wrap = false, std::size_t tab_size = 8) {
  return t.render_lines_wrapped_tabs(RESOLVE, Style(), width, justify, overflow, no_wrap,
                                     tab_size);
}

// With this test justify_line sees no character as lying under a span, so padding is free to merge
// with text of the same style.
bool never_covered(std::size_t) { return false; }
const wrap::CoverageTest NOT_COVERED = never_covered;

// ---- break positions ----

TEST(WrapDivideLine, BreakPositions) {
  struct Case {
    std::string line;
    std::size_t width;
    bool fold;
    std::vector<std::size_t> breaks;
  };
  // A break is the index of the character that starts the next line. In "hello world" at 5 it is
  // 6, the w: the blank at 5 stays with the first line and does not count against the width. In
  // "ab abcdefghij" at 4 the long word first moves to its own line at 3 and is then folded at 7
  // and 11; without folding only the 3 remains. Width 0 does not fold character by character, it
  // just breaks between words.
  const std::vector<Case> cases = {
      {"hello world", 5, true, {6}},
      {"hello world", 11, true, {}},
      {"abcdefghij", 4, true, {4, 8}},
      {"abcdefghij", 4, false, {}},
      {"ab abcdefghij", 4, false, {3}},
      {"ab abcdefghij", 4, true, {3, 7, 11}},
      {"   ", 2, true, {}},
      {"", 2, true, {}},
      {"  ab cd", 4, true, {5}},
      {"ab cd", 0, true, {3}},
      // A folded word is cut with its trailing blanks; blanks past the width
      // after a word that fits make no break.
      {"aaa bbbbbbbbbb  cc", 4, true, {4, 8, 12, 16}},
      {"ab    ", 3, true, {}},
      // Folding by cells: wide clusters never split, no empty line before one.
      {"\xe7\x95\x8c\xe7\x95\x8c\xe7\x95\x8c", 1, true, {1, 2}},
      {"a \xe7\x95\x8c\xe7\x95\x8c\xe7\x95\x8c", 3, true, {2, 3, 4}},
      // U+001F is not Unicode White_Space, U+3000 is.
      {"ab\x1f" "cd ef", 5, true, {6}},
      {"ab\xe3\x80\x80" "cd", 2, true, {3}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(divide_line(c.line, c.width, c.fold), c.breaks) << c.line << " @" << c.width;
  }
}

// A line of printable ASCII breaks where the same line breaks with each of
// its letters written as a character of one cell and two bytes, which takes
// the walk by characters: runs of words that fit, words that end at the
// width or one past it, runs of spaces at and across the width, leading
// spaces, words folded or left whole.
TEST(WrapDivideLine, PrintableAsciiBreaksAsAnyOtherLine) {
  // The seed is fixed, so each run tests the same 4000 lines and a failure can be repeated.
  std::mt19937 rng(7);
  const std::string E_ACUTE = "\xc3\xa9";
  for (int round = 0; round < 4000; ++round) {
    const std::size_t width = 1 + rng() % 12;
    std::string line;
    const std::size_t length = rng() % 60;
    while (line.size() < length) {
      // Picks 0 and 1 give one to four blanks, the others a run of letters or dots. Runs go up to
      // width + 1, to end on the width or one past it, and pick 7 goes up to three times the
      // width, which forces folding. Neighbouring runs without a blank between them join into one
      // longer word.
      const unsigned pick = rng() % 8;
      const std::size_t run = pick < 2 ? 1 + rng() % 4 : 1 + rng() % (pick == 7 ? 3 * width : width + 1);
      line.append(run, pick < 2 ? ' ' : static_cast<char>(pick == 6 ? '.' : 'a' + pick));
    }
    // Each letter is swapped for one character of the same width, so the character count stays
    // equal and the breaks can be compared directly. Byte offsets would differ between the two
    // lines.
    std::string wide;
    for (char c : line) wide += c >= 'a' && c <= 'z' ? E_ACUTE : std::string(1, c);
    for (const bool fold : {true, false}) {
      const std::vector<std::size_t> breaks = divide_line(line, width, fold);
      EXPECT_EQ(breaks, divide_line(wide, width, fold)) << '"' << line << "\" @" << width << " fold " << fold;
      // The tag tells the divider that the line is printable ASCII, which holds here because the
      // line is made of blanks, dots and lower-case letters. next() hands out one break at a time
      // until END, and the sequence must match what divide_line collects.
      wrap::LineDivider known(line, width, fold, wrap::LineDivider::PrintableAscii{});
      std::vector<std::size_t> found;
      for (std::size_t b = known.next(); b != wrap::LineDivider::END; b = known.next()) found.push_back(b);
      EXPECT_EQ(found, breaks) << '"' << line << "\" @" << width;
    }
  }
}

TEST(WrapRanges, BreaksBecomeByteRanges) {
  const std::string plain = "x\nh\xc3\xa9llo w";  // line [2, 10)
  std::vector<Piece> pieces;
  // Breaks count characters from the start of the line, while pieces are byte ranges in the whole
  // text. Two characters in, past the h and the two-byte é, is byte 2 + 1 + 2 = 5; six characters
  // in is byte 9.
  wrap::wrapped_ranges(plain, 2, plain.size(), {2, 6}, pieces);
  EXPECT_EQ(pieces, (std::vector<Piece>{{2, 5}, {5, 9}, {9, 10}}));
  pieces.clear();
  wrap::wrapped_ranges(plain, 2, plain.size(), {}, pieces);
  EXPECT_EQ(pieces, (std::vector<Piece>{{2, 10}}));
  pieces.clear();
  // The break at 9 is beyond the 7 characters of the line, so it is held at the end, byte 10, and
  // leaves an empty last piece instead of reading on.
  wrap::wrapped_ranges(plain, 2, plain.size(), {9}, pieces);  // a break past the end
  EXPECT_EQ(pieces, (std::vector<Piece>{{2, 10}, {10, 10}}));
}

// ---- rendering a text into lines ----

TEST(WrapRender, WrapTrimAndOverflow) {
  struct Case {
    std::string plain;
    std::size_t width;
    Justify justify;
    Overflow overflow;
    bool no_wrap;
    std::vector<std::string> lines;
  };
  // Trailing blanks go only when they overflow: "hello " takes 6 cells at width 5 and loses its
  // blank, while "ab " fits in 4 and keeps it. Centring gives the odd cell to the right: 8 - 5 = 3
  // spare cells become 1 and 2. Full justification spreads the 2 spare cells of "aa b cc" over its
  // two gaps and leaves the last line as it is. Only a line feed ends a line, so a carriage return
  // stays in the text.
  const std::vector<Case> cases = {
      {"hello world", 5, Justify::Default, Overflow::Fold, false, {"hello", "world"}},
      {"hello world", 8, Justify::Left, Overflow::Fold, false, {"hello   ", "world   "}},
      {"hello world", 8, Justify::Center, Overflow::Fold, false, {" hello  ", " world  "}},
      {"hello world", 8, Justify::Right, Overflow::Fold, false, {"   hello", "   world"}},
      {"abcdefghij", 4, Justify::Default, Overflow::Fold, false, {"abcd", "efgh", "ij"}},
      {"abcdefghij", 4, Justify::Default, Overflow::Crop, false, {"abcd"}},
      {"abcdefghij", 4, Justify::Default, Overflow::Ellipsis, false, {"abc" + ELLIPSIS}},
      {"abcdefghij", 4, Justify::Default, Overflow::Ignore, false, {"abcdefghij"}},
      {"abcdefghij", 4, Justify::Left, Overflow::Ignore, false, {"abcdefghij"}},
      {"ab abcdefghij", 4, Justify::Default, Overflow::Crop, false, {"ab ", "abcd"}},
      {"hello world", 8, Justify::Default, Overflow::Crop, true, {"hello wo"}},
      {"ab cd", 0, Justify::Default, Overflow::Fold, false, {"", ""}},
      {"ab cd", 0, Justify::Default, Overflow::Ellipsis, false, {"", ""}},
      {"a\n\nb c", 3, Justify::Default, Overflow::Fold, false, {"a", "", "b c"}},
      {"aa b cc dd", 9, Justify::Full, Overflow::Fold, false, {"aa  b  cc", "dd"}},
      {"a\r\nb", 5, Justify::Default, Overflow::Fold, false, {"a\r", "b"}},
      {"", 3, Justify::Left, Overflow::Fold, false, {"   "}},
      // The space that overflows after wide characters is what goes, counted
      // in cells: the last letter is kept, not taken by the ellipsis.
      {"바꾸려면, 모든", 9, Justify::Default, Overflow::Ellipsis, false, {"바꾸려면,", "모든"}},
      {"모든 것", 4, Justify::Left, Overflow::Ellipsis, false, {"모든", "것  "}},
      {"日本語 text", 6, Justify::Default, Overflow::Crop, false, {"日本語", "text"}},
  };
  for (const Case& c : cases) {
    Text t;
    t.set_plain(c.plain);
    EXPECT_EQ(lines_of(render(t, c.width, c.justify, c.overflow, c.no_wrap)), c.lines)
        << c.plain << " @" << c.width;
  }
}

TEST(WrapRender, SpansFollowThePiecesAndTrim) {
  Text t("hello world");
  // The span lies across the break at 6. Its part in the first line ends at "lo", because the
  // blank at 5 is trimmed, and the rest opens the second line as "wo".
  t.stylize("bold", 3, 8);  // "lo wo"
  const Lines lines = render(t, 5);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(texts(lines[0]), (std::vector<std::string>{"hel", "lo"}));
  EXPECT_EQ(texts(lines[1]), (std::vector<std::string>{"wo", "rld"}));
  EXPECT_EQ(lines[0][1].style, parse("bold"));
  EXPECT_EQ(lines[1][0].style, parse("bold"));
  EXPECT_EQ(lines[1][1].style, Style());
}

TEST(WrapRender, PaddingMergesUnlessTheEdgeCharacterIsInASpan) {
  Text plain("hello");
  EXPECT_EQ(texts(render(plain, 10, Justify::Left)[0]), (std::vector<std::string>{"hello     "}));
  EXPECT_EQ(texts(render(plain, 10, Justify::Center)[0]),
            (std::vector<std::string>{"  hello   "}));
  Text spanned("hello");
  // The last character is now inside a span, so the padding after it must stay a segment of its
  // own even where the style would allow a merge.
  spanned.stylize("bold", 4, 5);
  EXPECT_EQ(texts(render(spanned, 10, Justify::Left)[0]),
            (std::vector<std::string>{"hell", "o", "     "}));
  Text first("ab");
  first.stylize("", 0, 1);  // a falsy style adds no span: the padding merges
  // Unlike the empty style, "none" does leave a span on the text. It cuts a from b and, as a is
  // the edge character, keeps the left padding apart.
  first.stylize("none", 0, 1);
  EXPECT_EQ(texts(render(first, 6, Justify::Right)[0]), (std::vector<std::string>{"    ", "a", "b"}));
}

TEST(WrapRender, BaseStyleAndTextStyleUnderSpans) {
  // Styles are layered from the base up: the render's bold, then the text's red, then the span's
  // blue. A later layer replaces what it sets, here the colour, and leaves the rest, so bold
  // survives under both.
  Text t = Text::styled("ab", "red");
  t.stylize("blue", 1, 2);
  const Lines lines = t.render_lines(RESOLVE, parse("bold"), std::nullopt);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].size(), 2u);
  EXPECT_EQ(lines[0][0].style, parse("bold red"));
  EXPECT_EQ(lines[0][1].style, parse("bold blue"));
}

TEST(WrapRender, Tabs) {
  Text t("a\tb");
  EXPECT_EQ(lines_of(render(t, 20, Justify::Default, Overflow::Fold, false, 4)),
            (std::vector<std::string>{"a   b"}));
  // A tab size of 0 falls back to 8: a takes column 0 and the tab fills columns 1 to 7 with seven
  // blanks.
  EXPECT_EQ(lines_of(render(t, 20, Justify::Default, Overflow::Fold, false, 0)),
            (std::vector<std::string>{"a       b"}));
  t.set_tab_size(2);
  EXPECT_EQ(lines_of(t.render_lines(RESOLVE, Style(), std::nullopt)),
            (std::vector<std::string>{"a b"}));
  EXPECT_EQ(t.plain(), "a\tb");  // the text itself is not changed
}

TEST(WrapRender, JoinedForms) {
  EXPECT_EQ(texts(Text("a\n\nb").render(RESOLVE, Style())),
            (std::vector<std::string>{"a", "\n", "\n", "b"}));
  // The text ends in a line break, so there is an empty last line, and this form marks it with an
  // empty segment. In the render above, the blank line in the middle shows just as two line breaks
  // in a row.
  const std::vector<Segment> joined = Text("a\n").render_joined_wrapped_tabs(
      RESOLVE, Style(), 10, Justify::Default, Overflow::Fold, false, 8);
  EXPECT_EQ(texts(joined), (std::vector<std::string>{"a", "\n", ""}));
  EXPECT_EQ(joined[1], Segment::line());
  EXPECT_EQ(joined[2], Segment(""));
}

TEST(WrapRender, ConsoleRenderSettings) {
  const Text empty;
  // An empty text still gives one segment, so the caller gets a line to draw. Without padding that
  // segment has no style at all; padded to the width it carries the null style, which is a
  // different value in the comparison.
  EXPECT_EQ(empty.render_for_console(RESOLVE, 80, Justify::Default, std::nullopt, std::nullopt, 8),
            std::vector<Segment>{Segment("")});
  EXPECT_EQ(empty.render_for_console(RESOLVE, 3, Justify::Left, std::nullopt, std::nullopt, 8),
            std::vector<Segment>{Segment("   ", Style())});

  Text t("hello world");
  t.set_justify(Justify::Right);
  // Settings held by the text win over the arguments. Here no_wrap comes from the call, as the
  // text has none of its own, and the cropped line fills all 8 cells, so the justification does
  // not show. Once the text says false below, the line wraps and its own Right beats the Left
  // passed in.
  EXPECT_EQ(texts(t.render_for_console(RESOLVE, 8, Justify::Left, Overflow::Crop, true, 8)),
            (std::vector<std::string>{"hello wo"}));
  t.set_no_wrap(false);
  EXPECT_EQ(texts(t.render_for_console(RESOLVE, 8, Justify::Left, Overflow::Crop, true, 8)),
            (std::vector<std::string>{"   hello", "\n", "   world"}));

  Text tab("a\tb");
  EXPECT_EQ(texts(tab.render_for_console(RESOLVE, 20, Justify::Default, std::nullopt,
                                         std::nullopt, 0)),
            (std::vector<std::string>{"a       b"}));
}

TEST(WrapRender, NoLineExceedsItsWidth) {
  const std::vector<std::string> inputs = {
      "\xe7\x95\x8c\xe7\x95\x8c\xe7\x95\x8c \xe7\x95\x8c ab", "a  b   c    d", "x\ty\tz",
      "longwordlongword short", "  leading and trailing  "};
  for (const std::string& in : inputs) {
    for (std::size_t width : {0u, 1u, 2u, 3u, 5u}) {
      for (Justify j : {Justify::Default, Justify::Left, Justify::Center, Justify::Right,
                        Justify::Full}) {
        // Overflow::Ignore is left out because it lets a line run past its width: above,
        // "abcdefghij" stays whole at width 4. The small widths matter most here, as a two-cell
        // character cannot fit in 0 or 1 cells.
        for (Overflow o : {Overflow::Fold, Overflow::Crop, Overflow::Ellipsis}) {
          for (const Line& line : render(Text(in), width, j, o)) {
            EXPECT_LE(line_cell_length(line), width) << in << " @" << width;
          }
        }
      }
    }
  }
}

// ---- spans to segments ----

// The segments of one text rendered as the given pieces.
std::vector<Line> walk(const Text& t, const std::vector<Piece>& pieces, const Style& base = Style()) {
  const wrap::ResolvedStyles styles = wrap::resolve_styles(t, RESOLVE, base);
  // The last argument says whether the text is drawn as a single piece, which decides whether an
  // empty span cuts the text. Pieces are handed to next() in ascending order, as one walk carries
  // its place among the spans from piece to piece.
  wrap::SegmentWalk w(t, styles.spans, styles.base, pieces.size() == 1);
  std::vector<Line> lines;
  for (const Piece& p : pieces) lines.push_back(w.next(p.start, p.end));
  return lines;
}

TEST(WrapSegments, RunsOfCoveringSpans) {
  Text t("abcdefgh");
  t.stylize("red", 0, 5);
  t.stylize("bold", 3, 8);
  // The text is cut wherever a span starts or ends, here at 3 and 5, and the middle part gets both
  // styles.
  EXPECT_EQ(walk(t, {{0, 8}})[0], (Line{Segment("abc", parse("red")), Segment("de", parse("bold red")),
                                      Segment("fgh", parse("bold"))}));

  Text plain("abc");
  EXPECT_EQ(walk(plain, {{0, 3}})[0], (Line{Segment("abc", Style())}));
  EXPECT_TRUE(walk(plain, {{2, 2}})[0].empty());

  Text layered("xy");
  layered.stylize("bold red", 0, 2);
  // The later span wins where the two set the same thing: blue replaces red, while the bold of the
  // first one stays.
  layered.stylize("blue", 0, 2);
  EXPECT_EQ(walk(layered, {{0, 2}})[0], (Line{Segment("xy", parse("bold blue"))}));
}

// Each segment's style is the covering styles combined in span order, whatever
// order the spans open and close in.
TEST(WrapSegments, CombinedStyleFollowsSpanOrder) {
  Text t("abcdefghij");
  t.stylize("red", 0, 10);
  t.stylize("bold", 2, 6);
  t.stylize("blue", 1, 4);
  t.stylize("italic green", 3, 8);
  const std::vector<Line> lines = walk(t, {{0, 10}}, parse("underline"));
  // For c the covering spans are red, bold and blue in the order they were added, although blue
  // opens before bold; the last colour wins, so c is bold blue. At 4 the blue span closes under
  // the green one: the look does not change, but d and ef remain separate segments.
  EXPECT_EQ(lines[0], (Line{Segment("a", parse("underline red")),
                            Segment("b", parse("underline blue")),
                            Segment("c", parse("underline bold blue")),
                            Segment("d", parse("underline bold italic green")),
                            Segment("ef", parse("underline bold italic green")),
                            Segment("gh", parse("underline italic green")),
                            Segment("ij", parse("underline red"))}));
}

TEST(WrapSegments, SpansAcrossPieces) {
  Text t;
  t.set_plain("abcd\nefgh");
  // Of these spans only the bold one can be seen. The red one at 4 covers just the line break,
  // which lies in neither piece, the next is inverted, and the last is empty and the text has two
  // pieces.
  t.set_spans({Span{2, 7, StyleType("bold")}, Span{4, 5, StyleType("red")},
               Span{6, 3, StyleType("red")}, Span{1, 1, StyleType("red")}});
  const std::vector<Line> lines = walk(t, {{0, 4}, {5, 9}});
  EXPECT_EQ(texts(lines[0]), (std::vector<std::string>{"ab", "cd"}));
  EXPECT_EQ(texts(lines[1]), (std::vector<std::string>{"ef", "gh"}));
  EXPECT_EQ(lines[1][0].style, parse("bold"));
  EXPECT_EQ(lines[1][1].style, Style());
}

TEST(WrapSegments, EmptySpanSplitsOnlyASinglePiece) {
  Text t("abcd");
  t.set_spans({Span{2, 2, StyleType("bold")}});
  EXPECT_EQ(texts(t.render(RESOLVE, Style())), (std::vector<std::string>{"ab", "cd"}));
  const std::vector<Line> two = walk(t, {{0, 2}, {2, 4}});
  EXPECT_EQ(texts(two[0]), (std::vector<std::string>{"ab"}));
  EXPECT_EQ(texts(two[1]), (std::vector<std::string>{"cd"}));
  const Lines lines = t.render_lines(RESOLVE, Style(), std::nullopt);
  ASSERT_EQ(lines[0].size(), 2u);
  // The empty span still cuts the line, but it covers no character, so its bold must not reach
  // either half.
  EXPECT_EQ(lines[0][0].style, lines[0][1].style);
}

// Many spans are walked in place when each starts and ends no earlier than
// the one before, and sorted otherwise: both give each segment the styles of
// the spans over it, in span order, across pieces.
TEST(WrapSegments, ManySpansInOrderOrNot) {
  Text staggered("abcdefghijklmn");
  // Span k covers k to k + 3, so up to three overlap, and the latest one sets the colour.
  // Character p therefore takes the colour of span p, held at 9 since that is the last span.
  for (std::size_t k = 0; k < 10; ++k) staggered.stylize(k % 2 == 0 ? "red" : "blue", k, k + 3);
  const std::vector<Line> lines = walk(staggered, {{0, 5}, {5, 14}});
  Line expected;
  for (const Line& line : lines) expected.insert(expected.end(), line.begin(), line.end());
  // The last span ends at 12, so characters 0 to 11 each get a segment and "mn" shares one without
  // colour, 13 in all. The piece boundary at 5 adds none, as a span starts there anyway.
  ASSERT_EQ(expected.size(), 13u);
  for (std::size_t p = 0; p < 12; ++p)
    EXPECT_EQ(expected[p], Segment(std::string(1, static_cast<char>('a' + p)), parse(std::min<std::size_t>(p, 9) % 2 == 0 ? "red" : "blue")))
        << p;
  EXPECT_EQ(expected[12], Segment("mn", Style()));

  // Apart from one another, with an empty span (drawn in one piece only) and
  // an inverted one (drawn nowhere) among them.
  std::vector<Span> spans;
  for (std::size_t k = 0; k < 20; k += 2) spans.push_back({k, k + 1, StyleType(k % 4 == 0 ? "bold" : "italic")});
  spans.insert(spans.begin() + 4, Span{9, 4, StyleType("red")});
  spans.push_back({22, 22, StyleType("red")});
  Text in_order("abcdefghijklmnopqrstuvwx");
  in_order.set_spans(spans);
  // Trades the span at 2 with the one at 16. These two do not overlap each other or any other span
  // that draws, so the new order may change how they are walked but not what comes out.
  std::swap(spans[1], spans[9]);
  Text shuffled(in_order.plain());
  shuffled.set_spans(spans);
  for (const std::vector<Piece>& pieces : {std::vector<Piece>{{0, 24}}, std::vector<Piece>{{0, 7}, {7, 24}}}) {
    const std::vector<Line> walked = walk(in_order, pieces);
    EXPECT_EQ(walked, walk(shuffled, pieces));
    std::vector<std::string> cut = texts(walked.back());
    if (pieces.size() == 1) {
      // The empty span at 22 cuts "tuvwx" into "tuv" and "wx" here, but not in the branch below,
      // where the text is drawn in two pieces.
      EXPECT_EQ(std::vector<std::string>(cut.end() - 3, cut.end()), (std::vector<std::string>{"s", "tuv", "wx"}));
      EXPECT_EQ(walked[0][0], Segment("a", parse("bold")));
      EXPECT_EQ(walked[0][2], Segment("c", parse("italic")));
      // Character 9 is where the inverted red span starts, so a null style here shows that the
      // span was not drawn.
      EXPECT_EQ(walked[0][9], Segment("j", Style()));
    } else {
      EXPECT_EQ(std::vector<std::string>(cut.end() - 2, cut.end()), (std::vector<std::string>{"s", "tuvwx"}));
      EXPECT_EQ(walked[1][1], Segment("i", parse("bold")));
    }
  }
}

// Writes kept apart, to tell how the lines were handed over.
class WriteLog final : public SegmentSink {
 public:
  // The segments are copied out of the span, and each call gets an entry of its own, so a test can
  // compare both the content and the way it was cut into writes.
  void write(std::span<Segment> segments) override { writes.emplace_back(segments.begin(), segments.end()); }
  std::vector<std::vector<Segment>> writes;
};

// Unwrapped lines handed on a part at a time give what JoinedLines gives of
// the walk's whole lines, a line to a write, but a long line of many
// segments in several writes: empty first and last lines, a line of one
// colour a character, spans across line ends and over the halves of a
// broken character (never a place to end a part).
TEST(WrapSegments, UnwrappedLinesInParts) {
  auto coloured = [](std::string plain, std::size_t every) {
    Text t(plain);
    std::vector<Span> spans;
    // Colours repeat after seven spans, so neighbours always differ and do not look like one run.
    // Bytes left over at the end, fewer than one full step, get no span. With a step of 1 the two
    // bytes of the character at 1500 fall into different spans; with a step of 3 they share one.
    for (std::size_t k = 0; k + every <= plain.size(); k += every)
      spans.push_back({k, k + every, StyleType(Style().with_color(Color::from_ansi(static_cast<std::uint8_t>(k % 7))))});
    t.set_spans(spans);
    return t;
  };
  std::string long_line(3000, 'x');
  long_line[1500] = '\xc3';
  long_line[1501] = '\xa9';
  std::vector<Text> texts = {coloured("\nab\ncd\n", 1), coloured("one line", 1), coloured(long_line, 1),
                             coloured("a\n" + long_line + "\n\nb", 1), coloured(long_line + "\n", 3), Text("")};
  // A character whose halves lie in two spans right where a part fills.
  Text broken;
  // The 1023 single letters put the first half of the broken character in segment 1024 and its
  // second half in the next, so a part that stopped at 1024 would split it.
  for (int k = 0; k < 1023; ++k) broken.append("x", StyleType(k % 2 ? parse("red") : parse("blue")));
  broken.append("\xc3", StyleType(parse("green")));
  broken.append("\xa9" "yz", StyleType(parse("red")));
  for (int k = 0; k < 1500; ++k) broken.append("x", StyleType(k % 2 ? parse("red") : parse("blue")));
  texts.push_back(broken);
  for (const Text& t : texts) {
    const bool one_piece = t.plain().find('\n') == std::string::npos;
    const wrap::ResolvedStyles styles = wrap::resolve_shared_styles(t, RESOLVE, Style());
    WriteLog joined_log;
    JoinedLines joined(joined_log);
    wrap::SegmentWalk line_walk(t, styles.by_span(), styles.base, one_piece);
    // Cuts at each line feed and leaves it out of both pieces. After a final line feed, start
    // equals the size of the text, find gives npos, and one more empty line is added before the
    // loop ends: "\nab\ncd\n" gives four lines.
    for (std::size_t start = 0;;) {
      const std::size_t nl = t.plain().find('\n', start);
      const std::size_t end = nl == std::string::npos ? t.plain().size() : nl;
      joined.add(line_walk.next(start, end));
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    joined.finish();
    WriteLog parts_log;
    // The second way of writing gets a walk of its own over the same styles, since line_walk has
    // already gone through to the end of the text.
    wrap::SegmentWalk part_walk(t, styles.by_span(), styles.base, one_piece);
    wrap::write_unwrapped_lines(t.plain(), part_walk, parts_log);
    std::vector<Segment> whole, parted;
    std::size_t longest = 0;
    for (const auto& w : joined_log.writes) whole.insert(whole.end(), w.begin(), w.end());
    for (const auto& w : parts_log.writes) {
      parted.insert(parted.end(), w.begin(), w.end());
      longest = std::max(longest, w.size());
    }
    EXPECT_EQ(parted, whole) << t.plain().substr(0, 20);
    // Below 1024 segments the writes must match one for one. Above that a line may come in several
    // writes, so only the content is compared, and no write may reach 1100 segments: a part can
    // run on a little to find a place to end. The long line coloured in threes has 1000 coloured
    // segments and so falls under the strict check.
    if (whole.size() < 1024) EXPECT_EQ(parts_log.writes, joined_log.writes) << t.plain().substr(0, 20);
    else EXPECT_LT(longest, 1100u) << t.plain().substr(0, 20);
  }
}

// The styles of a render resolved once each, however long the turn they
// take (past the few last ones looked at first), and every span given its
// own: styles of shared parts (as one kept by the decoder is copied), equal
// ones made apart, names taking turns, and runs of one.
TEST(WrapStyles, SharedStylesResolveOncePerStyle) {
  std::vector<Style> palette;
  for (unsigned n = 0; n < 40; ++n) palette.push_back(Style().with_color(Color::from_ansi(static_cast<std::uint8_t>(n))));
  std::vector<Span> spans;
  std::string plain;
  auto add = [&](StyleType style) {
    // The span is built from the size of plain before the x is added, so the two statements must
    // keep this order. Each span then covers exactly its own x, and span k belongs to byte k.
    spans.push_back({plain.size(), plain.size() + 1, std::move(style)});
    plain += 'x';
  };
  // With 40 styles taking turns, the same style comes back only after 39 others, too far for a
  // look at just the last few to find it.
  for (int turn = 0; turn < 3; ++turn)
    for (const Style& style : palette) add(style);
  for (const Style& style : palette) add(style);
  add(palette[3]);
  add(parse("color(5)"));  // equal to palette[5], made apart
  for (int turn = 0; turn < 2; ++turn)
    for (const char* name : {"bold", "italic", "red", "blue", "underline", "dim", "strike", "reverse", "green", "on red"})
      add(StyleType(name));
  Text text(plain);
  text.set_spans(spans);
  const wrap::ResolvedStyles resolved = wrap::resolve_shared_styles(text, RESOLVE, Style());
  const wrap::SpanStyles by_span = resolved.by_span();
  ASSERT_EQ(by_span.size(), spans.size());
  for (std::size_t k = 0; k < spans.size(); ++k) EXPECT_EQ(by_span[k], resolve(spans[k].style)) << k;
  // Each shared style once; the one made apart may be resolved anew, and a
  // name each time it is not among the last few.
  EXPECT_LE(resolved.spans.size(), palette.size() + 1 + 2 * 10);
  // Drawn as the styles resolved one a span draw it.
  const wrap::ResolvedStyles each = wrap::resolve_styles(text, RESOLVE, Style());
  wrap::SegmentWalk shared_walk(text, resolved.by_span(), resolved.base, true);
  wrap::SegmentWalk each_walk(text, each.spans, each.base, true);
  EXPECT_EQ(shared_walk.next(0, plain.size()), each_walk.next(0, plain.size()));
}

// ---- justification ----

TEST(WrapJustify, LeftCenterRightPadding) {
  const Style base = parse("on blue");
  struct Case {
    Line line;
    std::size_t width;
    Justify justify;
    std::vector<std::string> segments;
  };
  // Centre and right drop trailing blanks before they measure: "abc   " counts as 3 cells, and the
  // 7 spare ones go 3 to the left and 4 to the right. A line that is too wide is cut first and
  // gets no padding. In the last case the text is red and the padding has the base style, so they
  // cannot merge.
  const std::vector<Case> cases = {
      {{Segment("hello", base)}, 10, Justify::Left, {"hello     "}},
      {{Segment("abc", base)}, 10, Justify::Center, {"   abc    "}},
      {{Segment("abc   ", base)}, 10, Justify::Center, {"   abc    "}},
      {{Segment("ab", base)}, 6, Justify::Right, {"    ab"}},
      {{Segment("ab  ", base)}, 6, Justify::Right, {"    ab"}},
      {{}, 4, Justify::Left, {"    "}},
      {{}, 4, Justify::Center, {"    "}},
      {{Segment("abcdef", base)}, 4, Justify::Center, {"abcd"}},
      {{Segment("ab", parse("red"))}, 5, Justify::Center, {" ", "ab", "  "}},
  };
  for (const Case& c : cases) {
    const Line out = justify_line(c.line, c.width, c.justify, Overflow::Crop, base, false,
                                  NOT_COVERED);
    EXPECT_EQ(texts(out), c.segments) << joined(c.line);
    for (const Segment& s : out) {
      // Only segments made up of blanks are checked, since padding that merged into a word is part
      // of a segment with text.
      if (s.text.find_first_not_of(' ') == std::string::npos) {
        EXPECT_EQ(s.style, base);
      }
    }
  }
}

TEST(WrapJustify, CoverageKeepsPaddingApart) {
  const Style base;
  const Line line = {Segment("hell", base), Segment("o", base)};
  // The index counts characters over the whole line, not within a segment, so 4 is the o. All
  // styles are equal here, so coverage alone keeps the padding apart; at the left edge, character
  // 0 is the one that counts.
  const wrap::CoverageTest last_covered = [](std::size_t k) { return k == 4; };
  EXPECT_EQ(texts(justify_line(line, 10, Justify::Left, Overflow::Fold, base, false,
                               last_covered)),
            (std::vector<std::string>{"hell", "o", "     "}));
  const wrap::CoverageTest first_covered = [](std::size_t k) { return k == 0; };
  EXPECT_EQ(texts(justify_line({Segment("ab", base)}, 6, Justify::Right, Overflow::Fold, base,
                               false, first_covered)),
            (std::vector<std::string>{"    ", "ab"}));
}

TEST(WrapJustify, FullSpreadsGapsFromTheRight) {
  const Style base;
  const Style red = parse("red");
  struct Case {
    Line line;
    std::size_t width;
    bool last;
    std::vector<std::string> segments;
  };
  // "a b c" at 10 has 7 blanks for two gaps: each gets 3 and the odd one goes to the rightmost.
  // Each blank in the input is a gap, so "a  b" holds an empty word and its 4 blanks are split in
  // two. A trailing blank opens no gap. If the words are already too wide, as "abc def" at 5, each
  // gap stays one blank.
  const std::vector<Case> cases = {
      {{Segment("a b c", base)}, 11, false, {"a", "    ", "b", "    ", "c"}},
      {{Segment("a b c", base)}, 10, false, {"a", "   ", "b", "    ", "c"}},
      {{Segment("a b c", base)}, 10, true, {"a b c"}},
      {{Segment("a  b", base)}, 6, false, {"a", "  ", "  ", "b"}},
      {{Segment("a b ", base)}, 6, false, {"a", "    ", "b"}},
      {{Segment("abc def", base)}, 5, false, {"abc", " ", "def"}},
      {{Segment("   ", base)}, 5, false, {"  ", "   "}},  // four empty words
      {{Segment("", base)}, 5, false, {}},
      {{Segment("x", base)}, 5, false, {"x"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(texts(justify_line(c.line, c.width, Justify::Full, Overflow::Fold, base, c.last,
                                 NOT_COVERED)),
              c.segments)
        << joined(c.line) << " @" << c.width;
  }

  const Line styled = {Segment("ab cd", red), Segment(" ef", base)};
  // The words take 6 of the 9 cells, which leaves 1 blank for the first gap and 2 for the second.
  // A gap takes the style of its neighbours when they agree and the passed style otherwise,
  // whatever style the blank had in the input.
  const Line out = justify_line(styled, 9, Justify::Full, Overflow::Fold, parse("dim"), false,
                                NOT_COVERED);
  ASSERT_EQ(texts(out), (std::vector<std::string>{"ab", " ", "cd", "  ", "ef"}));
  EXPECT_EQ(out[1].style, red);            // between two red words
  EXPECT_EQ(out[3].style, parse("dim"));   // between differently styled words
}

// ---- truncation and cropping ----

TEST(WrapTruncate, CutsWithOptionalEllipsis) {
  const Style red = parse("red");
  const Style bold = parse("bold");
  struct Case {
    Line line;
    std::size_t width;
    Overflow overflow;
    Line expected;
  };
  // The ellipsis takes one of the cells and the style of the segment it cuts into: with "abcd" and
  // "efgh" at 5, the red part fits whole, so the ellipsis is bold. A line exactly as wide as the
  // limit is left alone. When the crop falls inside a two-cell character, a blank takes the place
  // of its first half, so the line still fills 3 cells.
  const std::vector<Case> cases = {
      {{Segment("abcdefgh", red)}, 5, Overflow::Ellipsis, {Segment("abcd" + ELLIPSIS, red)}},
      {{Segment("abcd", red), Segment("efgh", bold)}, 5, Overflow::Ellipsis,
       {Segment("abcd", red), Segment(ELLIPSIS, bold)}},
      {{Segment("abc", red), Segment("defgh", red)}, 5, Overflow::Ellipsis,
       {Segment("abc", red), Segment("d" + ELLIPSIS, red)}},
      {{Segment("abcd", red), Segment("efgh", bold)}, 6, Overflow::Crop,
       {Segment("abcd", red), Segment("ef", bold)}},
      {{Segment("abc", red)}, 3, Overflow::Ellipsis, {Segment("abc", red)}},
      // Nothing fits in no cells, not even the ellipsis.
      {{Segment("abc", red)}, 0, Overflow::Ellipsis, {}},
      {{Segment("abc", red)}, 0, Overflow::Crop, {}},
      {{Segment("\xe7\x95\x8c\xe7\x95\x8c", red)}, 3, Overflow::Crop,
       {Segment("\xe7\x95\x8c ", red)}},
      {{Segment("\xe7\x95\x8c", red), Segment("\xe7\x95\x8c", bold)}, 3, Overflow::Ellipsis,
       {Segment("\xe7\x95\x8c", red), Segment(ELLIPSIS, bold)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(truncate_line(c.line, c.width, c.overflow), c.expected)
        << joined(c.line) << " @" << c.width;
  }
}

TEST(WrapCrop, RightCropByCharacters) {
  struct Case {
    Line line;
    std::size_t count;
    std::vector<std::string> expected;
  };
  // The count is in characters, not bytes or cells: 2 takes the wide character and the é, five
  // bytes together. A segment that is used up goes away entirely instead of staying behind empty,
  // and a count beyond the length empties the line.
  const std::vector<Case> cases = {
      {{Segment("ab"), Segment("cd")}, 3, {"a"}},
      {{Segment("ab"), Segment("cd")}, 2, {"ab"}},
      {{Segment("ab"), Segment("cd")}, 9, {}},
      {{Segment("ab"), Segment("cd")}, 0, {"ab", "cd"}},
      {{Segment("h\xc3\xa9"), Segment("\xe7\x95\x8c")}, 2, {"h"}},
  };
  for (const Case& c : cases) {
    // The crop changes the line in place, so it works on a copy of the constant case.
    Line line = c.line;
    right_crop_line(line, c.count);
    EXPECT_EQ(texts(line), c.expected);
  }
}

TEST(WrapJoin, PushJoinedMergesEqualStylesOnly) {
  const Style red = parse("red");
  Line line;
  push_joined(line, Segment("a", red), true);
  push_joined(line, Segment("b", red), true);
  // With false the segment stays apart even though its style equals the last one's. Further down,
  // "e" has no style and does not join the bold "d", but two segments without style do join.
  push_joined(line, Segment("c", red), false);
  push_joined(line, Segment("d", parse("bold")), true);
  push_joined(line, Segment("e"), true);
  push_joined(line, Segment("f"), true);
  EXPECT_EQ(texts(line), (std::vector<std::string>{"ab", "c", "d", "ef"}));
  // A control segment must never take in text, even when joining is allowed and neither side has a
  // style, or the text would become part of the control sequence.
  Line control = {Segment::make_control("\x1b[0m")};
  push_joined(control, Segment("x"), true);
  EXPECT_EQ(control.size(), 2u);
}

}  // namespace wrap_test
}  // namespace vorn
