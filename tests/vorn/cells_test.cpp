#include "vorn/cells.h"
#include "vorn/utf8.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using vorn::cell_widths::CellRange;
using vorn::cell_widths::CellTable;
namespace cw = vorn::cell_widths;
namespace cells = vorn::cells;

// Width by a plain linear scan, independent of the library's search.
int scan_width(CellTable table, char32_t c) {
  auto it = std::find_if(table.begin(), table.end(),
                         [c](const CellRange& r) { return r.start <= c && c <= r.end; });
  return it == table.end() ? 1 : it->width;
}

std::size_t version_index(std::string_view v) {
  return std::find(cw::VERSIONS.begin(), cw::VERSIONS.end(), v) - cw::VERSIONS.begin();
}

// UTF-8 of code points.
std::string u8(std::initializer_list<char32_t> cps) {
  std::string s;
  for (char32_t c : cps) {
    if (c < 0x80) {
      s += char(c);
    } else if (c < 0x800) {
      s += char(0xC0 | (c >> 6));
      s += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      s += char(0xE0 | (c >> 12));
      s += char(0x80 | ((c >> 6) & 0x3F));
      s += char(0x80 | (c & 0x3F));
    } else {
      s += char(0xF0 | (c >> 18));
      s += char(0x80 | ((c >> 12) & 0x3F));
      s += char(0x80 | ((c >> 6) & 0x3F));
      s += char(0x80 | (c & 0x3F));
    }
  }
  return s;
}

const std::string ZHONG = u8({0x4E2D});
const std::string WEN = u8({0x6587});

TEST(CellTables, RangeCountsPerVersion) {
  // Ranges of each version's table, and of its table with the spacing marks
  // at width 0 (the marks split fewer ranges of combining marks apart).
  const std::tuple<const char*, std::size_t, std::size_t> expected[] = {
      {"4.1.0", 190, 198},  {"5.0.0", 198, 203},  {"5.1.0", 205, 206},  {"5.2.0", 240, 234},
      {"6.0.0", 252, 242},  {"6.1.0", 268, 253},  {"6.2.0", 268, 253},  {"6.3.0", 270, 254},
      {"7.0.0", 305, 280},  {"8.0.0", 317, 288},  {"9.0.0", 405, 371},  {"10.0.0", 421, 384},
      {"11.0.0", 435, 398}, {"12.0.0", 447, 410}, {"12.1.0", 446, 409}, {"13.0.0", 457, 421},
      {"14.0.0", 470, 434}, {"15.0.0", 479, 444}, {"15.1.0", 478, 443}, {"16.0.0", 491, 456},
      {"17.0.0", 500, 464},
  };
  ASSERT_EQ(cw::VERSIONS.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(cw::VERSIONS[i], std::get<0>(expected[i]));
    EXPECT_EQ(cw::TABLES[i].size(), std::get<1>(expected[i])) << std::get<0>(expected[i]);
    EXPECT_EQ(cw::MARKS_ZERO_TABLES[i].size(), std::get<2>(expected[i])) << std::get<0>(expected[i]);
  }
  EXPECT_EQ(cw::UNICODE_4_1_0.data(), cw::TABLES.front().data());
  EXPECT_EQ(cw::UNICODE_12_1_0.data(), cw::TABLES[version_index("12.1.0")].data());
  EXPECT_EQ(cw::UNICODE_17_0_0.data(), cw::TABLES.back().data());
}

// Spacing marks (Mc) take a cell, as glibc's wcwidth and the terminals give
// them, but in the tables kept for kitty; nonspacing and enclosing marks (Mn,
// Me) take none in either. Versions where a character was not yet a
// spacing mark keep their own answer.
TEST(CellTables, SpacingMarksTakeACellButForKitty) {
  struct Case {
    const char* version;
    char32_t cp;
    int width;
    int kitty;
  };
  const Case cases[] = {
      {"17.0.0", 0x093E, 1, 0},  // DEVANAGARI VOWEL SIGN AA (Mc)
      {"17.0.0", 0x093F, 1, 0},  // DEVANAGARI VOWEL SIGN I (Mc)
      {"17.0.0", 0x09BE, 1, 0},  // BENGALI VOWEL SIGN AA (Mc)
      {"17.0.0", 0x0BBF, 1, 0},  // TAMIL VOWEL SIGN I (Mc)
      {"17.0.0", 0x0D3E, 1, 0},  // MALAYALAM VOWEL SIGN AA (Mc)
      {"4.1.0", 0x0903, 1, 0},   // DEVANAGARI SIGN VISARGA (Mc)
      {"17.0.0", 0x094D, 0, 0},  // DEVANAGARI SIGN VIRAMA (Mn)
      {"17.0.0", 0x0301, 0, 0},  // COMBINING ACUTE ACCENT (Mn)
      {"17.0.0", 0x20DD, 0, 0},  // COMBINING ENCLOSING CIRCLE (Me)
      {"17.0.0", 0x302E, 2, 0},  // HANGUL DOUBLE DOT TONE MARK (Mc, East Asian wide)
  };
  for (const Case& c : cases) {
    const std::size_t v = version_index(c.version);
    EXPECT_EQ(scan_width(cw::TABLES[v], c.cp), c.width) << c.version << " U+" << std::hex << uint32_t(c.cp);
    EXPECT_EQ(scan_width(cw::MARKS_ZERO_TABLES[v], c.cp), c.kitty) << c.version << " U+" << std::hex << uint32_t(c.cp);
  }
}

TEST(CellTables, SortedMergedAndOnlyZeroOrTwo) {
  for (std::size_t v = 0; v < cw::TABLES.size(); ++v) {
    CellTable t = cw::TABLES[v];
    for (std::size_t i = 0; i < t.size(); ++i) {
      ASSERT_LE(t[i].start, t[i].end) << cw::VERSIONS[v];
      ASSERT_TRUE(t[i].width == 0 || t[i].width == 2) << cw::VERSIONS[v];
      if (i > 0) {
        ASSERT_LT(t[i - 1].end, t[i].start) << cw::VERSIONS[v];
        // Touching neighbours must differ in width.
        if (t[i - 1].end + 1 == t[i].start) {
          ASSERT_NE(t[i - 1].width, t[i].width);
        }
      }
    }
  }
}

