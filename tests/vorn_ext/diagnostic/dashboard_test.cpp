/*
 * Checks the dashboard that sums up a list of diagnostics: a line of totals, a table of the most
 * frequent codes and the entries grouped by file. Helpers build diagnostics with or without a
 * location and render the board to plain text, in which most tests compare the positions of words
 * to check ordering. The minimum level is applied before anything is counted or drawn.
 */
#include "vorn_ext/diagnostic/dashboard.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "vorn/console.h"
#include "vorn/text.h"

namespace vorn_ext::dashboard::board_test {
namespace {

using vorn::Segment;
using vorn::testing::make_console;

Diagnostic at(std::optional<Level> level, std::string message, std::string path, std::optional<std::size_t> line,
              std::optional<std::size_t> column = std::nullopt, std::optional<std::string> code = std::nullopt) {
  Diagnostic d = Diagnostic(std::move(message)).level(level).location(Location{std::move(path), line, column});
  // The code is set only when given, so a diagnostic without one stays distinct from one with an
  // empty code.
  if (code) d = std::move(d).code(*code);
  return d;
}

Diagnostic nowhere(std::optional<Level> level, std::string message, std::optional<std::string> code = std::nullopt) {
  Diagnostic d = Diagnostic(std::move(message)).level(level);
  if (code) d = std::move(d).code(*code);
  return d;
}

std::vector<Segment> render(const DiagnosticsDashboard& d, std::size_t width = 60) {
  vorn::Console console = make_console(width);
  return d.vorn_render(console, console.options().update_width(width));
}

std::string plain(const DiagnosticsDashboard& d, std::size_t width = 60) {
  return vorn::testing::plain(render(d, width));
}

std::string first_line(const DiagnosticsDashboard& d) {
  const std::string all = plain(d);
  return all.substr(0, all.find('\n'));
}

DiagnosticsDashboard of(std::vector<Diagnostic> list, std::size_t top = 5, std::optional<Level> min = std::nullopt) {
  return DiagnosticsDashboard(std::move(list), top, min);
}

TEST(Dashboard, NothingShown) {
  EXPECT_EQ(plain(of({})), "No diagnostics");
  EXPECT_EQ(plain(of({nowhere(Level::Info, "x", "I1")}, 5, Level::Warning)), "No diagnostics");
  // The output does not end in a line feed segment; ending the last line is left to the caller.
  EXPECT_FALSE(render(of({})).back().text == "\n");
}

// A diagnostic without a level counts as an error. Levels run from most to least severe, those
// with no entries are left out, and each file counts once. The "in ... files" part goes when
// nothing has a location. In the last case the note falls below the minimum, leaving one error and
// one warning.
TEST(Dashboard, SummaryLine) {
  const struct {
    std::vector<Diagnostic> list;
    std::optional<Level> min;
    std::string line;
  } cases[] = {
      {{nowhere(std::nullopt, "a")}, std::nullopt, "1 error"},
      {{at(Level::Info, "a", "x.py", 1), at(Level::Info, "b", "y.py", 1), at(Level::Help, "c", "y.py", 2),
        at(Level::Help, "d", "y.py", 3)},
       std::nullopt,
       "2 infos, 2 helps in 2 files"},
      {{at(Level::Warning, "a", "x.py", 1), at(Level::Error, "b", "x.py", 2)}, std::nullopt, "1 error, 1 warning in 1 file"},
      {{at(Level::Note, "a", "x.py", 1), at(Level::Warning, "b", "x.py", 2), nowhere(std::nullopt, "c")},
       Level::Warning,
       "1 error, 1 warning in 1 file"},
  };
  for (const auto& c : cases) EXPECT_EQ(first_line(of(c.list, 5, c.min)), c.line);
  const auto counts = of(cases[3].list, 5, Level::Warning).counts();
  // A level that was filtered out has no key in the map, rather than a count of zero.
  EXPECT_EQ(counts.size(), 2u);
  EXPECT_EQ(counts.at(Level::Error), 1u);
}

// Codes sort by count, so E3 with 5 comes first. E1 and E2 tie at 3 and the more severe level
// wins, although E2 was added first. Za and Zb tie on count and level, so the code itself decides.
TEST(Dashboard, CodesOrder) {
  std::vector<Diagnostic> list;
  for (int i = 0; i < 3; ++i) list.push_back(nowhere(Level::Warning, "w", "E2"));
  for (int i = 0; i < 3; ++i) list.push_back(nowhere(Level::Error, "e", "E1"));
  for (int i = 0; i < 5; ++i) list.push_back(nowhere(Level::Note, "n", "E3"));
  list.push_back(nowhere(Level::Help, "h", "Zb"));
  list.push_back(nowhere(Level::Help, "h", "Za"));
  const std::string text = plain(of(list));
  const std::size_t e3 = text.find("E3"), e1 = text.find("E1"), e2 = text.find("E2"), za = text.find("Za"),
                    zb = text.find("Zb");
  EXPECT_LT(e3, e1);
  EXPECT_LT(e1, e2);
  EXPECT_LT(e2, za);
  EXPECT_LT(za, zb);
  EXPECT_NE(text.find("Top codes"), std::string::npos);
  // The table is left out altogether, heading included, for a limit of 0 or when no diagnostic has
  // a code.
  EXPECT_EQ(plain(of(list, 0)).find("Top codes"), std::string::npos);
  EXPECT_EQ(plain(of({nowhere(Level::Error, "no code")})).find("Top codes"), std::string::npos);
  // At most top_codes rows.
  const std::string one = plain(of(list, 1));
  // The search includes the table border, so the same code in the list of entries does not match.
  EXPECT_NE(one.find("│ E3 "), std::string::npos) << one;
  EXPECT_EQ(one.find("│ E1 "), std::string::npos) << one;
}

TEST(Dashboard, FirstSeenKeepsTheFirstLevelAndLocation) {
  DiagnosticsDashboard d = of({at(Level::Warning, "w", "first.py", 3, 1, "X1"), at(Level::Error, "e", "b.py", 9, 2, "X1")});
  vorn::Console console = make_console(60);
  const std::optional<vorn::Table> table = d.codes_table(console);
  ASSERT_TRUE(table);
  const std::string text = vorn::testing::plain(console.render(*table));
  EXPECT_NE(text.find("first.py:3:1"), std::string::npos) << text;
  // The row must be coloured as a warning, the level of the first X1, although a more severe one
  // follows.
  bool warning_style = false;
  for (const Segment& s : console.render(*table))
    if (s.text.starts_with("X1") && s.style)
      warning_style = s.style->color() && *s.style->color() == *diagnostic::style(Level::Warning, console).color();
  EXPECT_TRUE(warning_style);
}

// The full form is for places that need the path, the brief one for entries already under their
// file. A column without a line is ignored, leaving the bare path or "-".
TEST(Dashboard, PositionText) {
  const DiagnosticsDashboard d;
  const struct {
    Location loc;
    std::string full, brief;
  } cases[] = {{{"a.py", 12, 5}, "a.py:12:5", "12:5"},
               {{"a.py", 12, std::nullopt}, "a.py:12", "12"},
               {{"a.py", std::nullopt, 7}, "a.py", "-"}};
  for (const auto& c : cases) {
    EXPECT_EQ(d.location_text(c.loc, true).plain(), c.full);
    EXPECT_EQ(d.location_text(c.loc, false).plain(), c.brief);
  }
  const DiagnosticsDashboard linked = DiagnosticsDashboard().with_hyperlinker(Hyperlinker());
  // The brief text shows only 2:1, but the link is still attached to it.
  const vorn::Text t = linked.location_text({"/src/a.py", 2, 1}, false);
  ASSERT_TRUE(t.style().as_style() && t.style().as_style()->link());
}

TEST(Dashboard, GroupsAndEntryOrder) {
  // Files sort by the bytes of their path, so the empty path comes first and B.py comes before
  // a.py; entries without a location go last. Within a file an entry without a line leads, and
  // entries at the same position keep their input order.
  DiagnosticsDashboard d = of({
      at(Level::Error, "late", "a.py", 2, 1),
      at(Level::Error, "no line", "a.py", std::nullopt),
      nowhere(Level::Error, "unplaced"),
      at(Level::Error, "upper", "B.py", 1),
      at(Level::Error, "empty path", "", 1),
      at(Level::Error, "early same", "a.py", 2, 1),
  });
  const std::string text = plain(d);
  const auto pos = [&](std::string_view s) { return text.find(s); };
  EXPECT_LT(pos("empty path"), pos("B.py"));
  EXPECT_LT(pos("B.py"), pos("a.py"));
  EXPECT_LT(pos("a.py"), pos("(no location)"));
  EXPECT_LT(pos("no line"), pos("late"));
  EXPECT_LT(pos("late"), pos("early same"));
  // The empty path counts as a file, the group without a location does not.
  EXPECT_NE(text.find("in 3 files"), std::string::npos);

  // A snippet gives the location when the diagnostic has none of its own.
  Diagnostic snipped = Diagnostic("from snippet").level(Level::Error).snippet(
      *diagnostic::SourceSnippet::make("s.py", "ab\ncd", 4, 5, 0));
  const std::string s = plain(of({std::move(snipped)}));
  EXPECT_NE(s.find("s.py  1 diagnostic"), std::string::npos) << s;
  EXPECT_NE(s.find("2:2"), std::string::npos) << s;
}

TEST(Dashboard, OutsideTextIsInert) {
  // The control characters sit in the message, the path and the code, so each of these routes to
  // the screen is covered.
  const std::string text = plain(of({at(Level::Error, "bad\x1b]8;;x\x07", "p\x1b.py", 1, std::nullopt, "C\x1b")}));
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  EXPECT_EQ(text.find('\x07'), std::string::npos);
}

TEST(Dashboard, Golden) {
  DiagnosticsDashboard d = of({
      at(Level::Error, "mismatched types", "src/main.rs", 12, 5, "E0308"),
      at(Level::Warning, "unused variable", "src/main.rs", 3, 9, "W101"),
      at(Level::Error, "mismatched types", "src/lib.rs", 40, 1, "E0308"),
      at(std::nullopt, "no level here", "src/lib.rs", std::nullopt),
      nowhere(Level::Note, "build took 3s"),
  });
  // The width is fixed because wrapping and table layout depend on it, and the stored text matches
  // only at 60 columns.
  vorn::testing::expect_golden_file("vorn_ext/diagnostic/dashboard.txt", plain(d, 60));
}

}  // namespace
}  // namespace vorn_ext::dashboard::board_test
