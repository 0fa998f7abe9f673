/*
 * Checks how styled pieces of text and control codes are measured, split, cropped, padded and
 * merged. Small helpers build the segments, and tables of named cases run them through the static
 * functions of Segment. Cropping is checked along two paths that must agree: whole lists through
 * crop_lines(), and a stream through LineCropper, which hands lines to a sink. The sinks defined
 * here record what arrives, and finish() has to be called before that record is read.
 */
#include "vorn/segment.h"

#include <gtest/gtest.h>

#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace vorn {

// Readable failure output: text, a marker for style and control.
void PrintTo(const Segment& s, std::ostream* os) {
  *os << (s.control ? "ctl" : "seg") << "(\"";
  // Bytes below 0x20 are shown as escapes so that a failure message cannot move the cursor or
  // clear the screen. The cast to unsigned char matters where char is signed: UTF-8 bytes of 0x80
  // and up would be negative and be taken for control bytes.
  for (char c : s.text) {
    if (c == '\n') *os << "\\n";
    else if (static_cast<unsigned char>(c) < 0x20) *os << "\\x" << std::hex << int(c) << std::dec;
    else *os << c;
  }
  *os << "\"" << (s.style ? ", " + s.style->definition() : std::string()) << ")";
}

namespace segment_test {

Style parse(std::string_view definition) { return Style::parse(definition).value(); }

Segment seg(std::string text) { return Segment(std::move(text)); }
Segment seg(std::string text, std::string_view definition) {
  return Segment(std::move(text), parse(definition));
}
Segment ctl(std::string text) { return Segment::make_control(std::move(text)); }

TEST(Segment, ConstructionAndWidth) {
  const Segment plain("abc");
  EXPECT_EQ(plain.text, "abc");
  EXPECT_FALSE(plain.style.has_value());
  EXPECT_FALSE(plain.control);

  const Segment line = Segment::line();
  EXPECT_EQ(line, Segment("\n"));
  EXPECT_FALSE(line.control);

  EXPECT_EQ(Segment("a\u4e2d").cell_length(), 3u);
  EXPECT_EQ(ctl("\x1b[2J").cell_length(), 0u);
  EXPECT_EQ(line_cell_length(Line{seg("ab"), ctl("xyz"), seg("\u4e2d")}), 4u);
}

TEST(Segment, ApplyStyleLaysStyleUnderneath) {
  const Style bold = parse("bold");
  // The given style goes below what a segment already has: red gains bold, while "not bold" wins
  // over it. Newlines and controls stay unstyled.
  const std::vector<Segment> in = {seg("r", "red"), seg("plain"), Segment::line(),
                                   ctl("\x1b[H"), seg("nb", "not bold")};
  const std::vector<Segment> out = Segment::apply_style(in, bold);
  const std::vector<Segment> want = {seg("r", "bold red"), seg("plain", "bold"),
                                     Segment::line(), ctl("\x1b[H"),
                                     seg("nb", "not bold")};
  EXPECT_EQ(out, want);
  EXPECT_EQ(in[1], seg("plain"));  // input untouched
}

TEST(Segment, RemoveColorKeepsAttributesAndLink) {
  const std::vector<Segment> in = {seg("a", "bold red on blue link https://x"), seg("b"),
                                   seg("c", "green")};
  // A segment whose style was only a colour keeps an empty style, which differs from the missing
  // style of "b".
  const std::vector<Segment> want = {seg("a", "bold link https://x"), seg("b"), Segment("c", Style())};
  EXPECT_EQ(Segment::remove_color(in), want);
}

struct SplitCase {
  const char* name;
  std::vector<Segment> in;
  Lines want;
};

TEST(Segment, SplitLines) {
  // A newline ends a line but does not open another, so "ab\n" is one line and "\n\n" is two empty
  // ones. Controls are not split: the newline in "x\ny" stays inside its segment.
  const SplitCase cases[] = {
      {"inner newline", {seg("ab\ncd", "red")}, {{seg("ab", "red")}, {seg("cd", "red")}}},
      {"trailing newline", {seg("ab\n")}, {{seg("ab")}}},
      {"empty after newline", {seg("ab\n"), seg("")}, {{seg("ab")}, {}}},
      {"two newlines", {seg("\n\n")}, {{}, {}}},
      {"only empty", {seg("")}, {}},
      {"no segments", {}, {}},
      {"control stays whole", {seg("a"), ctl("x\ny"), seg("b\nc")},
       {{seg("a"), ctl("x\ny"), seg("b")}, {seg("c")}}},
      {"empty control dropped", {ctl(""), seg("a")}, {{seg("a")}}},
      {"empty then text after newline", {seg("a\n"), seg(""), seg("b")}, {{seg("a")}, {seg("b")}}},
      {"newline resets pending", {seg("a\n"), seg(""), seg("\n")}, {{seg("a")}, {}}},
      {"pieces across segments", {seg("a"), seg("b\nc", "bold"), seg("d")},
       {{seg("a"), seg("b", "bold")}, {seg("c", "bold"), seg("d")}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Segment::split_lines(c.in), c.want) << c.name;
  }
}

struct CropCase {
  const char* name;
  Line in;
  std::size_t width;
  Line want;
};

TEST(Segment, CropLine) {
  // The cut is counted in cells. At width 3 the second wide character would cover cells 3 and 4,
  // so a space takes the place of its visible half and the line still fills 3 cells. A control
  // after the cut goes, but one after an exact fit stays because nothing was cut.
  const CropCase cases[] = {
      {"cut inside second", {seg("abc"), seg("def", "red")}, 5, {seg("abc"), seg("de", "red")}},
      {"edge drops later control", {seg("abc"), ctl("\x1b[H"), seg("def")}, 3, {seg("abc")}},
      {"wide straddles edge", {seg("\u4e2d\u6587")}, 3, {seg("\u4e2d ")}},
      {"fits, no padding", {seg("ab"), seg("cd")}, 10, {seg("ab"), seg("cd")}},
      {"exact fit keeps trailing control", {seg("abc"), ctl("\x1b[0m")}, 3,
       {seg("abc"), ctl("\x1b[0m")}},
      {"width 0", {ctl("\x1b[H"), seg("abc", "bold"), ctl("\x07")}, 0,
       {ctl("\x1b[H"), seg("", "bold")}},
      {"width 0, nothing visible", {ctl("\x1b[H"), seg("")}, 0, {ctl("\x1b[H"), seg("")}},
      {"empty line", {}, 4, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Segment::crop_line(c.in, c.width), c.want) << c.name;
  }
}

struct CropLinesCase {
  const char* name;
  std::vector<Segment> in;
  std::size_t width;
  std::vector<Segment> want;
};

TEST(Segment, CropLines) {
  // Newlines come out as segments of their own without style, even when they came in inside red
  // text. A control passes whole, and its newline does not start a new line: "xyz" after "a\nb" is
  // still cut to 2 cells.
  const CropLinesCase cases[] = {
      {"two lines", {seg("abcdef\nxy")}, 3, {seg("abc"), Segment::line(), seg("xy")}},
      {"trailing newline", {seg("abc\n")}, 3, {seg("abc"), Segment::line()}},
      {"empty list", {}, 3, {}},
      {"style kept, newline unstyled", {seg("abcd\nef", "red")}, 2,
       {seg("ab", "red"), Segment::line(), seg("ef", "red")}},
      {"control with newline passes through", {ctl("a\nb"), seg("xyz")}, 2,
       {ctl("a\nb"), seg("xy")}},
      {"blank lines", {seg("\n\n")}, 2, {Segment::line(), Segment::line()}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Segment::crop_lines(c.in, c.width), c.want) << c.name;
  }
}

// A sink that keeps every piece apart.
struct Pieces final : SegmentSink {
  std::vector<std::vector<Segment>> pieces;
  void write(std::span<Segment> segments) override { pieces.emplace_back(segments.begin(), segments.end()); }
};

TEST(Segment, LineCropperStreamsCropLinesALineAtATime) {
  // Lines split across the pieces written, newlines inside segments, controls
  // and a last line without newline.
  const std::vector<Segment> input = {seg("abcdef"), seg("gh\nij", "red"), ctl("\x1b[H"), seg("klmnop\n\nq"),
                                      seg("rstuvwxyz", "bold"), seg("\n")};
  // The input has 6 segments, so 7 cuts at 3 widths make 21 runs; the first and last cut give one
  // empty write.
  for (std::size_t cut = 0; cut <= input.size(); ++cut) {
    for (std::size_t width : {0u, 3u, 100u}) {
      Pieces out;
      LineCropper cropper(width, out);
      std::vector<Segment> head(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(cut));
      std::vector<Segment> tail(input.begin() + static_cast<std::ptrdiff_t>(cut), input.end());
      cropper.write(head);
      cropper.write(tail);
      cropper.finish();
      std::vector<Segment> joined;
      for (const std::vector<Segment>& piece : out.pieces) {
        // Each piece is one line: a newline only at its end.
        for (std::size_t i = 0; i + 1 < piece.size(); ++i) EXPECT_NE(piece[i], Segment::line());
        joined.insert(joined.end(), piece.begin(), piece.end());
      }
      EXPECT_EQ(joined, Segment::crop_lines(input, width)) << cut << " " << width;
    }
  }
}

// Lines that already fit go through cropping as they are. The reference is
// the same input handed to a cropper a segment at a time, so that it never
// sees a line with anything on it whole and crops every line the general way.
struct KeptCase {
  const char* name;
  std::vector<Segment> in;
  std::size_t width;
  std::size_t through;  // lines passed on untouched when written at once
};

TEST(Segment, CropKeepsLinesThatFit) {
  const std::string wide = "\u4e2d\u6587";  // 6 bytes, 4 cells
  // A line counts as passed on only when it fits, ends in a plain newline segment and needs no
  // splitting. In "styled newline" the red newline must be replaced by a plain one, and in
  // "newline inside a text" the first segment must be divided, so one line is left in each. A last
  // line without a newline is not counted either, even if it fits.
  const KeptCase cases[] = {
      {"all fit", {seg("ab"), seg("cd", "red"), Segment::line(), seg("xyz"), Segment::line()}, 4, 2},
      {"last line without newline", {seg("ab"), Segment::line(), seg("cde")}, 3, 1},
      {"exact fit, nothing visible after", {seg("abc"), seg(""), ctl("\x1b[0m"), Segment::line()}, 3, 1},
      {"more bytes than cells", {seg(wide), Segment::line(), seg(wide + "x"), Segment::line()}, 4, 1},
      {"blank lines at width 0", {Segment::line(), Segment::line()}, 0, 2},
      {"control holding a newline", {ctl("a\nb"), seg("xy"), Segment::line()}, 2, 1},
      {"one line too wide", {seg("ab"), Segment::line(), seg("abcd"), Segment::line(), seg("x")}, 3, 1},
      {"wide character at the edge", {seg("a" + wide), Segment::line()}, 2, 0},
      {"styled newline", {seg("ab"), seg("\n", "red"), seg("c"), Segment::line()}, 3, 1},
      {"newline inside a text", {seg("ab\ncd"), Segment::line(), seg("e"), Segment::line()}, 3, 1},
      {"width 0", {seg("a"), Segment::line()}, 0, 0},
      {"empty", {}, 3, 0},
  };
  for (const KeptCase& c : cases) {
    SegmentCollector general;
    LineCropper one_by_one(c.width, general);
    // The loop copies each segment because write() takes a span of non-const segments and c.in is
    // const.
    for (Segment s : c.in) one_by_one.write(std::span<Segment>(&s, 1));
    one_by_one.finish();
    const std::vector<Segment> want = general.take();

    EXPECT_EQ(Segment::crop_lines(c.in, c.width), want) << c.name;
    // Taken whole, a list that cropping keeps comes back itself.
    std::vector<Segment> owned = c.in;
    // Moving a vector hands over its buffer, so the address noted here shows later whether the
    // same list came back. It has to be read before the move.
    const Segment* data = owned.data();
    const std::vector<Segment> cropped = Segment::crop_lines(std::move(owned), c.width);
    EXPECT_EQ(cropped, want) << c.name;
    if (!c.in.empty()) {
      EXPECT_EQ(cropped.data() == data, c.in == want) << c.name;
    }

    // Written at once, the lines that fit are the very segments written.
    std::vector<Segment> input = c.in;
    Pieces out;
    std::size_t through = 0;
    // Counts the writes whose segments lie in the input array, then passes them on to be recorded.
    // Such a write is a line handed on without a copy.
    struct Through final : SegmentSink {
      std::span<Segment> input;
      Pieces& out;
      std::size_t& count;
      Through(std::span<Segment> in, Pieces& o, std::size_t& n) : input(in), out(o), count(n) {}
      void write(std::span<Segment> segments) override {
        // The input vector must not grow while the sink is in use, or the span would point to
        // freed memory.
        if (!input.empty() && segments.data() >= input.data() && segments.data() < input.data() + input.size()) {
          ++count;
        }
        out.write(segments);
      }
    } sink(input, out, through);
    LineCropper at_once(c.width, sink);
    at_once.write(input);
    at_once.finish();
    std::vector<Segment> joined;
    for (const std::vector<Segment>& piece : out.pieces) joined.insert(joined.end(), piece.begin(), piece.end());
    EXPECT_EQ(joined, want) << c.name;
    EXPECT_EQ(through, c.through) << c.name;
  }
}

TEST(Segment, AdjustLineLength) {
  const Style s = parse("on blue");
  // Padding is 5 - 2 = 3 spaces in the given style; the style is not put on the existing text, nor
  // on a line that is only cut.
  EXPECT_EQ(Segment::adjust_line_length(Line{seg("ab")}, 5, s),
            (Line{seg("ab"), Segment("   ", s)}));
  EXPECT_EQ(Segment::adjust_line_length(Line{seg("ab")}, 4), (Line{seg("ab"), seg("  ")}));
  EXPECT_EQ(Segment::adjust_line_length(Line{seg("abcdef")}, 4, s), (Line{seg("abcd")}));
  EXPECT_EQ(Segment::adjust_line_length(Line{seg("abc")}, 3, s), (Line{seg("abc")}));
  EXPECT_EQ(Segment::adjust_line_length(Line{}, 0), Line{});
}

TEST(Segment, SetShape) {
  // Missing lines are added as blank ones of the full width, here two of 4 spaces. With too many
  // lines the ones at the end are dropped.
  EXPECT_EQ(Segment::set_shape(Lines{{seg("ab")}}, 4, 3),
            (Lines{{seg("ab"), seg("  ")}, {seg("    ")}, {seg("    ")}}));
  EXPECT_EQ(Segment::set_shape(Lines{{seg("a")}, {seg("b")}, {seg("c")}, {seg("d")}}, 1, 2),
            (Lines{{seg("a")}, {seg("b")}}));
  EXPECT_EQ(Segment::set_shape(Lines{{seg("abcdef", "red")}, {seg("\u4e2d\u4e2d")}}, 3, 2),
            (Lines{{seg("abc", "red")}, {seg("\u4e2d ")}}));
  EXPECT_EQ(Segment::set_shape(Lines{{seg("a")}}, 3, 0), Lines{});
}

TEST(Segment, Simplify) {
  struct Case {
    const char* name;
    std::vector<Segment> in;
    std::vector<Segment> want;
  };
  // Neighbours merge when they have equal styles and are both text or both control. A null style
  // and no style count as different, so "a" and "b" stay apart in that case.
  const Case cases[] = {
      {"equal styles merge", {seg("a", "red"), seg("b", "red"), seg("c", "bold")},
       {seg("ab", "red"), seg("c", "bold")}},
      {"unstyled merge", {seg("a"), seg("b")}, {seg("ab")}},
      {"control never merges with text", {ctl("\x1b[H"), seg("\x1b[H")},
       {ctl("\x1b[H"), seg("\x1b[H")}},
      {"controls merge", {ctl("\x1b[H"), ctl("\x07")}, {ctl("\x1b[H\x07")}},
      {"null style differs from none", {seg("a"), Segment("b", Style())},
       {seg("a"), Segment("b", Style())}},
      {"empty", {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Segment::simplify(c.in), c.want) << c.name;
  }
}

}  // namespace segment_test
}  // namespace vorn
