#include "vorn_ext/sanitize.h"

#include <gtest/gtest.h>

namespace vorn_ext::sanitize {
namespace {

struct Case {
  std::string_view in, out;
};

TEST(SanitizeTerminalControls, ReplacesEveryControlButTabAndLineFeed) {
  const Case cases[] = {
      {"plain text", "plain text"},
      {"a\tb\nc", "a\tb\nc"},
      {"\r\x07\x1b[31m", "\xe2\x90\x8d\xe2\x90\x87\xe2\x90\x9b[31m"},  // CR, BEL, ESC -> U+240D, U+2407, U+241B
      {std::string_view("a\0b", 3), "a\xe2\x90\x80" "b"},              // NUL -> U+2400
      {"\x7f", "\xe2\x90\xa1"},                                       // DEL -> U+2421
      {"\xc2\x9b" "2J", "\\u{009B}2J"},                               // C1 CSI
      {"\xc2\x85", "\\u{0085}"},
      {"\x9b" "2J", "\xef\xbf\xbd" "2J"},  // a malformed byte (some terminals read it as CSI)
      {"\xc2\xa0\xc3\xa9", "\xc2\xa0\xc3\xa9"},
      {"\xe2\x80\xae", "\xe2\x80\xae"},  // bidi controls are the next function's
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitize_terminal_controls(c.in), c.out) << c.in;
  // Long safe stretches between the controls (passed over in steps) are kept as they are.
  const std::string a(5000, 'a'), b(70, 'b');
  EXPECT_EQ(sanitize_terminal_controls("\x1b" + a + "\xc3\xa9" + b + "\x9b" + a + "\x07\x07" + b + "\xe2\x80"),
            "\xe2\x90\x9b" + a + "\xc3\xa9" + b + "\xef\xbf\xbd" + a + "\xe2\x90\x87\xe2\x90\x87" + b + "\xef\xbf\xbd\xef\xbf\xbd");
  const std::string once = sanitize_terminal_controls("\x1b]8;;http://x\x07link\x1b]8;;\x07");
  EXPECT_EQ(sanitize_terminal_controls(once), once);
}

TEST(SanitizeBidiAndSingleLine, Table) {
  const Case bidi[] = {
      {"a\xe2\x80\xae" "b", "a\\u{202E}b"},
      {"\xd8\x9c\xe2\x81\xa6\xe2\x81\xa9\xe2\x80\x8e", "\\u{061C}\\u{2066}\\u{2069}\\u{200E}"},
      {"x\x1b y\xc2\x9b", "x\xe2\x90\x9b y\\u{009B}"},
      {"\xe2\x80\x8b", "\xe2\x80\x8b"},  // zero-width space: not a bidi control
  };
  for (const Case& c : bidi) EXPECT_EQ(sanitize_terminal_and_bidi_controls(c.in), c.out) << c.in;
  EXPECT_EQ(sanitize_single_line("a\tb\nc"), "a\xe2\x90\x89" "b\xe2\x90\x8a" "c");
  EXPECT_EQ(sanitize_single_line("\xe2\x80\xae\r"), "\\u{202E}\xe2\x90\x8d");
}

TEST(SanitizeAnsiForDecoder, Table) {
  const Case cases[] = {
      {"\x1b[1;31mred\x1b[0m", "\x1b[1;31mred\x1b[0m"},
      {"\x1b]8;;https://x\x07x", "x"},
      {"\x1b]0;title\n", "0;title\n"},
      {"\x1b]0;t\x1b\\after", "after"},
      {"\x1b(B", ""},
      {"\x1b[31", "\xe2\x90\x9b[31"},
      {"\x1b ", "\xe2\x90\x9b "},
      {"\x1bM", ""},
      {"\x1b[?25l", "\x1b[?25l"},
      {"\x1b[\x7f", "\xe2\x90\x9b[\xe2\x90\xa1"},
      {std::string_view("\0", 1), "\xe2\x90\x80"},
      {"\x1b", "\xe2\x90\x9b"},
      {"\x1b]", ""},
      // Unterminated OSCs on one line, then a terminated one on the next.
      {"a\x1b]0;x\x1b]0;y\n\x1b]0;z\x07" "b", "a0;x0;y\nb"},
      {"\x1b]1\x1b]2\x07", ""},
      {"a\r\n\xc2\x9b", "a\r\n\\u{009B}"},
      {"\xe2\x80\xae", "\xe2\x80\xae"},
      // What tput sgr0 writes; a designator that is no character stays.
      {"\x1b[31merr\x1b(B\x1b[m: x", "\x1b[31merr\x1b[m: x"},
      {"\x1b(\n", "\n"},
      // DCS, SOS, PM and APC strings go up to ESC \ on their line, BEL inside
      // them included; unterminated, their ESC and letter go.
      {"a\x1bPq#0;2;0;0;0#0~~-\x1b\\b", "ab"},
      {"a\x1b_Gf=100;iVBOR\x1b\\b\x1bXs\x07\x1b\\c\x1b^p\x1b\\d", "abcd"},
      {"a\x1bPtmux;\x1b\x1b]0;t\x07\x1b\\b", "ab"},
      {"a\x1bPq\nb\x1b\\c\x1bPr", "aq\nbcr"},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitize_ansi_for_decoder(c.in), c.out) << c.in;
}

TEST(QuoteDebug, EscapesWhatCannotBeShown) {
  EXPECT_EQ(quote_debug("a\"b\\c\td\r\n"), "\"a\\\"b\\\\c\\td\\r\\n\"");
  EXPECT_EQ(quote_debug("\x1b\xc2\x85\xe2\x80\xae\xc3\xa9"), "\"\\u{1b}\\u{85}\\u{202e}\xc3\xa9\"");
}

}  // namespace
}  // namespace vorn_ext::sanitize
