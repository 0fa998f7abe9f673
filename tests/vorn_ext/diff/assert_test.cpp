/*
 * Checks how a diff report picks its settings and draws, and how text is normalized before
 * comparison. Settings come from a lookup over a map plus a terminal flag, so the results don't
 * depend on the process environment. The drawing test sets the report's fields directly and reads
 * the rendered string.
 */
#include "vorn_ext/diff/assert.h"

#include <gtest/gtest.h>

#include <map>

#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn_ext/diff/view.h"

namespace vorn_ext::diff {
namespace {

Report report_with(std::map<std::string, std::string> vars, bool terminal) {
  return Report::from_env_with(
      [&](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        // Unset must stay distinct from set but empty: the {"CI", ""} row expects colour off on a
        // terminal, while no variables at all gives colour on.
        if (it == vars.end()) return std::nullopt;
        return it->second;
      },
      terminal);
}

TEST(AssertReport, ReadsLayoutAndColourExactly) {
  struct Case {
    std::map<std::string, std::string> vars;
    bool terminal;
    bool side_by_side, color;
  };
  // Layout names match case-sensitively. For colour, "1" and "0" decide outright, even over CI;
  // "true" and "yes" leave the choice to the terminal flag.
  const Case cases[] = {
      {{}, false, false, false},
      {{}, true, false, true},
      {{{"CI", ""}}, true, false, false},
      {{{"VORN_ASSERT_LAYOUT", "sbs"}}, false, true, false},
      {{{"VORN_ASSERT_LAYOUT", "side-by-side"}}, false, true, false},
      {{{"VORN_ASSERT_LAYOUT", "side_by_side"}}, false, true, false},
      {{{"VORN_ASSERT_LAYOUT", "SBS"}}, false, false, false},
      {{{"VORN_ASSERT_LAYOUT", "side by side"}}, false, false, false},
      {{{"VORN_ASSERT_COLOR", "1"}, {"CI", "1"}}, false, false, true},
      {{{"VORN_ASSERT_COLOR", "0"}}, true, false, false},
      {{{"VORN_ASSERT_COLOR", "true"}}, false, false, false},
      {{{"VORN_ASSERT_COLOR", "yes"}}, true, false, true},
  };
  for (const Case& c : cases) {
    const Report r = report_with(c.vars, c.terminal);
    EXPECT_EQ(r.width, 100u);
    EXPECT_EQ(r.side_by_side, c.side_by_side);
    EXPECT_EQ(r.color, c.color);
  }
}

TEST(AssertReport, DrawsInTheReportsLayout) {
  DiffView v = DiffView::make("same\nold line\n", "same\nnew line\n");
  // The view is given the opposite layout to the report's, so the output shows which one wins.
  v.layout = DiffLayout::SideBySide;
  Report plain;
  const std::string unified = plain.render(v);
  EXPECT_EQ(unified.find('\x1b'), std::string::npos);
  EXPECT_EQ(unified.find("|"), std::string::npos);
  EXPECT_NE(unified.find("- old line"), std::string::npos);
  v.layout = DiffLayout::Unified;
  plain.side_by_side = true;
  // ASCII-only: the separator is " | ".
  EXPECT_NE(plain.render(v).find(" | "), std::string::npos);
  Report colored;
  colored.color = true;
  // A non-empty NO_COLOR in the real environment skips this check.
  if (!std::getenv("NO_COLOR") || !*std::getenv("NO_COLOR")) {
    EXPECT_NE(colored.render(v).find("\x1b["), std::string::npos);
  }
}

TEST(AssertReport, NormalizesText) {
  EXPECT_EQ(normalize("a  \n\n\n"), "a\n");
  EXPECT_EQ(normalize(""), "");
  EXPECT_EQ(normalize("\n\n"), "");
  EXPECT_EQ(normalize("x\r\ny"), "x\ny\n");
  // Leading spaces and inner blank lines survive; only the trailing tab goes and a final newline
  // is added.
  EXPECT_EQ(normalize(" a\t\n\n b"), " a\n\n b\n");
  const vorn::TextRenderable t(vorn::Text("hello  \nworld"));
  const std::string once = render_plain(t, 40);
  EXPECT_EQ(once, "hello\nworld\n");
  EXPECT_EQ(render_plain(t, 40), once);
}

}  // namespace
}  // namespace vorn_ext::diff