TEST(CellTables, TellingRowsOf16) {
  CellTable t = cw::UNICODE_16_0_0;
  ASSERT_GE(t.size(), 3u);
  auto row = [](const CellRange& r) { return std::tuple(r.start, r.end, int(r.width)); };
  EXPECT_EQ(row(t[0]), std::tuple(0x0u, 0x0u, 0));
  EXPECT_EQ(row(t[1]), std::tuple(0x300u, 0x36Fu, 0));
  EXPECT_EQ(row(t[2]), std::tuple(0x483u, 0x489u, 0));
  std::size_t n = t.size();
  EXPECT_EQ(row(t[n - 3]), std::tuple(0x20000u, 0x2FFFDu, 2));
  EXPECT_EQ(row(t[n - 2]), std::tuple(0x30000u, 0x3FFFDu, 2));
  EXPECT_EQ(row(t[n - 1]), std::tuple(0xE0000u, 0xE0FFFu, 0));
}

// Widths of single code points in given versions, as the rule derives them.
TEST(CellTables, WidthsAcrossVersions) {
  struct Case {
    const char* version;
    char32_t cp;
    int width;
  };
  const Case cases[] = {
      {"8.0.0", 0x1F600, 1},  {"9.0.0", 0x1F600, 2},   {"17.0.0", 0x1F600, 2},
      {"8.0.0", 0x0600, 0},   {"9.0.0", 0x0600, 1},    {"16.0.0", 0x070F, 1},
      {"5.2.0", 0x06DE, 0},   {"6.0.0", 0x06DE, 1},    {"7.0.0", 0x19B0, 1},
      {"8.0.0", 0x19B0, 1},   {"11.0.0", 0x1CF2, 1},   {"12.0.0", 0x1CF2, 1},
      {"13.0.0", 0x180F, 1},  {"14.0.0", 0x180F, 0},   {"12.1.0", 0x1F93B, 2},
      {"13.0.0", 0x1F93B, 1}, {"12.1.0", 0x1F946, 2},  {"13.0.0", 0x1F946, 1},
      {"7.0.0", 0x1F3FB, 1},  {"8.0.0", 0x1F3FB, 0},   {"16.0.0", 0x00AD, 1},
      {"16.0.0", 0x115F, 2},  {"16.0.0", 0x1160, 0},   {"4.1.0", 0xD7B0, 0},
      {"16.0.0", 0x2065, 0},  {"16.0.0", 0x3164, 0},   {"16.0.0", 0xE01F0, 0},
      {"16.0.0", 0x0085, 1},  // the control rule of char_cell_width answers first
      {"4.1.0", 0x0085, 1},   {"4.1.0", 0x0086, 0},    {"4.1.0", 0xD800, 0},
      {"5.0.0", 0xFDD0, 0},   {"5.0.0", 0x10FFFF, 0},  {"5.1.0", 0xD800, 1},
      {"5.1.0", 0xFDD0, 1},   {"5.1.0", 0x0001, 1},    {"5.1.0", 0x0000, 0},
      {"4.1.0", 0x9FBC, 1},   {"5.2.0", 0x9FBC, 2},    {"6.1.0", 0x11A3, 0},
      {"6.2.0", 0x11A3, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scan_width(cw::TABLES[version_index(c.version)], c.cp), c.width)
        << c.version << " U+" << std::hex << uint32_t(c.cp);
  }
}

TEST(CellTables, ZeroWidthBlocksWholeInEveryVersion) {
  for (std::size_t v = 0; v < cw::TABLES.size(); ++v) {
    for (char32_t c : {0x2060u, 0x206Fu, 0xFFF0u, 0xFFFBu, 0xE0000u, 0xE0FFFu, 0x11FFu, 0xD7FFu})
      EXPECT_EQ(scan_width(cw::TABLES[v], c), 0) << cw::VERSIONS[v] << " " << std::hex << uint32_t(c);
  }
}

TEST(CellTables, SingleCellClassIsWidthOneEverywhere) {
  const std::pair<char32_t, char32_t> ranges[] = {{0x20, 0x7E},     {0xA0, 0xAC},
                                                  {0xAE, 0x2FF},    {0x370, 0x482},
                                                  {0x2500, 0x25FC}, {0x2800, 0x28FF}};
  for (CellTable t : cw::TABLES) {
    for (auto [a, b] : ranges) {
      for (char32_t c = a; c <= b; ++c) {
        ASSERT_EQ(scan_width(t, c), 1) << std::hex << uint32_t(c);
        ASSERT_TRUE(cells::is_single_cell(c));
      }
    }
  }
  EXPECT_FALSE(cells::is_single_cell(0xAD));
  EXPECT_FALSE(cells::is_single_cell(0x300));
  EXPECT_FALSE(cells::is_single_cell(0x25FD));
}

TEST(CellTables, NarrowToWide) {
  const auto& n2w = cw::NARROW_TO_WIDE;
  EXPECT_EQ(n2w.size(), 213u);
  EXPECT_TRUE(std::is_sorted(n2w.begin(), n2w.end()));
  EXPECT_EQ(n2w.front(), 0x23u);
  EXPECT_EQ(n2w.back(), 0x1F6F3u);
  for (std::uint32_t c : {0x2Au, 0x39u, 0xA9u, 0x2764u, 0x26A0u, 0x1F3F3u})
    EXPECT_TRUE(std::binary_search(n2w.begin(), n2w.end(), c)) << std::hex << c;
  for (std::uint32_t c : {0x41u, 0x231Au, 0x1F600u})
    EXPECT_FALSE(std::binary_search(n2w.begin(), n2w.end(), c)) << std::hex << c;
}

