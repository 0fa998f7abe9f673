#include "vorn_ext/capabilities.h"

#include <gtest/gtest.h>

namespace vorn_ext::capabilities {
namespace {

TEST(EscapeControls, MakesControlAndBidiCharactersVisible) {
  struct Case { std::string_view in, out; };
  const Case cases[] = {
      {"a\x1b" "b", "a\\u{1b}b"},
      {"\t", "\\u{9}"},
      {"\n\r", "\\u{a}\\u{d}"},
      {"\x7f", "\\u{7f}"},
      {"\xc2\x9b", "\\u{9b}"},
      {"\xe2\x80\xae", "\\u{202e}"},
      {"\xd8\x9c", "\\u{61c}"},
      {"\xe2\x81\xa6x\xe2\x81\xa9", "\\u{2066}x\\u{2069}"},
      {"\xc3\xa9", "\xc3\xa9"},
      {"", ""},
      {"plain", "plain"},
      {"\xff\x1b", "\xff\\u{1b}"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_controls(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace vorn_ext::capabilities
