/*
 * Checks how micro tokens in text turn into pictures, for console markup and for Markdown. The
 * scanner finds tokens by byte range; the two make functions replace known assets with private-use
 * sentinel characters and collect diagnostics for the rest. The prepared text is then rendered as
 * usual, and finish or the Markdown view swaps the sentinels for the asset's cells, stamped with
 * its metadata. Offsets are UTF-8 byte offsets throughout, and ranges exclude their end.
 */
#include "vorn_micro/markup.h"

#include <gtest/gtest.h>

#include "draw_support.h"
#include "vorn/markdown.h"

namespace vorn_micro::markup_test {

using namespace markup;

using Kind = Token::Kind;
using DKind = Diagnostic::Kind;
using render::Preference;

// What dev/bug becomes under the Emoji preference. It is 4 bytes long, and the span ends below are
// compared with that size.
const std::string BUG = "\U0001f41b";

std::string name_of(std::size_t bytes) {
  std::string name(bytes, 'a');
  return name;
}

// A malformed token covers just the 7 bytes of ":micro:", so scanning resumes right behind it. In
// ":micro::micro:a:" the first prefix is reported at 0 to 7 and a good asset is still found at 7
// to 16. An escaped token covers the backslash as well, hence 1 to 9. Only an asset carries a
// name.
TEST(MicroScan, TokensInSourceOrder) {
  struct Case {
    std::string text;
    bool markup;
    std::vector<Token> expected;
  };
  // The two long names sit on either side of the 128-byte limit: 7 + 128 + 1 gives the end at 136,
  // and one more byte makes the token malformed. The two-byte letter in the last row proves that
  // offsets count bytes, not characters.
  const Case cases[] = {
      {":micro:dev/bug:", true, {{Kind::Asset, "dev/bug", 0, 15}}},
      {"x\\:micro:dev/bug:", true, {{Kind::Escaped, "", 1, 9}}},
      {"end :micro:", true, {{Kind::Malformed, "", 4, 11}}},
      {":micro:dev//bug:", true, {{Kind::Malformed, "", 0, 7}}},
      {":micro:/dev:", true, {{Kind::Malformed, "", 0, 7}}},
      {":micro:Dev:", true, {{Kind::Malformed, "", 0, 7}}},
      {":micro:dev.bug:", true, {{Kind::Malformed, "", 0, 7}}},
      {":micro::micro:a:", true, {{Kind::Malformed, "", 0, 7}, {Kind::Asset, "a", 7, 16}}},
      {":micro:" + name_of(128) + ":", true, {{Kind::Asset, name_of(128), 0, 136}}},
      {":micro:" + name_of(129) + ":", true, {{Kind::Malformed, "", 0, 7}}},
      // Inside a markup tag the token is not seen; without markup it is.
      {"[link=x:micro:a:]t", true, {}},
      {"[link=x:micro:a:]t", false, {{Kind::Asset, "a", 7, 16}}},
      // An escaped bracket opens no tag; a bracket before any "]" ends the look-ahead.
      {"\\[link=:micro:a:]", true, {{Kind::Asset, "a", 7, 16}}},
      {"\\\\[link=:micro:a:]", true, {}},
      {"[b [ :micro:a:]", true, {{Kind::Asset, "a", 5, 14}}},
      {"[ :micro:a:]", true, {{Kind::Asset, "a", 2, 11}}},
      {"\u00e9:micro:a:", true, {{Kind::Asset, "a", 2, 11}}},
  };
  for (const Case& c : cases) EXPECT_EQ(scan(c.text, c.markup), c.expected) << c.text;
}

// Unknown and malformed tokens stay in the output as written and are reported, while an escaped
// one loses its backslash without a report. A token inside a link tag is part of the tag and stays
// silent.
TEST(MicroPreparedMarkup, DiagnosticsAndOutput) {
  const auto registry = testing::builtin_registry();
  struct Case {
    std::string text;
    std::string markup;  // with "#" standing for the first sentinel
    std::vector<std::string> diagnostics;
  };
  // This is the first sentinel itself. Input that already holds it gets no replacements at all,
  // because the sentinels could no longer be told from the user's own characters. It takes 4 bytes
  // and the space one, so the first token is reported at byte 5.
  const std::string reserved = "\U00100000";
  const Case cases[] = {
      {":micro:nope/x: hi", ":micro:nope/x: hi", {"unknown micro asset \"nope/x\" at byte 0"}},
      {"end :micro:",
       "end :micro:",
       {"\":micro:\" at byte 4 is not a micro asset token (write :micro:name:)"}},
      {"a :micro:dev//bug:",
       "a :micro:dev//bug:",
       {"\":micro:\" at byte 2 is not a micro asset token (write :micro:name:)"}},
      {"\\:micro:dev/bug:", ":micro:dev/bug:", {}},
      {"[link=https://x/:micro:dev/bug:]a[/link]", "[link=https://x/:micro:dev/bug:]a[/link]", {}},
      {"[bold]:micro:dev/bug:[/bold]", "[bold]#[/bold]", {}},
      {reserved + " :micro:dev/bug: :micro:nope/x: :micro:",
       reserved + " :micro:dev/bug: :micro:nope/x: :micro:",
       {"\":micro:dev/bug:\" at byte 5 was left as written: the input holds reserved private-use "
        "characters",
        "unknown micro asset \"nope/x\" at byte 21",
        "\":micro:\" at byte 36 is not a micro asset token (write :micro:name:)"}},
  };
  for (const Case& c : cases) {
    const PreparedMarkup prepared = PreparedMarkup::make(c.text, *registry, Preference::Emoji);
    std::string expected = c.markup;
    // Replaces the first "#" only, so a case may not use that character for anything else.
    if (auto at = expected.find('#'); at != std::string::npos) expected.replace(at, 1, "\U00100000");
    EXPECT_EQ(prepared.markup, expected) << c.text;
    std::vector<std::string> shown;
    for (const auto& d : prepared.diagnostics) shown.push_back(d.display());
    EXPECT_EQ(shown, c.diagnostics) << c.text;
  }
}

TEST(MicroPreparedMarkup, FinishKeepsTheSurroundingSpans) {
  const vorn::Console console = testing::terminal_console(false);
  auto [text, diagnostics] =
      render_markup(console, "[bold]:micro:dev/bug:[/bold] ok", *testing::builtin_registry(),
                    Preference::Emoji);
  EXPECT_TRUE(diagnostics.empty());
  EXPECT_EQ(text.plain(), BUG + " ok");
  // The bold span comes from the markup and the second from the asset; both must cover the emoji
  // and stop before " ok".
  ASSERT_EQ(text.spans().size(), 2u);
  EXPECT_EQ(text.spans()[0].style, vorn::StyleType(std::string("bold")));
  EXPECT_EQ(text.spans()[0].start, 0u);
  EXPECT_EQ(text.spans()[0].end, BUG.size());
  auto meta = render::MicroMeta::from_style(text.spans()[1].style.as_style());
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->name, "dev/bug");
  EXPECT_EQ(text.spans()[1].end, BUG.size());

