#include "vorn/regex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn {
namespace regex_test {

Regex compiled(std::string_view pattern) {
  auto r = Regex::compile(pattern);
  EXPECT_TRUE(r.ok()) << pattern;
  return std::move(r).value();
}

std::vector<ByteRange> all_matches(const Regex& re, std::string_view subject) {
  std::vector<ByteRange> out;
  MatchIter it(re, subject);
  while (it.next()) out.push_back(it.range());
  EXPECT_FALSE(it.failed()) << it.error();
  return out;
}

TEST(Regex, NamedGroupsInGroupOrderWithoutUnnamed) {
  const Regex re = compiled(R"((?P<zeta>a)(b)(?P<alpha>c)?)");
  EXPECT_EQ(re.group_count(), 3u);
  ASSERT_EQ(re.named_groups().size(), 2u);
  EXPECT_EQ(re.named_groups()[0].name, "zeta");
  EXPECT_EQ(re.named_groups()[0].number, 1u);
  EXPECT_EQ(re.named_groups()[1].name, "alpha");
  EXPECT_EQ(re.named_groups()[1].number, 3u);

  MatchIter it(re, "ab");
  ASSERT_TRUE(it.next());
  EXPECT_EQ(it.group(1), (ByteRange{0, 1}));
  EXPECT_EQ(it.group(3), std::nullopt);  // did not take part
  EXPECT_EQ(it.group(9), std::nullopt);  // does not exist
}

TEST(Regex, IterationStepsOverEmptyMatches) {
  struct Case {
    const char* pattern;
    const char* subject;
    std::vector<ByteRange> expected;
  };
  const Case cases[] = {
      // The empty match right after "x" is skipped.
      {"x*", "axb", {{0, 0}, {1, 2}, {3, 3}}},
      // Steps over whole characters: "é" is two bytes.
      {"", "é", {{0, 0}, {2, 2}}},
      {"a|", "aa", {{0, 1}, {1, 2}}},
      {"b", "abcb", {{1, 2}, {3, 4}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(all_matches(compiled(c.pattern), c.subject), c.expected) << c.pattern;
  }
}

TEST(Regex, FollowsPythonSemantics) {
  struct Case {
    const char* pattern;
    const char* subject;
    bool matches;
  };
  const Case cases[] = {
      {R"(^\w+$)", "café", true},       // \w is Unicode
      {R"(^\d$)", "٣", true},           // Arabic-Indic digit
      {R"(\bcafé\b)", "un café noir", true},
      {R"(^a.b$)", "a\nb", false},      // "." stops at a newline
      {R"(^a.b$)", "a\rb", true},       // only at "\n"
      {R"(^a$)", "a\n", true},          // "$" also before a final newline
      {R"(^a$)", "a\nb", false},        // no multi-line mode
      {R"((?i)straße)", "STRASSE", false},
      {R"((?i)é)", "É", true},
      {R"(\/\")", "/\"", true},         // escaped punctuation is literal
      {R"((?P<x>a)(?P=x))", "aa", true},
      // Python spellings.
      {R"(a\Z)", "a\n", false},
      {R"(a\Z)", "xa", true},
      {R"(^\u00e9\U0001F600$)", "é😀", true},
      {R"(^a{,2}b$)", "aab", true},
      {R"(^a{,2}b$)", "aaab", false},
      {R"(^[]{,]+$)", "]{,", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compiled(c.pattern).is_match(c.subject), c.matches) << c.pattern << " on " << c.subject;
  }
}

TEST(Regex, LookBehindSeesTextBeforeTheSearchStart) {
  // The second search starts after "a1"; the look-behind must still see "a".
  const Regex re = compiled(R"((?<!\w)\d+)");
  EXPECT_EQ(all_matches(re, "a1 2 b3"), (std::vector<ByteRange>{{3, 4}}));
}

TEST(Regex, CompileErrorCarriesEngineMessageAndPosition) {
  auto r = Regex::compile("(");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), VornError::Kind::Regex);
  EXPECT_NE(r.error().message().find("at position 1"), std::string::npos) << r.error().message();
}

TEST(Regex, FailuresEndIterationWithAMessage) {
  {
    const Regex re = compiled("a");
    MatchIter it(re, std::string_view("a\xff", 2));  // invalid UTF-8
    EXPECT_FALSE(it.next());
    EXPECT_TRUE(it.failed());
    EXPECT_FALSE(it.error().empty());
  }
  {
    // Catastrophic backtracking runs into the limit instead of running forever.
    const Regex re = compiled(R"((a|aa)+$)");
    const std::string subject = std::string(60, 'a') + "b";
    MatchIter it(re, subject);
    EXPECT_FALSE(it.next());
    EXPECT_TRUE(it.failed());
  }
}

// A counted repeat walks far at each attempt without one backtracking step
// (`a{1,30000}b` over a long run of "a": minutes before): the walks of a
// subject's searches are counted, and past the budget the search fails as
// past the match limit; shorter subjects, early matches and patterns of
// small repeats search as ever.
TEST(Regex, LongCountedRepeatsOverLongSubjectsMeetTheMatchLimit) {
  const std::string long_run = std::string(200'000, 'a') + "b";
  struct Case {
    const char* pattern;
    std::string subject;
    bool refused;
    std::size_t matches;
  };
  const Case cases[] = {
      {"a{1,30000}b", long_run, true, 0},
      {"(?:a{1,200}){1,200}b", long_run, true, 0},
      // A match that comes early is found before the walk has cost much.
      {"a{1,30000}b", std::string(20'000, 'a') + "b", false, 1},
      // Each line alone is short: the walk of an attempt ends with it.
      {"a{1,30000}b", std::string(300, 'a') + "b", false, 1},
      // Small repeats, a repeat in a class or escaped, and no repeat at all.
      {"a{1,3}b", long_run, false, 1},
      {"[{]{1,2}|a{2}b", long_run, false, 1},
      {"\\{30000\\}|ab", long_run, false, 1},
      // No "b" anywhere: no match can be, whatever the reach.
      {"a{1,30000}b", std::string(200'000, 'a'), false, 0},
      {"a{1,30000}k", std::string(200'000, 'a'), true, 0},
  };
  for (const Case& c : cases) {
    const Regex re = compiled(c.pattern);
    MatchIter it(re, c.subject);
    std::size_t found = 0;
    while (it.next()) ++found;
    EXPECT_EQ(it.failed(), c.refused) << c.pattern;
    if (c.refused) {
      EXPECT_EQ(it.error(), "match limit exceeded") << c.pattern;
    } else {
      EXPECT_EQ(found, c.matches) << c.pattern;
    }
  }
}

TEST(Regex, EscapeMatchesLiteralText) {
  std::string all;
  for (char c = 0x20; c < 0x7F; ++c) all.push_back(c);
  const std::string texts[] = {all, "a.b", "é[x]\n\t", "\\", ""};
  for (const std::string& text : texts) {
    const Regex re = compiled("^" + regex_escape(text) + "$");
    EXPECT_TRUE(re.is_match(text)) << text;
  }
  EXPECT_FALSE(compiled(regex_escape("a.b")).is_match("axb"));
}

}  // namespace regex_test
}  // namespace vorn
