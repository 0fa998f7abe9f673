// The number highlighter and the extended theme.
#include <gtest/gtest.h>

#include "vorn_ext/highlighter.h"
#include "vorn_ext/theme.h"

namespace vorn_ext {
namespace {

TEST(NumberHighlighter, Runs) {
  struct Case {
    std::string text;
    // Each run is a half-open byte range: in "abc 12.5 x9" the point at byte 6 splits the number,
    // giving 4 to 6 and 7 to 8. Bytes are counted, not characters, so the 7 after a two-byte
    // letter starts at 2.
    std::vector<std::pair<std::size_t, std::size_t>> runs;
  };
  const Case cases[] = {
      {"abc 12.5 x9", {{4, 6}, {7, 8}, {10, 11}}},
      {"2024-06-01", {{0, 4}, {5, 7}, {8, 10}}},
      {"no digits", {}},
      {"12345", {{0, 5}}},
      {"\xc3\xa9" "7", {{2, 3}}},
      {"\xd9\xa3", {}},  // ARABIC-INDIC DIGIT THREE is not styled
      {"", {}},
  };
  highlighter::NumberHighlighter h;
  const vorn::Style bold_cyan = vorn::Style::parse("bold cyan").value();
  for (const Case& c : cases) {
    vorn::Text t(c.text);
    h.highlight(t);
    // A wrong count has to stop the test here, because the loop below indexes the spans by the
    // expected runs.
    ASSERT_EQ(t.spans().size(), c.runs.size()) << c.text;
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
      EXPECT_EQ(t.spans()[i].start, c.runs[i].first);
      EXPECT_EQ(t.spans()[i].end, c.runs[i].second);
      ASSERT_NE(t.spans()[i].style.as_style(), nullptr);
      EXPECT_EQ(*t.spans()[i].style.as_style(), bold_cyan);
    }
  }
}

TEST(ExtendedTheme, HoldsDefaultAndExtensionStyles) {
  std::size_t pairs = 0;
  for (const theme::StyleGroup& g : theme::extension_style_groups()) pairs += g.pairs.size();
  EXPECT_EQ(theme::extension_style_groups().size(), 11u);
  EXPECT_EQ(pairs, 136u);
  const vorn::Theme t = theme::extended_theme();
  EXPECT_EQ(vorn::Theme::default_theme().size(), 154u);
  // 154 default styles plus 136 extension pairs make 290, so no extension name may repeat a
  // default name or another extension name.
  EXPECT_EQ(t.size(), 290u);
  ASSERT_NE(t.get("error"), nullptr);
  EXPECT_EQ(*t.get("error"), vorn::Style::parse("bold red").value());
  EXPECT_EQ(*t.get("chart.series.3"), vorn::Style::parse("yellow").value());
  // A style that sets nothing is still a stored entry.
  EXPECT_EQ(*t.get("diff.context"), vorn::Style());
}

}  // namespace
}  // namespace vorn_ext
