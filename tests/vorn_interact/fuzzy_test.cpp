#include "vorn_interact/fuzzy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "failing_allocation.h"

namespace vorn_interact::fuzzy {
namespace {

using Positions = std::vector<std::size_t>;

struct Case {
  std::string pattern;
  std::string candidate;
  std::optional<Match> expected;
};

TEST(Fuzzy, ScoresAndPositions) {
  const std::string far = "a" + std::string(600000, 'x') + "_ab";
  const std::string near = "a" + std::string(1000, 'x') + "_ab";
  // More characters than any table: read as it goes, scored as the greedy
  // path is (folded, with the bonus of a hump at "B").
  const std::string longer = "a" + std::string(1200000, 'x') + "_ab";
  std::string wide = "\u00c9";
  for (int k = 0; k < 1100000; ++k) wide += "\u00e9";
  wide += "Bar";
  const std::vector<Case> cases = {
      // blank patterns match everything with nothing marked
      {"", "", Match{0, {}}},
      {" \t\u3000 ", "abc", Match{0, {}}},
      // a term longer than the candidate fails
      {"a", "", std::nullopt},
      {"abc", "ab", std::nullopt},
      {"ab", "ab", Match{48, {0, 1}}},
      {"fb", "foo_bar", Match{43, {0, 4}}},
      {"fB", "fooBar", Match{43, {0, 3}}},
      {"fB", "foobar", std::nullopt},
      {"FB", "foobar", std::nullopt},
      {"fb", "FOO_BAR", Match{43, {0, 4}}},
      // smart case per term
      {"Foo bar", "Foo Bar", Match{144, {0, 1, 2, 4, 5, 6}}},
      {"Foo bar", "foo Bar", std::nullopt},
      // equal ends: the earliest wins
      {"a", "a a", Match{24, {0}}},
      // terms may claim the same characters; positions come once
      {"ab ab", "ab", Match{96, {0, 1}}},
      {"  b   a ", "ab", Match{40, {0, 1}}},
      // the optimal alignment beats the leftmost one
      {"ab", "axxab", Match{40, {3, 4}}},
      {"ab", near, Match{48, {1002, 1003}}},
      // past the table bound the greedy pass places the term
      {"ab", far, Match{-599964, {0, 600003}}},
      {"ab", longer, Match{-1199964, {0, 1200003}}},
      {"\u00e9b", wide, Match{24 + 7 + 15 - 1100001, {0, 1100001}}},
      {"Ba \u00e9", wide, Match{16 + 7 + 24 + 16 + 8, {0, 1100001, 1100002}}},
      {"bax", wide, std::nullopt},
      // code-point positions, non-ASCII case folding and classes
      {"a", "\u00e9a", Match{16, {1}}},
      {"\u00e9", "\u00c9a", Match{24, {0}}},
      {"\u00c9", "\u00e9a", std::nullopt},
      {"\u00e9a", "x \u00c9A", Match{48, {2, 3}}},
      {"\u00df", "\u1e9e", Match{24, {0}}},
      {"a\u00c9", "xa\u00c9", Match{16 + 7 + 24, {1, 2}}},
      {"ab", "a;b", Match{24 + 13, {0, 2}}},
      {"ab", "a)b", Match{24 + 13, {0, 2}}},
      {"ab", "a[b", Match{24 + 8 + 13, {0, 2}}},
      // a malformed byte is one character U+FFFD
      {"b", "\xff" "b", Match{16, {1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern + " in " + (c.candidate.size() > 40 ? c.candidate.substr(0, 40) + "..." : c.candidate));
    const auto got = fuzzy(c.pattern, c.candidate);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_EQ(got->score, c.expected->score);
      EXPECT_EQ(got->positions, c.expected->positions);
    }
  }
}

TEST(Fuzzy, Bonus) {
  const std::vector<std::tuple<std::u32string, std::size_t, int>> cases = {
      {U"abc", 0, 8},     {U"foo_bar", 4, 8}, {U" x", 1, 8},      {U"a\u3000b", 2, 8},
      {U"a\\b", 2, 8},    {U"fooBar", 3, 7},  {U"a\u00c9", 1, 7}, {U"ab", 1, 0},
      {U"ABc", 1, 0},     {U"x;y", 2, 0},     {U"x]y", 2, 0},     {U"ab", 2, 0},
  };
  for (const auto& [text, index, expected] : cases) {
    EXPECT_EQ(bonus(std::span<const char32_t>(text.data(), text.size()), index), expected)
        << index;
  }
}

std::vector<std::size_t> order(const Ranked& ranked) {
  std::vector<std::size_t> out;
  for (const auto& [index, match] : ranked) out.push_back(index);
  return out;
}

TEST(Fuzzy, RankOrder) {
  const std::vector<std::string> words = {"xa", "a", "ya"};
  const Ranked ranked = rank("a", words);
  EXPECT_EQ(order(ranked), (Positions{1, 0, 2}));
  EXPECT_EQ(ranked[0].second.score, 24);
  EXPECT_EQ(ranked[1].second.score, 16);

  // shorter first at equal score, non-matching dropped
  const std::vector<std::string_view> paths = {"src/main_test.cpp", "zzz", "src/main.cpp", "docs/main.md"};
  EXPECT_EQ(order(rank("main", paths)), (Positions{2, 3, 0}));

  // a blank pattern keeps input order, the empty candidate included
  const std::vector<std::string> all = {"b", "", "a"};
  const Ranked blank = rank("  ", all);
  EXPECT_EQ(order(blank), (Positions{0, 1, 2}));
  for (const auto& entry : blank) EXPECT_EQ(entry.second, Match{});

  // a projection ranks anything with a text
  struct Named {
    std::string name;
  };
  const std::vector<Named> named = {{"beta"}, {"alpha"}};
  EXPECT_EQ(order(rank("al", named, [](const Named& n) { return std::string_view(n.name); })),
            (Positions{1}));
}

// Large rankings run on several threads and merge their parts; the result
// must be that of matching every candidate in turn and one stable sort.
TEST(Fuzzy, LargeRankingsKeepTheOrder) {
  std::vector<std::string> lines;
  std::uint64_t x = 88172645463325252u;
  auto next = [&](std::uint64_t n) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x % n;
  };
  const char* parts[] = {"src", "lib", "Main", "libc", "so", "test", "caf\u00E9", "\u212Aelvin", "x", "ab_c"};
  for (int i = 0; i < 60000; ++i) {
    std::string line;
    for (std::uint64_t k = 0, n = 1 + next(5); k < n; ++k) line += std::string(parts[next(10)]) + (next(2) ? "/" : ".");
    lines.push_back(line);
  }
  for (const char* pattern : {"libc.so", "s", "Main lib", "kelvin", "caf\u00C9", "zzz"}) {
    struct Expected {
      std::size_t index, length;
      Match match;
    };
    std::vector<Expected> expected;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::size_t code_points = 0;
      for (unsigned char b : lines[i]) code_points += (b & 0xC0) != 0x80;
      if (auto m = fuzzy(pattern, lines[i])) expected.push_back({i, code_points, *m});
    }
    std::stable_sort(expected.begin(), expected.end(), [](const Expected& a, const Expected& b) {
      if (a.match.score != b.match.score) return a.match.score > b.match.score;
      return a.length < b.length;
    });
    const Ranked ranked = rank(pattern, lines);
    ASSERT_EQ(ranked.size(), expected.size()) << pattern;
    for (std::size_t k = 0; k < ranked.size(); ++k) {
      ASSERT_EQ(ranked[k].first, expected[k].index) << pattern << " at " << k;
      ASSERT_EQ(ranked[k].second, expected[k].match) << pattern << " at " << k;
    }
    // Ranking only some candidates gives the same order over those.
    std::vector<std::size_t> every_third;
    for (std::size_t i = 0; i < lines.size(); i += 3) every_third.push_back(i);
    every_third.push_back(lines.size() + 5);  // past the end: ignored
    const std::vector<std::string_view> views(lines.begin(), lines.end());
    const Ranked some = rank_within(pattern, views, every_third);
    std::vector<std::size_t> want;
    for (const auto& [index, match] : ranked)
      if (index % 3 == 0) want.push_back(index);
    EXPECT_EQ(order(some), want) << pattern;
    // Without positions: the same order and scores.
    const Ranked scores = rank_scores(pattern, views);
    ASSERT_EQ(order(scores), order(ranked)) << pattern;
    for (std::size_t k = 0; k < scores.size(); ++k) {
      ASSERT_EQ(scores[k].second.score, ranked[k].second.score) << pattern << " at " << k;
      ASSERT_TRUE(scores[k].second.positions.empty()) << pattern << " at " << k;
    }
    EXPECT_EQ(order(rank_scores(pattern, views, &every_third)), want) << pattern;
  }
}

// The byte scan that skips candidates before decoding them drops none that
// match: either case of a letter, a sensitive term past other characters, and
// a character that folds to an ASCII letter (the Kelvin sign to k).
TEST(Fuzzy, ByteScanKeepsEveryMatch) {
  struct Scan {
    const char* pattern;
    const char* candidate;
    bool matches;
  };
  const Scan cases[] = {
      {"libc.so", "/usr/LIB/x86/LIBC.SO.6", true},
      {"abc", "xAyBzC", true},
      {"abc", "xAyBz", false},
      {"kelvin", "\u212Aelvin", true},
      {"kelvin", "\u212Aelvi", false},
      {"Ab", "xaB", false},
      {"Ab", "A\u00E9b", true},
      {"ab", "b a", false},
      {"a.b", "a-b", false},
      {"a.b", "xa.yb", true},
      {"src main", "MAIN/src", true},
      {"src main", "MAIN/sr", false},
  };
  for (const Scan& c : cases) {
    EXPECT_EQ(fuzzy(c.pattern, c.candidate).has_value(), c.matches) << c.pattern << " in " << c.candidate;
    const std::vector<std::string_view> one{c.candidate};
    EXPECT_EQ(rank(c.pattern, one).size(), c.matches ? 1u : 0u) << c.pattern << " in " << c.candidate;
  }
}

// A ranking long enough to be split between threads: a worker that runs out
// of memory makes the ranking fail with std::bad_alloc in its caller, where it
// can be reported, instead of ending the process.
TEST(Rank, WorkerRunningOutOfMemoryFailsTheCall) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one processor: no worker threads";
  const std::vector<std::string> owned(40000, "candidate line");
  const std::vector<std::string_view> candidates(owned.begin(), owned.end());
  {
    vorn::testing::FailAllocationsElsewhere failing;
    EXPECT_THROW(rank("cand", candidates), std::bad_alloc);
  }
  EXPECT_EQ(rank("cand", candidates).size(), candidates.size());
}

}  // namespace
}  // namespace vorn_interact::fuzzy