TEST(ParseVersion, Forms) {
  using V = std::array<std::int64_t, 3>;
  struct Case {
    const char* text;
    std::optional<V> want;
  };
  const Case cases[] = {
      {"13", V{13, 0, 0}},
      {" 9 . 0 ", V{9, 0, 0}},
      {"4.1.0.9", V{4, 1, 0}},
      {"12.1", V{12, 1, 0}},
      {"+4.-1.2", V{4, -1, 2}},
      {"-1", V{-1, 0, 0}},
      {"9223372036854775807", V{INT64_MAX, 0, 0}},
      {"-9223372036854775808", V{INT64_MIN, 0, 0}},
      {"9223372036854775808", std::nullopt},
      {"1..2", std::nullopt},
      {"", std::nullopt},
      {"latest", std::nullopt},
      {"4.1.x", std::nullopt},
      {"4.1.0.x", std::nullopt},
      {"+", std::nullopt},
      {"1.-", std::nullopt},
      {"1 2", std::nullopt},
      {"15.", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(cells::parse_version(c.text), c.want) << c.text;
}

TEST(TableFor, PicksExactLowerOrNewest) {
  const std::pair<const char*, const char*> cases[] = {
      {"12.1", "12.1.0"},   {"12.5", "12.1.0"},  {"12.1.0", "12.1.0"}, {"3", "4.1.0"},
      {"-1", "4.1.0"},      {"4.1.0.7", "4.1.0"}, {"99", "17.0.0"},    {"latest", "17.0.0"},
      {"auto", "17.0.0"},   {"", "17.0.0"},      {"4.1.x", "17.0.0"},  {"15.x", "17.0.0"},
      {"16", "16.0.0"},     {"15.1.9", "15.1.0"}, {"5.0", "5.0.0"},    {"17.0.1", "17.0.0"},
  };
  for (auto [request, version] : cases) {
    EXPECT_EQ(cells::table_for(request).data(), cw::TABLES[version_index(version)].data())
        << request << " should select " << version;
  }
}

// The lookup gives, for every code point and every version, the width the range
// table gives under the rules measuring applies first: none for the controls,
// one cell for the rest below U+0300 but the soft hyphen.
TEST(CellTables, LookupMatchesRangesForEveryCodePoint) {
  for (std::size_t k = 0; k < 2 * cw::TABLES.size(); ++k) {
    const std::size_t v = k % cw::TABLES.size();
    const bool kitty = k >= cw::TABLES.size();
    CellTable t = kitty ? cw::MARKS_ZERO_TABLES[v] : cw::TABLES[v];
    const std::uint16_t* row = kitty ? cw::WIDTH_TOPS_MARKS_ZERO[v] : cw::WIDTH_TOPS[v];
    std::size_t r = 0;  // the first range not wholly below c
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
      while (r < t.size() && t[r].end < c) ++r;
      unsigned expected = r < t.size() && t[r].start <= c ? t[r].width : 1;
      if (c < 0x20 || (c >= 0x7F && c < 0xA0)) expected = 0;
      else if (c < 0x300 && c != 0xAD) expected = 1;
      ASSERT_EQ(cw::width_at(row, c), expected) << cw::VERSIONS[v] << " U+" << std::hex << uint32_t(c);
    }
    for (char32_t c : {0x110000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) EXPECT_EQ(cw::width_at(row, c), 1u);
  }
}

// Alone, every character of the first plane measures its own width (the
// per-plane table cell_len reads agrees with the lookup).
TEST(CellLen, EveryFirstPlaneCharacterAlone) {
  for (char32_t c = 0; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;  // not encodable
    const std::size_t expected = c == 0xFE0F ? 0 : cells::char_cell_width(c);
    ASSERT_EQ(cells::cell_len(u8({c})), expected) << std::hex << uint32_t(c);
    ASSERT_EQ(cells::cell_len("x" + u8({c})), 1 + expected) << std::hex << uint32_t(c);
  }
}

// A joiner after an emoji swallows a pictographic character and nothing else,
// checked for every character of the blocks where pictographic ones lie.
TEST(CellLen, JoinerSwallowsExactlyThePictographic) {
  const std::string face = u8({0x1F600, 0x200D});
  auto check = [&](char32_t c) {
    if (c == 0x200D) return;
    const bool pictographic = u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EXTENDED_PICTOGRAPHIC);
    const std::size_t expected = 2 + (pictographic ? 0 : cells::char_cell_width(c));
    ASSERT_EQ(cells::cell_len(face + u8({c})), expected) << std::hex << uint32_t(c);
  };
  for (char32_t c = 0x80; c < 0x3400; ++c) check(c);
  for (char32_t c = 0x1EF00; c < 0x20100; ++c) check(c);
}

TEST(CharCellWidth, DefaultTable) {
  const std::pair<char32_t, std::size_t> cases[] = {
      {0x0000, 0}, {0x0009, 0}, {0x000A, 0}, {0x007F, 0}, {0x009F, 0}, {'a', 1},
      {0x4E2D, 2}, {0x0301, 0}, {0x00AD, 1}, {0x1F600, 2}, {0x10FFFF, 1}, {0xFF21, 2},
  };
  for (auto [c, w] : cases) EXPECT_EQ(cells::char_cell_width(c), w) << std::hex << uint32_t(c);
}

// The table is chosen once per process from the environment, so the choice is
// checked in a fresh process.
TEST(CellTableDeathTest, EnvironmentPicksTableOnce) {
#if defined(__SANITIZE_ADDRESS__)
  // The death test's regular expressions go through the POSIX regcomp, which
  // Oniguruma also exports; under AddressSanitizer the two clash.
  GTEST_SKIP() << "death tests clash with Oniguruma's exported regcomp under AddressSanitizer";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("UNICODE_VERSION", "8.0.0", 1);
        // An all-ASCII measure is the first lookup: it fixes the choice.
        bool ok = cells::cell_len("ab") == 2;
        setenv("UNICODE_VERSION", "17.0.0", 1);
        ok = ok && cells::char_cell_width(0x1F600) == 1 &&
             cells::cell_table().data() == cw::UNICODE_8_0_0.data() &&
             cells::cell_len("\xF0\x9F\x98\x80") == 1;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), ".*");
  // Concurrent first callers all see the one table chosen.
  EXPECT_EXIT(
      {
        setenv("UNICODE_VERSION", "12.1", 1);
        std::vector<std::thread> threads;
        std::atomic<int> wrong{0};
        for (int t = 0; t < 8; ++t) {
          threads.emplace_back([&wrong] {
            if (cells::cell_table().data() != cw::UNICODE_12_1_0.data()) ++wrong;
          });
        }
        for (auto& th : threads) th.join();
        std::exit(wrong == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), ".*");
  // kitty, named by TERM or by its window variable, keeps spacing marks at
  // no cell, chosen with the table; elsewhere they take one.
  const std::tuple<const char*, const char*, bool> terminals[] = {
      {"TERM", "xterm-kitty", true}, {"KITTY_WINDOW_ID", "1", true}, {"TERM", "xterm-256color", false}};
  for (const auto& [name, value, kitty] : terminals) {
    EXPECT_EXIT(
        {
          unsetenv("KITTY_WINDOW_ID");
          setenv("TERM", "xterm-256color", 1);
          setenv(name, value, 1);
          // Hindi: ह ि न ् द ी, two of them spacing vowel signs.
          const std::size_t hindi = cells::cell_len("\xE0\xA4\xB9\xE0\xA4\xBF\xE0\xA4\xA8\xE0\xA5\x8D\xE0\xA4\xA6\xE0\xA5\x80");
          setenv("TERM", kitty ? "xterm-256color" : "xterm-kitty", 1);
          const bool ok = cells::spacing_marks_zero() == kitty && hindi == (kitty ? 3u : 5u) &&
                          cells::char_cell_width(0x093E) == (kitty ? 0u : 1u) &&
                          cells::cell_table().data() ==
                              (kitty ? cw::MARKS_ZERO_TABLES : cw::TABLES)[cw::VERSIONS.size() - 1].data();
          std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), ".*")
        << name << "=" << value;
  }
  EXPECT_EXIT(
      {
        setenv("UNICODE_VERSION", "\xff\xfe", 1);
        std::exit(cells::cell_table().data() == cw::UNICODE_17_0_0.data() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), ".*");
}

// Cropping takes a line of at most `width` bytes as fitting without measuring
// it: no text has more cells than bytes.
TEST(CellLen, NeverMoreCellsThanBytes) {
  // A malformed byte counts as one U+FFFD.
  for (std::size_t v = 0; v < cw::TABLES.size(); ++v) {
    EXPECT_LE(scan_width(cw::TABLES[v], 0xFFFD), 1) << cw::VERSIONS[v];
  }
  const std::string cases[] = {
      "\xff", "\xc3", "\xe4\xb8", "\xff\xfe\xfd", "a\x80" "b", "\xe4\xb8" + ZHONG,
      u8({'#', 0xFE0F}), u8({0xFE0F, 0xFE0F}), u8({0x2764, 0xFE0F, 0xFE0F}), u8({0x1F600}),
      u8({0x1F468, 0x200D, 0x1F469}), ZHONG + WEN, u8({0x115F}), u8({0xFF21, 'x'}),
  };
  for (const std::string& s : cases) EXPECT_LE(cells::cell_len(s), s.size()) << s;
}

TEST(CellLen, Strings) {
  const std::pair<std::string, std::size_t> cases[] = {
      {"", 0},
      {"a", 1},
      {"a\tb", 2},
      {"\n", 0},
      {"hello world", 11},
      // Long ASCII runs with controls and DEL at varied positions.
      {"0123456\x7f\t\x1f !~abc", 13},
      {std::string("ab\0cdefgh\x7f\x7fijklmnop", 19), 16},
      {"\x1f\x1f\x1f\x1f\x1f\x1f\x1f\x1f\x1f", 0},
      {"abcdefgh#\xEF\xB8\x8F", 10},
      {u8({0x2764}), 1},
      {u8({0x2764, 0xFE0F}), 2},
      {u8({0x2764, 0xFE0F, 0xFE0F}), 2},
      {u8({'A', 0xFE0F}), 1},
      {u8({'#', 0xFE0F, 0x20E3}), 2},
      {u8({'x', '#', 0xFE0F}), 3},
      {u8({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467}), 2},
      {u8({'a', 0x0301}), 1},
      {ZHONG + WEN, 4},
      {"ab" + ZHONG, 4},
      {u8({0x200D}), 0},
      // A joiner joins two emoji and nothing else.
      {u8({0x200D, 'a', 'b'}), 2},
      {u8({'a', 0x200D, ' '}), 2},
      {u8({'a', 0x200D, 0x1F469}), 3},
      {u8({0x1F468, 0x200D, 'x'}), 3},
      {u8({0x1F468, 0x200D, 0x4E2D}), 4},
      {u8({0x1F468, 0x1F3FD, 0x200D, 0x1F4BB}), 2},
      {u8({0x2764, 0xFE0F, 0x200D, 0x1F525}), 2},
      {u8({0x1F3F3, 0xFE0F, 0x200D, 0x1F308}), 2},
      {u8({0x1F468, 0x200D, 0x200D, 0x1F469}), 4},
      {u8({0xFE0F}), 0},
      {"\xff" "a", 2},            // a stray byte counts as one cell
      {"\xe4\xb8", 2},            // a truncated sequence: two stray bytes
  };
  for (const auto& [text, w] : cases) EXPECT_EQ(cells::cell_len(text), w) << text;
}

// A text given as code points measures as its UTF-8 does, character by
// character over every code point; one that UTF-8 cannot carry measures as
// U+FFFD, as a malformed byte does.
TEST(CellLenCodePoints, EveryCodePointAsItsUtf8) {
  const std::size_t replacement = cells::cell_len(u8({0xFFFD}));
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
    const std::u32string one(1, c);
    ASSERT_EQ(cells::cell_len(one), surrogate ? replacement : cells::cell_len(u8({c}))) << std::hex << uint32_t(c);
  }
  for (char32_t c : {0x110000u, 0x7FFFFFFFu, 0xFFFFFFFFu})
    EXPECT_EQ(cells::cell_len(std::u32string(1, c)), replacement) << std::hex << uint32_t(c);
  EXPECT_EQ(cells::cell_len(std::u32string_view()), 0u);
}

