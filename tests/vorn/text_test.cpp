/*
 * Pins down the styled Text type and its free helper functions: building, styling, padding,
 * cutting, tab expansion, indent guides, dividing, splitting, measuring and console rendering.
 * Text is a UTF-8 string with a list of spans, and span offsets count bytes, so edits have to
 * move, clip or drop spans along with the string. Small builders at the top make spans and texts,
 * and most tests then compare the plain string and the exact span list, order included. The last
 * test renders the same texts whole and in pieces and requires equal output.
 */
#include "vorn/text.h"
#include "vorn/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vorn {
namespace {

using text::char_to_byte;
using text::is_python_space;
using text::measure_plain;
using text::python_splitlines;
using text::strip_control_codes;

// Offsets are bytes, end exclusive. The default style lets tests about positions leave the style
// out on both the input and the expected side.
Span span(std::size_t start, std::size_t end, StyleType style = StyleType("s")) {
  return Span{start, end, std::move(style)};
}

// A Style object, where string literals such as "bold" give a style held by name; the tests use
// both forms because spans must carry either.
Style bold() { return Style().set_attr(Attr::Bold, true); }

// Goes through set_spans, so the list keeps the given order and may hold empty spans, which
// stylize would refuse.
Text with_spans(std::string_view plain, std::vector<Span> spans) {
  Text t(plain);
  t.set_spans(std::move(spans));
  return t;
}

std::vector<std::string> plains(const std::vector<Text>& parts) {
  std::vector<std::string> out;
  for (const Text& p : parts) out.push_back(p.plain());
  return out;
}

// ---- construction and control codes ----

TEST(TextBuild, ConstructorStripsControlCodesButKeepsTabAndNewline) {
  // The literal is split after \x07 because a hex escape takes in every hex digit that follows,
  // and the c would become part of it.
  EXPECT_EQ(Text("a\rb\x07" "c\td\ne").plain(), "abc\td\ne");
  EXPECT_EQ(Text(std::string("x\x08\x0b\x0cy")).plain(), "xy");
  EXPECT_EQ(strip_control_codes("plain \xe2\x86\x92 text"), "plain \xe2\x86\x92 text");
}

TEST(TextBuild, StyledKeepsNameUnparsedAndBlankCopyKeepsSettings) {
  Text t = Text::styled("ab", "bold red");
  // The assert comes first because the next line dereferences as_name().
  ASSERT_TRUE(t.style().is_name());
  EXPECT_EQ(*t.style().as_name(), "bold red");
  t.set_justify(Justify::Right);
  t.set_overflow(Overflow::Crop);
  t.set_no_wrap(true);
  t.set_tab_size(4);
  // Gives the source a span, so that the empty span list of the copy below shows that spans are
  // dropped while the settings are kept.
  t.stylize("x", 0, 1);
  Text blank = t.blank_copy();
  EXPECT_EQ(blank.plain(), "");
  EXPECT_TRUE(blank.spans().empty());
  EXPECT_EQ(blank.style(), t.style());
  EXPECT_EQ(blank.justify(), Justify::Right);
  EXPECT_EQ(blank.overflow(), Overflow::Crop);
  EXPECT_EQ(blank.no_wrap(), true);
  EXPECT_EQ(blank.tab_size(), 4u);
}

// ---- appending and joining ----

TEST(TextAppend, SpansForStyledAppendsOnly) {
  // Traced: the empty append leaves a zero-length span at 2, x takes byte 2 without a span, and y
  // takes byte 3. The span of y is 3..4 because its length is taken after the carriage return is
  // stripped.
  Text t("ab");
  t.append("", "bold");
  t.append("x");
  t.append("y\r", StyleType(bold()));
  t.append("z", StyleType());    // null style: no span
  t.append("w", StyleType(""));  // empty name: no span
  EXPECT_EQ(t.plain(), "abxyzw");
  EXPECT_EQ(t.spans(), (std::vector<Span>{span(2, 2, "bold"), span(3, 4, bold())}));
}

TEST(TextAppend, AppendTextAddsBaseStyleSpanUnlessNull) {
  Text t("12");
  // Empty text whose style is an empty name, which is not the same as a null style: appending it
  // still records the zero-length span 2..2.
  Text named = Text::styled("", "");
  Text other = Text::styled("abc", bold());
  other.stylize("red", 1, 3);
  other.set_justify(Justify::Center);
  // "no" has a null base style and adds no span. The last text lands at byte 4, so its base style
  // covers 4..7 and its own span 1..3 becomes 5..7, after the base span. Its justification is not
  // taken over.
  t.append_text(named).append_text(Text("no")).append_text(other);
  EXPECT_EQ(t.plain(), "12noabc");
  EXPECT_EQ(t.spans(),
            (std::vector<Span>{span(2, 2, ""), span(4, 7, bold()), span(5, 7, "red")}));
  EXPECT_EQ(t.justify(), std::nullopt);
}

TEST(TextAppend, AppendingItselfDoublesTheText) {
  Text t = with_spans("ab", {span(0, 1)});
  // Source and target are one object, so the old length and the old spans must be settled before
  // anything grows. The copy of 0..1 moves by the old length 2 and becomes 2..3.
  t.append_text(t);
  EXPECT_EQ(t.plain(), "abab");
  EXPECT_EQ(t.spans(), (std::vector<Span>{span(0, 1), span(2, 3)}));
}

TEST(TextJoin, SeparatorItemsAndEmptyCases) {
  const std::vector<Text> items = {Text("a"), with_spans("b", {span(0, 1)}), Text("c")};
  Text comma(", ");
  Text joined = comma.join(items);
  EXPECT_EQ(joined.plain(), "a, b, c");
  // In "a, b, c" the b sits at byte 3, so its span 0..1 becomes 3..4. The separator has no style
  // and adds no spans of its own.
  EXPECT_EQ(joined.spans(), (std::vector<Span>{span(3, 4)}));

  Text styled_sep = Text::styled("", "sep");
  styled_sep.set_overflow(Overflow::Ellipsis);
  Text concat = styled_sep.join(items);
  EXPECT_EQ(concat.plain(), "abc");
  EXPECT_EQ(concat.spans(), (std::vector<Span>{span(1, 2)}));  // no zero-length "sep" spans

  // With no items the result is still a text with the separator's style and settings, not a
  // default one.
  Text empty = styled_sep.join({});
  EXPECT_EQ(empty.plain(), "");
  EXPECT_EQ(empty.style(), StyleType("sep"));
  EXPECT_EQ(empty.overflow(), Overflow::Ellipsis);

  Text dash = Text::styled("-", "d");
  // In "a-b-c" the separators are at 1 and 3; their spans are interleaved with the item's span in
  // text order.
  EXPECT_EQ(dash.join(items).spans(),
            (std::vector<Span>{span(1, 2, "d"), span(2, 3), span(3, 4, "d")}));
}

// ---- styling ----

TEST(TextStylize, ClampsEndAndRefusesEmptyOrFalsy) {
  // An end past the text is cut to its length, 5 here. A start at or past the length, an end not
  // beyond the start, a null style and an empty name each leave the span list untouched.
  struct Case {
    std::size_t start, end;
    StyleType style;
    std::vector<Span> expected;
  };
  const std::vector<Case> cases = {
      {2, 100, "s", {span(2, 5)}},
      {5, 9, "s", {}},
      {3, 3, "s", {}},
      {4, 2, "s", {}},
      {0, 5, StyleType(), {}},
      {0, 5, "", {}},
  };
  for (const Case& c : cases) {
    Text t("abcde");
    t.stylize(c.style, c.start, c.end);
    EXPECT_EQ(t.spans(), c.expected) << c.start << ".." << c.end;
  }
}

TEST(TextStylize, BeforeGoesToTheFront) {
  Text t("abcd");
  t.stylize("a", 0, 1);
  t.stylize_before("b", 1, 2);
  // The order is that of insertion, not of position: the span at 1..2 stands before the one at
  // 0..1 because it was put in front.
  EXPECT_EQ(t.spans(), (std::vector<Span>{span(1, 2, "b"), span(0, 1, "a")}));
}

TEST(TextStylize, OffsetsInsideACharacterSnapToItsBoundaries) {
  Text t("h\xc3\xa9llo");  // "héllo", é is bytes 1..3
  t.stylize("s", 2, 2);    // empty: nothing
  t.stylize("s", 2, 4);    // start snaps down to 1
  t.stylize("s", 0, 2);    // end snaps up to 3
  EXPECT_EQ(t.spans(), (std::vector<Span>{span(1, 4), span(0, 3)}));
  // Unlike stylize, set_spans keeps empty and reversed spans. An end that does not lie beyond its
  // start snaps down: the end 2 inside é becomes 1 in both the first and the last span, not 3. The
  // end 99 is cut to the 6 bytes of the text.
  t.set_spans({span(2, 2), span(0, 99), span(5, 2)});
  EXPECT_EQ(t.spans(), (std::vector<Span>{span(1, 1), span(0, 6), span(5, 1)}));
}

TEST(TextStylize, EveryOffsetOfWellFormedAndMalformedTextTakesItsCharacterBoundaries) {
  // Offsets on bytes that start a character, inside one, on lone
  // continuation bytes and in cut sequences: a span always starts where the
  // character holding its start starts and ends where the one holding its
  // end ends, as the boundary functions find them.
  const std::string texts[] = {"plain", "h\xc3\xa9llo", "\xe2\x82\xac\xf0\x9f\x98\x80x", "\x80\x80" "a\xbf",
                               "a\xe2\x82", "\xf0\x9f\x98", "\xc3\xa9\x80\x80\x80" "b", "\xe2\x82\xe2\x82\xac"};
  for (const std::string& plain : texts) {
    // The loops run past the end of the text on purpose, so that refused starts and clamped ends
    // are covered along with every byte inside.
    for (std::size_t start = 0; start <= plain.size() + 1; ++start) {
      for (std::size_t end = start + 1; end <= plain.size() + 2; ++end) {
        Text t(plain);
        t.stylize("s", start, end);
        if (start >= plain.size()) {
          EXPECT_TRUE(t.spans().empty());
          continue;
        }
        // The end is clamped before it is rounded up, so the boundary function is asked about an
        // offset within the text.
        const std::size_t to = std::min(end, plain.size());
        EXPECT_EQ(t.spans(), (std::vector<Span>{span(utf8::floor_boundary(plain, start),
                                                     utf8::ceil_boundary(plain, to))}))
            << ::testing::PrintToString(plain) << " " << start << ".." << end;
      }
    }
  }
}

TEST(TextAssign, IsTheTextMadeOfItsPlainWhateverWasThere) {
  Text styled = Text::styled("a longer text made before, with spans", "bold");
  styled.stylize("red", 2, 30);
  styled.set_overflow(Overflow::Ellipsis);
  styled.set_justify(Justify::Right);
  styled.set_no_wrap(true);
  styled.set_tab_size(2);
  struct Case {
    const char* name;
    std::string plain;
  };
  // The control-code case holds assign to the same stripping as the constructor, since the
  // expected text is built from the same string.
  const Case cases[] = {{"short", "x = 1"}, {"empty", ""}, {"controls", "a\rb\x07" "c\x08\x0b\x0c" "d\ne"},
                        {"long", std::string(300, 'q')}, {"several bytes", "\xc3\xa9\xe6\x97\xa5"}};
  for (const Case& c : cases) {
    // Starting from a default text and from one with every setting changed shows that no style,
    // span or setting survives the assignment.
    for (const Text& before : {Text(), styled}) {
      Text t = before;
      t.assign(c.plain);
      const Text want(c.plain);
      EXPECT_EQ(t.plain(), want.plain()) << c.name;
      EXPECT_TRUE(t.spans().empty()) << c.name;
      EXPECT_EQ(t.style(), want.style()) << c.name;
      EXPECT_EQ(t.overflow(), want.overflow()) << c.name;
      EXPECT_EQ(t.justify(), want.justify()) << c.name;
      EXPECT_EQ(t.no_wrap(), want.no_wrap()) << c.name;
      EXPECT_EQ(t.tab_size(), want.tab_size()) << c.name;
    }
  }
  // Its own string, or a piece of it, is read before it is replaced.
  Text own("head and tail, long enough to live outside the string");
  // The view points into the text's own buffer, and "head and " is 9 bytes, so the source overlaps
  // its destination at a different offset.
  own.assign(std::string_view(own.plain()).substr(9));
  EXPECT_EQ(own.plain(), "tail, long enough to live outside the string");
  own.assign(own.plain());
  EXPECT_EQ(own.plain(), "tail, long enough to live outside the string");
}

TEST(TextPad, PadLeftMovesSpansByBytes) {
  Text t("h\xc3\xa9llo");
  t.stylize("s", 0, 3);  // "hé"
  // The arrow is 3 bytes in UTF-8, so two of them move the span from 0..3 to 6..9 although the
  // padding is two characters.
  t.pad_left(2, U'\u2192');
  EXPECT_EQ(t.plain(), "\xe2\x86\x92\xe2\x86\x92h\xc3\xa9llo");
  EXPECT_EQ(t.spans(), (std::vector<Span>{span(6, 9)}));
  t.pad_right(1, U'.');
  // Padding by zero must change nothing, and right padding leaves spans alone, so the span is
  // still 6..9. The single-byte star below then moves it to 7..10.
  t.pad(0);
  EXPECT_EQ(t.spans(), (std::vector<Span>{span(6, 9)}));
  t.pad(1, U'*');
  EXPECT_EQ(t.plain(), "*\xe2\x86\x92\xe2\x86\x92h\xc3\xa9llo.*");
  EXPECT_EQ(t.spans(), (std::vector<Span>{span(7, 10)}));
}

// ---- replacing the plain text ----

TEST(TextSetPlain, KeepsCharacterPositions) {
  struct Case {
    std::string plain;
    std::vector<Span> expected;
  };
  // Spans are carried over by character index, here 2 to 5, and turned back into bytes of the new
  // string. In "héllo" characters 2 to 5 are bytes 3..6 because é takes two. A span starting at or
  // past the new end is dropped, and one running past it is clipped.
  const std::vector<Case> cases = {
      {"abc", {span(2, 3)}},
      {"ab", {}},
      {"abcdefgh", {span(2, 5)}},
      {"xyzdef", {span(2, 5)}},
      {"h\xc3\xa9llo", {span(3, 6)}},
      {"\xe7\x95\x8c", {}},
  };
  for (const Case& c : cases) {
    Text t = with_spans("abcdef", {span(2, 5)});
    t.set_plain(c.plain);
    EXPECT_EQ(t.plain(), c.plain);
    EXPECT_EQ(t.spans(), c.expected) << c.plain;
  }
}

TEST(TextTruncate, OverflowModesAndPadding) {
  struct Case {
    std::string plain;
    std::size_t width;
    std::optional<Overflow> overflow;
    bool pad;
    std::string expected;
  };
  // Widths are terminal cells, not bytes or characters. The ellipsis takes one of the cells, so
  // width 4 leaves three letters. Ignore neither cuts nor pads, even when padding is asked for. In
  // the last case the second two-cell character does not fit in the one cell left, and a space
  // fills it although padding is off.
  const std::vector<Case> cases = {
      {"abcdefgh", 4, Overflow::Ellipsis, false, "abc\xe2\x80\xa6"},
      {"abcdefgh", 4, Overflow::Crop, false, "abcd"},
      {"abcdefgh", 4, std::nullopt, true, "abcd"},
      // A line never exceeds its width: no room for the ellipsis at width 0.
      {"abc", 0, Overflow::Ellipsis, false, ""},
      {"abc", 1, Overflow::Ellipsis, false, "\xe2\x80\xa6"},
      {"abcdefgh", 4, Overflow::Ignore, true, "abcdefgh"},
      {"abc", 6, Overflow::Ignore, true, "abc"},
      {"abc", 6, std::nullopt, true, "abc   "},
      {"abc", 6, std::nullopt, false, "abc"},
      {"\xe7\x95\x8c\xe7\x95\x8c", 3, Overflow::Fold, false, "\xe7\x95\x8c "},
  };
  for (const Case& c : cases) {
    Text t(c.plain);
    t.truncate(c.width, c.overflow, c.pad);
    EXPECT_EQ(t.plain(), c.expected) << c.plain << " @" << c.width;
  }
}

TEST(TextTruncate, UsesOwnOverflowAndClipsSpans) {
  Text t = with_spans("abcdefgh", {span(1, 8), span(6, 8)});
  t.set_overflow(Overflow::Ellipsis);
  t.truncate(4);
  EXPECT_EQ(t.plain(), "abc\xe2\x80\xa6");
  // The ellipsis is 3 bytes, so the new text is 6 bytes long: 1..8 is clipped to 1..6, while 6..8
  // would now start at the end and is removed.
  EXPECT_EQ(t.spans(), (std::vector<Span>{span(1, 6)}));
}

TEST(TextCrop, RightCropAndRstrip) {
  Text t = with_spans("abcdef", {span(0, 2), span(3, 6), span(4, 5)});
  t.right_crop(2);
  EXPECT_EQ(t.plain(), "abcd");
  // Cutting to 4 bytes clips 3..6 to 3..4 and removes 4..5, which would start at the new end.
  EXPECT_EQ(t.spans(), (std::vector<Span>{span(0, 2), span(3, 4)}));
  // Zero must leave the text as it is, and an amount beyond the length, as below, empties it
  // instead of wrapping round.
  t.right_crop(0);
  EXPECT_EQ(t.plain(), "abcd");
  t.right_crop(10);
  EXPECT_EQ(t.plain(), "");
  EXPECT_TRUE(t.spans().empty());

  Text wide("a\xc3\xa9");  // a cut inside é removes all of it
  wide.right_crop(1);
  EXPECT_EQ(wide.plain(), "a");

  // The tail mixes a space, a tab, the three-byte U+3000 and 0x1F, so stripping has to step back
  // by characters and use the Python whitespace set.
  Text spaces("abc \t\xe3\x80\x80\x1f");
  spaces.rstrip();
  EXPECT_EQ(spaces.plain(), "abc");
  Text keep("abc\xe2\x80\x8b");  // U+200B is not Python whitespace
  keep.rstrip();
  EXPECT_EQ(keep.plain(), "abc\xe2\x80\x8b");
}

// ---- tabs and indentation ----

TEST(TextTabs, ExpandTabsToCellStops) {
  struct Case {
    std::string plain;
    std::size_t tab_size;
    std::string expected;
  };
  // A tab fills up to the next multiple of the tab size, counted in cells from the start of its
  // line. After "ab" with size 4 that is two spaces, and after "abcd" a full four. The two-cell
  // character also gets two spaces. Size 0 leaves the tab in place.
  const std::vector<Case> cases = {
      {"\tx", 8, "        x"},
      {"ab\tc", 4, "ab  c"},
      {"a\tb\n\tc", 4, "a   b\n    c"},
      {"abcd\te", 4, "abcd    e"},
      {"a\tb", 0, "a\tb"},
      {"no tabs", 4, "no tabs"},
      {"\xe7\x95\x8c\tx", 4, "\xe7\x95\x8c  x"},
      {"a\t\tb\n", 2, "a   b\n"},
  };
  for (const Case& c : cases) {
    Text t(c.plain);
    t.expand_tabs(c.tab_size);
    EXPECT_EQ(t.plain(), c.expected) << c.plain;
  }
}

TEST(TextTabs, SpansFollowTheirCharacters) {
  // The tab at byte 1 becomes three spaces, bytes 1..4, so its span grows with it and whatever
  // followed moves from 2 to 4.
  Text t = with_spans("a\tb", {span(1, 2, "tab"), span(2, 3, "b"), span(0, 3, "all")});
  t.expand_tabs(4);
  EXPECT_EQ(t.plain(), "a   b");
  // The span across the tab boundary comes back as one span per piece.
  EXPECT_EQ(t.spans(),
            (std::vector<Span>{span(1, 4, "tab"), span(0, 4, "all"), span(4, 5, "b"),
                               span(4, 5, "all")}));

  Text based = Text::styled("x\ty", "base");
  based.expand_tabs(4);
  // The base style is also written out as a span for each piece, while the text keeps it as its
  // base style.
  EXPECT_EQ(based.spans(), (std::vector<Span>{span(0, 4, "base"), span(4, 5, "base")}));
  EXPECT_EQ(based.style(), StyleType("base"));
}

// Spans in order (a highlighter's, or decoded colours) across lines and tabs:
// one span per line or part between tabs, each widened with a tab it ends on.
TEST(TextTabs, SpansInOrderAcrossLinesAndTabs) {
  // The newline is byte 3 and the second tab byte 6. After expansion they are byte 5 and bytes
  // 8..10, so "y" over 2..7 becomes 4..6 on the first line and 6..10 on the second.
  Text t = with_spans("a\tb\ncd\te", {span(0, 3, "x"), span(2, 7, "y"), span(6, 8, "z")});
  t.expand_tabs(4);
  EXPECT_EQ(t.plain(), "a   b\ncd  e");
  EXPECT_EQ(t.spans(), (std::vector<Span>{span(0, 4, "x"), span(4, 5, "x"), span(4, 6, "y"), span(6, 10, "y"),
                                          span(8, 10, "z"), span(10, 11, "z")}));
}

TEST(TextIndent, DetectIndentation) {
  struct Case {
    std::string plain;
    std::size_t expected;
  };
  // These results match the greatest common divisor of the even indents: 6 and 4 give 2. An odd
  // indent does not count, so a lone 3 gives 1, and 1 is also the answer for empty text.
  const std::vector<Case> cases = {
      {"a\n  b\n    c\n", 2}, {"a\n   b\n", 1}, {"a\n    b\n        c", 4},
      {"", 1},                {"      x\n    y", 2}, {"\tx\n  y", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(c.plain).detect_indentation(), c.expected) << c.plain;
}

TEST(TextIndent, GuidesReplaceIndentationLevels) {
  const std::string bar = "\xe2\x94\x82";  // "│"
  Text t("a\n    b\n\n    c");
  Text guided = t.with_indent_guides(4, bar, "dim");
  EXPECT_EQ(guided.plain(), "a\n" + bar + "   b\n" + bar + "   \n" + bar + "   c");
  // The bar is 3 bytes, so one level is 6 bytes and the guides start at bytes 2, 10 and 17. The
  // blank line takes the guides of the line after it.
  const std::size_t g = bar.size() + 3;  // bytes of one guide level
  EXPECT_EQ(guided.spans(),
            (std::vector<Span>{span(2, 2 + g, "dim"), span(4 + g, 4 + 2 * g, "dim"),
                               span(5 + 2 * g, 5 + 3 * g, "dim")}));

  Text trailing("a\n    b\n");
  Text tg = trailing.with_indent_guides(4, bar, "dim");
  EXPECT_EQ(tg.plain(), "a\n" + bar + "   b\n");
  // The last (empty) line's base style is the guide style: a zero-length span.
  ASSERT_FALSE(tg.spans().empty());
  EXPECT_EQ(tg.spans().back(), span(tg.plain().size(), tg.plain().size(), "dim"));

  Text cr;
  // The constructor would strip the carriage return. Here it reaches the guide code, which must
  // treat a line of two spaces and a carriage return as blank, and it is gone from the result.
  cr.set_plain("  x\n  \r\n  y");  // set_plain keeps the carriage return
  EXPECT_EQ(cr.with_indent_guides(2, "|", "g").plain(), "| x\n| \n| y");
}

// A long run of blank lines before a deep line must not repeat its guides on
// every blank line: the copy stays within a small multiple of the text.
TEST(TextIndent, BlankRunBeforeDeepLineStaysLinear) {
  const std::string bar = "\xe2\x94\x82";
  const std::string text = std::string(2000, '\n') + std::string(8000, ' ') + "x";
  const Text guided = Text(text).with_indent_guides(4, bar, "dim");
  // The deep line alone holds 2000 guides of 6 bytes, 12000 bytes. Repeated on all 2000 blank
  // lines that would be about 24 million bytes, against a limit of 8 * 10001 = 80008.
  EXPECT_LT(guided.plain().size(), 8 * text.size());
  // The blank lines right before the line still carry its guides, the first stay empty.
  const std::vector<Text> lines = guided.split("\n", false, true).value();
  ASSERT_EQ(lines.size(), 2001u);
  // A fully guided blank line equals the deep line without its final x, hence the cut of one byte.
  EXPECT_EQ(lines[1999].plain(), lines[2000].plain().substr(0, lines[2000].plain().size() - 1));
  EXPECT_EQ(lines[0].plain(), "");

  // Ordinary runs are guided whole.
  std::string code = "a\n";
  for (int i = 0; i < 40; ++i) code += "\n";
  code += "            b";
  const std::vector<Text> ordinary = Text(code).with_indent_guides(4, bar, "dim").split("\n", false, true).value();
  // Twelve spaces make three levels of 4. The bounds skip the first line and the last, leaving the
  // 40 blank lines between.
  for (std::size_t i = 1; i + 1 < ordinary.size(); ++i) EXPECT_EQ(ordinary[i].plain(), bar + "   " + bar + "   " + bar + "   ") << i;
}

TEST(TextIndent, GuideKeepsSpansAndLineText) {
  Text t = with_spans("x\n  yz", {span(4, 6, "y")});
  // Without a given size the indent is detected, 2 here. The two-byte guide is still followed by
  // one space, so the line grows by a byte and the span over "yz" moves from 4..6 to 5..7. Guide
  // spans come after the text's own.
  Text guided = t.with_indent_guides(std::nullopt, "||", "g");
  // A guide longer than one character never eats into the line's text.
  EXPECT_EQ(guided.plain(), "x\n|| yz");
  EXPECT_EQ(guided.spans(), (std::vector<Span>{span(5, 7, "y"), span(2, 5, "g")}));

  Text zero("  a");
  // An indent size of 0 has no levels to draw, so the text must come back unchanged.
  EXPECT_EQ(zero.with_indent_guides(0, "|", "g").plain(), "  a");
  // An empty guide keeps the remaining leading spaces of the line.
  Text deep("      a");
  EXPECT_EQ(deep.with_indent_guides(3, "", "g").plain(), "      a");
}

// ---- dividing and splitting ----

TEST(TextDivide, PartsAndTheirSpans) {
  struct Case {
    std::vector<std::size_t> offsets;
    std::vector<std::string> parts;
    std::vector<std::vector<Span>> spans;
  };
  // Offsets are cut points and n of them give n + 1 parts. One past the end is taken as the end.
  // With {5, 3} the parts are 0..5, an empty one, and 3..8, so "de" appears in both outer parts
  // and the span 2..7 is rebased in each.
  const std::vector<Case> cases = {
      {{3, 6}, {"abc", "def", "gh"}, {{span(2, 3)}, {span(0, 3)}, {span(0, 1)}}},
      {{0}, {"", "abcdefgh"}, {{}, {span(2, 7)}}},
      {{20}, {"abcdefgh", ""}, {{span(2, 7)}, {}}},
      {{5, 3}, {"abcde", "", "defgh"}, {{span(2, 5)}, {}, {span(0, 4)}}},
      {{}, {"abcdefgh"}, {{span(2, 7)}}},
  };
  for (const Case& c : cases) {
    Text t = with_spans("abcdefgh", {span(2, 7)});
    std::vector<Text> parts = t.divide(c.offsets);
    ASSERT_EQ(plains(parts), c.parts);
    for (std::size_t i = 0; i < parts.size(); ++i) EXPECT_EQ(parts[i].spans(), c.spans[i]);
  }
}

TEST(TextDivide, BackwardsOffsetsMoveSpansLikeAscendingOnes) {
  Text t = with_spans("abcdefgh", {span(4, 6), span(0, 8, "all"), span(3, 3, "empty")});
  t.set_justify(Justify::Full);
  // The last part starts at byte 3, so 4..6 becomes 1..3 there. The zero-length span at 3 is in no
  // part, not even the one that starts at its position.
  std::vector<Text> parts = t.divide(std::vector<std::size_t>{5, 3});
  EXPECT_EQ(parts[0].spans(), (std::vector<Span>{span(4, 5), span(0, 5, "all")}));
  EXPECT_TRUE(parts[1].spans().empty());
  EXPECT_EQ(parts[2].spans(), (std::vector<Span>{span(1, 3), span(0, 5, "all")}));
  for (const Text& p : parts) EXPECT_EQ(p.justify(), Justify::Full);
}

TEST(TextDivide, OffsetInsideACharacterCutsBeforeIt) {
  Text t("a\xc3\xa9z");
  // Byte 2 is the second byte of é, so the cut moves back to 1 and the character stays whole.
  EXPECT_EQ(plains(t.divide(std::vector<std::size_t>{2})),
            (std::vector<std::string>{"a", "\xc3\xa9z"}));
}

TEST(TextSplit, Separators) {
  struct Case {
    std::string plain, separator;
    bool include, allow_blank;
    std::vector<std::string> parts;
  };
  // The last flag governs the blank part after a final separator; blanks between or before
  // separators stay, so "a,,b" has three parts even without it. Matching runs left to right
  // without overlap: "aaa" split by "aa" leaves a blank and "a".
  const std::vector<Case> cases = {
      {"a\nb\n", "\n", false, false, {"a", "b"}},
      {"a\nb\n", "\n", false, true, {"a", "b", ""}},
      {"a\nb", "\n", true, false, {"a\n", "b"}},
      {"a\nb\n", "\n", true, false, {"a\n", "b\n"}},
      {"a\nb\n", "\n", true, true, {"a\n", "b\n", ""}},
      {"ababab", "ab", false, false, {"", "", ""}},
      {"abc", ",", true, false, {"abc"}},
      {"a,,b", ",", false, false, {"a", "", "b"}},
      {"aaa", "aa", false, false, {"", "a"}},
      // A byte sequence matching inside a character is not a separator.
      {"\xc3\xa9|\xc3\xa9", "\xa9", false, false, {"\xc3\xa9|\xc3\xa9"}},
  };
  for (const Case& c : cases) {
    auto parts = Text(c.plain).split(c.separator, c.include, c.allow_blank);
    // Stops the test on a failed split, since the next line takes the value.
    ASSERT_TRUE(parts.ok());
    EXPECT_EQ(plains(parts.value()), c.parts) << c.plain << " / " << c.separator;
  }
}

TEST(TextSplit, SpansAcrossSeparatorAndErrors) {
  // The span covers "b,c". The comma is dropped, so the first part keeps 1..2, and the second,
  // starting at byte 3, gets 0..1.
  Text t = with_spans("ab,cd", {span(1, 4)});
  auto parts = t.split(",").value();
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].spans(), (std::vector<Span>{span(1, 2)}));
  EXPECT_EQ(parts[1].spans(), (std::vector<Span>{span(0, 1)}));

