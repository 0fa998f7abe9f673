// Badges: bodies in each symbol set, chips on colour and brackets without,
// links, meta badges, style resolution, and the wrapping row.

#include "vorn_ext/badge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/style.h"
#include "vorn/text.h"
#include "vorn/theme.h"

namespace vorn_ext::badge {
namespace {

using vorn::ColorSystem;

// Builds detached consoles of width 80 that differ only in colour system, ASCII-only output, the
// no-colour switch and an optional theme, then compares what badges produce on them. The checks
// climb from the bare body text and the console-free plain form, through the styled text that
// depends on the console, to rendering and measuring at a given width. Rendered text and measured
// width are checked against the same cell counts, so a change to padding, symbols or replacement
// text has to hold in both. Each test makes its own consoles and badges, so the tests share no
// state and can run in any order.
vorn::Console badge_console(bool colors, bool ascii = false, bool no_color = false, vorn::Theme* theme = nullptr) {
  vorn::ConsoleBuilder b;
  b.width = 80;
  // The explicit optional gives both branches a common type, since a bare ColorSystem and nullopt
  // have none. An empty value is what the tests use for a console without colour.
  b.color_system = colors ? std::optional<ColorSystem>(ColorSystem::Truecolor) : std::nullopt;
  b.ascii_only = ascii;
  b.no_color = no_color;
  if (theme) b.theme(*theme);
  return vorn::testing::detached_console(std::move(b));
}

vorn::Style parsed(std::string_view definition) { return vorn::Style::parse_or_null(definition); }

// The pieces of a styled text: (plain part, style of the span over it).
std::vector<std::pair<std::string, vorn::Style>> pieces(const vorn::Text& text) {
  // Text that no span covers is left out, so the number of pieces also tells how many styled parts
  // there are. Callers assert that number before indexing.
  std::vector<std::pair<std::string, vorn::Style>> out;
  for (const auto& span : text.spans()) {
    const vorn::Style* s = span.style.as_style();
    // The offsets are used as byte positions, so a three-byte check mark counts as three here
    // although it fills one cell. A span whose style is not held as a Style object comes back with
    // a default Style.
    out.emplace_back(text.plain().substr(span.start, span.end - span.start), s ? *s : vorn::Style());
  }
  return out;
}

TEST(Badge, BodyPerSymbolSet) {
  struct Case {
    Badge badge;
    SymbolSet symbols;
    bool with_url;
    const char* expected;
  };
  // With no text of its own, a status shows its word or tag. Given text replaces the word after
  // the glyph in Unicode, follows the tag in ASCII ("OK deployed") and follows the word and a
  // colon in Words ("ok: deployed"). The URL flag changes link bodies only; the label row sets it
  // and still gives "beta".
  const Case cases[] = {
      {Badge::of_status(Status::Ok), SymbolSet::Unicode, false, "\u2714 ok"},
      {Badge::of_status(Status::Ok, "deployed"), SymbolSet::Unicode, false, "\u2714 deployed"},
      {Badge::of_status(Status::Ok), SymbolSet::Ascii, false, "OK"},
      {Badge::of_status(Status::Ok, "deployed"), SymbolSet::Ascii, false, "OK deployed"},
      {Badge::of_status(Status::Warning, "disk low"), SymbolSet::Ascii, false, "WARN disk low"},
      {Badge::of_status(Status::Ok), SymbolSet::Words, false, "ok"},
      {Badge::of_status(Status::Ok, "deployed"), SymbolSet::Words, false, "ok: deployed"},
      {Badge::of_status(Status::Skipped), SymbolSet::Unicode, false, "\u21B7 skipped"},
      {Badge::of_status(Status::Pending), SymbolSet::Ascii, false, "PENDING"},
      {Badge::of_status(Status::Info, "note"), SymbolSet::Unicode, false, "\u2139 note"},
      {Badge::of_status(Status::Error), SymbolSet::Words, false, "error"},
      {Badge::label("beta"), SymbolSet::Ascii, true, "beta"},
      {Badge::link("docs", "https://example.org/d"), SymbolSet::Unicode, true, "docs <https://example.org/d>"},
      {Badge::link("docs", "https://example.org/d"), SymbolSet::Unicode, false, "docs"},
      {Badge::meta("env", "prod"), SymbolSet::Unicode, false, "env: prod"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.badge.body(c.symbols, c.with_url), c.expected) << c.expected;
}

TEST(Badge, KeysAndPlainForms) {
  // The status argument matters for Kind::Status; the Ok passed with the other kinds does not show
  // in their keys.
  EXPECT_EQ(Badge::key(Kind::Label, Status::Ok), "badge.label");
  EXPECT_EQ(Badge::key(Kind::Status, Status::Skipped), "badge.skipped");
  EXPECT_EQ(Badge::key(Kind::Link, Status::Ok), "badge.link");
  EXPECT_EQ(Badge::key(Kind::Meta, Status::Ok), "badge.value");

  EXPECT_EQ(Badge::of_status(Status::Ok).plain(), "[OK]");
  EXPECT_EQ(Badge::of_status(Status::Ok, "deployed").plain(), "[OK deployed]");
  Badge words = Badge::of_status(Status::Ok, "deployed");
  words.symbols = SymbolSet::Words;
  EXPECT_EQ(words.plain(), "[ok: deployed]");
  // Without a console to ask, the plain form falls back to the ASCII tag even when Unicode is
  // requested, while Words is honoured.
  Badge unicode = Badge::of_status(Status::Ok);
  unicode.symbols = SymbolSet::Unicode;
  EXPECT_EQ(unicode.plain(), "[OK]");
  EXPECT_EQ(Badge::meta("env", "prod").plain(), "[env: prod]");
  Badge link = Badge::link("docs", "https://x.test");
  EXPECT_EQ(link.plain(), "[docs <https://x.test>]");
  link.show_url = false;
  EXPECT_EQ(link.plain(), "[docs]");

  Badges row;
  row.badges = {Badge::of_status(Status::Ok), Badge::meta("env", "prod")};
  EXPECT_EQ(row.plain(), "[OK] [env: prod]");

  // Screen readers get the plain forms, whatever the width.
  const vorn_ext::a11y::semantic::AccessibleText& spoken = row;
  EXPECT_EQ(spoken.accessible_text(3), "[OK] [env: prod]");
  // The link still has show_url false from above, so the spoken form leaves out the URL too.
  EXPECT_EQ(static_cast<const vorn_ext::a11y::semantic::AccessibleText&>(link).accessible_text(80), "[docs]");
}

TEST(Badge, StatusChipFollowsTheConsole) {
  const Badge ok = Badge::of_status(Status::Ok);
  const auto colour = pieces(ok.to_text(badge_console(true)));
  ASSERT_EQ(colour.size(), 1u);
  // The padding spaces lie inside the single span, so the chip's background covers them as well.
  EXPECT_EQ(colour[0].first, " \u2714 ok ");
  EXPECT_EQ(colour[0].second, parsed("bold black on green"));

  // Colour decides between padding and brackets, and ASCII-only output decides the symbols. With
  // both on, the tag "OK" sits in a padded chip.
  EXPECT_EQ(ok.to_text(badge_console(true, /*ascii=*/true)).plain(), " OK ");
  // This console is not ASCII-only, yet a badge with no symbol set chosen uses the ASCII tag once
  // colour is gone. The Unicode request below is what brings the check mark back.
  EXPECT_EQ(ok.to_text(badge_console(false)).plain(), "[OK]");
  // Colours switched off is plain mode too; the style keeps its attributes.
  const auto no_color = pieces(ok.to_text(badge_console(true, false, /*no_color=*/true)));
  ASSERT_EQ(no_color.size(), 1u);
  EXPECT_EQ(no_color[0].first, "[OK]");

  Badge words = Badge::of_status(Status::Ok, "deployed");
  words.symbols = SymbolSet::Words;
  EXPECT_EQ(words.to_text(badge_console(true)).plain(), " ok: deployed ");
  Badge unicode = Badge::of_status(Status::Ok);
  unicode.symbols = SymbolSet::Unicode;
  // Unicode asked for follows the console's choice, also in plain mode.
  EXPECT_EQ(unicode.to_text(badge_console(false)).plain(), "[\u2714 ok]");
  // ASCII-only output overrides a badge's own request for Unicode.
  EXPECT_EQ(unicode.to_text(badge_console(false, true)).plain(), "[OK]");
}

// While show_url is unset the console decides: on colour the URL travels in the style's link and
// the text stays short, without colour it is written out. Setting true or false overrides that in
// either mode.
TEST(Badge, LinkBadges) {
  const Badge docs = Badge::link("docs", "https://example.org/docs");
  const auto colour = pieces(docs.to_text(badge_console(true)));
  ASSERT_EQ(colour.size(), 1u);
  EXPECT_EQ(colour[0].first, " docs ");
  ASSERT_NE(colour[0].second.link(), nullptr);
  EXPECT_EQ(*colour[0].second.link(), "https://example.org/docs");
  EXPECT_EQ(colour[0].second, parsed("underline black on bright_blue").update_link("https://example.org/docs"));

  const vorn::Text plain = docs.to_text(badge_console(false));
  EXPECT_EQ(plain.plain(), "[docs <https://example.org/docs>]");
  // With the URL already in the text, the spans must carry no hyperlink. The assertion on as_style
  // comes first because the next line dereferences it.
  for (const auto& span : plain.spans()) {
    ASSERT_NE(span.style.as_style(), nullptr);
    EXPECT_EQ(span.style.as_style()->link(), nullptr);
  }
  Badge hidden = docs;
  hidden.show_url = false;
  EXPECT_EQ(hidden.to_text(badge_console(false)).plain(), "[docs]");
  Badge shown = docs;
  shown.show_url = true;
  EXPECT_EQ(shown.to_text(badge_console(true)).plain(), " docs <https://example.org/docs> ");
}

TEST(Badge, MetaIsTwoChipsOnColour) {
  const Badge env = Badge::meta("env", "prod");
  const auto colour = pieces(env.to_text(badge_console(true)));
  // Key and value are separate spans because each has its own colours; the colon joins them only
  // in the form without colour.
  ASSERT_EQ(colour.size(), 2u);
  EXPECT_EQ(colour[0].first, " env ");
  EXPECT_EQ(colour[0].second, parsed("bright_white on grey30"));
  EXPECT_EQ(colour[1].first, " prod ");
  EXPECT_EQ(colour[1].second, parsed("black on bright_cyan"));
  EXPECT_EQ(env.to_text(badge_console(false)).plain(), "[env: prod]");
}

TEST(Badge, StyleResolution) {
  vorn::Theme theme;
  // Overrides the "bold black on green" that an Ok status gets without a theme, so the lookup
  // below shows which source is asked first.
  theme.insert("badge.ok", parsed("bold white on magenta"));
  theme.insert("brand", parsed("italic"));
  const vorn::Console themed = badge_console(true, false, false, &theme);
  const vorn::Console plain_theme = badge_console(true);

  EXPECT_EQ(theme_style(themed, "badge.ok"), parsed("bold white on magenta"));  // the theme wins
  EXPECT_EQ(theme_style(themed, "brand"), parsed("italic"));
  // Badge keys resolve even when the console was given no theme.
  EXPECT_EQ(theme_style(plain_theme, "badge.skipped"), parsed("black on bright_black"));
  EXPECT_EQ(theme_style(plain_theme, "bold red"), parsed("bold red"));  // a definition
  // A name that is neither a known key nor a valid definition gives a null style instead of
  // throwing.
  EXPECT_TRUE(theme_style(plain_theme, "no such [style").is_null());

  Badge red = Badge::label("hot");
  // The badge's own style replaces the one for its key completely: the chip compares equal to
  // plain "bold red", with no background left from the label style.
  red.style = "bold red";
  const auto chip = pieces(red.to_text(plain_theme));
  ASSERT_EQ(chip.size(), 1u);
  EXPECT_EQ(chip[0].second, parsed("bold red"));

  Badge broken = Badge::label("cold");
  broken.style = "not a ( style";
  const vorn::Text unstyled = broken.to_text(plain_theme);
  EXPECT_EQ(unstyled.plain(), " cold ");
  // An unusable style costs the badge only its span; the text and the chip padding remain.
  EXPECT_TRUE(unstyled.spans().empty());
}

TEST(Badge, RenderAndMeasure) {
  const vorn::Console console = badge_console(true);
  const Badge ok = Badge::of_status(Status::Ok, "all tests passed");
  EXPECT_EQ(vorn::testing::plain(ok.vorn_render(console, vorn::testing::options_at(console, 80))),
            " \u2714 all tests passed ");
  // Cut with an ellipsis rather than wrapped.
  EXPECT_EQ(vorn::testing::plain(ok.vorn_render(console, vorn::testing::options_at(console, 8))),
            " \u2714 all \u2026");
  const auto m = ok.measure(console, vorn::testing::options_at(console, 80));
  // Padding, glyph and space take 3 cells, the text 16 and the closing space 1, which makes 20.
  // Minimum equals maximum because a badge is cut, not wrapped, and both are capped at the
  // available width.
  EXPECT_EQ(m.minimum, 20u);
  EXPECT_EQ(m.maximum, 20u);
  const auto capped = ok.measure(console, vorn::testing::options_at(console, 8));
  EXPECT_EQ(capped.minimum, 8u);
  EXPECT_EQ(capped.maximum, 8u);
}

// Texts from the caller (a branch name, a file name, a message) are drawn
// inert: an escape sequence, a C1 control or a bidi override in them never
// reaches the terminal, on colour or without, and the chip keeps one line.
TEST(Badge, CallerTextsAreDrawnInert) {
  const std::string evil = "a\x1b[2J\x1b]0;t\x07\xc2\x9b" "31m\u202eb\nc";
  const Badge badges[] = {Badge::label(evil), Badge::of_status(Status::Error, evil), Badge::meta(evil, evil),
                          Badge::link(evil, "https://example.invalid/" + evil)};
  for (bool colors : {true, false}) {
    const vorn::Console console = badge_console(colors);
    // Taken by value, since the array is const and show_url has to be set to bring the link's URL
    // into the output.
    for (Badge b : badges) {
      b.show_url = true;
      // Width 200 keeps cutting out of the picture: the visible form of the text is 33 cells, and
      // the meta badge holds it twice, 70 cells with its padding or brackets.
      const std::string out = vorn::testing::plain(b.vorn_render(console, vorn::testing::options_at(console, 200)));
      SCOPED_TRACE(out);
      EXPECT_EQ(out.find('\x1b'), std::string::npos);
      EXPECT_EQ(out.find('\x07'), std::string::npos);
      EXPECT_EQ(out.find('\n'), std::string::npos);
      EXPECT_EQ(out.find("\xc2\x9b"), std::string::npos);
      EXPECT_EQ(out.find("\u202e"), std::string::npos);
      EXPECT_NE(out.find("a\u241B[2J\u241B]0;t\u2407\\u{009B}31m\\u{202E}b\u240Ac"), std::string::npos);
      // Measuring has to work on the replaced text, where the C1 control alone takes 8 cells.
      EXPECT_EQ(b.measure(console, vorn::testing::options_at(console, 200)).maximum, vorn::cells::cell_len(out));
    }
  }
  // The plain form keeps the text as given: it is data, not drawn. Spoken,
  // it reads as drawn.
  EXPECT_EQ(Badge::label(evil).plain(), "[" + evil + "]");
  EXPECT_EQ(Badge::label(evil).accessible_text(80), "[a\u241B[2J\u241B]0;t\u2407\\u{009B}31m\\u{202E}b\u240Ac]");

  Badges row;
  row.badges = {Badge::label("x"), Badge::label("y")};
  // The separator comes from the caller too and gets the same replacement as badge text.
  row.separator = "\x1b[2J|\n";
  const vorn::Console console = badge_console(false);
  EXPECT_EQ(vorn::testing::plain(row.vorn_render(console, vorn::testing::options_at(console, 80))),
            "[x]\u241B[2J|\u240A[y]");
  // Two chips of 3 cells and a separator that is 6 cells once its escape and newline are replaced
  // by one-cell pictures.
  EXPECT_EQ(row.measure(console, vorn::testing::options_at(console, 80)).maximum, 12u);
  EXPECT_EQ(row.accessible_text(80), "[x]\u241B[2J|\u240A[y]");
}

TEST(Badges, RowWrapsBetweenBadges) {
  const vorn::Console console = badge_console(false);
  Badges row;
  // Three chips of six cells each: "[aaaa]", "[bbbb]", "[cccc]".
  row.badges = {Badge::label("aaaa"), Badge::label("bbbb"), Badge::label("cccc")};
  // Captures the row by reference, so the separator changed further down takes effect in later
  // calls.
  auto at = [&](std::size_t width) {
    return vorn::testing::plain(row.vorn_render(console, vorn::testing::options_at(console, width)));
  };
  EXPECT_EQ(at(20), "[aaaa] [bbbb] [cccc]");
  // All three need 18 cells plus two separators, 20 in total, so 19 is one short and the third
  // chip moves down. The separator at the break is dropped rather than left at the line's end.
  EXPECT_EQ(at(19), "[aaaa] [bbbb]\n[cccc]");
  EXPECT_EQ(at(6), "[aaaa]\n[bbbb]\n[cccc]");
  const auto m = row.measure(console, vorn::testing::options_at(console, 80));
  // The minimum is the widest single badge, as a row can break between badges; the maximum is
  // everything on one line, capped at the available width.
  EXPECT_EQ(m.minimum, 6u);
  EXPECT_EQ(m.maximum, 20u);
  const auto capped = row.measure(console, vorn::testing::options_at(console, 10));
  EXPECT_EQ(capped.minimum, 6u);
  EXPECT_EQ(capped.maximum, 10u);

  row.separator = " | ";
  EXPECT_EQ(at(80), "[aaaa] | [bbbb] | [cccc]");
  // Two separators of 3 cells on top of the 18 for the chips.
  EXPECT_EQ(row.measure(console, vorn::testing::options_at(console, 80)).maximum, 24u);

  // A row without badges draws nothing, not even a blank line, and measures zero.
  Badges empty;
  EXPECT_EQ(vorn::testing::plain(empty.vorn_render(console, vorn::testing::options_at(console, 20))), "");
  EXPECT_EQ(empty.measure(console, vorn::testing::options_at(console, 20)).maximum, 0u);
}

TEST(Badges, WideBadgeStandsAlone) {
  const vorn::Console console = badge_console(false);
  Badges row;
  // The middle chip is 21 cells with its brackets, over twice the width of 10 used below. Only the
  // start and end of the output are checked, so where the long label breaks is left open.
  row.badges = {Badge::label("ab"), Badge::label("a much longer label"), Badge::label("cd")};
  const std::string out = vorn::testing::plain(row.vorn_render(console, vorn::testing::options_at(console, 10)));
  // The long chip is on a line of its own (wrapped there, as the options say).
  EXPECT_EQ(out.substr(0, 5), "[ab]\n");
  EXPECT_EQ(out.substr(out.size() - 5), "\n[cd]");
}

}  // namespace
}  // namespace vorn_ext::badge
