#include "vorn_interact/fuzzy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
}  // namespace vorn_interact::fuzzy
