#include "vorn/unicode_graphemes.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <fstream>
#include <sstream>

#include "test_support.h"
#include "vorn/utf8.h"

namespace vorn::unicode_graphemes {
namespace {

// One line of GraphemeBreakTest.txt: "÷ 0020 × 0308 ÷ # comment" read as
// the UTF-8 text and the byte offsets of its boundaries.
struct BreakCase {
  std::size_t line = 0;
  std::string source;
  std::string text;
  std::vector<std::size_t> boundaries;
};

std::vector<BreakCase> read_break_test(const std::string& path) {
  std::ifstream in(path);
  std::vector<BreakCase> out;
  std::string line;
  for (std::size_t number = 1; std::getline(in, line); ++number) {
    const std::string data = line.substr(0, line.find('#'));
    if (data.find_first_not_of(" \t") == std::string::npos) continue;
    BreakCase c;
    c.line = number;
    c.source = data;
    std::istringstream words(data);
    std::string word;
    while (words >> word) {
      if (word == "\xc3\xb7") {  // ÷
        c.boundaries.push_back(c.text.size());
      } else if (word != "\xc3\x97") {  // ×
        utf8::append(c.text, static_cast<char32_t>(std::stoul(word, nullptr, 16)));
      }
    }
    out.push_back(std::move(c));
  }
  return out;
}

// Every line of Unicode 15.0.0's own test file, the version of the tables.
TEST(Graphemes, UnicodeBreakTestFile) {
  ASSERT_EQ(unicode_version(), "15.0.0");
  const std::vector<BreakCase> cases =
      read_break_test(vorn::testing::fixture_path("unicode/GraphemeBreakTest-15.0.0.txt"));
  ASSERT_EQ(cases.size(), 602u);
  std::size_t failed = 0;
  for (const BreakCase& c : cases) {
    const std::vector<std::size_t> got = grapheme_breaks(c.text);
    if (got != c.boundaries) {
      ++failed;
      ADD_FAILURE() << "line " << c.line << ": " << c.source;
    }
    EXPECT_EQ(grapheme_count(c.text), c.boundaries.size() - 1) << "line " << c.line;
  }
  EXPECT_EQ(failed, 0u);
}

TEST(Graphemes, ClustersOfEverydayText) {
  struct Case {
    std::string_view text;
    std::vector<std::size_t> breaks;
  };
  const Case cases[] = {
      {"", {}},
      {"ab", {0, 1, 2}},
      {"\r\n", {0, 2}},
      {"\n\r", {0, 1, 2}},
      // A flag is one cluster; three regional indicators are a flag and one more.
      {"\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa", {0, 8}},
      {"\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa\xf0\x9f\x87\xab", {0, 8, 12}},
      // U+200B is a control of its own, never part of the letter before it.
      {"a\xe2\x80\x8b" "b", {0, 1, 4, 5}},
      // e + combining acute; a family joined by ZWJ; a thumbs-up with a skin tone.
      {"e\xcc\x81", {0, 3}},
      {"\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7", {0, 18}},
      {"\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", {0, 8}},
      // A joiner after a letter joins nothing that follows.
      {"a\xe2\x80\x8d\xf0\x9f\x91\xa9", {0, 4, 8}},
      // Hangul jamo L V T make one syllable.
      {"\xe1\x84\x80\xe1\x85\xa1\xe1\x86\xa8", {0, 9}},
      // A malformed byte is a character of its own.
      {"a\xff\xcc\x81", {0, 1, 4}},
  };
  for (const Case& c : cases) EXPECT_EQ(grapheme_breaks(c.text), c.breaks) << c.text;
  EXPECT_EQ(break_property(0x0600), BreakProperty::Prepend);
  EXPECT_EQ(break_property(0x0903), BreakProperty::SpacingMark);
  EXPECT_TRUE(is_extended_pictographic(0x1F600));
  EXPECT_FALSE(is_extended_pictographic('a'));
}

// The tables' Extended_Pictographic is the engine's own property at every code
// point: the cell widths read it from the tables, where the engine's answer
// needs a data file of its own opened first.
TEST(UnicodeGraphemes, ExtendedPictographicIsTheEnginesPropertyEverywhere) {
  int differ = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    const bool engine = u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EXTENDED_PICTOGRAPHIC);
    if (is_extended_pictographic(c) != engine && ++differ <= 5) ADD_FAILURE() << "U+" << std::hex << unsigned(c);
  }
  EXPECT_EQ(differ, 0);
}

}  // namespace
}  // namespace vorn::unicode_graphemes
