#include "vorn_ext/sanitize.h"

#include <gtest/gtest.h>

#include "vorn_ext/encoding.h"

namespace vorn_ext {
namespace {

TEST(SanitizeTerminalControls, ReplacesEveryControlButTabAndLineFeed) {
  struct Case { std::string_view in, out; };
  const Case cases[] = {
      {"plain text", "plain text"},
      {"a\tb\nc", "a\tb\nc"},
      {"\x1b[31mred", "\xe2\x90\x9b[31mred"},          // ESC -> U+241B
      {std::string_view("a\0b", 3), "a\xe2\x90\x80" "b"},  // NUL -> U+2400
      {"\r", "\xe2\x90\x8d"},
      {"\x7f", "\xe2\x90\xa1"},                         // DEL -> U+2421
      {"\xc2\x9b" "2J", "\xef\xbf\xbd" "2J"},           // C1 CSI -> U+FFFD
      {"\x9b" "2J", "\xef\xbf\xbd" "2J"},               // a lone byte that some terminals read as CSI
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitize::sanitize_terminal_controls(c.in), c.out) << c.in;
}

TEST(SanitizeTerminalControls, IsIdempotent) {
  const std::string once = sanitize::sanitize_terminal_controls("\x1b]8;;http://x\x07link\x1b]8;;\x07");
  EXPECT_EQ(sanitize::sanitize_terminal_controls(once), once);
  EXPECT_EQ(once.find('\x1b'), std::string::npos);
}

TEST(Encoding, ParsesNamesAndTellsUtf16Marks) {
  EXPECT_EQ(*encoding::parse("UTF-16LE"), encoding::Encoding::Utf16Le);
  EXPECT_EQ(encoding::parse("latin-1").error(), "unknown encoding \"latin-1\" (utf-8, utf-16, utf-16le, utf-16be)");
  EXPECT_TRUE(encoding::has_utf16_bom("\xff\xfe" "a\0"));
  EXPECT_TRUE(encoding::has_utf16_bom("\xfe\xff"));
  EXPECT_FALSE(encoding::has_utf16_bom(std::string_view("\xff\xfe\0\0", 4)));  // a UTF-32 mark
  EXPECT_FALSE(encoding::has_utf16_bom("\xff"));
}

}  // namespace
}  // namespace vorn_ext
