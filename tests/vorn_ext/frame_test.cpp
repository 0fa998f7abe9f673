/*
 * Checks Frame, which turns a list of styled segments into rows of runs with numbered styles and
 * regions, and can write them back as terminal output. The encoding tests hold a frame's output
 * against what the console writes for the same segments. The others look at the steps in between:
 * how text is split into runs, how styles and region marks are stored, how runs become cells, and
 * how two frames are compared. Cell columns are the common unit of the diff and of partial
 * encoding, so the wide-character cases matter to both.
 */
#include "vorn_ext/frame.h"

#include <gtest/gtest.h>

#include <memory>

#include "vorn/console.h"
#include "vorn/markup.h"
#include "vorn/panel.h"
#include "vorn/protocol.h"
#include "vorn/segment.h"
#include "vorn/table.h"
#include "vorn/text_render.h"
#include "vorn_ext/frame/regions.h"

#include "test_support.h"

namespace vorn_ext::frame {
namespace {

using vorn::ColorSystem;
using vorn::Segment;
using vorn::Style;

Style parse(std::string_view definition) { return Style::parse(definition).value(); }

// Builds a console that depends on the arguments alone. The environment hooks report no variables,
// no terminal and no window size, so the machine running the tests cannot change the output.
vorn::Console console_for(std::optional<ColorSystem> system, bool no_color, bool terminal) {
  vorn::ConsoleBuilder b;
  b.width = 40;
  b.height = 25;
  b.color_system = system;
  b.no_color = no_color;
  b.is_terminal = terminal;
  vorn::BuildEnvironment env;
  env.getenv = [](const char*) -> std::optional<std::string> { return std::nullopt; };
  env.stdout_is_terminal = [] { return false; };
  env.window_size = []() -> std::optional<vorn::ConsoleSize> { return std::nullopt; };
  return b.build_with(env);
}

// The golden inputs: real renders plus hand-made segment lists with the
// awkward shapes (texts spanning rows, lone newlines, empty styled texts,
// region marks, links, wide and zero-width characters).
std::vector<std::vector<Segment>> golden_inputs() {
  std::vector<std::vector<Segment>> out;
  const vorn::Console c = console_for(ColorSystem::Truecolor, false, false);

  vorn::Table table;
  table.add_column_justify("Name", vorn::Justify::Left);
  table.add_column_justify("Wert", vorn::Justify::Right);
  table.add_row({"[bold red]alpha[/]", "[link=https://example.com]1[/link]"});
  // The first cell holds two double-width characters, the second an e followed by a combining
  // accent, so byte count, character count and column count all differ.
  table.add_row({"\xe4\xb8\xad\xe6\x96\x87", "[on blue]e\xcc\x81[/]"});
  out.push_back(c.render(table));

  auto text = vorn::markup::render("[italic green]one\ntwo[/] [u]three[/u]\n").value();
  vorn::Panel panel(std::make_unique<vorn::TextRenderable>(std::move(text)));
  out.push_back(c.render(std::move(panel).with_title("[b]T[/b]")));

  const Style red = parse("red");
  const Style linked = parse("bold link https://x.test/a");
  Style region = red;
  // The second entry gives the style metadata besides the region mark, so taking the region out
  // must still leave something behind.
  region = region.with_meta(vorn::Meta{{"vorn.region", vorn::MetaValue::from_int(7)},
                                       {"other", vorn::MetaValue::from_str("x")}});
  out.push_back({
      Segment("ab\ncd", red), Segment("\n"), Segment("", red), Segment("\n", linked),
      Segment("x", region), Segment("\n\n"), Segment("tail", Style()),
      Segment::make_control("\x1b[2K"), Segment("\xf0\x9f\x91\x8d\xef\xb8\x8f", linked),
  });
  out.push_back({Segment("\n")});
  out.push_back({});
  return out;
}

TEST(FrameEncode, MatchesTheConsoleOnGoldenInputs) {
  const std::optional<ColorSystem> systems[] = {std::nullopt, ColorSystem::Standard,
                                                ColorSystem::EightBit, ColorSystem::Truecolor,
                                                ColorSystem::Windows};
  // Used only to name the failing input in the message.
  std::size_t index = 0;
  for (const auto& segments : golden_inputs()) {
    const Frame frame = Frame::from_segments(segments);
    for (const auto system : systems) {
      for (const bool no_color : {false, true}) {
        // A non-terminal console drops control segments, as a frame does.
        const vorn::Console console = console_for(system, no_color, false);
        EXPECT_EQ(frame.encode(system, no_color), console.segments_to_string(segments))
            << "input " << index << " system " << (system ? int(*system) : -1) << " no_color "
            << no_color;
      }
    }
    ++index;
  }
  // One render pinned byte for byte.
  const auto inputs = golden_inputs();
  // The loop above proves that two encoders agree, which they would also do if both changed in the
  // same way. The stored bytes of the table render catch that.
  vorn_ext::testing::expect_golden(
      "frame_table_truecolor", Frame::from_segments(inputs[0]).encode(ColorSystem::Truecolor, false));
}

TEST(Frame, BuildsRowsRunsAndFlags) {
  {
    const Frame f = Frame::from_segments(std::vector<Segment>{});
    EXPECT_EQ(f.height(), 0u);
    EXPECT_EQ(f.plain(), "");
    EXPECT_EQ(f.encode(ColorSystem::Truecolor, false), "");
    EXPECT_EQ(f.width(), 0u);
    // Even an empty frame counts one style: number 0 is taken from the start and means no style,
    // as the interning test shows.
    EXPECT_EQ(f.style_count(), 1u);
    const Frame control = Frame::from_segments(std::vector<Segment>{Segment::make_control("\x1b[A")});
    EXPECT_EQ(control.height(), 0u);
  }
  {
    const Frame f = Frame::from_segments(std::vector<Segment>{Segment("\n", parse("bold"))});
    ASSERT_EQ(f.height(), 1u);
    // A lone newline still needs a run of length 0, since that run carries the bold style that has
    // to be written around the line break.
    ASSERT_EQ(f.row(0).size(), 1u);
    EXPECT_EQ(f.row(0)[0].len, 0u);
    EXPECT_TRUE(f.row(0)[0].break_after());
    EXPECT_TRUE(f.ends_with_newline());
    EXPECT_EQ(f.plain(), "\n");
    EXPECT_EQ(f.encode(ColorSystem::Truecolor, false), "\x1b[1m\n\x1b[0m");
  }
  {
    const Style red = parse("red");
    const Frame f = Frame::from_segments(std::vector<Segment>{Segment("ab\ncd", red)});
    ASSERT_EQ(f.height(), 2u);
    // One segment with a newline inside becomes two runs. The flags remember that the break and
    // the second run belong to the same segment, which lets encode() write a single pair of
    // escapes around both lines.
    EXPECT_EQ(f.row(0)[0].flags, Run::BREAK_AFTER);
    EXPECT_EQ(f.row(1)[0].flags, Run::CONTINUES_SEGMENT);
    EXPECT_FALSE(f.ends_with_newline());
    EXPECT_EQ(f.encode(ColorSystem::Standard, false), "\x1b[31mab\ncd\x1b[0m");
    EXPECT_EQ(f.plain(), "ab\ncd");

    // Merging drops the segment bookkeeping. The newline then falls outside the styled text and
    // each row opens and closes its own colour, so the bytes differ from the console's although
    // the picture is the same.
    const Frame m = f.merged();
    ASSERT_EQ(m.height(), 2u);
    EXPECT_EQ(m.row(0)[0].flags, 0);
    EXPECT_EQ(m.row(1)[0].flags, 0);
    EXPECT_EQ(m.encode(ColorSystem::Standard, false), "\x1b[31mab\x1b[0m\n\x1b[31mcd\x1b[0m");
  }
  {
    const Frame f = Frame::from_segments(std::vector<Segment>{Segment("ab"), Segment::line()});
    ASSERT_EQ(f.height(), 1u);
    // The newline segment adds its own run to the row, and a newline at the end does not open a
    // second row.
    EXPECT_EQ(f.row(0).size(), 2u);
    EXPECT_TRUE(f.ends_with_newline());
  }
}

TEST(Frame, InternsStylesOnce) {
  const Style red = parse("red");
  const Frame f = Frame::from_segments(std::vector<Segment>{
      Segment("a", red), Segment("b", parse("red")), Segment("c"), Segment("d", Style()),
      Segment("e", red.with_meta(vorn::Meta{{"k", vorn::MetaValue::from_int(1)}})), Segment("f", red)});
  const auto runs = f.row(0);
  EXPECT_EQ(runs[0].style, runs[1].style);
  EXPECT_EQ(runs[2].style, 0u);
  // An explicit empty style is not the same as no style: it gets a number of its own.
  EXPECT_NE(runs[3].style, 0u);
  EXPECT_NE(runs[3].style, runs[0].style);
  EXPECT_NE(runs[4].style, runs[0].style);  // same hash bucket, told apart by metadata
  EXPECT_EQ(runs[5].style, runs[0].style);
  // The four are no style, red, the empty style, and red with metadata.
  EXPECT_EQ(f.style_count(), 4u);
}

TEST(Frame, RegionsAreSplitOutOfStyles) {
  const Style linked = parse("bold link https://x.test");
  // Copies the metadata already on the style before adding the mark, so that entries such as x
  // survive.
  const auto tag = [](Style s, std::int64_t id) {
    vorn::Meta m = s.meta() ? *s.meta() : vorn::Meta();
    m.insert("vorn.region", vorn::MetaValue::from_int(id));
    return s.with_meta(m);
  };
  const Frame f = Frame::from_segments(std::vector<Segment>{
      Segment("p"), Segment("a", tag(linked, 9)), Segment("b", tag(linked, 4)),
      Segment("c", tag(linked, 9)), Segment("d", tag(linked, 4))});
  // Ids are kept in the order they first appear. run_region() gives a position in this list
  // counted from 1, with 0 for no region: the runs marked 9 give 1 and the run marked 4 gives 2.
  EXPECT_EQ(f.region_ids(), (std::vector<RegionId>{9, 4}));
  EXPECT_EQ(f.run_region(0), 0u);
  EXPECT_EQ(f.run_region(1), 1u);
  EXPECT_EQ(f.run_region(2), 2u);
  EXPECT_EQ(f.run_region(3), 1u);
  const Style* stored = f.styles().get(f.row(0)[1].style);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(*stored, linked);
  // Once the mark is gone and nothing else is left, the metadata must be null, not an empty map.
  EXPECT_EQ(stored->meta(), nullptr);
  // All four region runs share a style but merging keeps regions apart.
  EXPECT_EQ(f.merged().row(0).size(), 5u);

  const auto split = regions::split_region(tag(linked.with_meta(vorn::Meta{{"x", vorn::MetaValue::from_bool(true)}}), 3));
  ASSERT_TRUE(split);
  EXPECT_EQ(split->first, 3u);
  ASSERT_NE(split->second.meta(), nullptr);
  // Only the region entry is taken out; x and the link stay on the style that is handed back.
  EXPECT_EQ(split->second.meta()->entries.size(), 1u);
  EXPECT_EQ(*split->second.link(), "https://x.test");
  EXPECT_FALSE(regions::split_region(linked));
}

TEST(Frame, CellsOfWideAndZeroWidthText) {
  const Style s = parse("red");
  {
    const Frame f = Frame::from_segments(std::vector<Segment>{Segment("\xe4\xb8\xad" "x", s)});
    const auto cells = f.cells(0);
    // A double-width character fills two cells, the second with empty text and width 0, so that
    // the index of a cell is also its column. That is why x sits at index 2.
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0].text, "\xe4\xb8\xad");
    EXPECT_EQ(cells[0].width, 2);
    EXPECT_EQ(cells[1].text, "");
    EXPECT_EQ(cells[1].width, 0);
    EXPECT_EQ(cells[1].style, cells[0].style);
    EXPECT_EQ(cells[2].text, "x");
    EXPECT_EQ(f.row_width(0), 3u);
  }
  {
    // A combining mark right after a visible cluster in another run joins it.
    const Frame f = Frame::from_segments(std::vector<Segment>{Segment("e"), Segment("\xcc\x81", s)});
    const auto cells = f.cells(0);
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0].text, "e\xcc\x81");
  }
  {
    // Leading zero-width text goes in front of the first visible cluster, even
    // one in a later run.
    const Frame f = Frame::from_segments(std::vector<Segment>{Segment("\xcc\x81"), Segment("ab", s)});
    const auto cells = f.cells(0);
    ASSERT_EQ(cells.size(), 2u);
    // The literal is split because a is a hex digit and would otherwise be read as part of the
    // escape before it.
    EXPECT_EQ(cells[0].text, "\xcc\x81" "a");
    // The joined cell takes the style of the visible letter's run, not that of the run the accent
    // came from.
    EXPECT_EQ(cells[0].style, f.row(0)[1].style);
  }
  {
    const Frame f = Frame::from_segments(std::vector<Segment>{Segment("\xcc\x81\xe2\x80\x8b")});
    // With no visible cluster in the whole row there is nothing to attach to, so the row has no
    // cells at all.
    EXPECT_TRUE(f.cells(0).empty());
  }
}

