// The PCRE2 form of patterns: which patterns take it, that it matches
// lines of ASCII exactly as Oniguruma matches them with the ASCII form, and
// that its code read from the table the build made matches as the code
// compiled here.
#include <gtest/gtest.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <thread>
#include <atomic>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "samples.h"
#include "vorn/textmate/bundle.h"
#include "vorn/textmate/grammar.h"
#include "vorn/textmate/pcre_form.h"
#include "vorn/textmate/tokenizer.h"

namespace vorn::textmate {
// (Named: the tests are built in unity batches.)
namespace pcre_form_test {

using Groups = AskedGroups;

// One way of asking: a match at the place or a search from it, \G holding
// there or not, the subject's start the document's or not.
struct Ask {
  bool anchored;
  bool anchor_holds;
  bool text_start;
};

Groups onig_groups(re_pattern_buffer* re, std::string_view text, std::size_t at, const Ask& ask) {
  return onig_answer(re, text, static_cast<int>(at), ask.anchored, ask.anchor_holds, ask.text_start);
}

Groups pcre_groups(const PcreForm& form, std::string_view text, std::size_t at, const Ask& ask, bool& decided,
                   PcreEngine engine) {
  return pcre_answer(form, text, static_cast<int>(at), ask.anchored, ask.anchor_holds, ask.text_start, decided, 0,
                     engine);
}

// Each of PCRE2's matchers must give Oniguruma's results.
constexpr PcreEngine ENGINES[] = {PcreEngine::INTERPRETER, PcreEngine::JIT};
const char* engine_name(PcreEngine engine) { return engine == PcreEngine::JIT ? " (JIT)" : " (interpreter)"; }

constexpr Ask ASKS[] = {{true, true, false},  {true, false, false}, {false, true, false},
                        {false, false, false}, {true, true, true},   {false, true, true}};

TEST(TextmatePcreForm, WrittenDifferentlyMatchesTheSame) {
  // Each construct the two engines write or read otherwise, at every place
  // of subjects that tell the readings apart, every way of asking.
  struct Case {
    const char* pattern;
    const char* subject;
  };
  const Case cases[] = {
      {"\\h+|\\H", "0x1fG z"},                              // \h a hex digit
      {"[\\h_]+", "beef_ cafe"},                            // ... in a class
      {"a\\vb", "a\x0b" "b a\nb"},                          // \v the vertical tab
      {"(?m)a.b", "a\nb a-b"},                              // (?m) a dot over "\n"
      {"(?m:a.)b|(?-m:.)", "a\nb\n"},                       //
      {"a{,2}b", "aaab b"},                                 // {,n}
      {"x(?i)ab|cd", "xAB CD xcD cd"},                      // an option to the group's end
      {"(x(?i)a|b)c|d", "xAc xB xbC D d"},                  //
      {"a(?x)b|c", "ab c ac"},                              // ... of no option PCRE2 takes
      {"a(?-)b|c|", "ab c ac"},                             //
      {"(?x) a b # a comment\n c [ ]", "abc  ab c"},        // spacing dropped, kept in a class
      {"(?x: a | b ) c", "a cb c ac"},                          //
      {"a\\s+{0,1}b", "a  b ab"},                           // a repeat of a repeat
      {"(?:ab)+{2}", "abababab ab"},                        //
      {"a{2}?b", "b aab ab"},                               // optional in Oniguruma
      {"a{1,2}+b", "aaab aab"},                             // repeated in Oniguruma
      {"a{1,3}?b", "aaab"},                                 // lazy in both
      {"a*?b|a++c", "aab aac"},                             //
      {"\\Gfoo|bar", "foobar foo"},                         // \G at the start only
      {"(?:^|\\G)\\s*x", "  x y x\nx"},                     //
      {"\\Aa|b", "ab a"},                                   // \A at the document's start
      {"^\\s*$|x$", "  \nx\n\n"},                           // line anchors
      {"a\\Z|b\\z", "a\nb"},                                //
      {"\\bw+\\b|\\B-", "ww -w- w"},                        //
      {"(?i)[[:upper:]]+|[[:^alpha:]]", "aBc 1"},           // folding with POSIX brackets
      {"(?i)[^a-z]|[[:punct:]]", "A $+<=>^`|~ z"},          //
      {"(?<q>['\"]).*?\\k<q>", "'a\"b' \"c\""},             // a reference by name
      {"(a)|(b)|(c)(d)?", "a b cd c"},                      // groups that take no part
      {"(a?)*b|(?:(x)?y?)*z", "aab xyyz"},                  // ... and empty turns of a loop
      {"((a)|b)*c|(()|d)+", "abc dd"},                      //
      {"(?<=\\w)\\.|(?<!x)y", "a. .y xy"},                  // look-behinds
      {"(<(?:[^<>]|\\g<1>)*>)", "<a> <a<b>c>"},             // a call (decided where no call matched)
      {"(\\w)(<(?:[^<>]|\\g<2>)*>)\\1", "a<b>a a<b>c b<<c>>b"},  // ... beside a reference to a group outside it
      {"(?<o>\\w)(?<b><(?:[^<>]|\\g<b>)*>)\\k<o>", "a<b>a a<b>c"},  // ... by name
      {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)\\10k", "abcdefghijjk abcdefghijk"},  // a reference of two digits
      {"\\x41\\x7e\\t\\e", "A~\t\x1b"},                     // escapes
      {"[]a]+|[^]b]", "a]a b"},                             // "]" first in a class
      {"a{2,}|b{3}", "aaa bbbb"},                           //
      {"a\\{2}|x{", "a{2} x{"},                             // a "{" that is no interval
      {"(?#a\\)b)c|(?#\\\\)d", "c b)c d"},                  // a comment to a ")" not escaped
      {"(?<=(?:\\W|^)for ?\\()x", "for (x for(x afor(x (x"},  // look-behinds of several lengths
      {"(?<=\\.\\*?|->\\*?" "?)\\s*y", ".y .*y ->y ->* y -y"},     //
      {"(?<!(?:^|[^a])const)z", "constz aconstz bconstz z"},   //
      {"(?<!\\\\)(?:(?=\\n)|(?<=(?:^|[^\\\\])\\n)(?=$))", "a\n\\\n\n"},
      // A name taken in whole runs (see possessive_word_runs): the rest
      // still tried before each escape it gave back, and nowhere inside a run.
      {"(?<!\\w)(?:[A-Z_a-z]|\\\\(?:u\\h{4}|U\\h{8}))(?:[0-9A-Z_a-z]|\\\\(?:u\\h{4}|U\\h{8}))*(?!\\w)(\\\\u00e9);",
       "foo\\u00e9; ab\\u00e9x\\u00e9; c\\U0001F600x;"},
      {"(?:[a-z]|\\\\.)*\\b\\\\x", "ab\\xcd\\x ab\\x"},
      {"(?:[a-z]|\\\\.)*\\s+y|(?:[0-9a-z]|\\\\.)*\\s++z", "ab\\. y abc  y a\\.b z"},
      // ... and one character at a time where what follows may match inside one.
      {"(?:[a-z]|\\\\.)*\\s*o|((?:[0-9a-z]|\\\\.)*)x", "foo fo o axx"},
  };
  for (const Case& c : cases) {
    re_pattern_buffer* re = compile_ascii_pattern(c.pattern);
    ASSERT_NE(re, nullptr) << c.pattern;
    const auto form = PcreForm::make(c.pattern, ascii_pattern_groups(re));
    ASSERT_NE(form, nullptr) << c.pattern;
    const std::string_view subject = c.subject;
    for (const PcreEngine engine : ENGINES) {
      std::size_t decided_matches = 0;
      for (std::size_t at = 0; at <= subject.size(); ++at)
        for (const Ask& ask : ASKS) {
          bool decided = false;
          const Groups pcre = pcre_groups(*form, subject, at, ask, decided, engine);
          if (!decided) continue;
          EXPECT_EQ(pcre, onig_groups(re, subject, at, ask))
              << c.pattern << engine_name(engine) << " at " << at << " of \"" << subject << "\" anchored "
              << ask.anchored << " \\G " << ask.anchor_holds << " \\A " << ask.text_start;
          decided_matches += pcre.has_value();
        }
      EXPECT_GT(decided_matches, 0u) << c.pattern << engine_name(engine);
    }
    free_ascii_pattern(re);
  }
}

TEST(TextmatePcreForm, LeavesToOnigurumaWhatPcreReadsOrMatchesOtherwise) {
  // Refused when read: nested classes and intersections, calls and
  // references PCRE2 reads otherwise, names given twice, options and escapes
  // of Oniguruma's own, {n,m} with n > m, a repeat after a lazy or possessive
  // one or after an assertion, a reference to a group a call sets (the
  // called one or one inside it), a number of two digits after fewer groups
  // (an octal escape).
  for (const char* pattern :
       {"[a[bc]]", "[a-z&&[^aeiou]]", "\\g<-1>(a)", "(?<n>a)(?<n>b)", "\\k<1>(a)", "(?W)\\w", "(?y{g})x", "a\\Kb",
        "\\Qa.\\E", "\\s+{1,0}", "a+?{2}", "a*+*", "(?<x>a|\\(\\g<x>\\))\\k<x>", "((a)|<\\g<1>>)\\2",
        "(a)\\g<1>\\1", "(a)(b)\\10", "(?~abc)", "(?(1)a|b)", "\\p{Alpha}", "\\O", "\\y", "a)", "(a"})
    EXPECT_FALSE(pcre_text(pattern, true, false).has_value()) << pattern;
  // Left to Oniguruma when matched: a look-behind PCRE2 does not compile (of
  // no fixed length), a match through a call, a pattern with \A at the
  // document's start, a search over the match limit, a form with another
  // number of groups than Oniguruma's, a match over the memory limit.
  struct Case {
    const char* pattern;
    int groups;
    const char* subject;
    bool anchored;
    bool text_start;
    unsigned long limit;
    bool decided;
    Groups groups_found;
  };
  const std::string as = std::string(40, 'a') + "b";
  // Deep enough that the interpreter's frames outgrow its heap limit (and
  // the JIT its stack).
  const std::string deep = std::string(300000, 'a') + "c";
  const Case cases[] = {
      {"(?<=(?:\\W|^)f?o?r? ?\\(?)x", 0, "for (x", false, false, 0, false, std::nullopt},
      {"x(<(?:([a-z])|\\g<1>)*>)", 2, "x<<b>>", false, false, 0, false, std::nullopt},
      {"x(<(?:([a-z])|\\g<1>)*>)", 2, "x<b>", false, false, 0, true, Groups{{{0, 4}, {1, 4}, {2, 3}}}},
      {"x(<(?:([a-z])|\\g<1>)*>)", 2, "x<b", false, false, 0, true, std::nullopt},
      {"\\Aa", 0, "a", false, true, 0, false, std::nullopt},
      {"\\Aa", 0, "a", false, false, 0, true, std::nullopt},
      {"(a|aa)*$", 1, as.c_str(), true, false, 1000, false, std::nullopt},
      {"(a)(b)", 1, "ab", false, false, 0, false, std::nullopt},
      {"(?:a|b)*c", 0, deep.c_str(), true, false, 0, false, std::nullopt},
  };
  for (const Case& c : cases)
    for (const PcreEngine engine : ENGINES) {
      const auto form = PcreForm::make(c.pattern, c.groups);
      ASSERT_NE(form, nullptr) << c.pattern;
      bool decided = false;
      const Groups found = pcre_answer(*form, c.subject, 0, c.anchored, true, c.text_start, decided, c.limit, engine);
      EXPECT_EQ(decided, c.decided) << c.pattern << engine_name(engine) << " on " << c.subject;
      if (decided) {
        EXPECT_EQ(found, c.groups_found) << c.pattern << engine_name(engine) << " on " << c.subject;
      }
    }
}

TEST(TextmatePcreForm, ALaterPlaceOfTheFirstLineMeetsNoStartUnlessALookBehindMayReadIt) {
  // On the document's first line, a match or search from a later place is
  // PCRE2's, its "\A" read as never holding, and Oniguruma's answer; from
  // the start, or where "\A" may be read in a look-behind (or the reading is
  // unsure: comments, spacing mode), Oniguruma's. From the start too, PCRE2's
  // where each "\A" is an alternative right after one that is "^" alone,
  // which holds wherever it does: not where the "^" or the "\A" is part of
  // its alternative, where a "|" before it is a character, or where any other
  // "\A" of the pattern decides.
  struct Case {
    const char* pattern;
    const char* subject;
    int at;
    bool decided;
  };
  const Case cases[] = {
      {"\\Aa|b", "ab", 1, true},
      {"\\Aa|b", "ab", 0, false},
      {"(?:^|\\A)x|y", "zxy", 1, true},
      {"(?>(?<=\\W)|(?=\\W)|^|\\A|\\Z)b", "a b", 1, true},
      {"[(?<=]c|\\Ab", "bc", 1, true},
      {"(?<=\\Aa)b", "ab", 1, false},
      {"(?<!\\A)b", "ab", 1, false},
      {"(?<=(?:x|\\A))b", "ab", 1, false},
      {"(?x) \\A b | c", "bc", 1, false},
      {"(?#(?<=)\\Ab|c", "bc", 1, false},
      {"(?>(?<=\\W)|(?=\\W)|^|\\A|\\Z)b", "b a", 0, true},
      {"(?:x|^|\\A)y|z", "yz", 0, true},
      {"^|\\A", "", 0, true},
      {"(?<n>^|\\A)a", "a", 0, true},
      {"(?i:^|\\A)a", "A", 0, true},
      {"(?<=(?:^|\\A))b", "b", 0, true},
      {"(?:a^|\\A)b", "b", 0, false},
      {"(?:^a|\\A)b", "b", 0, false},
      {"(?:\\|^|\\A)b", "b", 0, false},
      {"(?:^|\\Ab)c", "bc", 0, false},
      {"(?:^|\\A)b|\\Ac", "c", 0, false},
      {"(?x)(?:^|\\A)b", "b", 0, false},
  };
  for (const Case& c : cases) {
    re_pattern_buffer* re = compile_ascii_pattern(c.pattern);
    ASSERT_NE(re, nullptr) << c.pattern;
    const auto form = PcreForm::make(c.pattern, ascii_pattern_groups(re));
    for (const PcreEngine engine : ENGINES)
      for (const bool anchored : {false, true}) {
        bool decided = false;
        const Groups found = pcre_answer(*form, c.subject, c.at, anchored, true, true, decided, 0, engine);
        EXPECT_EQ(decided, c.decided) << c.pattern << engine_name(engine) << " at " << c.at;
        if (decided) {
          EXPECT_EQ(found, onig_answer(re, c.subject, c.at, anchored, true, true))
              << c.pattern << engine_name(engine) << " at " << c.at << " anchored " << anchored;
        }
      }
    free_ascii_pattern(re);
  }
}

TEST(TextmatePcreForm, ALookBehindOfSeveralLengthsIsSpreadIntoAlternativesOfOne) {
  // What PCRE2 compiles for a look-behind its compile refuses as of no fixed
  // length: each string its body matches, as an alternative of its own.
  // Nothing is spread where the body captures, repeats otherwise than by
  // "?", holds a group that is not plain, or would spread too far.
  struct Case {
    const char* text;
    std::optional<std::string> spread;
  };
  const Case cases[] = {
      {"(?<=(?:\\W|^)for ?\\()x", "(?<=\\Wfor \\(|\\Wfor\\(|^for \\(|^for\\()x"},
      {"(?<!(?:^|[^\\\\])\\n)", "(?<!^\\n|[^\\\\]\\n)"},
      {"(?<=\\.\\*?|->\\*?" "?)y", "(?<=\\.\\*|\\.|->\\*|->)y"},
      {"(x(?<=[a-c]?))(?<!\\x41?)", "(x(?<=[a-c]|))(?<!\\x41|)"},
      {"(?<=ab|c)d", std::nullopt},
      {"(?<=(a|b)c)", std::nullopt},
      {"(?<=a+)b", std::nullopt},
      {"(?<=a?+)b", std::nullopt},
      {"(?<=(?>a|bc))d", std::nullopt},
      {"(?<=a?b?c?d?e?f?)x", std::nullopt},
      {"[(?<=a?)]", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(spread_look_behinds(c.text), c.spread) << c.text;
  // The spread form compiles, and matches as Oniguruma does (see above).
  for (const Case& c : cases) {
    if (!c.spread) continue;
    pcre2_code* code = compile_pcre(c.text);
    EXPECT_NE(code, nullptr) << c.text;
    pcre2_code_free(code);
  }
}

TEST(TextmatePcreForm, AWordRunIsTakenWholeWhereWhatFollowsFailsInsideIt) {
  // A repeat of one word character or an escape gives back whole runs of
  // the word characters where what follows it fails between two of them;
  // it is left as it is wherever that is not known.
  const std::string name = "(?:[0-9A-Z_a-z]|\\\\(?:u[0-9A-Fa-f]{4}|U[0-9A-Fa-f]{8}))*";
  const std::string runs = "(?:[0-9A-Z_a-z]++|\\\\(?:u[0-9A-Fa-f]{4}|U[0-9A-Fa-f]{8}))*";
  struct Case {
    std::string text, runs;
  };
  const Case cases[] = {
      {"(?<!\\w)[A-Z_a-z]" + name + "(?!\\w)\\s*+", "(?<!\\w)[A-Z_a-z]" + runs + "(?!\\w)\\s*+"},
      {name + "\\b(<)?|" + name + "\\s+=", runs + "\\b(<)?|" + runs + "\\s+="},
      {"(?:[\\w\\d]|\\$)*\\s++x", "(?:[\\w\\d]++|\\$)*\\s++x"},
      {"(?:[a-f]|\\\\.)*(?!\\w)", "(?:[a-f]++|\\\\.)*(?!\\w)"},
      // What follows may match between two word characters.
      {name + "\\s*o", ""},
      {"(" + name + ")\\b", ""},
      {name + "(?!\\w)?x", ""},
      {name + "\\s+?x", ""},
      {name + "\\B", ""},
      // Not a repeat of one word character or an escape that opens with
      // another character, not greedy, or not a repeat at all.
      {"(?:[$\\w]|\\\\.)*\\b", ""},
      {"(?:[A-z]|\\\\.)*\\b", ""},
      {"(?:[^a]|\\\\.)*\\b", ""},
      {"(?:[a-]|\\\\.)*\\b", ""},
      {"(?:[[:alpha:]]|\\\\.)*\\b", ""},
      {"(?:[a]|\\d)*\\b", ""},
      {"(?:[a]|\\\\.|b)*\\b", ""},
      {"(?:[a]|\\\\.(?#c))*\\b", ""},
      {"(?:[a]|\\\\.)*?\\b", ""},
      {"(?:[a]|\\\\.)*+\\b", ""},
      {"(?:[a]|\\\\.)+\\b", ""},
  };
  for (const Case& c : cases) {
    const std::string& want = c.runs.empty() ? c.text : c.runs;
    EXPECT_EQ(possessive_word_runs(c.text), want) << c.text;
    // The text taken compiles.
    pcre2_code* code = compile_pcre(c.text);
    ASSERT_NE(code, nullptr) << c.text;
    pcre2_code_free(code);
  }
}

TEST(TextmatePcreForm, AMatchAtOnePlaceFindsNoMatchThatStartsLater) {
  // A match at one place, by each matcher, is Oniguruma's at every place of
  // subjects whose searches find a match further on: a later occurrence, a
  // look-behind reading before the place, "\G", an alternative or a
  // repeat that matches only later, a line start further on, a required
  // letter ahead. Each is asked on one scratch between searches from the
  // same place, which must still find the later match.
  struct Case {
    const char* pattern;
    const char* subject;
  };
  const Case cases[] = {
      {"foo", "xfoo foo"},                 // a later occurrence
      {"(?i)ab", "xAB aB"},                //
      {"\\bint\\b", "print int"},          //
      {"(?<=a)b|c", "ab cb bc"},           // a look-behind before the place
      {"(?<!x)y", "xy y"},                 //
      {"\\Gx|y", "xy yx"},                 // "\G" at the place only
      {"(?:^|\\G)\\s*z", "  y\n z"},       //
      {"(?:abc|b)d", "abd bd"},            // an alternative that matches later
      {"cat|a", "xacat"},                  // ... and one that matches here
      {"a|ab", "bab"},                     // the first alternative that matches
      {"\\d+C", "12 34C"},                 // a repeat, then a letter ahead
      {"a.*z", "ba z"},                    //
      {"^\\s*x", "  y\n x"},               // a line start further on
      {"x(?=q)", "xy xq"},                 // a look-ahead
      {"[xyz]+!", "ab x! y"},              // a class
      {"x+|$", "yxx"},                     // an empty match at the end
  };
  constexpr Ask SEARCH_FIRST[] = {{false, true, false}, {true, true, false}, {false, false, false}, {true, false, false}};
  for (const Case& c : cases) {
    re_pattern_buffer* re = compile_ascii_pattern(c.pattern);
    ASSERT_NE(re, nullptr) << c.pattern;
    const auto form = PcreForm::make(c.pattern, ascii_pattern_groups(re));
    const std::string_view subject = c.subject;
    for (const PcreEngine engine : ENGINES) {
      PcreScratch scratch;
      std::size_t only_later = 0;  // places where the search matches further on only
      for (std::size_t at = 0; at <= subject.size(); ++at)
        for (int round = 0; round < 2; ++round)
          for (const Ask& ask : SEARCH_FIRST) {
            bool decided = false;
            const Groups pcre = pcre_answer(*form, subject, static_cast<int>(at), ask.anchored, ask.anchor_holds,
                                            false, decided, 0, engine, &scratch);
            ASSERT_TRUE(decided) << c.pattern << engine_name(engine) << " at " << at;
            const Groups onig = onig_groups(re, subject, at, ask);
            EXPECT_EQ(pcre, onig) << c.pattern << engine_name(engine) << " at " << at << " of \"" << subject
                                  << "\" anchored " << ask.anchored << " \\G " << ask.anchor_holds;
            if (!ask.anchored && onig && (*onig)[0].first > static_cast<int>(at) &&
                !onig_groups(re, subject, at, {true, ask.anchor_holds, false}))
              ++only_later;
          }
      EXPECT_GT(only_later, 0u) << c.pattern;
    }
    free_ascii_pattern(re);
  }
}


TEST(TextmatePcreForm, ABareTextKeepsOnlyTheGroupsACallOrAReferenceNames) {
  // The others are made "(?:...)"; the calls and references by number are
  // numbered anew, those by name keep their names.
  struct Case {
    const char* pattern;
    bool anchor_holds;
    const char* bare;  // null: not in the subset
    int kept;
  };
  const Case cases[] = {
      {"(a)(b)|(?<n>c)", true, "(?:a)(?:b)|(?:c)", 0},
      {"(a)(<(?:[^<>]|\\g<2>)*>)", true, "(?:a)(<(?:[^<>]|(?:\\g<1>(?C1)))*>)", 1},
      {"(?:\\g<2>|x)(a)(b)", true, "(?:(?:\\g<1>(?C1))|x)(?:a)(b)", 1},  // a call before its group
      {"(a)(?<b><(?:[^<>]|\\g<b>)*>)", true, "(?:a)(?<b><(?:[^<>]|(?:\\g<b>(?C1)))*>)", 1},
      {"(x)(y)\\2", true, "(?:x)(y)\\g{1}", 1},
      {"(?<q>['\"])(a).*?\\k<q>", true, "(?<q>['\"])(?:a).*?\\k<q>", 1},
      {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)\\10(k)\\1", true, "(a)(?:b)(?:c)(?:d)(?:e)(?:f)(?:g)(?:h)(?:i)(j)\\g{2}(?:k)\\g{1}", 2},
      {"\\G(a)|b", false, "(?!)(?:a)|b", 0},
      {"(?<n>a)(?<n>b)", true, nullptr, 0},  // a name given twice
  };
  for (const Case& c : cases) {
    int kept = -1;
    const std::optional<std::string> bare = bare_text(c.pattern, c.anchor_holds, &kept);
    ASSERT_EQ(bare.has_value(), c.bare != nullptr) << c.pattern;
    if (!bare) continue;
    EXPECT_EQ(*bare, c.bare) << c.pattern;
    EXPECT_EQ(kept, c.kept) << c.pattern;
  }
}

TEST(TextmatePcreForm, AFormOfManyGroupsMatchedWithoutThemFirstMatchesTheSame) {
  // A form of BARE_FIRST_GROUPS groups or more, interpreted, finds the match
  // with its bare form, then matches at its start with its groups: the same
  // match and groups as Oniguruma's at every place, where the match starts
  // later, "\G" holds at the place only, a look-behind reads before the
  // start, a call or a reference reads a group the bare form keeps.
  std::string many;
  for (int k = 0; k < PcreForm::BARE_FIRST_GROUPS; ++k) many += "(z)?";
  struct Case {
    std::string pattern;
    const char* subject;
  };
  const Case cases[] = {
      {many + "(ab|a)(c)", "xaac abc ac"},
      {"(?:(\\G)|(?<=,))" + many + "(\\w+)(=)?", "a,bb=,c d"},
      {"(?<=\\.)" + many + "(\\w)(\\w)?", "a.b .cd e"},
      {many + "(\\w)(<(?:[^<>]|\\g<18>)*>)\\17", "a<b>a a<b>c b<<c>>b xa<b>a"},
      {"(?<o>\\w)" + many + "(?<b><(?:[^<>]|\\g<b>)*>)\\k<o>", "a<b>a a<b>c xa<b>a"},
      {"(?:(a)|(b))" + many + "\\2?c", "bc ac c"},
  };
  for (const Case& c : cases) {
    re_pattern_buffer* re = compile_ascii_pattern(c.pattern);
    ASSERT_NE(re, nullptr) << c.pattern;
    ASSERT_GE(ascii_pattern_groups(re), PcreForm::BARE_FIRST_GROUPS) << c.pattern;
    const auto form = PcreForm::make(c.pattern, ascii_pattern_groups(re), {}, {});
    const std::string_view subject = c.subject;
    std::size_t decided_matches = 0, later = 0;
    for (std::size_t at = 0; at <= subject.size(); ++at)
      for (const Ask& ask : ASKS) {
        bool decided = false;
        const Groups pcre = pcre_groups(*form, subject, at, ask, decided, PcreEngine::INTERPRETER);
        if (!decided) continue;
        EXPECT_EQ(pcre, onig_groups(re, subject, at, ask))
            << c.pattern << " at " << at << " of \"" << subject << "\" anchored " << ask.anchored << " \\G "
            << ask.anchor_holds << " \\A " << ask.text_start;
        decided_matches += pcre.has_value();
        later += pcre && (*pcre)[0].first > static_cast<int>(at);
      }
    EXPECT_GT(decided_matches, 0u) << c.pattern;
    EXPECT_GT(later, 0u) << c.pattern;
    free_ascii_pattern(re);
  }
}

bool all_ascii(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Lines of ASCII that case folding, word bounds, line ends and brackets read.
constexpr std::string_view ASCII_TAIL =
    "KELVIN kelvin SS ss St sT ffi\nx_1 = $y-z; // k\r\n\tA\\B \"q\" 'c' <a<b>> [[x]] /* c */\n";

// The form's answers on `line` against Oniguruma's (`re`) at every place,
// every way of asking, by each of PCRE2's matchers; `wide` (the line
// written wide, with its offsets each way) when it is not all ASCII. The
// matches PCRE2 decided are added to `matches`.
void expect_the_same_answers(const char* language, const Regex& rx, re_pattern_buffer* re, std::string_view line,
                             std::size_t& matches, std::string_view wide = {}, const std::vector<int>* to = nullptr,
                             const std::vector<int>* from = nullptr) {
  for (const PcreEngine engine : ENGINES)
    for (std::size_t s = 0; s <= line.size(); ++s) {
      if (to && (*to)[s] < 0) continue;  // inside a character
      for (const Ask& ask : ASKS) {
        bool decided = false;
        Groups pcre = to ? pcre_groups(*rx.pcre_form(), wide, static_cast<std::size_t>((*to)[s]), ask, decided, engine)
                         : pcre_groups(*rx.pcre_form(), line, s, ask, decided, engine);
        if (!decided) continue;
        if (pcre && from)
          for (auto& [b, e] : *pcre) {
            if (b >= 0) b = (*from)[static_cast<std::size_t>(b)];
            if (e >= 0) e = (*from)[static_cast<std::size_t>(e)];
          }
        EXPECT_EQ(pcre, onig_groups(re, line, s, ask))
            << language << engine_name(engine) << ": " << rx.source() << " at " << s << " of " << line
            << " anchored " << ask.anchored << " \\G " << ask.anchor_holds;
        matches += pcre.has_value();
      }
    }
}

TEST(TextmatePcreForm, BundledPatternsMatchTheSameAsTheirAsciiForm) {
  // Each language's patterns that have a PCRE2 form, over the ASCII lines of
  // its own sample: at every place, a match there and a search from there,
  // either \G state, on the document's first line or another, the same match
  // with the same groups.
  std::size_t forms = 0, matches = 0;
  for (const auto& path : testing_samples::sample_files()) {
    const auto [info, found] = testing_samples::sample_grammar(path);
    ASSERT_NE(found, nullptr);
    const Grammar& g = *found;
    g.compile_all();
    const std::string code = testing::read_file(path.string()) + std::string(ASCII_TAIL);
    std::vector<std::string_view> lines = testing_samples::lines_of(code);
    lines.erase(std::remove_if(lines.begin(), lines.end(), [](std::string_view l) { return !all_ascii(l); }),
                lines.end());
    for (int id : testing_samples::rule_patterns(g)) {
      const Regex& rx = g.regex(id);
      // (The PCRE2 form asked for first: with it, an ASCII line takes the
      // ASCII form even where an earlier test compiled the UTF-8 one.)
      if (!rx.ascii_form() || !rx.pcre_form()) continue;
      re_pattern_buffer* re = rx.get(true);
      if (!rx.is_ascii_form(re)) continue;
      ++forms;
      for (std::string_view line : lines) expect_the_same_answers(info->name.c_str(), rx, re, line, matches);
    }
  }
  EXPECT_GT(forms, 0u);
  EXPECT_GT(matches, 0u);
}

TEST(TextmatePcreForm, LinesOutsideAsciiAreWrittenWideByTheKindOfEachCharacter) {
  // Each character outside ASCII one byte, by what Oniguruma says of it;
  // the characters PCRE2's tables cannot say so refuse the line.
  struct Case {
    const char* line;
    const char* wide;  // null: refused
  };
  const Case cases[] = {
      {"a\xc3\xa9" "b", "a\x88" "b"},        // a small letter
      {"\xc3\x89", "\x89"},                  // a capital
      {"\xe4\xb8\xad\xe6\x96\x87", "\x87\x87"},  // letters of no case
      {"\xd9\xa3", "\x86"},                  // an Arabic-Indic digit
      {"x\xc2\xa0y", "x\x85" "y"},           // a no-break space
      {"\xe2\x80\x94", "\x84"},             // a dash
      {"\xe2\x82\xac\xf0\x9f\x98\x80", "\x82\x82"},  // a currency sign, an emoji
      {"\xc2\xad", "\x82"},                  // the soft hyphen: a format character
      {"\xc2\x80", "\x81"},                  // a control
      {"\xcd\xb8", "\x80"},                  // unassigned
      {"e\xcc\x81", "e\x8a"},                // a combining mark
      {"\xe2\x80\xbf", "\x8b"},             // a connector that is part of words
      {"\xc2\x85", nullptr},                  // a space that is no blank
      {"a\xe2\x80\xa8" "b", nullptr},        //
  };
  for (const Case& c : cases) {
    std::string out;
    std::vector<int> to, from;
    unsigned facts = 0;
    const bool wide = wide_line(c.line, out, to, from, &facts);
    EXPECT_EQ(wide, c.wide != nullptr) << c.line;
    if (wide && c.wide) {
      EXPECT_EQ(out, c.wide) << c.line;
    }
    // (The parts of words of neither kind are told.)
    if (wide) {
      EXPECT_EQ(facts, static_cast<unsigned char>(out.back()) >= 0x8a ? WIDE_MARKS : 0u) << c.line;
    }
  }
  // The characters case folding takes to letters of ASCII are told.
  for (const char* folding : {"\xc3\x9f", "\xe1\xba\x9e", "\xc5\xbf", "\xe2\x84\xaa", "\xef\xac\x81", "\xef\xac\x86"}) {
    std::string out;
    std::vector<int> to, from;
    unsigned facts = 0;
    EXPECT_TRUE(wide_line(std::string("a") + folding, out, to, from, &facts)) << folding;
    EXPECT_EQ(facts, WIDE_FOLDS) << folding;
  }
  // The offsets each way.
  std::string out;
  std::vector<int> to, from;
  ASSERT_TRUE(wide_line("a\xc3\xa9\xe4\xb8\xad" "b", out, to, from));
  EXPECT_EQ(to, (std::vector<int>{0, 1, -1, 2, -1, -1, 3, 4}));
  EXPECT_EQ(from, (std::vector<int>{0, 1, 3, 6, 7}));
}

TEST(TextmatePcreForm, WhichPatternsReadWideLines) {
  struct Case {
    const char* source;
    bool reads;
    unsigned refused = 0;  // the WideFacts of the lines it does not read
  };
  const Case cases[] = {
      {"\\b(\\w+)\\s*[[:graph:]][^\"]*\\d", true},
      {"(?x) a b (?m:.)", true},
      {"(\\w)\\1|\\h+", true},
      {"(?i)abc", true, WIDE_FOLDS},  // case folding
      {"a(?i:[b-z]\\w)", true, WIDE_FOLDS},  //
      {"(?-i)a", true, WIDE_FOLDS},   //
      {"[_$[:alpha:]][_$[:alnum:]]*", true, WIDE_MARKS},  // classes PCRE2 reads marks in
      {"(?i)[[:^alnum:]]", true, WIDE_FOLDS | WIDE_MARKS},  //
      {"(?i)(a)\\1", false},          // ... a back-reference, which folds other characters too
      {"(?i)\\k<n>", false},          //
      {"(?i:[[:upper:]])", false},    // ... where Oniguruma's takes every cased letter
      {"[[:lower:]](?i)", false},     //
      {"\\p{L}+", false},           // a property
      {"[[:^ascii:]]", false},      //
      {"[[:punct:]]", false},       // UTF-8's leaves out ASCII's symbols
      {"\\X|\\R", false},          // graphemes, line breaks
      {"\\x{e9}|\\u00e9", false},  // characters past ASCII
      {"[\\x80-\\xff]", false},     //
      {"\\351", false},             //
      {"(?W)\\w", false},           // an ASCII-range option
  };
  for (const Case& c : cases) {
    unsigned refused = 0;
    EXPECT_EQ(reads_wide_lines(c.source, &refused), c.reads) << c.source;
    if (c.reads) {
      EXPECT_EQ(refused, c.refused) << c.source;
    }
  }
}

TEST(TextmatePcreForm, ItsTablesReadAsciiAsPcre2sOwn) {
  // The forms' character tables (kept in a serialized code) are PCRE2's own
  // for every byte of ASCII: only the bytes from 0x80 on differ.
  auto tables_of = [](pcre2_code* code) {
    const pcre2_code* codes[] = {code};
    uint8_t* bytes = nullptr;
    PCRE2_SIZE size = 0;
    EXPECT_EQ(pcre2_serialize_encode(codes, 1, &bytes, &size, nullptr), 1);
    // After the header of four words.
    std::string t(reinterpret_cast<const char*>(bytes) + 16, 1088);
    pcre2_serialize_free(bytes);
    pcre2_code_free(code);
    return t;
  };
  int error = 0;
  PCRE2_SIZE offset = 0;
  const std::string own = tables_of(pcre2_compile(reinterpret_cast<PCRE2_SPTR>("a"), 1, 0, &error, &offset, nullptr));
  const std::string wide = tables_of(compile_pcre("a"));
  std::size_t differ = 0;
  for (std::size_t i = 0; i < own.size(); ++i) {
    // Case maps (2 x 256), class maps (10 x 32), types (256).
    const std::size_t byte = i < 512 ? i % 256 : i < 832 ? 8 * ((i - 512) % 32) : i - 832;
    if (byte < 0x80) {
      EXPECT_EQ(own[i], wide[i]) << i;
    }
    differ += own[i] != wide[i];
  }
  EXPECT_GT(differ, 0u);
}

TEST(TextmatePcreForm, BundledPatternsMatchWideLinesAsTheirUtf8Form) {
  // Each language's patterns that read wide lines, over lines of its own
  // sample with characters of every kind put in: at every place between
  // characters, every way of asking, the match and groups of the pattern's
  // UTF-8 form on the line.
  // (The last fold to ASCII and are marks: patterns that fold case, or that
  // name the classes PCRE2 reads marks in, are not asked on their lines.)
  constexpr std::string_view PUT_IN[] = {
      "\xc3\xa9", "\xc3\x89", "\xe4\xb8\xad", "\xd9\xa3", "\xc2\xa0", "\xe2\x80\x94",
      "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xc2\xad", "\xc2\x80", "\xc3\x9f", "\xcc\x81"};
  std::size_t forms = 0, matches = 0;
  for (const auto& path : testing_samples::sample_files()) {
    const auto [info, found] = testing_samples::sample_grammar(path);
    ASSERT_NE(found, nullptr);
    const Grammar& g = *found;
    g.compile_all();
    const std::string code = testing::read_file(path.string());
    std::vector<std::string> lines;
    std::size_t k = 0;
    for (std::string_view line : testing_samples::lines_of(code)) {
      if (lines.size() == 12) break;
      if (line.empty()) continue;
      // A character after the line's first word, one in its middle, one at its end.
      std::string l(line);
      const std::size_t space = l.find(' ');
      l.insert(space == std::string::npos ? 0 : space + 1, PUT_IN[k++ % std::size(PUT_IN)]);
      std::size_t middle = l.size() / 2;
      while (middle < l.size() && (static_cast<unsigned char>(l[middle]) & 0xC0) == 0x80) ++middle;
      l.insert(middle, PUT_IN[k++ % std::size(PUT_IN)]);
      l += PUT_IN[k++ % std::size(PUT_IN)];
      lines.push_back(std::move(l));
    }
    for (int id : testing_samples::rule_patterns(g)) {
      const Regex& rx = g.regex(id);
      if (!rx.wide_form() || !rx.pcre_form()) continue;
      re_pattern_buffer* re = rx.get();
      if (!re) continue;
      ++forms;
      for (const std::string& line : lines) {
        std::string wide;
        std::vector<int> to, from;
        unsigned facts = 0;
        if (!wide_line(line, wide, to, from, &facts)) continue;  // a sample's own character the tables cannot say
        if (!rx.wide_form(facts)) continue;
        expect_the_same_answers(info->name.c_str(), rx, re, line, matches, wide, &to, &from);
      }
    }
  }
  EXPECT_GT(forms, 0u);
  EXPECT_GT(matches, 0u);
}

TEST(TextmatePcreForm, EveryEmbeddedFormIsOfTheTextTheEngineCompiles) {
  // The PCRE2 form is made without the engine's ASCII form, from the text
  // that form is compiled from as worked out beforehand: for every pattern
  // of every embedded grammar that takes it, the engine compiles that very
  // text (or the form would be retired), with the groups PCRE2 finds.
  const Registry& registry = Registry::builtin();
  std::size_t forms = 0;
  for (const GrammarInfo& info : registry.grammars()) {
    auto grammar = registry.compile(info);
    ASSERT_TRUE(grammar.ok()) << info.name;
    const Grammar& g = **grammar;
    g.compile_all();
    for (int id : testing_samples::rule_patterns(g)) {
      const Regex& rx = g.regex(id);
      ASSERT_FALSE(rx.compiled_ascii() || rx.compiled()) << info.name << ": " << rx.source();
      const PcreForm* form = rx.pcre_form();
      EXPECT_EQ(form != nullptr, rx.ascii_form()) << info.name << ": " << rx.source();
      if (!form || form->groups() < 0) continue;  // outside what PCRE2 takes: the engine's alone
      re_pattern_buffer* re = rx.get(true);
      ASSERT_TRUE(rx.is_ascii_form(re)) << info.name << ": " << rx.source();
      EXPECT_EQ(form->groups(), ascii_pattern_groups(re)) << info.name << ": " << rx.source();
      EXPECT_FALSE(form->retired()) << info.name << ": " << rx.source();
      // The build stored the code of every long one.
      EXPECT_EQ(form->built_code(), form->text().size() >= pcre_table::MIN_TEXT) << info.name << ": " << rx.source();
      ++forms;
    }
  }
  EXPECT_GT(forms, 1000u);
}

TEST(TextmatePcreForm, OnlyEmbeddedPatternsTakeIt) {
  // A pattern of a grammar given as JSON takes it only when its text is one
  // of the embedded grammars' (whose form the build checked).
  const Registry& registry = Registry::builtin();
  auto grammar = registry.compile(std::string_view(R"({"scopeName": "source.t", "patterns": [
      {"match": "\\b(?:if|else)\\b", "name": "k"}, {"match": "(\\w+)\\s*=", "name": "a"},
      {"match": "\\d+", "name": "n"}]})"));
  ASSERT_TRUE(grammar.ok());
  const Grammar& g = **grammar;
  std::size_t with = 0;
  for (int id : g.patterns(g.root_rule())) {
    const Regex& rx = g.regex(g.rule(id).regex);
    EXPECT_EQ(rx.pcre_form() != nullptr, rx.ascii_form()) << rx.source();
    with += rx.pcre_form() != nullptr;
  }
  // "\d+" is a text of several embedded grammars; the others are not.
  EXPECT_EQ(with, 1u);
}

TEST(TextmatePcreForm, TheEngineCompilesOnlyWhatPcreLeavesToIt) {
  // A fresh grammar tokenizing lines of ASCII that PCRE2 decides: the engine
  // compiles none of the patterns that have a PCRE2 form, nor for a line of
  // another script written wide; one holding a line separator (which the
  // wide form cannot say) then needs their UTF-8 forms.
  const Registry& registry = Registry::builtin();
  const GrammarInfo* info = registry.find_by_token("json");
  ASSERT_NE(info, nullptr);
  auto grammar = registry.compile(*info);
  ASSERT_TRUE(grammar.ok());
  const Grammar& g = **grammar;
  Tokenizer tk(g);
  tk.set_pcre_forms(true, PcreEngine::INTERPRETER);
  for (std::string_view line : {"{\"a\": [1, 2.5e3, true, null],\n", " \"b\": {\"c\\n\": \"d\"}}\n"})
    tk.tokenize_line(line);
  const auto patterns = [&](auto&& counted) {
    std::size_t n = 0;
    for (std::size_t r = 0; r < g.rule_count(); ++r)
      for (int id : {g.rule(static_cast<int>(r)).regex, g.rule(static_cast<int>(r)).end_regex})
        if (id >= 0 && g.regex(id).pcre_form() && counted(g.regex(id))) ++n;
    return n;
  };
  // (pcre_form() makes a form; those the lines used hold compiled code.)
  EXPECT_GT(patterns([](const Regex& rx) { return rx.pcre_form()->groups() >= 0; }), 5u);
  EXPECT_EQ(patterns([](const Regex& rx) { return rx.compiled_ascii() || rx.compiled(); }), 0u);
  tk.tokenize_line("{\"\xc3\xa9\xe4\xb8\xad\": 1}\n");
  EXPECT_EQ(patterns([](const Regex& rx) { return rx.compiled_ascii() || rx.compiled(); }), 0u);
  tk.tokenize_line("{\"a\xe2\x80\xa8\": 1}\n");
  EXPECT_GT(patterns([](const Regex& rx) { return rx.compiled(); }), 0u);
}

// The tokens of `code` by a grammar of `info` of its own, with the PCRE2
// forms off: Oniguruma's alone.
std::string engine_tokens(const Registry& registry, const GrammarInfo& info, std::string_view code) {
  auto fresh = registry.compile(info);
  EXPECT_TRUE(fresh.ok());
  if (!fresh.ok()) return {};
  Tokenizer off(**fresh);
  off.set_pcre_forms(false, PcreEngine::BY_USES);
  return testing_samples::tokens_text(off, code);
}

TEST(TextmatePcreForm, APlainTextPatternIsMatchedByItsBytesAlone) {
  // The JavaScript grammar's ";", "\\)", "=>" and the like: on lines of
  // ASCII, lines written wide and lines the wide form cannot say (a line
  // separator), no engine compiles them, and the tokens are those of
  // Oniguruma alone.
  const Registry& registry = Registry::builtin();
  const GrammarInfo* info = registry.find_by_token("js");
  ASSERT_NE(info, nullptr);
  constexpr std::string_view CODE =
      "const f = (a, b) => { return a + b; };\n"
      "f(1, 2); g(\"\xc3\xa9t\xc3\xa9\", '\xe4\xb8\xad'); // \xc3\xa9\n"
      "let x = [1, 2, 3].map((v) => v * 2);\n"
      "h(x); /* a\xe2\x80\xa8" "b */ k(x, {y: 1});\n";
  auto grammar = registry.compile(*info);
  ASSERT_TRUE(grammar.ok());
  const Grammar& g = **grammar;
  Tokenizer tk(g);
  const std::string with = testing_samples::tokens_text(tk, CODE);
  std::size_t plain = 0;
  for (std::size_t r = 0; r < g.rule_count(); ++r)
    for (int id : {g.rule(static_cast<int>(r)).regex, g.rule(static_cast<int>(r)).end_regex}) {
      if (id < 0 || !g.regex(id).plain_text()) continue;
      ++plain;
      EXPECT_FALSE(g.regex(id).compiled() || g.regex(id).compiled_ascii()) << g.regex(id).source();
    }
  EXPECT_GT(plain, 3u);
  EXPECT_EQ(with, engine_tokens(registry, *info, CODE));
}

TEST(TextmatePcreForm, AWhileCheckCompilesOnlyWhatPcreLeavesToIt) {
  // Quoted lines of Markdown go on while each line's while pattern matches:
  // on lines of ASCII, PCRE2 decides it, and the engine compiles none of it.
  // Where the quote ends (the pattern no longer matches) the tokens are those
  // of the engine alone.
  const Registry& registry = Registry::builtin();
  const GrammarInfo* info = registry.find_by_token("markdown");
  ASSERT_NE(info, nullptr);
  auto grammar = registry.compile(*info);
  ASSERT_TRUE(grammar.ok());
  const Grammar& g = **grammar;
  constexpr std::string_view QUOTE = "> quoted *text*\n> more of it\n>   and more\nplain again\n> again\n";
  Tokenizer tk(g);
  tk.set_pcre_forms(true, PcreEngine::INTERPRETER);
  const std::string with = testing_samples::tokens_text(tk, QUOTE);
  std::size_t checked = 0;
  for (std::size_t r = 0; r < g.rule_count(); ++r) {
    const Rule& rule = g.rule(static_cast<int>(r));
    if (rule.kind != RuleKind::BeginWhile || rule.end_regex < 0) continue;
    const Regex& rx = g.regex(rule.end_regex);
    const PcreForm* form = rx.pcre_form();
    if (!form || !form->compiled()) continue;
    ++checked;
    EXPECT_FALSE(rx.compiled_ascii() || rx.compiled()) << rx.source();
  }
  EXPECT_GT(checked, 0u);
  EXPECT_EQ(with, engine_tokens(registry, *info, QUOTE));
}

// "(a)(b)(c)...": `n` groups of one letter each.
TEST(TextmatePcreForm, ACodeReadFromTheBuiltTableMatchesAsOneCompiled) {
  // Each language's forms whose code the build stored, against the same
  // forms compiled here, over the first ASCII lines of its own sample.
  const Registry& registry = Registry::builtin();
  std::size_t built = 0, matches = 0;
  for (const auto& path : testing_samples::sample_files()) {
    const GrammarInfo* info = registry.find_by_extension(path.extension().string().substr(1));
    ASSERT_NE(info, nullptr) << path;
    auto grammar = registry.compile(*info);
    ASSERT_TRUE(grammar.ok()) << path;
    const Grammar& g = **grammar;
    g.compile_all();
    const std::string code = testing::read_file(path.string()) + std::string(ASCII_TAIL);
    std::vector<std::string_view> lines = testing_samples::lines_of(code);
    lines.erase(std::remove_if(lines.begin(), lines.end(), [](std::string_view l) { return !all_ascii(l); }),
                lines.end());
    if (lines.size() > 40) lines.erase(lines.begin() + 40, lines.end());
    for (int id : testing_samples::rule_patterns(g)) {
      const PcreForm* form = g.regex(id).pcre_form();
      if (!form || form->groups() < 0 || !form->built_code()) continue;
      ++built;
      const auto compiled = PcreForm::make(form->text(), form->captures(), {}, {});
      ASSERT_EQ(compiled->groups(), form->groups()) << form->text();
      EXPECT_FALSE(compiled->built_code());
      for (const PcreEngine engine : ENGINES)
        for (std::string_view line : lines)
          for (std::size_t s = 0; s <= line.size(); ++s)
            for (const Ask& ask : ASKS) {
              if (ask.text_start && s > 0) continue;
              bool decided = false, decided_compiled = false;
              const Groups got = pcre_groups(*form, line, s, ask, decided, engine);
              const Groups want = pcre_groups(*compiled, line, s, ask, decided_compiled, engine);
              EXPECT_EQ(decided, decided_compiled) << info->name << engine_name(engine) << ": " << form->text();
              EXPECT_EQ(got, want) << info->name << engine_name(engine) << ": " << form->text() << " at " << s
                                   << " of " << line;
              matches += got.has_value();
            }
    }
  }
  EXPECT_GT(built, 50u);
  EXPECT_GT(matches, 0u);
}

TEST(TextmatePcreForm, ATableThatDoesNotFitIsCompiledPast) {
  // A form with "\G" (two codes) read from a table made here, and from
  // tables of another version, damaged, or of another text: those are
  // compiled past, with the same answers. (A PCRE2 serialized form starts
  // with its magic number, then PCRE2's version.)
  const std::string text = "(?:\\G|(?<=,))(\\w+)(=)?(\\d*)";
  const auto compiled = PcreForm::make(text, 3, {}, {});
  const std::string held = compiled->encoded(0), not_held = compiled->encoded(1);
  ASSERT_FALSE(held.empty());
  ASSERT_FALSE(not_held.empty());
  const auto table_of = [](std::string_view of, std::string code0, std::string code1) {
    pcre_table::Writer writer;
    writer.add(of, std::move(code0), std::move(code1));
    return writer.bytes();
  };
  const std::string good = table_of(text, held, not_held);
  std::string other_pcre = held;
  other_pcre[5] = static_cast<char>(other_pcre[5] + 1);
  std::string other_table = good;
  other_table[4] = static_cast<char>(other_table[4] + 1);
  // A byte in the middle of the code read first ("\G" holding), which lies
  // after the shared bytes, the entry, the text's record and its own length
  // and check.
  std::string damaged = good;
  const std::size_t shared = static_cast<unsigned char>(good[12]) | (static_cast<unsigned char>(good[13]) << 8);
  ASSERT_LT(shared, held.size());
  const std::size_t in_code = 16 + shared + 28 + 4 + text.size() + 12 + (held.size() - shared) / 2;
  damaged[in_code] = static_cast<char>(damaged[in_code] ^ 0x40);
  struct Case {
    const char* what;
    std::string table;
    int captures;
    bool built;
    bool compiles;
  };
  const Case cases[] = {
      {"the table's code", good, 3, true, true},
      {"groups not given", good, -1, true, true},
      {"another version of PCRE2", table_of(text, other_pcre, not_held), 3, false, true},
      {"another version of the table", other_table, 3, false, true},
      {"a damaged code", damaged, 3, false, true},
      {"a table cut short", good.substr(0, good.size() / 2), 3, false, true},
      {"the code of another text", table_of("(\\w+)(=)?(\\d+)", held, not_held), 3, false, true},
      {"other groups than Oniguruma's", good, 4, false, false},
  };
  const std::string_view subject = "a,bb=1,c=22 d";
  for (const Case& c : cases) {
    const auto form = PcreForm::make(text, c.captures, c.table, {});
    EXPECT_EQ(form->groups(), c.compiles ? 3 : -1) << c.what;
    EXPECT_EQ(form->built_code(), c.built) << c.what;
    if (!c.compiles) continue;
    for (const PcreEngine engine : ENGINES)
      for (std::size_t at = 0; at <= subject.size(); ++at)
        for (const Ask& ask : ASKS) {
          bool decided = false, decided_compiled = false;
          const Groups got = pcre_groups(*form, subject, at, ask, decided, engine);
          EXPECT_TRUE(decided) << c.what;
          EXPECT_EQ(got, pcre_groups(*compiled, subject, at, ask, decided_compiled, engine))
              << c.what << engine_name(engine) << " at " << at << " \\G " << ask.anchor_holds;
        }
  }
}

TEST(TextmatePcreForm, ThreadsMeetingAReadFormsJitAtOnceShareItsTables) {
  // A code read from the table shares its character tables with the copy
  // its JIT is compiled into, counted in the tables: threads that reach the
  // JIT of one such form together (each copying, the late ones freeing
  // their copies) must keep that count, or the tables are freed while the
  // form still matches with them. Many rounds, so that the threads meet.
  const std::string text = "(?:\\G|(?<=,))(\\w+)(=)?(\\d*)";
  const auto compiled = PcreForm::make(text, 3, {}, {});
  pcre_table::Writer writer;
  writer.add(text, compiled->encoded(0), compiled->encoded(1));
  const std::string table = writer.bytes();
  const std::string_view subject = "a,bb=1,c=22 d";
  bool decided = false;
  const Groups expected = pcre_groups(*compiled, subject, 2, ASKS[0], decided, PcreEngine::JIT);
  ASSERT_TRUE(decided);
  for (int round = 0; round < 200; ++round) {
    const auto form = PcreForm::make(text, 3, table, {});
    std::atomic<int> ready{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&] {
        ready.fetch_add(1);
        while (ready.load() < 8) std::this_thread::yield();
        bool known = false;
        if (pcre_groups(*form, subject, 2, ASKS[0], known, PcreEngine::JIT) != expected || !known) wrong.fetch_add(1);
      });
    for (std::thread& t : threads) t.join();
    ASSERT_EQ(wrong.load(), 0) << "round " << round;
    ASSERT_TRUE(form->built_code());  // its code was the table's
  }
}

std::string letter_groups(int n) {
  std::string text;
  for (int k = 0; k < n; ++k) text += std::string("(") + static_cast<char>('a' + k) + ")";
  return text;
}

TEST(TextmatePcreForm, BeforeItsJitAPatternOfManyGroupsIsLeftToOniguruma) {
  // Before its JIT a form is PCRE2's interpreter's up to
  // MOST_INTERPRETED_GROUPS groups, as given or as its "(" count them, and
  // Oniguruma's past them (the interpreter copies every group at each step
  // it may come back to), unless its code is read from the table of built
  // codes (which saves PCRE2's compile).
  struct Case {
    int groups;
    bool given;  // the groups given, or read from the text
    bool built;  // its code in the table
    bool decided;
  };
  const int most = PcreForm::MOST_INTERPRETED_GROUPS;
  const Case cases[] = {
      {most, true, false, true},      {most, false, false, true},    {most + 1, true, false, false},
      {most + 1, false, false, false}, {1, false, false, true},      {most + 1, true, true, true},
      {most + 1, false, true, true},
  };
  for (const Case& c : cases) {
    const std::string text = letter_groups(c.groups) + "x";
    // The letters and "x", after two bytes that no match starts at.
    const std::string subject = "--" + std::string("abcdefghijklmnopqrstuvwxyz").substr(0, c.groups) + "x";
    pcre_table::Writer writer;
    if (c.built) writer.add(text, PcreForm::make(text, -1, {}, {})->encoded(0));
    const std::string table = writer.bytes();
    const std::unique_ptr<PcreForm> form = PcreForm::make(text, c.given ? c.groups : -1, table, {});
    PcreScratch scratch;
    bool decided = false;
    const AskedGroups got = pcre_answer(*form, subject, 0, false, true, true, decided, 0, PcreEngine::BY_USES, &scratch);
    EXPECT_EQ(decided, c.decided) << c.groups << " groups, given " << c.given << ", built " << c.built;
    if (decided) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ((*got)[0], std::make_pair(2, 2 + c.groups + 1));
    }
    EXPECT_FALSE(form->jit_compiled());
  }
}

TEST(TextmatePcreForm, ALongPatternWaitsLongerForItsJitInAShortText) {
  // In a text not expected to be large, a form waits USES_BEFORE_JIT more
  // uses for every JIT_USES_TEXT_BYTES of its pattern before the JIT
  // compiles it, and one of many groups less from MID_TEXT on; in a large
  // text any form is compiled after USES_BEFORE_JIT_LARGE uses. Its matches
  // are the same throughout.
  std::string words;
  for (int k = 0; words.size() < 2 * PcreForm::JIT_USES_TEXT_BYTES + 40; ++k) words += "|word" + std::to_string(k);
  const std::string long_text = "(\\w+)\\s*(\\()(?!never" + words + ")";
  const std::string short_text = "(\\w+)\\s*(\\()";
  // As long, of few groups and of 18 (the interpreter's before the JIT).
  const std::string few_text = "\\w+\\s*(?=\\()(?!never" + words + ")";
  std::string optional_groups;
  for (int k = 0; k < 16; ++k) optional_groups += "(x)?";
  const std::string grouped_text = "(\\w+)\\s*(\\()" + optional_groups + "(?!never" + words + ")";
  ASSERT_GE(long_text.size(), 2 * PcreForm::JIT_USES_TEXT_BYTES);
  ASSERT_LT(long_text.size(), 3 * PcreForm::JIT_USES_TEXT_BYTES);
  const int waits = 3 * PcreForm::USES_BEFORE_JIT;  // two steps of text past the first
  struct Case {
    const std::string* text;
    std::size_t expected;  // bytes
    int uses;
    bool jitted;
  };
  const Case cases[] = {
      {&short_text, 0, PcreForm::USES_BEFORE_JIT, false},
      {&short_text, 0, PcreForm::USES_BEFORE_JIT + 1, true},
      {&long_text, 0, PcreForm::USES_BEFORE_JIT + 1, false},
      {&long_text, 0, waits, false},
      {&long_text, 0, waits + 1, true},
      {&long_text, PcreForm::LARGE_TEXT, PcreForm::USES_BEFORE_JIT_LARGE + 1, true},
      // Of few groups, a text of MID_TEXT bytes changes nothing; of many,
      // the form is compiled well before its wait in a shorter text.
      {&few_text, PcreForm::MID_TEXT, waits, false},
      {&few_text, PcreForm::MID_TEXT, waits + 1, true},
      {&grouped_text, PcreForm::MID_TEXT, PcreForm::USES_BEFORE_JIT, false},
      {&grouped_text, PcreForm::MID_TEXT, PcreForm::USES_BEFORE_JIT + 48, true},
      {&grouped_text, PcreForm::MID_TEXT - 1, PcreForm::USES_BEFORE_JIT + 48, false},
      {&grouped_text, PcreForm::MID_TEXT - 1, waits + 1, true},
  };
  const std::string subject = "int x = call(y) + 1;";
  for (const Case& c : cases) {
    re_pattern_buffer* engine = compile_ascii_pattern(*c.text);
    ASSERT_NE(engine, nullptr) << *c.text;
    const AskedGroups wanted = onig_answer(engine, subject, 0, false, true, true);
    free_ascii_pattern(engine);
    ASSERT_TRUE(wanted.has_value());
    const std::unique_ptr<PcreForm> form = PcreForm::make(*c.text, -1);
    ASSERT_NE(form, nullptr);
    PcreScratch scratch;
    scratch.expect_text(c.expected);
    for (int k = 0; k < c.uses; ++k) {
      bool decided = false;
      const AskedGroups got = pcre_answer(*form, subject, 0, false, true, true, decided, 0, PcreEngine::BY_USES, &scratch);
      ASSERT_TRUE(decided) << "use " << k;
      ASSERT_EQ(got, wanted) << "use " << k;
    }
    EXPECT_EQ(form->jit_compiled(), c.jitted) << c.text->size() << " bytes in " << c.expected << ", used " << c.uses;
  }
}

TEST(TextmatePcreForm, ALargeTextHasItsFormsJitCompiledSooner) {
  // A form is compiled by the JIT after its 256th use, or after its 16th in
  // a text the matcher expects to be large; its matches are the same.
  struct Case {
    std::size_t expected;  // bytes
    int uses;
    bool jitted;
  };
  const Case cases[] = {
      {0, 20, false},
      {PcreForm::LARGE_TEXT - 1, 20, false},
      {PcreForm::LARGE_TEXT, 20, true},
      {PcreForm::LARGE_TEXT, 10, false},
      {0, 300, true},
  };
  const std::string subject = "int x = call(y) + 1;";
  // A pattern of few groups (the interpreter's before the JIT) and one of
  // more than the interpreter takes (Oniguruma's).
  const std::string many = letter_groups(PcreForm::MOST_INTERPRETED_GROUPS + 1) + "|\\b(\\w+)\\(";
  for (const std::string& text : {std::string("(\\w+)\\s*(\\()"), many}) {
    re_pattern_buffer* engine = compile_ascii_pattern(text);
    ASSERT_NE(engine, nullptr) << text;
    const AskedGroups wanted = onig_answer(engine, subject, 0, false, true, true);
    free_ascii_pattern(engine);
    ASSERT_TRUE(wanted.has_value()) << text;
    for (const Case& c : cases) {
      const std::unique_ptr<PcreForm> form = PcreForm::make(text, -1);
      PcreScratch scratch;
      scratch.expect_text(c.expected);
      for (int k = 0; k < c.uses; ++k) {
        bool decided = false;
        const AskedGroups got = pcre_answer(*form, subject, 0, false, true, true, decided, 0, PcreEngine::BY_USES, &scratch);
        // (Undecided: Oniguruma's answer, before the JIT.)
        if (decided) {
          EXPECT_EQ(got, wanted) << text << " use " << k;
        }
      }
      EXPECT_EQ(form->jit_compiled(), c.jitted) << text << " in " << c.expected << " bytes, used " << c.uses;
    }
  }
}

TEST(TextmatePcreForm, SearchesAndMatchesAtOnePlaceCountTowardsOneJit) {
  // A form's searches and its matches at one place share one JIT code, and
  // count their uses together: in a large text, USES_BEFORE_JIT_LARGE of
  // them in all bring its JIT, whichever way they ask; the answers stay
  // Oniguruma's throughout.
  struct Case {
    int searches;
    int matches;  // at one place (the line's start and the match's, in turn), after each search
    bool jitted;
  };
  const int most = PcreForm::USES_BEFORE_JIT_LARGE;
  const Case cases[] = {
      {most / 2, most / 2, false},
      {most / 2 + 1, most / 2, true},
      {0, most + 1, true},
      {most + 1, 0, true},
  };
  const std::string text = "(\\w+)\\s*(\\()";
  const std::string subject = "int x = call(y) + 1;";
  re_pattern_buffer* engine = compile_ascii_pattern(text);
  ASSERT_NE(engine, nullptr);
  const AskedGroups found = onig_answer(engine, subject, 0, false, true, false);
  ASSERT_TRUE(found.has_value());
  const int at = (*found)[0].first;  // where the search's match starts
  for (const Case& c : cases) {
    const std::unique_ptr<PcreForm> form = PcreForm::make(text, -1);
    PcreScratch scratch;
    scratch.expect_text(PcreForm::LARGE_TEXT);
    for (int k = 0; k < std::max(c.searches, c.matches); ++k) {
      bool decided = false;
      if (k < c.searches) {
        const AskedGroups got = pcre_answer(*form, subject, 0, false, true, false, decided, 0, PcreEngine::BY_USES, &scratch);
        ASSERT_TRUE(decided);
        EXPECT_EQ(got, found) << "search " << k;
      }
      if (k < c.matches) {
        const int place = k % 2 == 0 ? 0 : at;
        const AskedGroups got =
            pcre_answer(*form, subject, place, true, true, false, decided, 0, PcreEngine::BY_USES, &scratch);
        ASSERT_TRUE(decided);
        EXPECT_EQ(got, onig_answer(engine, subject, place, true, true, false)) << "match " << k << " at " << place;
      }
    }
    EXPECT_EQ(form->jit_compiled(), c.jitted) << c.searches << " searches, " << c.matches << " matches";
  }
  free_ascii_pattern(engine);
}

TEST(TextmatePcreForm, ATokenizerToldOfALargeTextGivesTheSameTokens) {
  // Told that its text is large, a tokenizer has its forms compiled by the
  // JIT sooner (more of them in a sample too short to reach the usual
  // count), with the same tokens.
  const Registry& registry = Registry::builtin();
  const GrammarInfo* info = registry.find_by_token("cpp");
  ASSERT_NE(info, nullptr);
  std::string code;
  for (int k = 0; k < 40; ++k)
    code += "template <typename T> static inline int f" + std::to_string(k) +
            "(const T& x, int* y) { return x.size() + y[0x1f]; }  // note\n";
  std::size_t jitted[2] = {0, 0};
  std::string tokens[2];
  for (int large = 0; large < 2; ++large) {
    auto grammar = registry.compile(*info);  // forms of its own
    ASSERT_TRUE(grammar.ok());
    Tokenizer tk(**grammar, large ? PcreForm::LARGE_TEXT : 0);
    tokens[large] = testing_samples::tokens_text(tk, code);
    for (std::size_t r = 0; r < (*grammar)->rule_count(); ++r) {
      const Rule& rule = (*grammar)->rule(static_cast<int>(r));
      for (const int id : {rule.regex, rule.end_regex}) {
        const PcreForm* form = id >= 0 ? (*grammar)->regex(id).pcre_form() : nullptr;
        if (form && form->jit_compiled()) ++jitted[large];
      }
    }
  }
  EXPECT_EQ(tokens[1], tokens[0]);
  EXPECT_GT(jitted[1], jitted[0]);
}

std::string tokens_with(const Grammar& grammar, std::string_view code, bool pcre, PcreEngine engine, bool quick) {
  Tokenizer tk(grammar);
  tk.set_pcre_forms(pcre, engine);
  tk.set_quick_search(quick);
  return testing_samples::tokens_text(tk, code);
}

TEST(TextmatePcreForm, TokensAreTheSameWithItOnAndOff) {
  // Each sample, with lines holding characters outside ASCII now and then
  // (matched by the PCRE2 forms on the line written wide, or by the UTF-8
  // forms), tokenized with the PCRE2 forms on and off, both ways of
  // searching a list.
  // (Read wide, with a combining mark, and one that is not: a line separator.)
  constexpr std::string_view OTHER =
      "\xc3\xa9t\xc3\xa9 = \"\xe2\x82\xac\" # <a<b>> \xc3\x89\xe4\xb8\xad\xd9\xa3\xc2\xa0\xe2\x80\x94\xf0\x9f\x98\x80 x\n"
      "e\xcc\x81t\xc3\xa9 = 1 // \xc3\xa9\n"
      "x = 1 // a\xe2\x80\xa8" "b\n"
      "Stra\xc3\x9f" "e = \"\xe2\x84\xaa\" # SELECT stra\xc3\x9f" "e FROM t\n";
  for (const auto& path : testing_samples::sample_files()) {
    const auto [info, grammar] = testing_samples::sample_grammar(path);
    ASSERT_NE(grammar, nullptr);
    const std::string sample = testing::read_file(path.string());
    std::string mixed;
    std::size_t n = 0;
    for (std::string_view line : testing_samples::lines_of(sample)) {
      mixed += line;
      if (++n % 7 == 0) mixed += OTHER;
    }
    mixed += std::string(ASCII_TAIL) + sample;
    for (bool quick : {true, false}) {
      const std::string off = tokens_with(*grammar, mixed, false, PcreEngine::BY_USES, quick);
      for (const PcreEngine engine : {PcreEngine::INTERPRETER, PcreEngine::JIT, PcreEngine::BY_USES})
        EXPECT_EQ(tokens_with(*grammar, mixed, true, engine, quick), off)
            << path << (quick ? "" : " (sets)") << static_cast<int>(engine);
    }
  }
}

}  // namespace pcre_form_test
}  // namespace vorn::textmate
