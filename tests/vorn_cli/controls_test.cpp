// The safe forms of names and of coloured text.
#include "vorn_cli/controls.h"
#include "vorn/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "vorn/ansi.h"
#include "vorn/text.h"

namespace vorn_cli {
namespace {

TEST(Controls, NamesNeverBreakTheLine) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain.md", "plain.md"},
      {"x\n  Error (fake): spoofed.md", "x\u240A  Error (fake): spoofed.md"},
      {"tab\there", "tab\u2409here"},
      {"cr\rlf", "cr\u240Dlf"},
      {"esc\x1b[31m", "esc\u241B[31m"},
      {std::string("n\0ul", 4), "nul"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      // A name cannot turn the text around it.
      {"invoice\u202Efdp.exe", "invoice\\u{202E}fdp.exe"},
      {"\u2066x\u2069\u200F", "\\u{2066}x\\u{2069}\\u{200F}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(controls::name(c.in), c.out) << c.in;
    EXPECT_EQ(controls::name(controls::name(c.in)), c.out) << c.in;
  }
  // Messages keep their line feeds; only names lose them.
  EXPECT_EQ(controls::shown("a\nb"), "a\nb");
}

TEST(Controls, KeepColorsKeepsOnlySgr) {
  struct Case {
    std::string in;
    bool carriage_returns;
    std::string out;
  };
  const Case cases[] = {
      {"\x1b[01;34mdir\x1b[0m\n", false, "\x1b[01;34mdir\x1b[0m\n"},
      {"\x1b[38:2::1:2:3mx\x1b[m", false, "\x1b[38:2::1:2:3mx\x1b[m"},
      // Other sequences and controls are shown, not obeyed.
      {"\x1b[2J\x1b]0;title\x07x", false, "\u241B[2J\u241B]0;title\u2407x"},
      {"\x1b[?1049h", false, "\u241B[?1049h"},
      {"\x1b[1", false, "\u241B[1"},
      {"\x1b", false, "\u241B"},
      {"\x1b\x1b[1m", false, "\u241B\x1b[1m"},
      {"a\rb\tc\n", false, "a\u240Db\tc\n"},
      {"a\rb", true, "a\rb"},
      {"\x9b" "31m", false, "\uFFFD" "31m"},
      {"no escapes\x07", false, "no escapes\u2407"},
  };
  for (const Case& c : cases) EXPECT_EQ(controls::keep_colors(c.in, c.carriage_returns), c.out) << c.in;
}

// The pager's input: every escape the ANSI decoder reads is kept for it (a
// link stays a link, a clear is dropped by the decoder), other controls are
// shown; an OSC without its terminator on the line, or whose text is not
// UTF-8, is the decoder's two-character escape.
TEST(Controls, KeepEscapesKeepsWhatTheDecoderReads) {
  const std::pair<std::string, std::string> cases[] = {
      {"see \x1b]8;;https://x.example\x1b\\link\x1b]8;;\x1b\\ here", "see \x1b]8;;https://x.example\x1b\\link\x1b]8;;\x1b\\ here"},
      {"a \x1b[2Jb\x07", "a \x1b[2Jb\u2407"},
      {"\x1b]0;open\nnext", "\x1b]0;open\nnext"},
      {"\x1b]8;;\xff\x1b\\x", "\x1b]8;;\uFFFD\x1b\\x"},
      {"\x1b(Bx\x1b", "\x1b(Bx\u241B"},
      {"a\rb", "a\rb"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(controls::keep_escapes(in), out) << in;
  const vorn::Text read = vorn::from_ansi(controls::keep_escapes(cases[0].first));
  EXPECT_EQ(read.plain(), "see link here");
}

// An OSC whose text holds a control is not kept whole: a carriage return in
// it makes the decoder start its line there, and the controls after it
// reached the decoded text raw.
TEST(Controls, KeepEscapesKeepsNoOscHoldingAControl) {
  const std::string inputs[] = {
      std::string("2J\x1b]0c\r\0\x7f\x1b\x1b\\", 12),
      "\x1b]0;a\rb\x1b\x1b\\",
      "\x1b]8;;x\ty\x1b\\z",
  };
  for (const std::string& in : inputs) {
    const std::string kept = controls::keep_escapes(in);
    EXPECT_EQ(kept.find('\0'), std::string::npos) << kept;
    const vorn::Text read = vorn::from_ansi(kept);
    EXPECT_EQ(vorn::utf8::terminal_safe_prefix(read.plain()), read.plain().size()) << kept;
  }
}

// A manual page as man writes it for a pager: overstrikes become the bold and
// underline they mean, and what the decoder reads of them is the text.
TEST(Controls, OverstrikesBecomeTheirStyles) {
  const std::pair<std::string, std::string> cases[] = {
      {"N\bNA\bAM\bME\bE", "\x1b[1mNAME\x1b[22m"},
      {"_\bf_\bi_\bl_\be", "\x1b[4mfile\x1b[24m"},
      {"f\b_", "\x1b[4mf\x1b[24m"},
      {"l\bls\bs [_\bO]...", "\x1b[1mls\x1b[22m [\x1b[4mO\x1b[24m]..."},
      {"A\bA_\bb c", "\x1b[1mA\x1b[22;4mb\x1b[24m c"},
      {"_\bX\bX", "\x1b[1;4mX\x1b[22;24m"},
      {"_\b_", "\x1b[1m_\x1b[22m"},
      {"+\bo item", "o item"},
      {"\xe2\x80\x90\b\xe2\x80\x90", "\x1b[1m\xe2\x80\x90\x1b[22m"},
      // A backspace that joins no two characters stays for the sanitising.
      {"\bx", "\bx"},
      {"x\b", "x\b"},
      {"x\b\x1b[1m", "x\b\x1b[1m"},
      {"\xc2\x85\bx", "\xc2\x85\bx"},
      {"plain \x1b[31mred\x1b[0m", "plain \x1b[31mred\x1b[0m"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(controls::overstrikes_as_styles(in), out) << in;
  const vorn::Text read = vorn::from_ansi(controls::keep_escapes(controls::overstrikes_as_styles("N\bNA\bAM\bME\bE ls")));
  EXPECT_EQ(read.plain(), "NAME ls");
  ASSERT_FALSE(read.spans().empty());
  EXPECT_EQ(read.spans()[0].start, 0u);
  EXPECT_EQ(read.spans()[0].end, 4u);
  ASSERT_NE(read.spans()[0].style.as_style(), nullptr);
  EXPECT_TRUE(read.spans()[0].style.as_style()->is_on(vorn::Attr::Bold));
}

}  // namespace
}  // namespace vorn_cli