TEST(Frame, DiffReportsChangedSpans) {
  const Style red = parse("red");
  const Frame a = Frame::from_segments(std::vector<Segment>{Segment("hello world\nsecond")});
  EXPECT_TRUE(a.diff(a).empty());

  const Frame taller = Frame::from_segments(std::vector<Segment>{Segment("hello world\nsecond\nxyz")});
  // A row present in just one of the frames is reported over its full width, whichever side it is
  // on.
  EXPECT_EQ(taller.diff(a), (std::vector<Change>{{2, 0, 3}}));
  EXPECT_EQ(a.diff(taller), (std::vector<Change>{{2, 0, 3}}));

  const Frame restyled = Frame::from_segments(
      std::vector<Segment>{Segment("hello "), Segment("w", red), Segment("orld\nsecoNd")});
  // Only the w changes colour, at column 6, and only the n changes letter, at column 4 of the
  // second row. Runs being cut in other places is not a change by itself.
  EXPECT_EQ(restyled.diff(a), (std::vector<Change>{{0, 6, 7}, {1, 4, 5}}));

  const Frame shorter = Frame::from_segments(std::vector<Segment>{Segment("hello\nsecond")});
  // The row shrinks from 11 columns to 5. The span runs to the old width, so the leftover columns
  // 5 to 10 count as changed.
  EXPECT_EQ(shorter.diff(a), (std::vector<Change>{{0, 5, 11}}));
}