// Random texts over characters where measuring turns (joiners, selectors,
// emoji and their modifiers, marks, wide and zero-width characters, the
// planes above the first two, controls, malformed bytes): the fast ways
// (cell_len of UTF-8 and of code points) agree with the cluster walk, which
// reads every character the general way. Most texts hold no joiner or
// selector, which the code points take the table sum for.
TEST(CellLen, FastWaysAgreeWithClusterWalk) {
  const char32_t pieces[] = {'a', ' ', '\t', 0x7F, 0x9F, 0xE9, 0x0301, 0x0308, 0x4E2D, 0x3042, 0xFF21,
                             0x2764, 0x1F600, 0x1F468, 0x1F469, 0x1F3FD, 0x200D, 0xFE0F, 0x20E3, 0x00AD,
                             0x20000, 0xE0067, 0x10FFFF, 0xFFFD};
  unsigned seed = 11;
  auto next = [&seed](unsigned bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % bound;
  };
  int without_joins = 0;
  for (int k = 0; k < 4000; ++k) {
    std::u32string code_points;
    const unsigned length = next(40);
    for (unsigned j = 0; j < length; ++j) code_points += pieces[next(k % 2 ? std::size(pieces) : 16)];
    std::string text;
    for (char32_t c : code_points) text += u8({c});
    const std::size_t walked = cells::split_graphemes(text).total;
    ASSERT_EQ(cells::cell_len(text), walked) << text;
    ASSERT_EQ(cells::cell_len(code_points), walked) << text;
    without_joins += code_points.find_first_of(U"\u200D\uFE0F") == std::u32string::npos;
    // Malformed bytes where a character would be: only UTF-8 has them.
    const std::string broken = text.substr(0, text.size() / 2) + "\xE4\xB8" + "x" + "\x80\xFF" + text.substr(text.size() / 2);
    ASSERT_EQ(cells::cell_len(broken), cells::split_graphemes(broken).total) << broken;
  }
  EXPECT_GT(without_joins, 1000);
}

