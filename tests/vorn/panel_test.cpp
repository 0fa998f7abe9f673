/*
 * Checks how a panel draws its frame, titles, padding and styles around its content, mostly by
 * comparing whole rows of box characters at a given width. Fitted panels take their width from
 * content and title, while the others fill the width they are offered. Further tests look at the
 * styles of single segments and at the region reported to the console's sink. The last one
 * requires streaming to produce the same segments as drawing in one go, over many combinations of
 * content and settings.
 */
#include "vorn/panel.h"

#include <gtest/gtest.h>

#include <memory>

#include "vorn/console.h"
#include "vorn/text_render.h"

#include "test_support.h"

namespace vorn {
namespace panel_test {

using testing::make_console;
using testing::options_at;
using testing::render_plain;

std::unique_ptr<Renderable> text(std::string s) {
  return std::make_unique<TextRenderable>(Text(std::move(s)));
}

TEST(Panel, FitAndTitles) {
  const Console console = make_console();
  Panel fit = Panel::fit(text("Hi"));
  // The width is 2 for the text, 2 for the side padding and 2 for the borders, so 6, which is also
  // both ends of the measurement below.
  EXPECT_EQ(render_plain(fit, console, 80), "╭────╮\n│ Hi │\n╰────╯");
  EXPECT_EQ(fit.measure(console, options_at(console, 80)), (Measurement{6, 6}));
  Panel titled = Panel::fit(text("x")).with_title("Hi");
  // A title widens a fitted panel: "Hi" with a blank on each side, a dash on each side and the
  // corners need 8 columns, so the row with "x" is filled up to match.
  EXPECT_EQ(render_plain(titled, console, 80), "╭─ Hi ─╮\n│ x    │\n╰──────╯");

  struct Case {
    HorizontalAlign align;
    std::string top;
  };
  // Of the 10 columns between the corners, one dash at each end is fixed and " T " takes 3, which
  // leaves 5 to share out. Left puts 0 before the title and 5 after, centre 2 and 3 with the odd
  // one after, right 5 and 0.
  const Case cases[] = {{HorizontalAlign::Left, "╭─ T ──────╮"},
                        {HorizontalAlign::Center, "╭─── T ────╮"},
                        {HorizontalAlign::Right, "╭────── T ─╮"}};
  for (const Case& c : cases) {
    Panel p = Panel(text("")).with_title("T");
    p.title_align = c.align;
    const std::string out = render_plain(p, console, 12);
    EXPECT_EQ(out.substr(0, out.find('\n')), c.top);
  }
  Panel long_title = Panel(text("")).with_title("Hello world");
  std::string out = render_plain(long_title, console, 10);
  // Width 10 less the corners and the two fixed dashes leaves 6 columns, so the title with its
  // blanks is cut to " Hello" and loses the blank at its end. With an ellipsis, the mark takes the
  // last of the same 6 columns.
  EXPECT_EQ(out.substr(0, out.find('\n')), "╭─ Hello─╮");
  Text ell("Hello world");
  ell.set_overflow(Overflow::Ellipsis);
  Panel ellipsis = Panel(text("")).title_as_text(ell);
  out = render_plain(ellipsis, console, 10);
  EXPECT_EQ(out.substr(0, out.find('\n')), "╭─ Hell…─╮");

  // The text set last replaces "T", and an empty title leaves an unbroken border without blanks.
  Panel empty_text = Panel(text("")).with_title("T").title_as_text(Text(""));
  out = render_plain(empty_text, console, 6);
  EXPECT_EQ(out.substr(0, out.find('\n')), "╭────╮");
  Panel tabs = Panel::fit(text("x")).with_title("a\nb\tc");
  out = render_plain(tabs, console, 80);
  // The line break becomes a blank and the tab runs to column 8, counted from the title's own
  // start: "a b" fills 3 columns, so 5 blanks follow.
  EXPECT_EQ(out.substr(0, out.find('\n')), "╭─ a b     c ─╮");
  Panel sub = Panel::fit(text("x")).with_subtitle("a long subtitle");
  // Unlike a title, a subtitle does not widen a fitted panel. At width 5 just one column is left
  // between the dashes, and the subtitle's leading blank takes it.
  EXPECT_EQ(render_plain(sub, console, 80), "╭───╮\n│ x │\n╰─ ─╯");
}

TEST(Panel, HeightsNarrowWidthsAndAscii) {
  const Console console = make_console();
  Panel p(text("x"));
  // The height includes both borders, so 5 leaves three inner rows and the content is filled up
  // with blank ones.
  p.height = 5;
  EXPECT_EQ(render_plain(p, console, 5), "╭───╮\n│ x │\n│   │\n│   │\n╰───╯");
  p.height = 3;
  p.padding = PaddingSizes{1, 1, 1, 1};
  // One inner row is left, and the top padding takes it, so the content is cut off and not the
  // frame.
  EXPECT_EQ(render_plain(p, console, 5), "╭───╮\n│   │\n╰───╯");
  Panel tiny = Panel(text("abc")).with_title("T");
  // At width 2 the corners use up all the room, so title and content vanish while the frame stays.
  EXPECT_EQ(render_plain(tiny, console, 2), "╭╮\n││\n╰╯");
  const Console ascii = make_console(80, 25, true);
  EXPECT_EQ(render_plain(Panel::fit(text("Hi")), ascii, 80), "+----+\n| Hi |\n+----+");
}

TEST(Panel, GoldenStylesAndRegion) {
  Console console = make_console();
  Panel p = Panel(text("one two three four five six")).with_title("[b]Title[/b]")
                .with_subtitle("end");
  p.padding = PaddingSizes{1, 2, 1, 2};
  p.subtitle_align = HorizontalAlign::Right;
  testing::expect_golden("panel_titled", render_plain(p, console, 20));

  Panel styled = Panel::fit(text("x")).with_border_style("red");
  styled.style = StyleType(Style::parse("on blue").value());
  const Lines lines = Segment::split_lines(styled.vorn_render(console, options_at(console, 80)));
  // The border style is laid over the panel's own style, giving red on blue. The content gets the
  // panel style alone, with no red.
  EXPECT_EQ(lines[0][0].style, std::optional<Style>(Style::parse("red on blue").value()));
  for (const Segment& s : lines[1]) {
    if (s.text == "x") {
      EXPECT_EQ(s.style, std::optional<Style>(Style::parse("on blue").value()));
    }
  }
  // A title text with its own style keeps it over the frame style.
  Panel own = Panel::fit(text("x")).with_border_style("red").title_as_text(
      Text::styled("T", StyleType(Style::parse("bold").value())));
  const Lines top = Segment::split_lines(own.vorn_render(console, options_at(console, 80)));
  // Records that the title was found, since the checks inside the loop would otherwise pass
  // unnoticed if no segment held a "T".
  bool seen = false;
  for (const Segment& s : top[0]) {
    if (s.text.find('T') != std::string::npos) {
      seen = true;
      EXPECT_TRUE(s.style->is_on(Attr::Bold));
      ASSERT_NE(s.style->color(), nullptr);
      EXPECT_EQ(s.style->color()->name, "red");
    }
  }
  EXPECT_TRUE(seen);

  // The sink is attached after the earlier renders, so the single entry can come just from the
  // panel drawn next, with its title as the label.
  auto sink = std::make_shared<testing::RecordingSink>();
  console.set_region_sink(sink);
  (void)Panel(text("x")).with_title("Hi").vorn_render(console, options_at(console, 10));
  ASSERT_EQ(sink->infos.size(), 1u);
  EXPECT_EQ(sink->infos[0].label, std::optional<std::string>("Hi"));
}

// Streamed, a panel hands over the rows it draws whole: contents cut into
// lines in every way, padding, styles, titles, fitted or expanded, widths
// from no room to plenty.
TEST(Panel, StreamedRowsAreTheWholeRows) {
  const Console console = make_console();
  const std::vector<std::vector<Segment>> contents = testing::line_cut_contents();
  // The sizes run top, right, bottom, left. The last set asks for 18 columns of side padding, more
  // than all but the widest panel below can hold.
  const PaddingSizes sizes[] = {{0, 1, 0, 1}, {0, 0, 0, 0}, {1, 2, 1, 2}, {2, 9, 0, 9}};
  for (std::size_t c = 0; c < contents.size(); ++c) {
    for (const PaddingSizes& size : sizes) {
      // Look 0 is bare, look 1 adds a background and a border colour, and look 2 adds a title and
      // subtitle to those.
      for (int look = 0; look < 3; ++look) {
        for (bool expand : {true, false}) {
          for (std::size_t width : {0, 1, 2, 3, 5, 12, 40}) {
            Panel p(std::make_unique<testing::GivenSegments>(contents[c]));
            p.padding = size;
            p.expand = expand;
            if (look >= 1) {
              p.style = StyleType(Style::parse("on blue").value());
              p.border_style = StyleType(Style::parse("red").value());
            }
            if (look == 2) {
              p.title = "A title";
              p.subtitle = "below";
            }
            // Segments are compared, not just text, so streaming must also match in styles and in
            // where the segments are split.
            SegmentCollector streamed;
            p.vorn_render_stream(console, options_at(console, width), streamed);
            EXPECT_EQ(streamed.take(), p.vorn_render(console, options_at(console, width)))
                << "content " << c << ", sizes " << size.top << "/" << size.right << "/" << size.bottom << "/"
                << size.left << ", look " << look << ", expand " << expand << ", width " << width;
          }
        }
      }
    }
  }
  // No content, and a fixed height (drawn whole).
  for (std::optional<std::size_t> height : {std::optional<std::size_t>(), std::optional<std::size_t>(4)}) {
    // A panel may hold no content at all, and both ways of drawing must cope with the null
    // pointer.
    Panel p(nullptr);
    p.height = height;
    SegmentCollector streamed;
    p.vorn_render_stream(console, options_at(console, 10), streamed);
    EXPECT_EQ(streamed.take(), p.vorn_render(console, options_at(console, 10)));
  }
}

}  // namespace panel_test
}  // namespace vorn