  Text whole = with_spans("abc", {span(0, 2)});
  // With no separator found, the single part equals the whole text, spans included.
  EXPECT_EQ(whole.split(",", true).value(), std::vector<Text>{whole});

  auto refused = t.split("");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "separator must not be empty");
}

// ---- character classes and measurement ----

TEST(TextChars, PythonSpaceSetIsExact) {
  const std::vector<char32_t> spaces = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x1C, 0x1D, 0x1E, 0x1F,
                                        0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028,
                                        0x2029, 0x202F, 0x205F, 0x3000};
  // Mostly direct neighbours of the accepted code points, such as 0x1B before 0x1C and 0x200B
  // after 0x200A, so a range that is one too wide fails here.
  const std::vector<char32_t> others = {0x08, 0x0E, 0x1B, 0x21, 0x84, 0x86, 0x9F, 0xA1,
                                        0x180E, 0x200B, 0x200D, 0x2060, 0xFEFF, 0x3001};
  for (char32_t c : spaces) EXPECT_TRUE(is_python_space(c)) << std::hex << static_cast<unsigned>(c);
  for (char32_t c : others) EXPECT_FALSE(is_python_space(c)) << std::hex << static_cast<unsigned>(c);
}

TEST(TextChars, SplitlinesFollowsPythonBoundaries) {
  using V = std::vector<std::string_view>;
  // A carriage return followed by a newline is one break, and a break at the very end adds no
  // empty line after it.
  EXPECT_EQ(python_splitlines("a\r\nb\rc\n"), (V{"a", "b", "c"}));
  EXPECT_EQ(python_splitlines("a\n\n"), (V{"a", ""}));
  // 0x1F counts as whitespace for is_python_space but does not end a line, unlike 0x1C to 0x1E
  // below.
  EXPECT_EQ(python_splitlines("x\x1fy"), (V{"x\x1fy"}));
  EXPECT_EQ(python_splitlines(""), V{});
  EXPECT_EQ(python_splitlines("\n"), V{""});
  EXPECT_EQ(python_splitlines("1\x0b" "2\x0c" "3\x1c" "4\x1d" "5\x1e" "6\xc2\x85" "7\xe2\x80\xa8"
                              "8\xe2\x80\xa9" "9"),
            (V{"1", "2", "3", "4", "5", "6", "7", "8", "9"}));
  // Two breaks, not three: the first carriage return stands alone and the second pairs with the
  // newline.
  EXPECT_EQ(python_splitlines("\r\r\n"), (V{"", ""}));
}