  // Finishing the same preparation twice gives new ids.
  const PreparedMarkup prepared =
      PreparedMarkup::make(":micro:dev/bug:", *testing::builtin_registry(), Preference::Text);
  // Rendered once and finished several times below, so finish has to work from its argument
  // without using up the preparation.
  const vorn::Text rendered = console.render_str(prepared.markup);
  auto a = render::MicroMeta::from_style(prepared.finish(rendered).spans().at(0).style.as_style());
  auto b = render::MicroMeta::from_style(prepared.finish(rendered).spans().at(0).style.as_style());
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->id, b->id);
  // With the Text preference the asset shows its two-column text fallback instead of the emoji.
  EXPECT_EQ(prepared.finish(rendered).plain(), "#!");
}

// The source is "a" at 0 to 1, the red sentinel at 1 to 5 and the blue "bc" at 5 to 7. The
// replacement is 2 bytes longer than the sentinel, so later spans shift by 2 and the span over the
// sentinel stretches to 7.
TEST(MicroSplice, MovesSpansByTheGrowth) {
  vorn::Text text;
  text.append("a");
  text.append("\U00100000", vorn::StyleType(std::string("red")));
  text.append("bc", vorn::StyleType(std::string("blue")));
  vorn::Text replacement;
  replacement.append("\u2800\u2800", vorn::StyleType(std::string("green")));  // 6 bytes for 4
  const vorn::Text out = splice(text, {Edit{1, 5, replacement}});
  EXPECT_EQ(out.plain(), "a\u2800\u2800bc");
  ASSERT_EQ(out.spans().size(), 3u);
  EXPECT_EQ(out.spans()[0].start, 1u);  // the span over the sentinel covers the replacement
  EXPECT_EQ(out.spans()[0].end, 7u);
  EXPECT_EQ(out.spans()[1].start, 7u);  // moved by 2
  EXPECT_EQ(out.spans()[1].end, 9u);
  EXPECT_EQ(out.spans()[2].start, 1u);  // the replacement's own span, last
  EXPECT_EQ(out.spans()[2].end, 7u);

  // An edit without a replacement deletes its range. Blue moves back by 4, from 5 to 1, and red
  // shrinks to nothing.
  const vorn::Text removed = splice(text, {Edit{1, 5, std::nullopt}});
  EXPECT_EQ(removed.plain(), "abc");
  ASSERT_EQ(removed.spans().size(), 1u);  // the red span is empty and dropped
  EXPECT_EQ(removed.spans()[0].start, 1u);
}

