/*
 * Checks how a hex dump view lays bytes out in rows, marks matches, and takes its bytes from
 * memory or from a source read in pieces. Small helpers build byte strings and render a view to
 * plain text, which the tests compare with literals, golden files or a second rendering that must
 * agree. The cross-checks hold plain output against styled output, and a piecewise source against
 * the same bytes held whole. Substring search, needle parsing and byte classes are tested on their
 * own at the end.
 */
#include "vorn_ext/hex.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "vorn/console.h"
#include "vorn/text.h"

namespace vorn_ext::hex {
namespace {

using vorn_ext::testing::expect_golden;

std::string bytes(std::size_t n, char fill) { return std::string(n, fill); }

// The values wrap after 0xff, so a long result repeats every 256 bytes.
std::string counting(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(i));
  return s;
}

std::string rows(const HexView& view, std::size_t width, bool ascii = false) {
  const vorn::Console console = vorn::testing::make_console(width, 25, ascii);
  return vorn::testing::render_plain(view, console, width);
}

TEST(HexView, WidthsAndBytesPerLine) {
  HexView v(counting(16));
  // Sixteen bytes take 8 offset digits, 2 spaces, 47 cells of hex plus 1 for the group gap, 2
  // spaces, and 16 characters between two bars: 8 + 2 + 48 + 2 + 18 = 78. Width 60 cannot hold
  // that, so the count drops to one group of 8, which needs 45.
  EXPECT_EQ(v.line_width(16), 78u);
  EXPECT_EQ(v.resolved_bytes_per_line(80), 16u);
  EXPECT_EQ(v.resolved_bytes_per_line(60), 8u);
  EXPECT_EQ(v.line_width(8), 45u);
  struct Case {
    std::size_t group, width, expect;
  };
  // With groups of 3, nine bytes need exactly 51 cells; at 50 they no longer fit and the answer is
  // 7, which is not a multiple of the group. Sixteen is the most chosen, even at width 200, and
  // one byte is the least, even where width 5 cannot hold it.
  const Case cases[] = {{4, 80, 16}, {4, 72, 12}, {4, 50, 8}, {3, 80, 15}, {3, 66, 12}, {3, 51, 9},  {3, 50, 7},
                        {8, 21, 2},  {8, 20, 1},  {64, 80, 7}, {8, 5, 1},  {1, 200, 16}};
  for (const Case& c : cases) {
    HexView g(counting(16));
    g.group(c.group);
    EXPECT_EQ(g.resolved_bytes_per_line(c.width), c.expect) << c.group << " at " << c.width;
  }
  HexView fixed(counting(4));
  // A length set by hand is clamped to 1 through 4096, so 0 does not mean automatic; a group of 0
  // likewise becomes 1.
  EXPECT_EQ(*fixed.bytes_per_line(0).fixed_bytes_per_line(), 1u);
  EXPECT_EQ(*fixed.bytes_per_line(10000).fixed_bytes_per_line(), 4096u);
  EXPECT_EQ(fixed.group(0).group_size(), 1u);
  HexView high(counting(1));
  // The digits are sized for the end offset, not the start: 4294967295 plus one byte is
  // 0x100000000, which needs nine.
  high.offset(4294967295u);
  EXPECT_EQ(high.offset_digits(), 9u);
  EXPECT_EQ(HexView("").offset_digits(), 8u);
  HexView top(counting(1));
  top.offset(~std::uint64_t{0});
  EXPECT_EQ(top.offset_digits(), 16u);  // the end saturates
}

TEST(HexView, RowsAndCollapse) {
  EXPECT_EQ(rows(HexView(counting(16)), 80),
            "00000000  00 01 02 03 04 05 06 07  08 09 0a 0b 0c 0d 0e 0f  \u2502................\u2502\n00000010");
  EXPECT_EQ(rows(HexView(""), 80), "00000000");
  const std::string z48 = rows(HexView(bytes(48, '\0')), 80);
  EXPECT_EQ(z48.substr(z48.find('\n') + 1), "*\n00000030");
  // Forty bytes leave a last row of 8. It is printed although it is all zeros too, being shorter
  // than the row before; only the full row at 0x10 becomes the star.
  const std::string z40 = rows(HexView(bytes(40, '\0')), 80);
  EXPECT_NE(z40.find("\n*\n00000020  00 00"), std::string::npos);
  EXPECT_EQ(z40.substr(z40.rfind('\n') + 1), "00000028");
  HexView all(bytes(48, '\0'));
  all.collapse(false);
  EXPECT_EQ(rows(all, 80).find('*'), std::string::npos);
  EXPECT_NE(rows(HexView("ab"), 80, true).find("|ab|"), std::string::npos);
}

TEST(HexView, Goldens) {
  std::string mixed = "Hello, world!\n\t\x01\x7f\x80\xff" + bytes(40, 'A') + bytes(20, '\0') + "end";
  expect_golden("hex_widths_80", rows(HexView(mixed), 80));
  expect_golden("hex_widths_60", rows(HexView(mixed), 60));
  HexView grouped(mixed);
  grouped.group(4).bytes_per_line(12);
  expect_golden("hex_group4_fixed12", rows(grouped, 80));
  HexView narrow(mixed);
  narrow.bytes_per_line(16);
  expect_golden("hex_fold_at_40", rows(narrow, 40));
  expect_golden("hex_collapse", rows(HexView(bytes(16, 'x') + bytes(64, '\0') + bytes(16, '\0') + "tail"), 80));
  // Highlight: reverse on top of the class style, in both columns; a row
  // holding a highlighted byte is never collapsed.
  const vorn::Console console = vorn::testing::detached_console(80, vorn::ColorSystem::Standard);
  HexView lit(bytes(14, '\0') + "\xde\xad" + bytes(16, '\0') + bytes(16, '\0'));
  // The length is given because the needle ends in a zero byte, which a plain literal would drop.
  // It matches at 15 and 16, so the highlight runs from the last byte of one row into the first of
  // the next.
  lit.highlight(std::string("\xad\0", 2));
  std::string out;
  // Styles are spelled out as text around the styled segments so that the golden file shows them.
  for (const vorn::Segment& s : lit.vorn_render(console, console.options())) {
    if (s.style && !s.style->is_null()) out += "[" + s.style->definition() + "]" + s.text + "[/]";
    else out += s.text;
  }
  expect_golden("hex_highlight", out);
}

// Plain output builds rows without their runs: each row must read as the
// styled row does, whatever the grouping, panel, highlight or width.
TEST(HexView, PlainRowsReadAsStyledRows) {
  const std::string mixed = "Hello, world!\n\t\x01\x7f\x80\xff" + bytes(40, 'A') + bytes(36, '\0') + "end";
  struct Case {
    std::size_t group, per_line;
    bool panel, collapse, ascii;
    std::string needle;
    std::size_t width;
  };
  const Case cases[] = {{8, 16, true, true, false, "", 80},  {4, 12, true, true, false, "AA", 80},
                        {3, 7, false, true, false, "", 80},  {8, 16, true, false, true, "\x7f\x80", 80},
                        {1, 5, true, true, false, "", 80},   {8, 16, true, true, false, "", 40}};
  for (const Case& c : cases) {
    HexView view(mixed);
    // Starting at 0xfff0 makes the offsets cross 0xffff inside the dump.
    view.group(c.group).bytes_per_line(c.per_line).ascii_panel(c.panel).collapse(c.collapse).offset(0xfff0);
    if (!c.needle.empty()) view.highlight(c.needle);
    const vorn::Console plain = vorn::testing::make_console(c.width, 25, c.ascii);
    vorn::ConsoleBuilder b;
    b.width = c.width;
    b.ascii_only = c.ascii;
    b.color_system = vorn::ColorSystem::Standard;
    const vorn::Console colour = vorn::testing::detached_console(std::move(b));
    std::string styled;
    for (const vorn::Segment& s : view.vorn_render(colour, colour.options())) styled += s.text;
    const std::string shown = vorn::testing::render_plain(view, plain, c.width);
    EXPECT_EQ(shown, styled) << c.group << " " << c.per_line << " " << c.width;
    std::string from_lines;
    for (const vorn::Text& t : view.lines(plain, c.per_line)) from_lines += (from_lines.empty() ? "" : "\n") + t.plain();
    // The widest case needs 78 cells, so at width 80 each row stays on one line and the two forms
    // can be compared; at 40 a row of 16 cannot.
    if (c.width == 80) {
      EXPECT_EQ(shown, from_lines) << c.group;
    }
  }
}

// Bytes read by position, a few at a time; `stop` ends them early.
class Pieces final : public HexSource {
 public:
  explicit Pieces(std::string bytes, std::size_t stop = std::string::npos) : bytes_(std::move(bytes)), stop_(stop) {}
  // This is the full length even when `stop` is lower, so a reader finds the early end only when
  // read() returns 0.
  std::uint64_t size() const override { return bytes_.size(); }
  std::size_t read(std::uint64_t at, char* out, std::size_t count) const override {
    const std::size_t end = std::min(bytes_.size(), stop_);
    // This also keeps `end - at` from wrapping and copy() from throwing on a position past the end
    // of the string.
    if (at >= end) return 0;
    // One call yields at most 1000 bytes, so a caller that wants more has to read on from where
    // the last piece ended.
    const std::size_t n = std::min<std::size_t>({count, end - at, 1000});
    bytes_.copy(out, n, at);
    return n;
  }

