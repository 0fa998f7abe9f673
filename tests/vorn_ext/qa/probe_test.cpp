/*
 * Checks the probe and its text helpers against a scripted renderable whose output is a plain
 * function of the width it is given. A test fills in the draw function, sets the probe's width,
 * height or link flag, and then compares the filtered segments with what the function returned.
 * The measure tests let the reported maximum and the drawing disagree on purpose, which makes the
 * shortfall message predictable. Calls and heights are recorded in the renderable itself, so a
 * test that reads them must do so before the next render overwrites them.
 */
#include "vorn_ext/qa/probe.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "vorn/console.h"
#include "vorn/measure.h"
#include "vorn/segment.h"
#include "vorn/style.h"

namespace vorn_ext::qa {
namespace probe_test {

using vorn::Segment;
using vorn::Style;

// Draws what its function gives for the width it is handed and counts calls.
struct Drawn final : vorn::Renderable {
  std::function<std::vector<Segment>(std::size_t)> draw;
  // Reported as both minimum and maximum, whatever the options say, so a test can claim a width
  // that draw does not respect.
  std::size_t maximum = 0;
  // Mutable because vorn_render is const yet has to record that it ran.
  mutable int calls = 0;
  mutable std::optional<std::size_t> seen_height;
  std::vector<Segment> vorn_render(const vorn::Console&,
                                   const vorn::ConsoleOptions& options) const override {
    ++calls;
    seen_height = options.height;
    return draw(options.max_width);
  }
  vorn::Measurement measure(const vorn::Console&, const vorn::ConsoleOptions&) const override {
    return {maximum, maximum};
  }
};

// The last line gets a line segment too, so {"x"} becomes two segments and the output ends with a
// finished line.
std::vector<Segment> lines_of(std::initializer_list<std::string> lines) {
  std::vector<Segment> out;
  for (const std::string& l : lines) {
    out.emplace_back(l);
    out.push_back(Segment::line());
  }
  return out;
}

TEST(QaProbe, WidthZeroRendersNothing) {
  Drawn r;
  r.draw = [](std::size_t) { return lines_of({"x"}); };
  Probe p;
  p.width = 0;
  EXPECT_TRUE(p.segments(r).empty());
  // The draw function would have returned text, so the zero count shows that the renderable was
  // not even asked, rather than its output being thrown away.
  EXPECT_EQ(r.calls, 0);
}

TEST(QaProbe, DropsControlsAndKeepsHeightAsGiven) {
  Drawn r;
  r.draw = [](std::size_t) {
    // The flag is set by hand on an ordinary segment; the filter has to go by the flag, as "a" and
    // "b" must survive around it.
    Segment move("\x1b[2A");
    move.control = true;
    return std::vector<Segment>{Segment("a"), move, Segment("b")};
  };
  Probe p;
  p.width = 10;
  const auto out = p.segments(r);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].text, "a");
  EXPECT_EQ(out[1].text, "b");
  EXPECT_EQ(r.seen_height, std::nullopt);
  p.height = 3;
  // Rendered for its side effect: seen_height now holds the height of this second call.
  p.segments(r);
  EXPECT_EQ(r.seen_height, std::optional<std::size_t>(3));
}

TEST(QaProbe, LinksFollowTheHyperlinkFlag) {
  Drawn r;
  r.draw = [](std::size_t) {
    return std::vector<Segment>{Segment("go", Style::parse("bold link https://x.test").value()),
                                Segment("plain")};
  };
  Probe p;
  p.width = 10;
  p.hyperlinks = false;
  auto out = p.segments(r);
  ASSERT_TRUE(out[0].style);
  EXPECT_TRUE(out[0].style->is_on(vorn::Attr::Bold));
  EXPECT_EQ(out[0].style->link(), nullptr);
  // Turning links off must not give an unstyled segment an empty style.
  EXPECT_FALSE(out[1].style.has_value());
  p.hyperlinks = true;
  out = p.segments(r);
  EXPECT_NE(out[0].style->link(), nullptr);
}