TEST(SplitGraphemes, Spans) {
  using S = cells::GraphemeSpan;
  struct Case {
    std::string text;
    std::vector<S> spans;
    std::size_t total;
  };
  const Case cases[] = {
      {"", {}, 0},
      {u8({'e', 0x0301}), {{0, 3, 1}}, 1},
      {"a\nb", {{0, 2, 1}, {2, 3, 1}}, 2},
      {u8({0x0301, 'a'}), {{0, 2, 0}, {2, 3, 1}}, 1},
      {u8({0x2764, 0xFE0F, 'x'}), {{0, 6, 2}, {6, 7, 1}}, 3},
      {u8({0x1F468, 0x200D, 0x1F469, 'x'}), {{0, 11, 2}, {11, 12, 1}}, 3},
      {u8({0x1F468, 0x200D}), {{0, 7, 2}}, 2},
      {u8({0x200D, 'a'}), {{0, 3, 0}, {3, 4, 1}}, 1},
      {u8({'a', 0x200D, 'b'}), {{0, 4, 1}, {4, 5, 1}}, 2},
      {u8({0x1F468, 0x200D, ' '}), {{0, 7, 2}, {7, 8, 1}}, 3},
      {u8({0xFE0F, 0x2764}), {{0, 3, 0}, {3, 6, 1}}, 1},
      {ZHONG + "a", {{0, 3, 2}, {3, 4, 1}}, 3},
  };
  for (const Case& c : cases) {
    cells::Graphemes g = cells::split_graphemes(c.text);
    EXPECT_EQ(g.spans, c.spans) << c.text;
    EXPECT_EQ(g.total, c.total) << c.text;
    EXPECT_EQ(g.total, cells::cell_len(c.text)) << c.text;
  }
}

TEST(SetCellSize, PadsAndCrops) {
  const cells::ProfileScope scope(cells::WidthProfile::Standard);  // spacing marks take a cell
  struct Case {
    std::string text;
    std::size_t total;
    std::string want;
  };
  const Case cases[] = {
      {"abc", 5, "abc  "},
      {"abcdef", 3, "abc"},
      {"abc", 0, ""},
      {"", 2, "  "},
      {"\xC3\xA9t\xC3\xA9", 2, "\xC3\xA9t"},  // single-cell path counts characters
      {ZHONG + WEN, 3, ZHONG + " "},
      {ZHONG + WEN, 4, ZHONG + WEN},
      {ZHONG + WEN, 0, ""},
      {ZHONG + WEN, 6, ZHONG + WEN + "  "},
      {ZHONG + WEN, 1, " "},
      {"a" + ZHONG, 2, "a "},
      // A joiner at the edge leaves the pad spaces one cell each.
      {u8({'a', 0x200D}), 3, u8({'a', 0x200D, ' ', ' '})},
      {u8({0x1F468, 0x200D}), 4, u8({0x1F468, 0x200D, ' ', ' '})},
      {u8({0x200D, 'a', 'b'}), 1, u8({0x200D, 'a'})},
      {u8({0x200D, 'a', 0x4E2D}), 2, u8({0x200D, 'a', ' '})},
      {u8({'a', 0x1793, 0x17C1, 0x17C7, 'b'}), 3, "a  "},
      {u8({0x1793, 0x17C1, 0x17C7}), 1, " "},
  };
  for (const Case& c : cases) {
    std::string got = cells::set_cell_size(c.text, c.total);
    EXPECT_EQ(got, c.want) << c.text << " @" << c.total;
    EXPECT_EQ(cells::cell_len(got), c.total) << c.text << " @" << c.total;
  }
}

TEST(ChopCells, Chunks) {
  using L = std::vector<std::string>;
  const cells::ProfileScope scope(cells::WidthProfile::Standard);  // spacing marks take a cell
  const std::string KYO = u8({0x1000, 0x103C, 0x102D, 0x102F, 0x1038});
  const std::string three = ZHONG + WEN + ZHONG;
  struct Case {
    std::string text;
    std::size_t width;
    L want;
  };
  const Case cases[] = {
      {"abcdefg", 3, {"abc", "def", "g"}},
      {"abcdef", 3, {"abc", "def"}},
      {"", 3, {}},
      {"", 0, {""}},
      {"abc", 0, {"abc"}},
      {three, 1, {"", ZHONG, WEN, ZHONG}},
      {three, 3, {ZHONG, WEN, ZHONG}},
      {three, 4, {ZHONG + WEN, ZHONG}},
      {"a" + ZHONG + "b", 2, {"a", ZHONG, "b"}},
      {u8({'e', 0x0301, 'f', 0x0301}), 1, {u8({'e', 0x0301}), u8({'f', 0x0301})}},
      {u8({0x0301}), 2, {u8({0x0301})}},
      {u8({0x200D, 0xFE0F}), 1, {u8({0x200D, 0xFE0F})}},
      {u8({'a', 0x200D, 'b'}), 1, {u8({'a', 0x200D}), "b"}},
      // A selector widens the cluster before it, after it was begun.
      {u8({0x263A, 0xFE0F, 'a'}), 2, {u8({0x263A, 0xFE0F}), "a"}},
      {u8({0x1F468, 0x200D, 0x1F469, 'a', 0x1F468}), 2, {u8({0x1F468, 0x200D, 0x1F469}), "a", u8({0x1F468})}},
      // Myanmar kyo (ka, medial ra, two vowel signs, visarga): three cells in
      // one cluster, which a narrower piece takes a letter or sign at a time.
      {KYO, 3, {KYO}},
      {KYO, 2, {u8({0x1000, 0x103C, 0x102D, 0x102F}), u8({0x1038})}},
      {KYO, 1, {u8({0x1000}), u8({0x103C, 0x102D, 0x102F}), u8({0x1038})}},
      {"a" + KYO, 2, {u8({'a', 0x1000}), u8({0x103C, 0x102D, 0x102F, 0x1038})}},
      // A wide character has no such cut: it stands alone.
      {ZHONG + u8({0x1793, 0x17C1}), 1, {"", ZHONG, u8({0x1793}), u8({0x17C1})}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cells::chop_cells(c.text, c.width), c.want) << c.text;
    // The same pieces one at a time, the empty one left out.
    L pieces;
    cells::CellChunks chunks(c.text, c.width);
    for (std::size_t start = 0, end = 0; chunks.next(start, end);) pieces.push_back(c.text.substr(start, end - start));
    L non_empty;
    for (const std::string& piece : c.want)
      if (!piece.empty()) non_empty.push_back(piece);
    EXPECT_EQ(pieces, non_empty) << c.text << " @" << c.width;
  }
}

