#include "vorn_art/figlet/layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "vorn/utf8.h"
#include "vorn_art/figlet/banner.h"
#include "vorn_art/figlet/font.h"

namespace vorn_art::figlet {
namespace figlet_layout_test {

const FigletFont& standard() {
  static const FigletFont font = FigletFont::standard();
  return font;
}

std::string left(std::string_view text, std::size_t width = 80, const FigletFont& font = standard()) {
  return render(text, font, width, Justification::Left);
}

std::vector<std::string> rows_of(const std::string& banner) {
  std::vector<std::string> rows;
  std::size_t start = 0;
  for (std::size_t end; (end = banner.find('\n', start)) != std::string::npos; start = end + 1)
    rows.push_back(banner.substr(start, end - start));
  return rows;
}

// A height-2 font with layout word `layout`: every required glyph is a
// blank, and the code-tagged glyphs `tagged` ("code row0 row1" per entry,
// rows written with '@' end marks included).
FigletFont small_font(std::int64_t layout, std::string_view tagged, char hardblank = '$') {
  std::string text = std::string("flf2a") + hardblank + " 2 1 15 -1 0 0 " + std::to_string(layout) + "\n";
  for (int i = 0; i < 102; ++i) text += " @\n @@\n";
  text += tagged;
  auto font = FigletFont::parse(text);
  EXPECT_TRUE(font) << font.error().message();
  return std::move(font).value();
}

TEST(FigletLayout, LineFeedsAndSkippedCharacters) {
  EXPECT_EQ(left(""), "");
  const std::string six_empty(6, '\n');
  EXPECT_EQ(left("\n"), six_empty);
  std::string centred, right;
  for (int i = 0; i < 6; ++i) {
    centred += std::string(40, ' ') + "\n";
    right += std::string(79, ' ') + "\n";
  }
  EXPECT_EQ(render("\n", standard(), 80, Justification::Center), centred);
  EXPECT_EQ(render("\n", standard(), 80, Justification::Right), right);
  EXPECT_EQ(left("Hi\n"), left("Hi"));
  EXPECT_EQ(left("Hi\n\nHo"), left("Hi") + six_empty + left("Ho"));
  // Tabs, carriage returns and characters the font lacks leave no gap.
  EXPECT_EQ(left("H\ti\r\xE4\xB8\x80\x01"), left("Hi"));
  // Width 0: no glyph fits, so each takes a banner line of its own.
  EXPECT_EQ(left("ab\ncd", 0), left("a") + left("b") + left("c") + left("d"));
}

TEST(FigletLayout, WrapsAtSpaces) {
  // Each word fits alone at 40, both together do not.
  ASSERT_GT(rows_of(left("Hello World", 200))[0].size(), 40u);
  EXPECT_EQ(left("Hello World", 40), left("Hello", 40) + left("World", 40));
  // Of two spaces only the second is dropped.
  EXPECT_EQ(left("Hello  World", 40), left("Hello ", 40) + left("World", 40));
  EXPECT_NE(left("Hello ", 40), left("Hello", 40));
  // A word wider than the line breaks between two characters.
  const std::string word = "WWWWWWWWWW";
  const std::vector<std::string> rows = rows_of(left(word, 30));
  ASSERT_GT(rows.size(), 6u);
  std::size_t fits = 0;
  while (rows_of(left(word.substr(0, fits + 1), 30)).size() == 6) ++fits;
  EXPECT_EQ(left(word, 30), left(word.substr(0, fits), 30) + left(word.substr(fits), 30));
}

TEST(FigletLayout, NoBannerLineOfBlanksAtABreak) {
  // A word that overflows a banner line whose spaces all come before it
  // breaks between two of its characters, and the spaces after a break do
  // not start the next banner line, as figlet lays them out (the goldens of
  // FigletBanner.Goldens from leading_space_word_30 on); breaking at such a
  // space, or keeping the spaces after a break, committed a banner line of
  // nothing but blanks. No banner line is blank, whatever spaces the break
  // falls among.
  for (const char* text : {" WWWWWWWWWW", "Hello   WWWWWWWWWW", "Hi\n  WWWWWWWWWW", "  \xC3\x84pfel WWWWWWWWW",
                           "Hello World      ", "Hello      World", "Hi  there  you      "}) {
    const std::vector<std::string> rows = rows_of(left(text, 30));
    ASSERT_EQ(rows.size() % 6, 0u) << text;
    for (std::size_t line = 0; line < rows.size(); line += 6) {
      bool blank = true;
      for (std::size_t r = line; r < line + 6; ++r) blank = blank && rows[r].find_first_not_of(' ') == std::string::npos;
      EXPECT_FALSE(blank) << text << ", banner line " << line / 6;
    }
  }
}

TEST(FigletLayout, RowsStayBelowTheWidth) {
  const std::string text = "The quick brown fox jumps over the lazy dog, 0123456789 times! Pack my box.";
  for (Justification j : {Justification::Left, Justification::Center, Justification::Right}) {
    for (const std::string& row : rows_of(render(text, standard(), 80, j))) {
      EXPECT_LE(vorn::utf8::char_count(row), 79u);
      if (j == Justification::Right) {
        EXPECT_EQ(vorn::utf8::char_count(row), 79u);
      }
    }
  }
}

TEST(FigletLayout, GlyphAsWideAsTheLine) {
  // Full width: a three-column glyph never fits a line of 3, so it takes a
  // banner line of its own and layout goes on.
  const FigletFont full = small_font(0, "65\nAAA@\nAAA@@\n66\nB@\nB@@\n");
  EXPECT_EQ(left("AB", 3, full), "AAA\nAAA\nB\nB\n");
  EXPECT_EQ(left("BAB", 3, full), "B\nB\nAAA\nAAA\nB\nB\n");
  // With smushing, leading blank columns overlap the empty line.
  const FigletFont smush = small_font(128, "65\n AA@\n AA@@\n");
  EXPECT_EQ(left("A", 3, smush), "AA\nAA\n");
  EXPECT_EQ(left("A", 3, full), "AAA\nAAA\n");
}

TEST(FigletLayout, SmushingWithTheStandardFont) {
  // Two touching bars merge into one; "_" gives way to "/"; "[" and "]" make
  // "|"; "/" and "\" stay apart (no big X rule).
  EXPECT_EQ(rows_of(left("||"))[1], "| | |");
  EXPECT_EQ(rows_of(left("||"))[5], "|_|_|");
  Builder b(standard(), 80);
  b.set_widths(2, 2);
  struct Case {
    char32_t l, r;
    std::optional<char32_t> want;
  } cases[] = {
      {U'|', U'|', U'|'}, {U'_', U'/', U'/'}, {U'/', U'_', U'/'}, {U'[', U']', U'|'}, {U'}', U'{', U'|'},
      {U'/', U'\\', std::nullopt}, {U'>', U'<', std::nullopt}, {U'|', U'(', U'('}, {U'{', U'[', U'{'},
      {U'$', U'$', std::nullopt}, {U'$', U'|', std::nullopt}, {U' ', U'x', U'x'}, {U'x', U' ', U'x'},
      {U'a', U'b', std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(b.smush_chars(c.l, c.r), c.want) << char(c.l) << char(c.r);
  EXPECT_EQ(b.smush_chars(std::nullopt, U'x'), std::nullopt);
  // Glyphs of width 1, on either side, are only fitted.
  b.set_widths(1, 3);
  EXPECT_EQ(b.smush_chars(U'|', U'|'), std::nullopt);
  b.set_widths(3, 1);
  EXPECT_EQ(b.smush_chars(U'|', U'|'), std::nullopt);
}

TEST(FigletLayout, SmushingRules) {
  struct Case {
    std::int64_t layout;
    char32_t l, r;
    std::optional<char32_t> want;
  } cases[] = {
      // Universal smushing: the right character wins; a hardblank yields.
      {128, U'a', U'b', U'b'}, {128, U'$', U'b', U'b'}, {128, U'a', U'$', U'a'}, {128, U'$', U'$', U'$'},
      {128 | 16, U'/', U'\\', U'|'}, {128 | 16, U'\\', U'/', U'Y'}, {128 | 16, U'>', U'<', U'X'},
      {128 | 32, U'$', U'$', U'$'}, {128 | 32, U'$', U'a', std::nullopt}, {128 | 1, U'a', U'a', U'a'},
      {128 | 2, U'_', U'|', U'|'}, {128 | 2, U'|', U'_', U'|'}, {128 | 4, U'_', U'|', std::nullopt},
      {128 | 8, U'(', U')', U'|'}, {128 | 8, U'(', U'(', std::nullopt},
      // Fitting only: nothing merges.
      {64, U'a', U'a', std::nullopt},
  };
  for (const Case& c : cases) {
    const FigletFont font = small_font(c.layout, "");
    Builder b(font, 80);
    b.set_widths(2, 2);
    EXPECT_EQ(b.smush_chars(c.l, c.r), c.want) << c.layout << " " << char(c.l) << char(c.r);
  }
}

TEST(FigletLayout, Modes) {
  const std::string glyphs = "65\n A@\n A@@\n66\nB @\nB @@\n67\n$C@\n$C@@\n";
  // Full width keeps every column, the first glyph's leading blank too.
  EXPECT_EQ(left("AB", 80, small_font(0, glyphs)), " AB \n AB \n");
  // Fitting and smushing move glyphs together and drop the first glyph's
  // leading blank column.
  EXPECT_EQ(left("AB", 80, small_font(64, glyphs)), "AB \nAB \n");
  EXPECT_EQ(left("BA", 80, small_font(64, glyphs)), "BA\nBA\n");
  // Hardblanks print as spaces, and keep glyphs apart under the rules.
  EXPECT_EQ(left("BC", 80, small_font(128 | 1, glyphs)), "B C\nB C\n");
}

TEST(FigletBanner, RendersRowsAsSegments) {
  vorn::Console console = vorn::testing::make_console(80);
  Figlet banner("Hi");
  const std::vector<vorn::Segment> segments = banner.vorn_render(console, console.options());
  ASSERT_EQ(segments.size(), 11u);
  std::string joined;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i % 2 == 1) {
      EXPECT_EQ(segments[i].text, "\n");
    }
    EXPECT_FALSE(segments[i].style.has_value());
    joined += segments[i].text;
  }
  EXPECT_EQ(joined + "\n", left("Hi", 80));
  EXPECT_EQ(banner.measure(console, console.options()).maximum, 80u);

  // Its own width wins over the console's; the style reaches every row.
  Figlet narrow("Hello World");
  narrow.width(40).style(vorn::Style::parse("bold").value()).justification(Justification::Right);
  const std::vector<vorn::Segment> wrapped = narrow.vorn_render(console, console.options());
  EXPECT_EQ(wrapped.size(), 23u);
  EXPECT_TRUE(wrapped[0].style.has_value());
  EXPECT_EQ(vorn::testing::plain(wrapped) + "\n", render("Hello World", standard(), 40, Justification::Right));

  // Nothing to draw: one empty segment.
  const std::vector<vorn::Segment> none = Figlet("").vorn_render(console, console.options());
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].text, "");
}