TEST(TextChars, CharToByte) {
  EXPECT_EQ(char_to_byte("h\xc3\xa9llo", 2), 3u);
  // A character index past the end gives the byte length instead of running on.
  EXPECT_EQ(char_to_byte("ab", 5), 2u);
  EXPECT_EQ(char_to_byte("ab", 0), 0u);
}

TEST(TextMeasure, PlainMeasurement) {
  struct Case {
    std::string plain;
    Measurement expected;
  };
  // The first number is the widest word and the second the widest line, both in cells. Text of
  // spaces alone has no word, so both are its full width. 0x1F parts words but takes no cell,
  // which is why "ab" and "cd" give 2 and 4.
  const std::vector<Case> cases = {
      {"hello world\nfoo", {5, 11}},
      {"", {0, 0}},
      {"   ", {3, 3}},
      {"ab\x1f" "cd", {2, 4}},
      {"\xe7\x95\x8c\xe7\x95\x8c x", {4, 6}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(measure_plain(c.plain), c.expected) << c.plain;
    EXPECT_EQ(Text(c.plain).measurement(), c.expected);
  }
  EXPECT_EQ(Text("a\tb").cell_len(), 2u);
}

TEST(TextPrinted, BaseStyleBecomesFrontSpan) {
  Text t = Text::styled("hello world", bold());
  t.stylize("red", 0, 5);
  t.set_justify(Justify::Center);
  t.set_tab_size(2);
  Text printed = t.printed_text();
  EXPECT_TRUE(printed.style().is_null_style());
  EXPECT_EQ(printed.justify(), std::nullopt);
  EXPECT_EQ(printed.tab_size(), std::nullopt);
  // The base style becomes a span over all 11 bytes, placed ahead of the existing one.
  EXPECT_EQ(printed.spans(), (std::vector<Span>{span(0, 11, bold()), span(0, 5, "red")}));
  // Here an empty style name leaves no span, whereas append_text records one for it.
  EXPECT_TRUE(Text::styled("x", "").printed_text().spans().empty());
}

// Collects the pieces a streamed render hands over.
struct Pieces final : SegmentSink {
  std::vector<std::vector<Segment>> pieces;
  // Copies the segments, because the span is just a view of storage owned by the renderer.
  void write(std::span<Segment> segments) override { pieces.emplace_back(segments.begin(), segments.end()); }
};

TEST(Text, StreamedConsoleRenderIsTheWholeRenderALineAtATime) {
  // Styles may be objects or names; names are parsed here without reporting an error, so the
  // render needs no console.
  const StyleResolver resolve = [](const StyleType& st) {
    if (const Style* s = st.as_style()) return *s;
    return Style::parse_or_null(*st.as_name());
  };
  auto styled = [](std::string plain, std::vector<Span> spans) {
    Text t(std::move(plain));
    t.set_spans(std::move(spans));
    return t;
  };
  std::vector<Text> texts = {
      Text(""),
      Text("one line"),
      Text("ends with a newline\n"),
      Text("\n\n"),
      styled("a span across\nthe line break and on", {{2, 20, StyleType("bold")}, {0, 4, StyleType("red")}, {5, 5, StyleType("blue")}}),
      styled("tab\there\tand\tthere\nwide \u65e5\u672c\u8a9e words that wrap around", {{0, 3, StyleType("italic")}, {20, 30, StyleType("green")}}),
      Text("trailing spaces      \nx"),
  };
  Text justified("centred words in a line\nand another");
  justified.set_justify(Justify::Center);
  texts.push_back(justified);
  for (const Text& text : texts) {
    // Width 80 leaves these lines unwrapped, 7 forces wrapping, and 1 is narrower than a two-cell
    // character.
    for (std::size_t width : {80u, 7u, 1u}) {
      for (const Justify justify : {Justify::Default, Justify::Full, Justify::Right}) {
        for (const std::optional<Overflow> overflow : {std::optional<Overflow>(), std::optional(Overflow::Ellipsis),
                                                       std::optional(Overflow::Ignore)}) {
          const std::vector<Segment> whole = text.render_for_console(resolve, width, justify, overflow, std::nullopt, 4);
          Pieces pieces;
          text.render_for_console_stream(resolve, width, justify, overflow, std::nullopt, 4, pieces);
          std::vector<Segment> joined;
          for (std::size_t i = 0; i < pieces.pieces.size(); ++i) {
            const std::vector<Segment>& piece = pieces.pieces[i];
            // One line each, its newline in front.
            EXPECT_EQ(std::count(piece.begin(), piece.end(), Segment::line()), i == 0 ? 0 : 1) << text.plain();
            joined.insert(joined.end(), piece.begin(), piece.end());
          }
          // Joining the pieces in the order they were written must give the whole render segment
          // by segment, not just the same characters.
          EXPECT_EQ(joined, whole) << text.plain() << " at " << width;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vorn