TEST(SplitTextInner, Cuts) {
  const cells::ProfileScope scope(cells::WidthProfile::Standard);  // spacing marks take a cell
  using P = std::pair<std::string, std::string>;
  struct Case {
    std::string text;
    std::size_t cut;
    P want;
  };
  const Case cases[] = {
      {ZHONG + WEN, 1, {" ", " " + WEN}},
      {ZHONG + WEN, 2, {ZHONG, WEN}},
      {ZHONG + WEN, 3, {ZHONG + " ", " "}},
      {ZHONG + WEN, 5, {ZHONG + WEN, ""}},
      {ZHONG + WEN, 0, {"", ZHONG + WEN}},
      {"abc", 1, {"a", "bc"}},
      {u8({'a', 0x0301, 'b'}), 1, {u8({'a', 0x0301}), "b"}},
      {u8({0x0301}), 1, {u8({0x0301}), ""}},
      {"", 1, {"", ""}},
      // Khmer ne with two spacing vowel signs: one cluster of three cells.
      {u8({'a', 0x1793, 0x17C1, 0x17C7}), 2, {"a ", "  "}},
      {u8({'a', 0x1793, 0x17C1, 0x17C7}), 3, {"a  ", " "}},
  };
  for (const Case& c : cases) EXPECT_EQ(cells::split_text_inner(c.text, c.cut), c.want) << c.text;
}


// ---- Width profiles ----

// The sequences as the terminals draw them (cells counted on their screens):
// a skin tone, a joined family, U+FE0F after three narrow emoji, a joined
// flag, a Hindi word with two spacing vowel signs and the Hangul fillers.
struct Drawn {
  const char* what;
  std::string text;
  // standard, xterm, kitty, alacritty, mlterm, vte
  std::array<std::size_t, cells::WIDTH_PROFILE_COUNT> cells;
};

const std::vector<Drawn>& drawn() {
  static const std::vector<Drawn> rows = {
      {"skin tone", u8({0x1F44D, 0x1F3FD}), {2, 4, 2, 4, 4, 4}},
      {"family", u8({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467}), {2, 6, 6, 6, 8, 6}},
      {"heart", u8({0x2764, 0xFE0F}), {2, 1, 2, 1, 1, 1}},
      {"keycap", u8({'1', 0xFE0F, 0x20E3}), {2, 1, 2, 1, 1, 1}},
      {"warning", u8({0x26A0, 0xFE0F}), {2, 1, 2, 1, 1, 1}},
      {"rainbow flag", u8({0x1F3F3, 0xFE0F, 0x200D, 0x1F308}), {2, 3, 4, 3, 4, 3}},
      {"hindi", u8({0x939, 0x93F, 0x928, 0x94D, 0x926, 0x940}), {5, 5, 3, 5, 3, 5}},
      {"cjk and a flag", u8({0x4E2D, 0x6587, 0x1F1EF, 0x1F1F5, 'a'}), {7, 7, 7, 7, 7, 7}},
      // The Hangul filler and its half-width form between two letters.
      {"hangul fillers", u8({'a', 0x3164, 'b', 0xFFA0, 'c'}), {3, 6, 3, 3, 3, 3}},
  };
  return rows;
}

std::u32string code_points(const std::string& text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c;
    i += vorn::utf8::decode(text, i, c);
    out.push_back(c);
  }
  return out;
}

TEST(WidthProfile, EachSequenceAsEachTerminalDrawsIt) {
  for (std::size_t p = 0; p < cells::WIDTH_PROFILE_COUNT; ++p) {
    const auto profile = static_cast<cells::WidthProfile>(p);
    const cells::ProfileScope scope(profile);
    ASSERT_EQ(cells::current_profile(), profile);
    const std::string_view name = cells::width_rules(profile).name;
    for (const Drawn& d : drawn()) {
      const std::size_t want = d.cells[p];
      EXPECT_EQ(cells::cell_len(d.text), want) << name << ": " << d.what;
      // After ASCII, as code points and in a long text (the per-character
      // table) the same.
      EXPECT_EQ(cells::cell_len("ab " + d.text), 3 + want) << name << ": " << d.what;
      EXPECT_EQ(cells::cell_len(std::u32string_view(code_points(d.text))), want) << name << ": " << d.what;
      std::string long_text;
      for (int k = 0; k < 300; ++k) long_text += d.text;
      EXPECT_EQ(cells::cell_len(long_text), 300 * want) << name << ": " << d.what;
      // Clusters add up to the same, and padding or cutting to a width gives
      // exactly that many cells.
      EXPECT_EQ(cells::split_graphemes(d.text).total, want) << name << ": " << d.what;
      for (std::size_t w = 0; w <= want + 2; ++w)
        EXPECT_EQ(cells::cell_len(cells::set_cell_size(d.text, w)), w) << name << ": " << d.what << " at " << w;
      for (const std::string& piece : cells::chop_cells(long_text, 7)) EXPECT_LE(cells::cell_len(piece), 7u) << name;
    }
    EXPECT_EQ(cells::spacing_marks_zero(), cells::width_rules(profile).marks_zero) << name;
    EXPECT_EQ(cells::char_cell_width(0x1F3FB), profile == cells::WidthProfile::Standard ||
                                                       profile == cells::WidthProfile::Kitty
                                                   ? 0u
                                                   : 2u)
        << name;
  }
}

