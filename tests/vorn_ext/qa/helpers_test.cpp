/*
 * Covers the small helpers that other checks are built from. NoHeight is wrapped around
 * FillsHeight, whose output length reveals whether a height got through. The probe functions are
 * checked by reading back the options they produce, and content_chars by a table of lines with the
 * characters that should remain.
 */
#include "vorn_ext/qa/helpers.h"

#include <gtest/gtest.h>

#include "vorn/console.h"
#include "vorn/measure.h"
#include "vorn/segment.h"
#include "vorn_ext/qa/probe.h"

namespace vorn_ext::qa {
namespace helpers_test {

// One line per row of the options' height, or 40 lines without one.
struct FillsHeight final : vorn::Renderable {
  std::vector<vorn::Segment> vorn_render(const vorn::Console&,
                                         const vorn::ConsoleOptions& options) const override {
    std::vector<vorn::Segment> out;
    for (std::size_t i = 0; i < options.height.value_or(40); ++i) {
      out.emplace_back("row");
      out.push_back(vorn::Segment::line());
    }
    return out;
  }
  // These numbers are unrelated to the rendered rows, so the wrapper can return them only by
  // asking this method.
  vorn::Measurement measure(const vorn::Console&, const vorn::ConsoleOptions&) const override {
    return {3, 17};
  }
};

TEST(QaNoHeight, RendersTheNaturalLengthAndForwardsTheMeasurement) {
  vorn::ConsoleBuilder b;
  b.width = 30;
  b.height = 25;
  const vorn::Console console = b.build();
  vorn::ConsoleOptions options = console.options();
  // Sets the height in the options themselves, because that is the value FillsHeight reads.
  options.height = 25;
  const FillsHeight inner;
  EXPECT_EQ(plain_lines(inner.vorn_render(console, options)).size(), 25u);
  const NoHeight lifted(inner);
  // With the wrapper the height must be absent, so the inner renderable falls back to 40 rows
  // although the options still say 25.
  EXPECT_EQ(plain_lines(lifted.vorn_render(console, options)).size(), 40u);
  const vorn::Measurement m = lifted.measure(console, options);
  EXPECT_EQ(m.minimum, 3u);
  EXPECT_EQ(m.maximum, 17u);
  EXPECT_FALSE(lifted.fit_to_measurement());
  EXPECT_FALSE(lifted.vertical().has_value());
}

TEST(QaNoHeight, ProbeConsoleMatchesTheProbe) {
  Probe probe;
  // None of the three settings is likely to match by accident, so each has to travel from the
  // probe to the options.
  probe.width = 33;
  probe.height = 7;
  probe.unicode = false;
  const vorn::Console console = probe_console(probe);
  const vorn::ConsoleOptions options = probe_options(probe, console);
  EXPECT_EQ(options.max_width, 33u);
  EXPECT_EQ(options.height, std::optional<std::size_t>(7));
  EXPECT_TRUE(options.ascii_only());
}

TEST(QaContentChars, WhiteSpaceIsSkippedButZeroWidthSpaceIsContent) {
  // The ascii flag selects which characters count as frame. With it, '+', '-' and '|' are dropped;
  // without it they are content, and box drawing and the ellipsis are dropped instead. That is why
  // "+--+| x |" without the flag keeps everything but its spaces. No-break and ideographic spaces
  // are skipped as white space, but U+200B stays.
  struct Case {
    std::string line;
    bool ascii;
    std::u32string expected;
  };
  const Case cases[] = {
      {"\u2502 a b \u2026 \u2502", false, U"ab"},
      {"\u251C\u2500\u2500\u2524", false, U""},
      {"+--+", true, U""},
      {"| x |", true, U"x"},
      {"+--+| x |", false, U"+--+|x|"},
      {"a\u00A0b\u3000c", false, U"abc"},
      {"a\u200Bb", false, U"a\u200Bb"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines{c.line};
    // The flag comes from the case and not from the text, as the same line can be frame or
    // content.
    const std::vector<char32_t> got = content_chars(lines, c.ascii);
    EXPECT_EQ(std::u32string(got.begin(), got.end()), c.expected) << c.line;
  }
}

}  // namespace helpers_test
}  // namespace vorn_ext::qa
