/*
 * Feeds captured terminal output to AnsiDecoder and from_ansi and checks the plain text and style
 * spans that come back. The table tests decode a line both as a whole Text and as runs handed to a
 * callback, and require the two routes to agree. Others cover control characters, extended
 * colours, line splitting and the joining of decoded lines. A decoder keeps its current style
 * between calls, so the tables make a new one for each case, and one test reuses a decoder to
 * check exactly that carry-over.
 */
#include "vorn/ansi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn {
namespace {

Style parse(std::string_view definition) { return Style::parse(definition).value(); }

// The range is half open and counts UTF-8 bytes, not characters: a lone U+4E2D in italics is
// span(0, 3, "italic").
Span span(std::size_t start, std::size_t end, std::string_view definition) {
  return Span{start, end, StyleType(parse(definition))};
}

struct LineCase {
  const char* name;
  std::string input;
  std::string plain;
  std::vector<Span> spans;
};

TEST(AnsiDecoder, DecodeLine) {
  // Some literals are split, as in "\x1b" "7b", because a hex escape takes in every hex digit that
  // follows it. A colour cut short still uses up its arguments: in 38;2;1;2 the trailing 1 and 2
  // do not turn into bold and dim. An unknown mode such as 38;7 loses just those two codes, so a 4
  // after it still underlines. An empty piece, or a number too large for 32 bits, acts like code 0
  // and clears what came before it.
  const LineCase cases[] = {
      {"bold then reset", "\x1b[1mbold\x1b[0m plain", "bold plain", {span(0, 4, "bold")}},
      {"two codes", "\x1b[31;1mX", "X", {span(0, 1, "color(1) bold")}},
      {"empty parameters reset", "\x1b[1m\x1b[mX", "X", {}},
      {"empty piece resets", "\x1b[1;;3mX", "X", {span(0, 1, "italic")}},
      {"unknown extended mode skipped", "\x1b[1;38;7;4mX", "X", {span(0, 1, "bold underline")}},
      {"extended colour cut short", "\x1b[1;38;5mX", "X", {span(0, 1, "bold")}},
      {"truecolor cut short", "\x1b[38;2;1;2mX", "X", {}},
      {"value beyond 32 bits is a reset", "\x1b[1;99999999999mX", "X", {}},
      {"non-digit piece dropped", "\x1b[1;4:3;3mX", "X", {span(0, 1, "bold italic")}},
      {"letter ends the CSI sequence", "\x1b[1;x;3mX", ";3mX", {}},
      {"bright colours", "\x1b[91;104mX", "X", {span(0, 1, "color(9) on color(12)")}},
      {"switch off is explicit", "\x1b[1;22mX", "X", {span(0, 1, "not bold not dim")}},
      {"default colours", "\x1b[39;49mX", "X", {span(0, 1, "default on default")}},
      {"ignored codes", "\x1b[10;50;98;200mX", "X", {}},
      {"other CSI vanish", "\x1b[2Jabc\x1b[K", "abc", {}},
      {"designator consumed", "\x1b(Babc", "abc", {}},
      {"designator at end", "ab\x1b(", "ab", {}},
      {"single-character escapes", "a\x1b" "Mb\x1b_c\x1b]d", "abcd", {}},
      // What the pattern does not read stays text, but never its ESC.
      {"escape outside the pattern loses its ESC", "a\x1b" "7b", "a7b", {}},
      {"incomplete CSI loses its ESC", "a\x1b[12", "a[12", {}},
      {"lone ESC at the end dropped", "ab\x1b", "ab", {}},
      {"carriage return overwrites", "abc\rdef", "def", {}},
      {"trailing carriage return", "abc\r", "", {}},
      {"escapes before a carriage return are overwritten too", "\x1b[1mab\rc", "c", {}},
      {"link opened and closed",
       "\x1b]8;id=a;https://t.example\x1b\\link\x1b]8;;\x1b\\ after", "link after",
       {span(0, 4, "link https://t.example")}},
      // BEL ends an OSC as the string terminator does, whichever comes first.
      {"OSC 8 ended by BEL", "\x1b]8;;http://x\x07link\x1b]8;;\x07 after", "link after",
       {span(0, 4, "link http://x")}},
      {"title ended by BEL keeps the text up to a later terminator",
       "a\x1b]0;title\x07" "b \x1b[31mred\x1b[0m c\x1b\\d", "ab red cd", {span(3, 6, "color(1)")}},
      {"BEL after a terminator belongs to the text", "\x1b]0;t\x1b\\x\x07y", "xy", {}},
      {"OSC ended by BEL past a line feed stays text", "\x1b]0;t\nx\x07y", "0;t\nxy", {}},
      {"OSC other than 8 ignored", "\x1b]0;title\x1b\\x", "x", {}},
      // The terminator found for one OSC serves the ones after it.
      {"OSC payload holds an unterminated OSC", "\x1b]0;a\x1b]8;;u\x1b\\x\x1b]0;b", "x0;b", {}},
      {"OSC ends at a line feed", "\x1b]8;;u\nx\x1b\\y\x1b]8;;v\x1b\\z", "8;;u\nxyz",
       {span(7, 8, "link v")}},
      {"OSC 8 without second semicolon ignored", "\x1b]8;abc\x1b\\x", "x", {}},
      // A DCS, SOS, PM or APC string goes whole when its terminator is on the
      // line (BEL is part of it); else only its ESC and letter go.
      {"sixel image dropped whole", "a\x1bPq#0;2;0;0;0#0~~-\x1b\\b", "ab", {}},
      {"kitty image dropped whole", "\x1b[1ma\x1b_Gf=100,a=T;iVBORw0K\x1b\\b\x1b[0m", "ab",
       {span(0, 1, "bold"), span(1, 2, "bold")}},
      {"BEL inside a DCS string is data", "a\x1bPx\x07y\x1b\\b", "ab", {}},
      {"tmux passthrough", "a\x1bPtmux;\x1b\x1b]0;t\x07\x1b\\b", "ab", {}},
      {"SOS and PM strings", "a\x1bXs\x1b\\b\x1b^p\x1b\\c", "abc", {}},
      {"string without terminator on the line", "a\x1bPq\nb\x1b\\c", "aq\nbc", {}},
      {"multibyte text kept", "\x1b[3m\u4e2d\x1b[0m\u00e9", "\u4e2d\u00e9", {span(0, 3, "italic")}},
  };
  for (const auto& c : cases) {
    // A shared decoder would let a style left open in one case, such as the bold in "bold then
    // reset" without its reset, leak into the next.
    AnsiDecoder decoder;
    const Text text = decoder.decode_line(c.input);
    EXPECT_EQ(text.plain(), c.plain) << c.name;
    EXPECT_EQ(text.spans(), c.spans) << c.name;
    // The same line handed over in runs, each appended as the text was made.
    AnsiDecoder runs_decoder;
    Text from_runs;
    runs_decoder.decode_line_pieces(c.input, [&](std::string_view run, const Style* style) {
      // A null pointer marks an unstyled run. When a style is passed it must really set something,
      // or appending it would add a span that the whole-line result lacks.
      if (style) {
        EXPECT_FALSE(style->is_null()) << c.name;
        from_runs.append(run, StyleType(*style));
      } else {
        from_runs.append(run);
      }
    });
    // Compares more than the characters: appending the runs in order has to rebuild the same Text
    // that decode_line returned.
    EXPECT_EQ(from_runs, text) << c.name;
    // Both routes must also end in the same state, otherwise the following line would be styled
    // differently depending on which one was used.
    EXPECT_EQ(runs_decoder.style(), decoder.style()) << c.name;
  }
}

// Captured output holds escapes the decoder does not read and raw controls of
// its own; what is left of them must not reach a terminal, in any of the
// ways the decoded text is handed out.
TEST(AnsiDecoder, NoControlCharacterSurvives) {
  struct Case {
    const char* name;
    std::string input;
    std::string plain;
  };
  // The explicit lengths, as in the 6 bytes of the NUL case, are needed because a string built
  // from a bare literal stops at the first NUL. Dropping an escape character does not drop what
  // follows it, so "\x1b" "7x\x1b" "8" leaves "7x8".
  const Case cases[] = {
      {"full reset", "\x1b" "cAFTER", "cAFTER"},
      {"save and restore cursor", "\x1b" "7x\x1b" "8", "7x8"},
      {"G1 line drawing and shift out", "\x1b)0\x0eqqq\x0f", ")0qqq"},
      {"keypad modes (vim, less, top)", "\x1b=\x1b>x", "=>x"},
      {"truncated CSI at the end", "red\x1b[31", "red[31"},
      {"CSI interrupted by a control", "a\x1b[1\x05" "b", "a[1b"},
      {"enquiry, NUL, SUB, DEL", std::string("a\x05\x00\x1a\x7f" "b", 6), "ab"},
      {"8-bit CSI and OSC", "\u009b31mC\u009d0;t\u009c!", "31mC0;t!"},
      {"tab and line feed stay", "a\tb\nc", "a\tb\nc"},
      {"text around C2 that is not a C1", "\u00a9\u00c2x", "\u00a9\u00c2x"},
      // A malformed C2 byte goes, so that what is taken out never joins it
      // with the byte after into a C1 control.
      {"malformed C2 before a removed control", std::string("t\xc2\x00\x9b" "x", 5), "t\x9bx"},
      {"malformed C2 before a dropped escape", "t\xc2\x1b[1m\x9b" "x", "t\x9bx"},
      {"malformed C2 at the end", "t\xc2", "t"},
      {"long run with one control", std::string(40, 'x') + "\x1b" + std::string(40, 'y'),
       std::string(40, 'x') + std::string(40, 'y')},
      {"styled run", "\x1b[1ma\x1b" "7b\x1b[0m", "a7b"},
  };
  for (const auto& c : cases) {
    AnsiDecoder decoder;
    const Text text = decoder.decode_line(c.input);
    EXPECT_EQ(text.plain(), c.plain) << c.name;
    AnsiDecoder runs_decoder;
    std::string runs;
    runs_decoder.decode_line_pieces(c.input, [&](std::string_view run, const Style*) {
      // Where a removal leaves nothing between two escapes the callback must not be called, so
      // callers need not handle empty runs.
      EXPECT_FALSE(run.empty()) << c.name;
      runs += run;
    });
    EXPECT_EQ(runs, c.plain) << c.name;
    // from_ansi splits its input into lines and joins them again, yet the case holding a line feed
    // must come out the same as from decode_line, which keeps the break inside one text.
    EXPECT_EQ(from_ansi(c.input).plain(), c.plain) << c.name;
  }
  const Text styled = AnsiDecoder().decode_line("\x1b[1ma\x1b" "7b\x1b[0m");
  // Taking the escape out of the middle does not split the styling: "a7b" is covered by a single
  // bold span of 3 bytes.
  EXPECT_EQ(styled.spans(), (std::vector<Span>{span(0, 3, "bold")}));
}

// Marked controls show where something was taken out; the controls text
// never shows are still removed without a mark.
TEST(AnsiDecoder, MarkedControls) {
  // The length of 24 keeps the NUL from ending the string. The literal is broken after the hex
  // escapes so that a following "b", "c", "e" or "f" is not read as another hex digit.
  const std::string input = std::string("a\x00" "b\x1b" "c\u009b" "2J\x7f" "e\x07\x08\x0b\x0c" "f\x1b[31mred", 24);
  AnsiDecoder decoder;
  decoder.mark_controls(true);
  const Text text = decoder.decode_line(input);
  EXPECT_EQ(text.plain(), "a\uFFFD" "b\uFFFD" "c\uFFFD" "2J\uFFFD" "efred");
  // A mark is U+FFFD, 3 bytes in UTF-8. Before "red" stand the 7 bytes of "ab", "c", "2J" and "ef"
  // and 4 marks of 3 bytes, so its span starts at 7 + 12 = 19. The colour sequence itself was
  // understood and leaves no mark.
  EXPECT_EQ(text.spans(), (std::vector<Span>{span(19, 22, "color(1)")}));
  EXPECT_EQ(from_ansi(input, StyleType(), true).plain(), text.plain());
  // Marking is off unless asked for, and the same controls then vanish without a trace.
  EXPECT_EQ(from_ansi(input).plain(), "abc2Jefred");
}

TEST(AnsiDecoder, ExtendedColours) {
  struct Case {
    const char* input;
    bool foreground;
    const char* name;
    ColorType kind;
  };
  // Code 38 sets the foreground and 48 the background. Index 9 is below 16 and counts as a
  // standard colour, 208 is an eight-bit one, and 300 is clamped to 255. The channels 255, 128 and
  // 0 give the name #ff8000.
  const Case cases[] = {
      {"\x1b[38;5;208mX", true, "color(208)", ColorType::EightBit},
      {"\x1b[38;5;9mX", true, "color(9)", ColorType::Standard},
      {"\x1b[48;2;255;128;0mX", false, "#ff8000", ColorType::Truecolor},
      {"\x1b[48;5;300mX", false, "color(255)", ColorType::EightBit},
  };
  for (const auto& c : cases) {
    AnsiDecoder decoder;
    const Text text = decoder.decode_line(c.input);
    ASSERT_EQ(text.spans().size(), 1u) << c.input;
    const Style* style = text.spans()[0].style.as_style();
    ASSERT_NE(style, nullptr);
    const Color* color = c.foreground ? style->color() : style->bgcolor();
    const Color* other = c.foreground ? style->bgcolor() : style->color();
    ASSERT_NE(color, nullptr) << c.input;
    // The opposite ground must stay unset, which catches a decoder that mixes up 38 and 48 or sets
    // both.
    EXPECT_EQ(other, nullptr) << c.input;
    EXPECT_EQ(color->name, c.name) << c.input;
    EXPECT_EQ(color->kind, c.kind) << c.input;
  }
}

TEST(AnsiDecoder, StyleCarriesAcrossCallsAndLines) {
  AnsiDecoder decoder;
  // A line holding nothing but an escape yields empty text, but its effect is not lost: the bold
  // applies to the "x" of the next call.
  EXPECT_EQ(decoder.decode_line("\x1b[1m").plain(), "");
  const Text next = decoder.decode_line("x");
  EXPECT_EQ(next.spans(), (std::vector<Span>{span(0, 1, "bold")}));
  EXPECT_EQ(decoder.style(), parse("bold"));

  AnsiDecoder fresh;
  // The same carry-over works inside one call, where the bold opened before the line feed still
  // covers "b". Span offsets restart at 0 in each line.
  const std::vector<Text> lines = fresh.decode("\x1b[1ma\nb");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].spans(), (std::vector<Span>{span(0, 1, "bold")}));
  EXPECT_EQ(lines[1].plain(), "b");
  EXPECT_EQ(lines[1].spans(), (std::vector<Span>{span(0, 1, "bold")}));
}

