#include "vorn_art/figlet/font.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorn/utf8.h"
#include "vorn_art/figlet/layout.h"

namespace vorn_art::figlet {
namespace figlet_font_test {

// A font text: the header, `comments` comment lines, then `body`.
std::string font_text(std::string_view header, int comments, std::string_view body) {
  std::string out(header);
  out += "\n";
  for (int i = 0; i < comments; ++i) out += "comment\n";
  out += body;
  return out;
}

// The parse result in short: "layout=N hb=C glyphs=N" or the error message.
std::string summary(std::string_view text) {
  auto r = FigletFont::parse(text);
  if (!r) return r.error().message();
  std::string hb;
  vorn::utf8::append(hb, r->hardblank());
  return "layout=" + std::to_string(r->layout()) + " hb=" + hb + " glyphs=" + std::to_string(r->glyph_count());
}

TEST(FigletFont, Headers) {
  struct Case {
    const char* header;
    int comments;
    const char* want;
  } cases[] = {
      {"flf2a$ 1 1 15 15 13", 13, "layout=143 hb=$ glyphs=1"},
      {"flf2a$ 1 1 15 15 0 0 abc", 0, "layout=143 hb=$ glyphs=1"},
      {"flf2a$ 1 1 15 0 0", 0, "layout=64 hb=$ glyphs=1"},
      {"flf2a$ 1 1 15 -1 0", 0, "layout=0 hb=$ glyphs=1"},
      {"flf2a$ 1 1 15 -1 0 0 24463 229 extra words", 0, "layout=24463 hb=$ glyphs=1"},
      {"flf2a$ 1 1 15 0 0 0 200", 0, "layout=200 hb=$ glyphs=1"},
      {"flf2a$ +1 x y +15 +0", 0, "layout=143 hb=$ glyphs=1"},
      {"flf2a#xyz 1 1 15 15 0", 0, "layout=143 hb=# glyphs=1"},
      {"flf2a\xC3\xA9 1 1 15 15 0", 0, "layout=143 hb=\xC3\xA9 glyphs=1"},
      {"flf2a$\t1\t1  15 15\t0\r\r", 0, "layout=143 hb=$ glyphs=1"},
      {"flf2a 1 1 15 15 0", 0, "malformed FIGfont header: no hardblank character"},
      {"flf2a$", 0, "malformed FIGfont header: missing height"},
      {"flf2a$ six 1 15 15 0", 0, "malformed FIGfont header: non-numeric height"},
      {"flf2a$ 1 1 15", 0, "malformed FIGfont header: missing old layout"},
      {"flf2a$ 1 1 15 x", 0, "malformed FIGfont header: non-numeric old layout"},
      {"flf2a$ 1 1 15 15", 0, "malformed FIGfont header: missing comment line count"},
      {"flf2a$ 1 1 15 15 1.5", 0, "malformed FIGfont header: non-numeric comment line count"},
      {"flf2a$ 1 1 15 15 99999999999999999999", 0, "malformed FIGfont header: non-numeric comment line count"},
      {"flf2a$ 0 1 15 15 0", 0, "malformed FIGfont header: height of zero"},
      {"flf2a$ 0 1 15", 0, "malformed FIGfont header: missing old layout"},
      // A negative height or comment line count describes no font.
      {"flf2a$ -3 1 15 15 0", 0, "malformed FIGfont header: negative height"},
      {"flf2a$ 1 1 15 15 -2", 0, "malformed FIGfont header: negative comment line count"},
      {"FLF2A$ 1 1 15 15 0", 0, "not a FIGfont (missing `flf2a` signature)"},
      {"flf2", 0, "not a FIGfont (missing `flf2a` signature)"},
      {" flf2a$ 1 1 15 15 0", 0, "not a FIGfont (missing `flf2a` signature)"},
      // Far more rows or comments than the text holds: nothing to read, and
      // nothing allocated for them.
      {"flf2a$ 9223372036854775807 1 15 15 0", 0, "FIGfont ended mid-character"},
      {"flf2a$ 1 1 15 15 9223372036854775807", 0, "FIGfont ended mid-character"},
      {"flf2a$ 1 1 15 15 5", 0, "FIGfont ended mid-character"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(summary(font_text(c.header, c.comments, "x@@")), c.want) << c.header;
  }
  EXPECT_EQ(summary(""), "not a FIGfont (missing `flf2a` signature)");
  EXPECT_EQ(summary("flf2a$ 2 1 15 15 0\nx@"), "FIGfont ended mid-character");
}

// Glyph rows of a height-3 font whose space glyph is `rows` and whose later
// glyphs are code-tagged.
TEST(FigletFont, GlyphRows) {
  auto font = FigletFont::parse(font_text("flf2a$ 3 1 15 15 0", 0, "ab@@\nab @\nab  \n"));
  ASSERT_TRUE(font);
  const Glyph* space = font->glyph(32);
  ASSERT_NE(space, nullptr);
  EXPECT_EQ(space->width, 3u);
  EXPECT_EQ(space->row_text(0), "ab ");  // two end marks, padded back
  EXPECT_EQ(space->row_text(1), "ab ");  // the space before the end mark stays
  EXPECT_EQ(space->rows[2], U"ab");      // no end mark: the trailing spaces go
  EXPECT_EQ(font->glyph(33), nullptr);   // the required list stopped early, quietly
}

// A height-2 font: the required glyphs, then `tagged`.
std::string full_font(std::string_view tagged, int required = 102) {
  std::string body;
  for (int i = 0; i < required; ++i) body += "r" + std::to_string(i) + "@\n@@\n";
  return font_text("flf2a$ 2 1 15 15 0", 0, body + std::string(tagged));
}

TEST(FigletFont, RequiredAndTaggedGlyphs) {
  auto cut = FigletFont::parse(full_font("", 8) + "r8@");  // cut inside the glyph of 40
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->glyph_count(), 8u);
  EXPECT_NE(cut->glyph(39), nullptr);
  EXPECT_EQ(cut->glyph(40), nullptr);

  auto full = FigletFont::parse(full_font(""));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->glyph_count(), 102u);
  EXPECT_EQ(full->glyph(223)->rows[0], U"r101");  // ß comes last
  EXPECT_EQ(full->glyph(196)->rows[0], U"r95");