// A spacing vowel sign takes a cell of its own but belongs to the letter
// before it: folding, cropping and cluster walks never leave it at the start
// of a piece, where the terminal draws it alone on a dotted circle, unless
// the piece is narrower than the letter with its signs (then the signs fold
// onto the next pieces rather than being cropped away).
TEST(SplitGraphemes, SpacingMarksStayWithTheirLetter) {
  using S = cells::GraphemeSpan;
  const std::string nahin = u8({0x928, 0x939, 0x940, 0x902});  // नहीं: na, ha, vowel sign ii, anusvara
  {
    const cells::ProfileScope scope(cells::WidthProfile::Standard);
    const cells::Graphemes g = cells::split_graphemes(nahin);
    EXPECT_EQ(g.spans, (std::vector<S>{{0, 3, 1}, {3, 12, 2}}));
    EXPECT_EQ(g.total, 3u);
    EXPECT_EQ(cells::chop_cells(nahin, 2), (std::vector<std::string>{u8({0x928}), u8({0x939, 0x940, 0x902})}));
    EXPECT_EQ(cells::split_text_inner(nahin, 2), (std::pair<std::string, std::string>{u8({0x928}) + " ", " "}));
  }
  // Words of the languages that write such signs, from their own translations.
  const std::string words[] = {
      nahin,
      u8({0x915, 0x93F, 0x924, 0x93E, 0x92C}),                       // किताब
      u8({0xBA4, 0xBAE, 0xBBF, 0xBB4, 0xBCD}),                       // தமிழ்
      u8({0x9AC, 0x9BE, 0x982, 0x9B2, 0x9BE}),                       // বাংলা
      u8({0x1797, 0x17B6, 0x179F, 0x17B6, 0x1781, 0x17D2, 0x1798, 0x17C2, 0x179A}),  // ភាសាខ្មែរ
      u8({0x1019, 0x103C, 0x1014, 0x103A, 0x1019, 0x102C}),          // မြန်မာ
      u8({0xA9A, 0xAC1, 0xA9C, 0xAB0, 0xABE, 0xAA4, 0xAC0}),         // ગુજરાતી
  };
  const auto spacing = [](const std::string& piece) {
    if (piece.empty()) return false;
    char32_t c;
    vorn::utf8::decode(piece, 0, c);
    return u_charType(static_cast<UChar32>(c)) == U_COMBINING_SPACING_MARK;
  };
  for (std::size_t p = 0; p < cells::WIDTH_PROFILE_COUNT; ++p) {
    const cells::ProfileScope scope(static_cast<cells::WidthProfile>(p));
    const std::string_view name = cells::width_rules(static_cast<cells::WidthProfile>(p)).name;
    std::string line;
    for (int k = 0; k < 40; ++k) line += words[k % std::size(words)];
    EXPECT_EQ(cells::split_graphemes(line).total, cells::cell_len(line)) << name;
    for (const cells::GraphemeSpan& s : cells::split_graphemes(line).spans)
      EXPECT_FALSE(spacing(line.substr(s.start, s.end - s.start))) << name << " at " << s.start;
    std::size_t widest = 0;
    for (const cells::GraphemeSpan& s : cells::split_graphemes(line).spans) widest = std::max(widest, s.width);
    for (std::size_t w = 1; w <= 9; ++w) {
      std::string joined;
      for (const std::string& piece : cells::chop_cells(line, w)) {
        if (w >= widest) {
          EXPECT_FALSE(spacing(piece)) << name << " @" << w << ": " << piece;
        }
        EXPECT_LE(cells::cell_len(piece), w) << name << " @" << w << ": " << piece;
        joined += piece;
      }
      EXPECT_EQ(joined, line) << name << " @" << w;
      for (std::size_t cut = 1; cut < 12; ++cut) {
        const auto [left, right] = cells::split_text_inner(line, cut);
        EXPECT_EQ(cells::cell_len(left), cut) << name << " cut " << cut;
        EXPECT_FALSE(spacing(right)) << name << " cut " << cut;
      }
    }
  }
}

// A flag is two regional indicators, one cell each: folding, cropping and
// cutting keep the two together, or the line shows a lone letter and every
// flag after it pairs with the wrong partner (US DE FR folded at 3 gave
// "US D" and "E FR", which draws as a stray E-F and a lone R).
TEST(SplitGraphemes, RegionalIndicatorsPairIntoFlags) {
  using S = cells::GraphemeSpan;
  using L = std::vector<std::string>;
  using P = std::pair<std::string, std::string>;
  const std::string us = u8({0x1F1FA, 0x1F1F8}), de = u8({0x1F1E9, 0x1F1EA}), fr = u8({0x1F1EB, 0x1F1F7});
  const std::string lone = u8({0x1F1FA});
  struct Case {
    std::string text;
    std::vector<S> spans;
  };
  const Case cases[] = {
      {us + de, {{0, 8, 2}, {8, 16, 2}}},
      // An odd run: pairs from its start, the last one alone.
      {us + lone, {{0, 8, 2}, {8, 12, 1}}},
      {"a" + us + "b", {{0, 1, 1}, {1, 9, 2}, {9, 10, 1}}},
      // Anything between two indicators ends the pairing, and a new run
      // pairs from its own start.
      {lone + u8({0x0301}) + lone, {{0, 6, 1}, {6, 10, 1}}},
      {lone + "a" + us, {{0, 4, 1}, {4, 5, 1}, {5, 13, 2}}},
      {lone + " " + de + lone, {{0, 4, 1}, {4, 5, 1}, {5, 13, 2}, {13, 17, 1}}},
      // A mark after a flag stays in its cluster.
      {us + u8({0x20E0}) + "x", {{0, 11, 2}, {11, 12, 1}}},
  };
  const std::string line = us + de + fr + "a" + de + fr + us + " " + fr;
  const auto indicators = [](const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < piece.size();) {
      char32_t c;
      i += vorn::utf8::decode(piece, i, c);
      n += c >= 0x1F1E6 && c <= 0x1F1FF;
    }
    return n;
  };
  for (std::size_t p = 0; p < cells::WIDTH_PROFILE_COUNT; ++p) {
    const cells::ProfileScope scope(static_cast<cells::WidthProfile>(p));
    const std::string_view name = cells::width_rules(static_cast<cells::WidthProfile>(p)).name;
    for (const Case& c : cases) {
      const cells::Graphemes g = cells::split_graphemes(c.text);
      EXPECT_EQ(g.spans, c.spans) << name << ": " << c.text;
      EXPECT_EQ(g.total, cells::cell_len(c.text)) << name << ": " << c.text;
    }
    EXPECT_EQ(cells::chop_cells(us + de + fr, 3), (L{us, de, fr})) << name;
    EXPECT_EQ(cells::chop_cells(us + de + fr, 5), (L{us + de, fr})) << name;
    EXPECT_EQ(cells::split_text_inner(us + de, 3), (P{us + " ", " "})) << name;
    EXPECT_EQ(cells::set_cell_size(us + de + fr, 5), us + de + " ") << name;
    // No piece of a folded line of flags starts or ends inside one.
    for (std::size_t w = 1; w <= 7; ++w) {
      std::string joined;
      for (const std::string& piece : cells::chop_cells(line, w)) {
        EXPECT_EQ(indicators(piece) % 2, 0u) << name << " @" << w << ": half a flag in " << piece;
        joined += piece;
      }
      EXPECT_EQ(joined, line) << name << " @" << w;
    }
  }
}