std::vector<std::string> plains(const std::vector<Text>& texts) {
  std::vector<std::string> out;
  for (const Text& t : texts) out.push_back(t.plain());
  return out;
}

TEST(AnsiDecoder, LineSplitting) {
  using V = std::vector<std::string>;
  struct Case {
    std::string input;
    V decoded;
    V split;
  };
  // The two functions differ over what follows the last break: decode drops an empty final piece,
  // so "a\n" is one line and "" is none, while decode_split_newlines keeps it. A lone carriage
  // return does not split but overwrites, so "a\rb" becomes "b". "x\r" is still one line, though
  // its text has been wiped.
  const Case cases[] = {
      {"a\n", {"a"}, {"a", ""}},
      {"", {}, {""}},
      {"a\r\nb", {"a", "b"}, {"a", "b"}},  // "\r\n" is one line break in both
      {"a\r\n", {"a"}, {"a", ""}},
      {"a\n\nb", {"a", "", "b"}, {"a", "", "b"}},
      {"a\rb\nc", {"b", "c"}, {"b", "c"}},
      {"x\r", {""}, {""}},
  };
  for (const auto& c : cases) {
    // Temporary decoders keep the two calls independent, since a style left by the first would
    // otherwise be in force for the second.
    EXPECT_EQ(plains(AnsiDecoder().decode(c.input)), c.decoded) << c.input;
    EXPECT_EQ(plains(AnsiDecoder().decode_split_newlines(c.input)), c.split) << c.input;
  }
}

TEST(FromAnsi, JoinsLinesInBaseStyle) {
  const Text text = from_ansi("x\ny", StyleType("red"));
  EXPECT_EQ(text.plain(), "x\ny");
  EXPECT_EQ(text.style(), StyleType("red"));
  EXPECT_EQ(text.tab_size(), 8u);
  EXPECT_FALSE(text.justify().has_value());
  EXPECT_FALSE(text.overflow().has_value());
  EXPECT_FALSE(text.no_wrap().has_value());
  // The base style is set on the whole text, and the joining line feed, byte 1, also carries it as
  // a span of its own. "x" and "y" get no span because the input styles neither.
  EXPECT_EQ(text.spans(), (std::vector<Span>{Span{1, 2, StyleType("red")}}));

  const Text styled = from_ansi("\x1b[1ma\nb\x1b[0mc");
  EXPECT_EQ(styled.plain(), "a\nbc");
  // Without a base style the line feed gets no span, so the bold is in two pieces around byte 1.
  // The reset before "c" ends the second piece at 3.
  EXPECT_EQ(styled.spans(), (std::vector<Span>{span(0, 1, "bold"), span(2, 3, "bold")}));
}

}  // namespace
}  // namespace vorn