TEST(Frame, EncodeSpanWritesCellsOnly) {
  const Style red = parse("red");
  const Style blue = parse("blue");
  // The columns are a at 0, the wide character at 1 and 2, b at 3, c at 4 and d at 5.
  const Frame f = Frame::from_segments(
      std::vector<Segment>{Segment("a\xe4\xb8\xad" "b", red), Segment("cd", blue)});
  const auto sys = ColorSystem::Standard;
  EXPECT_EQ(f.encode_span(0, 3, 3, sys, false), "");
  EXPECT_EQ(f.encode_span(0, 9, 12, sys, false), "");
  // Starting on the right half cannot write half a character, so a space in the same style fills
  // column 2 and the b stays in its place.
  EXPECT_EQ(f.encode_span(0, 2, 4, sys, false), "\x1b[31m b\x1b[0m");  // right half of the wide char
  EXPECT_EQ(f.encode_span(0, 1, 3, sys, false), "\x1b[31m\xe4\xb8\xad\x1b[0m");
  // An end beyond the row is cut to its width of 6.
  EXPECT_EQ(f.encode_span(0, 3, 99, sys, false), "\x1b[31mb\x1b[0m\x1b[34mcd\x1b[0m");
  EXPECT_EQ(f.encode_span(0, 3, 99, sys, true), "b" "cd");
  EXPECT_EQ(f.encode_span(0, 0, 6, std::nullopt, false), "a\xe4\xb8\xad" "bcd");
}

}  // namespace
}  // namespace vorn_ext::frame
