#include "vorn_cli/printed_markup.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "test_support.h"
#include "vorn/console.h"
#include "vorn/regex.h"
#include "vorn/text_render.h"
#include "vorn_cli/inspect.h"
#include "vorn_cli/marked_text.h"
#include "vorn_ext/transform.h"

namespace vorn_cli {
namespace {

using vorn::testing::options_at;

// A console as the command line builds one: emoji codes left as they are
// unless asked for.
vorn::Console cli_console(bool highlight = true, bool emoji = false) {
  vorn::ConsoleBuilder builder;
  builder.emoji = emoji;
  builder.highlight = highlight;
  return vorn::testing::detached_console(std::move(builder));
}

// Markup whose tags nest, close out of order (deep in the stack, several
// starting together and closing apart), stay open, are empty, escaped or
// carry no style, over text the highlighter colours densely, with tabs,
// wide characters and several lines.
const std::vector<std::string>& markups() {
  static const std::vector<std::string> all = {
      "",
      "plain words only",
      "((([1, 2.5, -3]))) {'a': None} True False ... x=1 foo(bar) /usr/bin/env http://a.b/c 127.0.0.1",
      "[bold red]Warning[/] see [link=x.html]docs[/link] and [i]more",
      "[a][b]x[/a]y[/b]z",
      "[red][blue]x (1)[/red]y[/blue]z [red]a[blue]b[/red]c[/blue]",
      "[bold][red][on blue]abc[/bold]def[/red]ghi[/on blue]jk",
      "[red]a[/red][red]b[/red][blue][/blue][red]c[/red]",
      "a[red][/red]b[bold][/bold]",
      "[red]" "[bold]" "[green]" "x (1) " "[/red]" "y [2] " "[/green]" "z",
      "\\[red] not a tag \\\\[bold]but this is[/bold] [@click=x]meta[/@click] [link=]empty link",
      "[reverse]1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28[/reverse]",
      "a\tb[red]\tc (1)[/red]\td\n\t[bold]x\ty",
      "\u4e2d\u6587 [red]\U0001F389 (1)[/red] e\u0301 \u4e2d\u6587\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587 [b]\u4e2d[/b]",
      "[bold]line one (1)\n\nline [red]three[/red] 3.5\n[/bold]  trailing   \n",
      "   [dim]  spaced   out  [/dim]   words   ",
      "[not bold][bold]x[/bold][/not bold] [u][s][blink]1[/u]2[/s]3[/blink]",
      ":smile: (1) :thumbs_up::red_heart: no tag, :not_an_emoji: x",
      "[red]:smile:[/red] \\[b]:smile: x:smile-emoji:x",
      "a[red][/red]\tb[b]c\t[/b][i]\t[u][/u]d[/i]\t\t[red](1)\t[/red][b][/b]\t",
      "[red]\t[/red][b]x[/b]\t\u4e2d\t[i]\u4e2d\u6587[/i]\n\t[b][/b]\tx",
  };
  // Long lines, cut before they are laid out when they are not wrapped:
  // white space running on from where they are cut, at their end, wide
  // characters and tags across the cut.
  static const std::vector<std::string> long_lines = [] {
    std::vector<std::string> lines = {
        "[b]a[/b]" + std::string(300, ' ') + "b (1)",
        "[red]" + std::string(300, 'x') + "[/red]" + std::string(300, ' '),
        "\u4e2d\u6587" + std::string(100, ' ') + "[i]\u4e2d[/i]",
        "[u]" + std::string(150, '(') + "\n" + std::string(150, ')') + "\t",
    };
    std::string wide;
    for (int k = 0; k < 120; ++k) wide += k % 3 ? "\u4e2d" : "[red]\U0001F389[/red] ";
    lines.push_back(wide);
    return lines;
  }();
  static const std::vector<std::string> every = [&] {
    std::vector<std::string> out = all;
    out.insert(out.end(), long_lines.begin(), long_lines.end());
    return out;
  }();
  return every;
  return all;
}

// Tag soups: tags opened and closed at random, by name or with "[/]",
// between the highlighter's favourite pieces of text.
std::vector<std::string> soups() {
  const std::vector<std::string> names = {"red", "bold", "i", "on blue", "u", "link=http://a", "@x", "green", "b red"};
  const std::vector<std::string> words = {"(", ")", "1", " ", "ab", "[", "]", "None", "\n", "'s'", "x=2", "  ", "\t"};
  std::mt19937 random(7);
  std::vector<std::string> out;
  for (int n = 0; n < 60; ++n) {
    std::string markup;
    std::vector<std::string> open;
    const int length = 1 + static_cast<int>(random() % 60);
    for (int k = 0; k < length; ++k) {
      const unsigned pick = random() % 10;
      if (pick < 4) {
        open.push_back(names[random() % names.size()]);
        markup += "[" + open.back() + "]";
      } else if (pick < 6 && !open.empty()) {
        const std::size_t at = random() % open.size();
        const std::string name = open[at];
        if (random() % 4 == 0) {
          markup += "[/]";
          open.pop_back();
          continue;
        }
        // The innermost tag of that name closes.
        for (std::size_t j = open.size(); j-- > 0;)
          if (open[j] == name) {
            open.erase(open.begin() + static_cast<std::ptrdiff_t>(j));
            break;
          }
        const std::size_t equals = name.find('=');
        markup += "[/" + name.substr(0, equals) + "]";
      } else {
        markup += words[random() % words.size()];
      }
    }
    out.push_back(markup);
  }
  return out;
}

// The segments written out with their styles, so that a difference reads.
std::string show(const std::vector<vorn::Segment>& segments) {
  std::string out;
  for (const vorn::Segment& s : segments) out += "<" + s.text + "|" + (s.style ? s.style->definition() : "-") + ">";
  return out;
}

// A span of the highlight's style over each match of `marked` in `text`.
void mark(vorn::Text& text, const vorn::Regex& marked) {
  const vorn::StyleType style(inspect::highlight_style());
  const MatchMarks found = *find_marks(marked, text.plain());
  for (MatchMarks::Reader marks(found); marks.current(); marks.advance())
    text.stylize(style, marks.current()->start, marks.current()->end);
}

// The runs draw and measure as `built` at every layout.
void expect_draws_the_same(const vorn::Console& console, const PrintedMarkup& printed, const vorn::Text& built,
                           const std::string& markup) {
  for (vorn::Justify justify : {vorn::Justify::Default, vorn::Justify::Left, vorn::Justify::Center,
                                vorn::Justify::Right, vorn::Justify::Full}) {
    for (std::optional<vorn::Overflow> overflow :
         {std::optional<vorn::Overflow>(), std::optional(vorn::Overflow::Crop),
          std::optional(vorn::Overflow::Ellipsis), std::optional(vorn::Overflow::Ignore)}) {
      for (bool no_wrap : {false, true}) {
        for (std::size_t width : {1, 7, 40, 200}) {
          vorn::ConsoleOptions options = options_at(console, width);
          options.justify = justify;
          options.overflow = overflow;
          options.no_wrap = no_wrap;
          ASSERT_EQ(show(printed.vorn_render(console, options)), show(vorn::text_render::render(built, console, options)))
              << markup << " / justify " << static_cast<int>(justify) << " / overflow "
              << static_cast<int>(overflow.value_or(vorn::Overflow::Fold)) << " / no wrap " << no_wrap
              << " / width " << width;
          ASSERT_EQ(printed.measure(console, options).maximum, vorn::text_render::measure(built, options).maximum);
        }
      }
    }
  }
}

// With `marked`, a span of the highlight's style over each of its matches
// laid over the console's text.
void expect_draws_as_text(const vorn::Console& console, const std::string& markup,
                          const vorn::Regex* marked = nullptr) {
  const std::unique_ptr<PrintedMarkup> printed =
      printed_markup(console, markup, marked, &inspect::highlight_style());
  vorn::VornResult<vorn::Text> built = console.try_build_text(markup);
  ASSERT_TRUE(built.ok()) << markup;
  ASSERT_TRUE(printed) << markup;
  if (marked) mark(*built, *marked);
  expect_draws_the_same(console, *printed, *built, markup);
}

// The runs draw what the console's text of the markup draws, segment for
// segment and style for style, at every layout.
TEST(PrintedMarkup, DrawsAsTheConsolesText) {
  const vorn::Console console = cli_console();
  for (const std::string& markup : markups()) expect_draws_as_text(console, markup);
  for (const std::string& markup : soups())
    if (console.try_build_text(markup).ok()) expect_draws_as_text(console, markup);
}

// Without highlighting only the tags' styles are laid over the text.
TEST(PrintedMarkup, DrawsWithoutHighlighting) {
  const vorn::Console console = cli_console(false);
  for (const std::string& markup : markups()) expect_draws_as_text(console, markup);
}

// Emoji codes are replaced in the text between tags, and in a text with no
// tag as the console replaces them in plain text.
TEST(PrintedMarkup, DrawsWithEmoji) {
  const vorn::Console console = cli_console(true, true);
  for (const std::string& markup : markups()) expect_draws_as_text(console, markup);
}

// The matches of a pattern go over the tags' and the highlighter's styles,
// cutting the runs where they start and end: matches of one character,
// whole words, matches across tags and lines, and matches found by looking
// around.
TEST(PrintedMarkup, DrawsMatchesOverTheRest) {
  const vorn::Console console = cli_console();
  for (const char* source : {"x", "[a-z]+", "\\(", "1 2|ne\\n", "(?<=[a-z])\\d", "."}) {
    const vorn::Regex pattern = *vorn::Regex::compile(source);
    for (const std::string& markup : markups()) expect_draws_as_text(console, markup, &pattern);
    for (const std::string& markup : soups())
      if (console.try_build_text(markup).ok()) expect_draws_as_text(console, markup, &pattern);
  }
}

// A justification and wrapping of the text's own are drawn as a text's own
// are when they are drawn, and measured with always.
TEST(PrintedMarkup, KeepsALayoutOfItsOwn) {
  const vorn::Console console = cli_console();
  for (const std::string& markup : markups()) {
    for (std::optional<vorn::Justify> justify :
         {std::optional<vorn::Justify>(), std::optional(vorn::Justify::Center), std::optional(vorn::Justify::Full)}) {
      for (std::optional<bool> no_wrap : {std::optional<bool>(), std::optional(true)}) {
        for (bool drawn : {false, true}) {
          std::unique_ptr<PrintedMarkup> printed = printed_markup(console, markup);
          ASSERT_TRUE(printed) << markup;
          printed->set_layout(justify, no_wrap, drawn);
          vorn::Text built = *console.try_build_text(markup);
          vorn::Text measured = built;
          measured.set_justify(justify);
          measured.set_no_wrap(no_wrap);
          if (drawn) built = measured;
          for (std::size_t width : {7, 40}) {
            const vorn::ConsoleOptions options = options_at(console, width);
            ASSERT_EQ(printed->vorn_render(console, options), vorn::text_render::render(built, console, options))
                << markup << " / width " << width << " / drawn " << drawn;
            ASSERT_EQ(printed->measure(console, options).maximum,
                      vorn::text_render::measure(measured, options).maximum);
          }
        }
      }
    }
  }
}

// The lines a filter keeps, with and without matches laid over them, draw
// as the console's text filtered does: a text of one line kept whole with
// its empty spans, lines kept apart from those around them with the spans
// cut to them and the empty ones dropped, the line break the text does not
// end with dropped, and nothing kept.
TEST(PrintedMarkup, KeepsTheLinesAFilterKeeps) {
  const vorn::Console console = cli_console();
  std::vector<std::string> texts = markups();
  for (const std::string& soup : soups())
    if (console.try_build_text(soup).ok()) texts.push_back(soup);
  texts.insert(texts.end(), {"x[i][/i]\ny[u][/u]z", "[b]a\nb[i][/i]\nc[/b]\n", "a[red][/red]b", "\n\n(1)\n"});
  const vorn::Regex word = *vorn::Regex::compile("[a-z]+");
  for (const char* source : {".", "zz", "^y|1|\\(", "(?i)B", "^$", "^[^(]*$"}) {
    const auto filter = *vorn_ext::transform::KeepLines::make(source);
    for (const vorn::Regex* marked : {static_cast<const vorn::Regex*>(nullptr), &word}) {
      for (const std::string& markup : texts) {
        const std::unique_ptr<PrintedMarkup> printed = printed_markup(console, markup);
        ASSERT_TRUE(printed) << markup;
        const std::unique_ptr<PrintedMarkup> kept = printed->kept_lines(filter, marked, &inspect::highlight_style());
        ASSERT_TRUE(kept) << markup;
        vorn::Text built = *filter.apply(*console.try_build_text(markup));
        if (marked) mark(built, *marked);
        expect_draws_the_same(console, *kept, built, markup + " / filter " + source);
      }
    }
  }
}

// Markup that does not read, a search that fails and consoles that build
// their text another way are left to the console's text.
TEST(PrintedMarkup, LeavesOtherTextsToTheConsole) {
  const vorn::Console console = cli_console();
  EXPECT_EQ(printed_markup(console, "[/]"), nullptr);
  EXPECT_EQ(printed_markup(console, "[red]x[/blue]"), nullptr);
  // A tag between the bytes of one character: the text's drawing keeps the
  // character whole where the runs would cut it.
  EXPECT_EQ(printed_markup(console, "a\xe6[red]\x8e\x89 b[/red]"), nullptr);
  // Backtracking that runs into the engine's limit.
  const vorn::Regex runaway = *vorn::Regex::compile("(a+)+$");
  EXPECT_EQ(printed_markup(console, std::string(5000, 'a') + "!", &runaway, &inspect::highlight_style()), nullptr);
  const std::unique_ptr<PrintedMarkup> printed = printed_markup(console, "b\n" + std::string(5000, 'a') + "!\n");
  ASSERT_TRUE(printed);
  EXPECT_EQ(printed->kept_lines(*vorn_ext::transform::KeepLines::make("(a+)+$")), nullptr);
  EXPECT_EQ(printed->kept_lines(*vorn_ext::transform::KeepLines::make("!"), &runaway, &inspect::highlight_style()),
            nullptr);
  vorn::ConsoleBuilder no_markup;
  no_markup.markup = false;
  EXPECT_EQ(printed_markup(vorn::testing::detached_console(std::move(no_markup)), "[red]x"), nullptr);
}

}  // namespace
}  // namespace vorn_cli