TEST(QaProbe, PlainLines) {
  struct Case {
    std::vector<Segment> segments;
    std::vector<std::string> lines;
  };
  // A line feed ends a line instead of separating two: "ab\nc\n" is two lines, a lone "\n" is one
  // empty line, and no segments give no lines.
  const Case cases[] = {
      {{Segment("ab"), Segment("\n"), Segment("c")}, {"ab", "c"}},
      {{Segment("ab\nc\n")}, {"ab", "c"}},
      {{Segment("\n")}, {""}},
      {{}, {}},
      {{Segment("a\n\nb")}, {"a", "", "b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(plain_lines(c.segments), c.lines);
}

TEST(QaProbe, PanicMessage) {
  EXPECT_EQ(panic_message(std::make_exception_ptr(std::runtime_error("bad width 3"))),
            "bad width 3");
  // C++ can throw a value of any copyable type, so strings and literals are covered beside
  // exceptions, and 42 takes the fallback text.
  EXPECT_EQ(panic_message(std::make_exception_ptr(std::string("owned"))), "owned");
  EXPECT_EQ(panic_message(std::make_exception_ptr("static")), "static");
  EXPECT_EQ(panic_message(std::make_exception_ptr(42)), "<non-string panic payload>");
  Drawn r;
  // The return type is spelled out because a body that just throws would deduce void, which does
  // not convert to the function type of draw.
  r.draw = [](std::size_t) -> std::vector<Segment> { throw std::logic_error("boom"); };
  Probe p;
  const GuardedRender g = render_guarded(p, r);
  EXPECT_EQ(g.failure, std::optional<std::string>("boom"));
}

TEST(QaProbe, ContentChars) {
  const std::vector<std::string> bars{"\u2502 a b \u2502"};
  // The frame character U+2502 and the spaces go even with the flag false.
  EXPECT_EQ(content_chars(bars, false), (std::vector<char32_t>{U'a', U'b'}));
  const std::vector<std::string> ascii{"+--+"};
  EXPECT_TRUE(content_chars(ascii, true).empty());
  // The flag decides about "+" and "-": with it false, the four characters of "+--+" count as
  // content.
  EXPECT_EQ(content_chars(ascii, false).size(), 4u);
  // An ellipsis, an ideographic space and a full block, none of which counts as content.
  const std::vector<std::string> other{"x\u2026\u3000\u2588y"};
  EXPECT_EQ(content_chars(other, true), (std::vector<char32_t>{U'x', U'y'}));
}

TEST(QaProbe, MeasureShortfallStrictWidth) {
  Drawn r;
  r.maximum = 10;
  r.draw = [](std::size_t) { return lines_of({std::string(12, 'x')}); };
  Probe p;
  p.width = 40;
  const std::vector<std::string> lines{std::string(12, 'x')};
  // The probe width is 40, but the check renders again at the measured 10; draw ignores the width
  // and gives 12 cells, and 12 > 10 is the shortfall.
  EXPECT_EQ(measure_shortfall(r, p, 10, lines, true),
            std::optional<std::string>(
                "measure maximum is 10 but a render at that width is 12 cells wide"));
}

TEST(QaProbe, MeasureShortfallLineCount) {
  // One line at 40; three lines at 20; no wider at 44 than at 40.
  Drawn r;
  r.maximum = 20;
  r.draw = [](std::size_t w) {
    if (w <= 20) return lines_of({"aaaa", "bbbb", "cccc"});
    return lines_of({"aaaa bbbb cccc"});
  };
  Probe p;
  p.width = 40;
  const std::vector<std::string> lines{"aaaa bbbb cccc"};
  EXPECT_EQ(measure_shortfall(r, p, 20, lines, false),
            std::optional<std::string>(
                "measure maximum is 20 but a render at that width takes 3 lines, not 1"));
  // Wider at 44 than at 40: the renderable just wants more room.
  Drawn grows = r;
  grows.draw = [](std::size_t w) {
    if (w <= 20) return lines_of({"a", "b", "c"});
    // Follows the width: 38 cells at 40 and 42 at 44, so the extra lines at 20 are no fault of the
    // measurement.
    return lines_of({std::string(w - 2, 'z')});
  };
  const std::vector<std::string> at40{std::string(38, 'z')};
  EXPECT_EQ(measure_shortfall(grows, p, 20, at40, false), std::nullopt);
  // A failure at the cap is reported in its own words.
  Drawn fails = r;
  fails.draw = [](std::size_t w) -> std::vector<Segment> {
    if (w <= 20) throw std::runtime_error("too narrow");
    return lines_of({"ok"});
  };
  EXPECT_EQ(measure_shortfall(fails, p, 20, lines, false),
            std::optional<std::string>(
                "a render at the measured maximum 20 panicked: too narrow"));
}

TEST(QaProbe, CountPhrase) {
  EXPECT_EQ(count_phrase(0, "case"), "0 cases");
  EXPECT_EQ(count_phrase(1, "case"), "1 case");
  EXPECT_EQ(count_phrase(12, "failure"), "12 failures");
}

TEST(QaProbe, TableThenLineEndsEachPartOnce) {
  vorn::ConsoleBuilder b;
  b.width = 40;
  const vorn::Console console = b.build();
  // A null table adds no output, and the text, which has no line feed of its own, gets exactly
  // one.
  const auto out = table_then_line(nullptr, "2 cases", console, console.options());
  std::string text;
  for (const Segment& s : out) text += s.text;
  EXPECT_EQ(text, "2 cases\n");
}

}  // namespace probe_test
}  // namespace vorn_ext::qa
