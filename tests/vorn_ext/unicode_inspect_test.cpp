/*
 * Checks how bytes are split into grapheme clusters and how the resulting view is drawn as a
 * table. The model tests turn each cluster into one string with its offset, bytes, kind, width,
 * escape and display form, and also check the summary counts. The drawing tests cover the wide and
 * compact layouts, the ASCII forms and the limit on listed clusters.
 */
#include "vorn_ext/unicode_inspect.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "vorn/table.h"

namespace vorn_ext::unicode_inspect {
namespace {

using namespace std::string_view_literals;
using vorn_ext::testing::expect_golden;

// Puts all properties of a cluster into one bracket, so that a single comparison checks both the
// splitting and each value. The false asks for the Unicode display form.
std::string describe(const UnicodeView& v) {
  std::string out;
  for (const Cluster& c : v.clusters())
    out += fmt::format("[{} {} {} w{} {} {}]", c.offset, c.hex(), label(c.kind), c.width, c.escape(), c.display(false));
  return out;
}

TEST(UnicodeModel, Clusters) {
  struct Case {
    std::string_view in;
    std::string clusters;
  };
  // Offsets count bytes, so the "b" after the three-byte U+200B sits at 4. A truncated sequence is
  // one invalid cluster, not one for each byte, and reading resumes at the next valid character. A
  // lone combining mark is shown on a dotted circle. Literals are split before a letter such as
  // "b", which the hex escape would otherwise swallow as a digit.
  const Case cases[] = {
      {"", ""},
      {"e\xcc\x81", "[0 65 cc 81 combining w1 e\\u{301} e\xcc\x81]"},
      {"\xcc\x81", "[0 cc 81 combining w0 \\u{301} \xe2\x97\x8c\xcc\x81]"},
      // Extended grapheme clusters: CR LF is one, a flag is one, U+200B stands
      // alone, a ZWJ family and a Hangul L V T syllable are one each.
      {"\r\n", "[0 0d 0a control w0 \\u{d}\\u{a} \xe2\x90\x8d\xe2\x90\x8a]"},
      {"\n\r", "[0 0a control w0 \\u{a} \xe2\x90\x8a][1 0d control w0 \\u{d} \xe2\x90\x8d]"},
      {"\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa",
       "[0 f0 9f 87 a9 f0 9f 87 aa emoji w2 \\u{1f1e9}\\u{1f1ea} \xf0\x9f\x87\xa9\xf0\x9f\x87\xaa]"},
      {"a\xe2\x80\x8b" "b", "[0 61 ascii w1 a a][1 e2 80 8b zero-width w0 \\u{200b} ][4 62 ascii w1 b b]"},
      {"\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9",
       "[0 f0 9f 91 a8 e2 80 8d f0 9f 91 a9 emoji w2 \\u{1f468}\\u{200d}\\u{1f469} "
       "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9]"},
      {"\xe1\x84\x80\xe1\x85\xa1\xe1\x86\xa8",
       "[0 e1 84 80 e1 85 a1 e1 86 a8 wide w2 \\u{1100}\\u{1161}\\u{11a8} \xe1\x84\x80\xe1\x85\xa1\xe1\x86\xa8]"},
      {"a\xe2\x80\xae" "b", "[0 61 ascii w1 a a][1 e2 80 ae bidi w0 \\u{202e} \\u{202e}][4 62 ascii w1 b b]"},
      {"a\xff" "b", "[0 61 ascii w1 a a][1 ff invalid w0 \\xff \xef\xbf\xbd][2 62 ascii w1 b b]"},
      {"\xf0\x9f\x98" "A", "[0 f0 9f 98 invalid w0 \\xf0\\x9f\\x98 \xef\xbf\xbd][3 41 ascii w1 A A]"},
      {"\xf0\x9f\x98", "[0 f0 9f 98 invalid w0 \\xf0\\x9f\\x98 \xef\xbf\xbd]"},
      {"\xe2\x9d\xa4\xef\xb8\x8f", "[0 e2 9d a4 ef b8 8f emoji w2 \\u{2764}\\u{fe0f} \xe2\x9d\xa4\xef\xb8\x8f]"},
      {"a\xef\xb8\x8e", "[0 61 ef b8 8e variation selector w1 a\\u{fe0e} a\xef\xb8\x8e]"},
      {"\xc2\xa0", "[0 c2 a0 whitespace w1 \\u{a0} \xc2\xa0]"},
      {"\xc3\xa9", "[0 c3 a9 other w1 \\u{e9} \xc3\xa9]"},
      {"\xe4\xb8\x80", "[0 e4 b8 80 wide w2 \\u{4e00} \xe4\xb8\x80]"},
      {"\\\"", "[0 5c ascii w1 \\\\ \\][1 22 ascii w1 \" \"]"},
      {"\xe2\x80\x8b", "[0 e2 80 8b zero-width w0 \\u{200b} ]"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(UnicodeView::from_bytes(c.in)), c.clusters) << c.in;
  // The invalid byte counts as a byte and as an invalid sequence, but not as a code point,
  // grapheme or cell, although it has a cluster of its own in the list.
  EXPECT_EQ(UnicodeView::from_bytes("a\xff" "b").summary.line(),
            "3 bytes, 2 code points, 2 graphemes, 2 cells, 1 invalid sequence");
  EXPECT_EQ(UnicodeView::from_str("").summary.line(), "0 bytes, 0 code points, 0 graphemes, 0 cells, 0 invalid sequences");
  EXPECT_EQ(UnicodeView::from_str("a").summary.line(), "1 byte, 1 code point, 1 grapheme, 1 cell, 0 invalid sequences");
  EXPECT_EQ(UnicodeView::from_str("\xf0\x9f\x98\x80").cluster(0).code_points(), "U+1F600");
  // Bytes that do not decode have no code point to name, so a dash stands in.
  EXPECT_EQ(UnicodeView::from_bytes("\xff").cluster(0).code_points(), "-");
}

TEST(UnicodeModel, PicturesAndAsciiDisplay) {
  EXPECT_EQ(control_picture(0x1b, false), "\xe2\x90\x9b");
  // Caret notation flips bit 0x40: 0x1b becomes 0x5b, "[", and 0x7f becomes 0x3f, "?".
  EXPECT_EQ(control_picture(0x1b, true), "^[");
  EXPECT_EQ(control_picture(0, true), "^@");
  EXPECT_EQ(control_picture(0x1f, true), "^_");
  EXPECT_EQ(control_picture('\t', true), "^I");
  // Delete has its own picture, U+2421, outside the run that starts at U+2400 and is indexed by
  // the control code.
  EXPECT_EQ(control_picture(0x7f, false), "\xe2\x90\xa1");
  EXPECT_EQ(control_picture(0x7f, true), "^?");
  // Controls above 0x7f have no caret form and fall back to the escape.
  EXPECT_EQ(control_picture(0x85, true), "\\u{85}");
  // No value means that the character is not a control, so callers can use the result as the test.
  EXPECT_EQ(control_picture('a', false), std::nullopt);
  const UnicodeView crlf = UnicodeView::from_str("\r\n");
  ASSERT_EQ(crlf.size(), 1u);
  // A cluster of several controls shows one form for each code point, in order.
  EXPECT_EQ(crlf.cluster(0).display(true), "^M^J");
  EXPECT_EQ(crlf.summary.line(), "2 bytes, 2 code points, 1 grapheme, 0 cells, 0 invalid sequences");
  EXPECT_EQ(UnicodeView::from_str("\xc2\xa0").cluster(0).display(true), ".");
  EXPECT_EQ(UnicodeView::from_bytes("\xff").cluster(0).display(true), "?");
  EXPECT_EQ(classify("", 0), Kind::Other);
}

// The console and the drawing get the same width, so the layout chosen depends on this one number.
std::string render(const UnicodeView& v, std::size_t width, bool ascii = false) {
  const vorn::Console console = vorn::testing::make_console(width, 25, ascii);
  return vorn::testing::render_plain(v, console, width);
}

TEST(UnicodeView, LayoutsLimitsAndGoldens) {
  // Seven clusters of different kinds: ASCII, accented letter, escape, bidi control, wide
  // character, invalid byte and combining mark.
  const UnicodeView mixed = UnicodeView::from_bytes("a\xc3\xa9\x1b\xe2\x80\xae\xe4\xb8\x80\xff" "e\xcc\x81");
  expect_golden("unicode_full", render(mixed, 100));
  expect_golden("unicode_compact", render(mixed, 60));
  expect_golden("unicode_ascii", render(mixed, 100, true));
  const std::string full80 = render(mixed, 80);
  // The full table needs 80 cells. At 79 the "Code points" column is gone and "Details" takes
  // over.
  EXPECT_NE(full80.find("Code points"), std::string::npos);
  EXPECT_EQ(render(mixed, 79).find("Code points"), std::string::npos);
  EXPECT_NE(render(mixed, 79).find("Details"), std::string::npos);

  UnicodeView ten = UnicodeView::from_str("abcdefghij");
  // The limit cuts the listed clusters, not the counts: 3 of 10 are shown, 7 are announced, and
  // the summary still speaks of 10 bytes.
  ten.limit = 3;
  const std::string three = render(ten, 100);
  EXPECT_NE(three.find("\xe2\x80\xa6 7 more\n10 bytes"), std::string::npos);
  EXPECT_NE(render(ten, 100, true).find("... 7 more"), std::string::npos);
  // A limit equal to the number of clusters hides nothing, so no "more" line appears. Zero is a
  // real limit that lists none, not a sign for "no limit".
  ten.limit = 10;
  EXPECT_EQ(render(ten, 100).find("more"), std::string::npos);
  ten.limit = 0;
  EXPECT_NE(render(ten, 100).find("10 more"), std::string::npos);
  const std::string empty = render(UnicodeView::from_str(""), 100);
  EXPECT_NE(empty.find("Offset"), std::string::npos);
  // The last letter belongs to "0 invalid sequences", so the summary is the end of the output even
  // for empty input.
  EXPECT_EQ(empty.back(), 's');  // never ends with a line break
}

TEST(UnicodeView, CompactDetails) {
  const vorn::Console console = vorn::testing::make_console(60);
  UnicodeView a = UnicodeView::from_bytes("a\xff");
  const std::string out = render(a, 60);
  // In the compact layout kind and width share one text, and the code point and the escape are
  // still given.
  EXPECT_NE(out.find("ascii, 1 cell"), std::string::npos);
  EXPECT_NE(out.find("U+0061"), std::string::npos);
  EXPECT_NE(out.find("\\xff"), std::string::npos);
}

}  // namespace
}  // namespace vorn_ext::unicode_inspect