 private:
  std::string bytes_;
  std::size_t stop_;
};

std::string styled(const HexView& view, const vorn::Console& console) {
  std::string out;
  for (const vorn::Segment& s : view.vorn_render(console, console.options())) {
    if (s.style && !s.style->is_null()) out += "[" + s.style->definition() + "]" + s.text + "[/]";
    else out += s.text;
  }
  return out;
}

// A view of a source draws what the same bytes held whole draw, whatever the
// row length: repeats collapse and a needle is lit across windows' edges.
TEST(HexView, SourceDrawsAsHeldBytes) {
  std::string data = counting(300 * 1024);
  data.replace(100000, 200000, 200000, '\0');
  // The markers start two bytes before 128 KiB and two before 256 KiB. The needle ad be therefore
  // sits at 131071 and 131072, one byte on either side of the boundary.
  data.replace(131070, 4, "\xde\xad\xbe\xef");
  data.replace(262142, 4, "\xde\xad\xbe\xef");
  struct Case {
    std::size_t per_line, group;
    std::string needle;
    std::uint64_t offset;
  };
  // The needle of 40 zero bytes is longer than a row and matches at overlapping positions. The
  // last case carries the offsets past 32 bits, so they need nine digits.
  const Case cases[] = {{16, 8, "", 0}, {7, 3, "", 0}, {4095, 5, "", 0}, {16, 8, "\xad\xbe", 0},
                        {16, 8, std::string(40, '\0'), 0}, {16, 8, "", 0xfffffff0}};
  const vorn::Console colour = vorn::testing::detached_console(200, vorn::ColorSystem::Standard);
  const vorn::Console plain = vorn::testing::make_console(200);
  for (const Case& c : cases) {
    HexView held(data);
    HexView read(std::make_shared<Pieces>(data));
    for (HexView* v : {&held, &read}) {
      v->bytes_per_line(c.per_line).group(c.group).offset(c.offset);
      if (!c.needle.empty()) v->highlight(c.needle);
    }
    // Comparing inside EXPECT_TRUE keeps a failure from printing both of these very long dumps.
    EXPECT_TRUE(styled(read, colour) == styled(held, colour)) << c.per_line << " " << c.needle.size();
    EXPECT_TRUE(vorn::testing::render_plain(read, plain, 200) == vorn::testing::render_plain(held, plain, 200))
        << c.per_line;
    std::string lines_held, lines_read;
    for (const vorn::Text& t : held.lines(plain, c.per_line)) lines_held += t.plain() + "\n";
    for (const vorn::Text& t : read.lines(plain, c.per_line)) lines_read += t.plain() + "\n";
    EXPECT_TRUE(lines_read == lines_held) << c.per_line;
  }
  // A source that ends early ends the dump where its bytes did.
  HexView short_read(std::make_shared<Pieces>(counting(1000), 500));
  EXPECT_EQ(rows(short_read, 80), rows(HexView(counting(500)), 80));
  EXPECT_EQ(rows(HexView(std::make_shared<Pieces>(std::string())), 80), "00000000");
}

TEST(HexView, Measure) {
  const vorn::Console console = vorn::testing::make_console(200);
  HexView v(counting(64));
  const vorn::Measurement m = v.measure(console, console.options());
  // Without a fixed length the view can shrink to one byte per row and grows to 16 at most,
  // whatever the 200 cells allow. A fixed 8 raises the minimum to the whole 45, while the maximum
  // is still cut to the 30 available.
  EXPECT_EQ(m.minimum, v.line_width(1));
  EXPECT_EQ(m.maximum, 78u);
  v.bytes_per_line(8);
  EXPECT_EQ(v.measure(console, console.options()).minimum, 45u);
  EXPECT_EQ(v.measure(console, console.options().update_width(30)).maximum, 30u);
}

TEST(FindAll, Overlaps) {
  EXPECT_EQ(find_all("aaaa", "aa"), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(find_all("abcabc", "bc"), (std::vector<std::size_t>{1, 4}));
  EXPECT_TRUE(find_all("abc", "").empty());
  EXPECT_TRUE(find_all("ab", "abc").empty());
  // The match at 7 starts inside the failed try at 6, so a search must not skip all the bytes it
  // has just compared.
  EXPECT_EQ(find_all("aabaabaaab", "aab"), (std::vector<std::size_t>{0, 3, 7}));
}

TEST(ParseNeedle, Table) {
  struct Case {
    std::string_view in;
    std::string out;     // when ok
    std::string error;   // when failing
  };
  // Unquoted input is read as hex pairs, with colons, commas and spaces as separators and an
  // optional 0x in either case; quoted input is text with escapes. The expected string that covers
  // the escapes has its length, 8, written out because it holds a zero byte.
  const Case cases[] = {
      {"de:ad,BE ef", "\xde\xad\xbe\xef", ""},
      {"0xdeadBEEF", "\xde\xad\xbe\xef", ""},
      {"  0X41  ", "A", ""},
      {"\"hi\"", "hi", ""},
      {"'a\\n\\t\\0\\x7F\\\\\\'\\\"'", std::string("a\n\t\0\x7f\\'\"", 8), ""},
      {"\"\xc3\xa9\"", "\xc3\xa9", ""},
      {"abc", "", "\"abc\" has an odd number of hex digits"},
      {"0x", "", "\"0x\" has no hex digits"},
      {"12 zz", "", "'z' is not a hex digit (quote text to search for it, e.g. \"\\\"zz\\\"\")"},
      {"'a\\x4'", "", "\\x4 is not a two-digit hex escape"},
      {"'a\\x'", "", "\\x is not a two-digit hex escape"},
      {"'a\\q'", "", "unknown escape \\q"},
      {"'a\\'", "", "trailing backslash"},
      {"\"\"", "", "empty needle"},
      {"   ", "", "empty needle"},
      {",:,", "", "empty needle"},
  };
  for (const Case& c : cases) {
    auto r = parse_needle(c.in);
    // An empty `error` marks a row that must parse. The ASSERTs leave the test before a result of
    // the wrong kind is read.
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.in << ": " << r.error();
      EXPECT_EQ(*r, c.out) << c.in;
    } else {
      ASSERT_FALSE(r) << c.in;
      EXPECT_EQ(r.error(), c.error) << c.in;
    }
  }
  // Zero has a class of its own instead of counting as a control, and 0x7f and 0x80 are the two
  // sides of the border between control and high.
  EXPECT_EQ(byte_class(0), "null");
  EXPECT_EQ(byte_class(' '), "whitespace");
  EXPECT_EQ(byte_class(0x7f), "control");
  EXPECT_EQ(byte_class(0x80), "high");
  EXPECT_EQ(byte_class('~'), "printable");
}

}  // namespace
}  // namespace vorn_ext::hex