TEST(WidthProfile, ScopesNestAndEndOnTheirThread) {
  const std::string family = drawn()[1].text;
  const cells::WidthProfile outer = cells::current_profile();
  {
    const cells::ProfileScope mlterm(cells::WidthProfile::Mlterm);
    EXPECT_EQ(cells::cell_len(family), 8u);
    {
      const cells::ProfileScope standard(cells::WidthProfile::Standard);
      EXPECT_EQ(cells::cell_len(family), 2u);
      const cells::ProfileScope none(std::nullopt);
      EXPECT_EQ(cells::current_profile(), cells::WidthProfile::Standard);
      // Another thread keeps the process's profile.
      cells::WidthProfile seen = cells::WidthProfile::Mlterm;
      std::thread([&seen] { seen = cells::current_profile(); }).join();
      EXPECT_EQ(seen, cells::process_profile());
    }
    EXPECT_EQ(cells::cell_len(family), 8u);
  }
  EXPECT_EQ(cells::current_profile(), outer);
}

const std::vector<std::pair<const char*, const char*>>* fake_environment = nullptr;

const char* fake_lookup(const char* name) {
  for (const auto& [k, v] : *fake_environment)
    if (std::string_view(k) == name) return v;
  return nullptr;
}

TEST(WidthProfile, TheEnvironmentNamesTheTerminal) {
  using P = cells::WidthProfile;
  using Vars = std::vector<std::pair<const char*, const char*>>;
  const std::pair<Vars, P> cases[] = {
      {{}, P::Standard},
      {{{"TERM", "xterm-256color"}}, P::Standard},
      {{{"TERM", "xterm-256color"}, {"XTERM_VERSION", "XTerm(379)"}}, P::Xterm},
      {{{"TERM", "xterm-kitty"}}, P::Kitty},
      {{{"TERM", "xterm-256color"}, {"KITTY_WINDOW_ID", "1"}}, P::Kitty},
      {{{"TERM", "alacritty"}}, P::Alacritty},
      {{{"TERM", "xterm-256color"}, {"ALACRITTY_WINDOW_ID", "94371"}}, P::Alacritty},
      {{{"ALACRITTY_SOCKET", "/run/user/1000/Alacritty-:0-1.sock"}}, P::Alacritty},
      {{{"TERM", "xterm"}, {"MLTERM", "3.9.3"}}, P::Mlterm},
      {{{"TERM", "mlterm-256color"}}, P::Mlterm},
      {{{"TERM", "xterm-256color"}, {"VTE_VERSION", "7006"}}, P::Vte},
      // The variable names a profile; "auto", empty or unknown leave it to
      // the terminal.
      {{{"VORN_CELL_WIDTHS", "mlterm"}, {"TERM", "xterm-kitty"}}, P::Mlterm},
      {{{"VORN_CELL_WIDTHS", " standard "}, {"XTERM_VERSION", "XTerm(379)"}}, P::Standard},
      {{{"VORN_CELL_WIDTHS", "auto"}, {"XTERM_VERSION", "XTerm(379)"}}, P::Xterm},
      {{{"VORN_CELL_WIDTHS", ""}, {"KITTY_WINDOW_ID", "3"}}, P::Kitty},
      {{{"VORN_CELL_WIDTHS", "Kitty\x1b[2J"}}, P::Standard},
  };
  for (const auto& [vars, want] : cases) {
    fake_environment = &vars;
    std::string shown;
    for (const auto& [k, v] : vars) shown += std::string(k) + "=" + v + " ";
    EXPECT_EQ(cells::profile_from_environment(&fake_lookup), want) << shown;
  }
  fake_environment = nullptr;
  for (std::size_t p = 0; p < cells::WIDTH_PROFILE_COUNT; ++p) {
    const auto profile = static_cast<cells::WidthProfile>(p);
    EXPECT_EQ(cells::parse_width_profile(cells::width_rules(profile).name), profile);
    EXPECT_NE(cells::width_profile_names().find(cells::width_rules(profile).name), std::string_view::npos);
  }
  EXPECT_EQ(cells::parse_width_profile("XTERM"), std::nullopt);
}

// The process's profile comes once from the environment it starts in.
TEST(WidthProfileDeathTest, ProcessProfileReadOnce) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "death tests clash with Oniguruma's exported regcomp under AddressSanitizer";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        for (const char* name : {"KITTY_WINDOW_ID", "ALACRITTY_WINDOW_ID", "ALACRITTY_SOCKET", "MLTERM",
                                 "VTE_VERSION", "VORN_CELL_WIDTHS"})
          unsetenv(name);
        setenv("TERM", "xterm", 1);
        setenv("XTERM_VERSION", "XTerm(379)", 1);
        const std::string thumbs = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";
        bool ok = cells::cell_len(thumbs) == 4;
        setenv("VORN_CELL_WIDTHS", "standard", 1);
        ok = ok && cells::cell_len(thumbs) == 4 && cells::process_profile() == cells::WidthProfile::Xterm;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), ".*");
}

}  // namespace