  struct Case {
    const char* tag;
    std::uint32_t code;
    bool defined;
  } cases[] = {
      {"0240", 160, true},       {"0xA0", 160, true},    {"0XA0 NO-BREAK SPACE", 160, true},
      {"160", 160, true},        {"+160", 160, true},    {"  160  ", 160, true},
      {"-160", 160, false},      {"4294967296", 0, false}, {"4294967295", 4294967295u, true},
      {"0x", 0, false},          {"089", 89, false},     {"name", 0, false},
      {"0", 0, true},
  };
  for (const Case& c : cases) {
    // The tag, its glyph, then a glyph under 300 that is read only when the
    // tag was usable.
    auto font = FigletFont::parse(full_font(std::string(c.tag) + "\nt@\n@@\n\n\n300\nu@\n@@\n"));
    ASSERT_TRUE(font) << c.tag;
    EXPECT_EQ(font->glyph(c.code) != nullptr && font->glyph(c.code)->rows[0] == U"t", c.defined) << c.tag;
    EXPECT_EQ(font->glyph(300) != nullptr, c.defined) << c.tag;  // blank lines between tags are skipped
  }

  auto replaced = FigletFont::parse(full_font("65\nnew A@\n@@\n"));
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->glyph(65)->rows[0], U"new A");
  EXPECT_EQ(replaced->glyph_count(), 102u);
}

TEST(FigletFont, BlankLinesAmongRequiredGlyphsAreRows) {
  auto font = FigletFont::parse(font_text("flf2a$ 2 1 15 15 0", 0, "\n\na@\nb@@\n"));
  ASSERT_TRUE(font);
  EXPECT_EQ(font->glyph(32)->width, 0u);
  EXPECT_EQ(font->glyph(33)->rows[1], U"b");
}

TEST(FigletFont, StandardFont) {
  const std::string_view text = standard_font_text();
  EXPECT_EQ(text.size(), 28335u);
  EXPECT_EQ(text.substr(0, text.find('\n')), "flf2a$ 6 5 16 15 11 0 24463 229");
  FigletFont font = FigletFont::standard();
  EXPECT_EQ(font.height(), 6);
  EXPECT_EQ(font.hardblank(), U'$');
  EXPECT_EQ(font.layout(), 24463);
  // 102 required and 229 code-tagged glyphs, seven of which (Ä Ö Ü ä ö ü ß)
  // are tagged again.
  EXPECT_EQ(font.glyph_count(), 102u + 229u - 7u);
  for (std::uint32_t code : {32u, 126u, 196u, 223u, 160u, 255u, 0x100u, 0x17Fu, 0x2C7u, 0x2D8u, 0x2D9u, 0x2DBu, 0x2DDu})
    EXPECT_NE(font.glyph(code), nullptr) << code;
  EXPECT_EQ(font.glyph(127), nullptr);
  EXPECT_EQ(font.glyph('|')->width, 4u);
  EXPECT_EQ(font.glyph('|')->row_text(0), "  _ ");
  EXPECT_EQ(font.glyph('|')->row_text(5), " |_|");
}

TEST(FigletFont, CrLfReadsLikeLf) {
  std::string crlf;
  for (char c : standard_font_text()) {
    if (c == '\n') crlf += "\r";
    crlf += c;
  }
  auto font = FigletFont::parse(crlf);
  ASSERT_TRUE(font);
  const FigletFont lf = FigletFont::standard();
  EXPECT_EQ(font->glyph_count(), lf.glyph_count());
  const std::string text = "Hello, W\xC3\xB6rld! \xC4\x80";
  EXPECT_EQ(render(text, *font, 80, Justification::Left), render(text, lf, 80, Justification::Left));
}

}  // namespace figlet_font_test
}  // namespace vorn_art::figlet