TEST(MicroPreparedMarkup, AtMost65534Sentinels) {
  std::string text;
  // One token more than there are sentinels, since each replaced token takes a character of its
  // own even when the asset repeats.
  for (std::size_t i = 0; i < MAX_TOKENS + 1; ++i) text += ":micro:dev/bug:";
  const PreparedMarkup prepared = PreparedMarkup::make(text, *testing::builtin_registry(), Preference::Emoji);
  EXPECT_EQ(prepared.placeholders.size(), MAX_TOKENS);
  EXPECT_EQ(prepared.placeholders.back().first, render::SENTINEL_LAST);
  ASSERT_EQ(prepared.diagnostics.size(), 1u);
  EXPECT_EQ(prepared.diagnostics[0].kind, DKind::Reserved);
  // Each token is 15 bytes long and they are counted from zero, so the first one left over starts
  // at this byte.
  EXPECT_EQ(prepared.diagnostics[0].at, MAX_TOKENS * 15);
}

// Tokens in code, link targets, link titles and reference definitions are literal: no item and no
// diagnostic. Link text, image alt text and table cells are ordinary text, so the image case
// counts its alt token and skips the one in its address. In the case with a code span, just the
// second ":micro:" is reported, at byte 10.
TEST(MicroPreparedMarkdown, LiteralRangesAndDiagnostics) {
  const auto registry = testing::builtin_registry();
  struct Case {
    std::string source;
    std::size_t items;
    std::vector<std::string> diagnostics;
  };
  const Case cases[] = {
      {"a :micro:dev/bug: b\n", 1, {}},
      {"`:micro:dev/bug:`\n", 0, {}},
      {"```\n:micro:dev/bug:\n```\n", 0, {}},
      {"    :micro:dev/bug:\n", 0, {}},
      {"[a](http://x/:micro:dev/bug:)\n", 0, {}},
      {"[a](http://x \":micro:dev/bug:\")\n", 0, {}},
      {"<http://x/:micro:dev/bug:>\n", 0, {}},
      {"[r]: http://x/:micro:dev/bug:\n\n[r]\n", 0, {}},
      {"[:micro:dev/bug:](http://x)\n", 1, {}},
      {"![:micro:dev/bug:](http://x/:micro:fun/cat:)\n", 1, {}},
      {"\\:micro:dev/bug:\n", 0, {}},
      {"| h |\n|---|\n| :micro:fun/cat: |\n", 1, {}},
      {":micro:nope/x:\n", 0, {"unknown micro asset \"nope/x\" at byte 0"}},
      {"x :micro:\n", 0, {"\":micro:\" at byte 2 is not a micro asset token (write :micro:name:)"}},
      {"`:micro:` :micro:\n", 0, {"\":micro:\" at byte 10 is not a micro asset token (write :micro:name:)"}},
      {"\U00100000 :micro:dev/bug:\n",
       0,
       {"\":micro:dev/bug:\" at byte 5 was left as written: the input holds reserved private-use "
        "characters"}},
  };
  for (const Case& c : cases) {
    const PreparedMarkdown prepared = PreparedMarkdown::make(c.source, *registry, Preference::Emoji);
    EXPECT_EQ(prepared.items.size(), c.items) << c.source;
    // With nothing replaced the source must come back byte for byte, including the backslash of
    // the escaped token, which is left for the Markdown parser.
    if (c.items == 0) {
      EXPECT_EQ(prepared.source, c.source);
    }
    std::vector<std::string> shown;
    for (const auto& d : prepared.diagnostics) shown.push_back(d.display());
    EXPECT_EQ(shown, c.diagnostics) << c.source;
  }
}

TEST(MicroPreparedMarkdown, SentinelsHoldTheWidthAndBecomeCells) {
  const PreparedMarkdown prepared =
      PreparedMarkdown::make("Fix :micro:dev/bug: now\n", *testing::builtin_registry(), Preference::Text);
  // One asset two columns wide gets the same sentinel twice, so that line breaking and alignment
  // reserve the width it will need.
  EXPECT_EQ(prepared.source, "Fix \U00100000\U00100000 now\n");
  ASSERT_EQ(prepared.items.size(), 1u);
  auto markdown = std::make_shared<vorn::markdown::Markdown>(prepared.source);
  const MarkdownView view = prepared.view(markdown);
  const vorn::Console console = testing::terminal_console(false);
  const auto segments = view.vorn_render(console, console.options());
  // Cut to 10 characters, the length of the expected text, to ignore whatever follows it on the
  // line.
  EXPECT_EQ(testing::plain(segments).substr(0, 10), "Fix #! now");
  std::size_t stamped = 0;
  for (const auto& s : segments) {
    if (auto meta = render::MicroMeta::from_segment(s)) {
      ++stamped;
      EXPECT_EQ(s.text, "#!");
      EXPECT_EQ(meta->id, prepared.items[0].meta.id);
    }
  }
  // The two sentinels must come back as one stamped segment, not as one per column.
  EXPECT_EQ(stamped, 1u);

  // Wrapped apart, each piece keeps blank cells.
  const auto narrow = view.vorn_render(console, console.options().update_width(1));
  for (const auto& s : narrow)
    if (render::MicroMeta::from_segment(s)) {
      // At width 1 the two sentinels land on different lines. Neither piece can hold the
      // two-column text, so it shows a blank Braille cell and keeps its stamp.
      EXPECT_EQ(s.text, "\u2800");
    }
}

}  // namespace vorn_micro::markup_test