TEST(FigletBanner, FontControlCharactersStayInert) {
  FigletFont font = small_font(0, "65\n\x1b[31m@\nA\x07\t@@\n");
  EXPECT_EQ(left("A", 80, font), "\x1b[31m\nA\x07\t  \n");  // the text keeps its values
  vorn::Console console = vorn::testing::make_console(80);
  Figlet banner("A");
  banner.font(std::move(font));
  const std::string shown = vorn::testing::plain(banner.vorn_render(console, console.options()));
  EXPECT_EQ(shown.find('\x1b'), std::string::npos);
  EXPECT_EQ(shown, "\xE2\x90\x9B[31m\nA\xE2\x90\x87\xE2\x90\x89  ");
}

TEST(FigletBanner, Goldens) {
  struct Case {
    const char* name;
    const char* text;
    std::size_t width;
    Justification justification;
  } cases[] = {
      {"hello_left_80", "Hello, World!", 80, Justification::Left},
      {"pyvorn_center_60", "pyvorn", 60, Justification::Center},
      {"wrap_right_40", "FIGlet banners wrap at spaces", 40, Justification::Right},
      {"ascii_80", " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~", 80,
       Justification::Left},
      {"latin_80", "\xC3\x84pfel \xC3\x9F\xC3\xA6 \xC5\x81\xC3\xB3" "d\xC5\xBA \xC2\xA9\xC2\xBF", 80, Justification::Left},
      // figlet 2.2.5's own output with the standard font
      {"leading_space_word_30", " WWWWWWWWWW", 30, Justification::Left},
      {"leading_space_word_center_30", " WWWWWWWWWW", 30, Justification::Center},
      {"leading_spaces_30", "  Leading spaces", 30, Justification::Left},
      {"trailing_spaces_30", "Hello World    ", 30, Justification::Left},
  };
  for (const Case& c : cases) {
    vorn::testing::expect_golden_file(std::string("figlet/") + c.name + ".txt",
                                      render(c.text, standard(), c.width, c.justification), false);
  }
}

}  // namespace figlet_layout_test
}  // namespace vorn_art::figlet
