// The PCRE2 form of patterns: which patterns take it, and that it matches
// lines of ASCII exactly as Oniguruma matches them with the ASCII form.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "samples.h"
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

Groups pcre_groups(const PcreForm& form, std::string_view text, std::size_t at, const Ask& ask, bool& decided) {
  return pcre_answer(form, text, static_cast<int>(at), ask.anchored, ask.anchor_holds, ask.text_start, decided);
}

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
      {"\\x41\\x7e\\t\\e", "A~\t\x1b"},                     // escapes
      {"[]a]+|[^]b]", "a]a b"},                             // "]" first in a class
      {"a{2,}|b{3}", "aaa bbbb"},                           //
      {"a\\{2}|x{", "a{2} x{"},                             // a "{" that is no interval
  };
  for (const Case& c : cases) {
    re_pattern_buffer* re = compile_ascii_pattern(c.pattern);
    ASSERT_NE(re, nullptr) << c.pattern;
    const auto form = PcreForm::make(c.pattern, ascii_pattern_groups(re));
    ASSERT_NE(form, nullptr) << c.pattern;
    const std::string_view subject = c.subject;
    std::size_t decided_matches = 0;
    for (std::size_t at = 0; at <= subject.size(); ++at)
      for (const Ask& ask : ASKS) {
        bool decided = false;
        const Groups pcre = pcre_groups(*form, subject, at, ask, decided);
        if (!decided) continue;
        EXPECT_EQ(pcre, onig_groups(re, subject, at, ask))
            << c.pattern << " at " << at << " of \"" << subject << "\" anchored " << ask.anchored << " \\G "
            << ask.anchor_holds << " \\A " << ask.text_start;
        decided_matches += pcre.has_value();
      }
    EXPECT_GT(decided_matches, 0u) << c.pattern;
    free_ascii_pattern(re);
  }
}

TEST(TextmatePcreForm, LeavesToOnigurumaWhatPcreReadsOrMatchesOtherwise) {
  // Refused when read: nested classes and intersections, calls and
  // references PCRE2 reads otherwise, names given twice, options and escapes
  // of Oniguruma's own, {n,m} with n > m, a repeat after a lazy or possessive
  // one or after an assertion, a reference beside a call.
  for (const char* pattern :
       {"[a[bc]]", "[a-z&&[^aeiou]]", "\\g<-1>(a)", "(?<n>a)(?<n>b)", "\\k<1>(a)", "(?W)\\w", "(?y{g})x", "a\\Kb",
        "\\Qa.\\E", "\\s+{1,0}", "a+?{2}", "a*+*", "(?<x>a|\\(\\g<x>\\))\\k<x>", "(?~abc)", "(?(1)a|b)", "\\p{Alpha}",
        "\\O", "\\y", "a)", "(a"})
    EXPECT_FALSE(pcre_text(pattern, true, false).has_value()) << pattern;
  // Left to Oniguruma when matched: a look-behind PCRE2 does not compile (of
  // no fixed length), a match through a call, a pattern with \A at the
  // document's start, a search over the match limit, a form with another
  // number of groups than Oniguruma's.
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
  const Case cases[] = {
      {"(?<=(?:\\W|^)for ?\\()x", 0, "for (x", false, false, 0, false, std::nullopt},
      {"x(<(?:([a-z])|\\g<1>)*>)", 2, "x<<b>>", false, false, 0, false, std::nullopt},
      {"x(<(?:([a-z])|\\g<1>)*>)", 2, "x<b>", false, false, 0, true, Groups{{{0, 4}, {1, 4}, {2, 3}}}},
      {"x(<(?:([a-z])|\\g<1>)*>)", 2, "x<b", false, false, 0, true, std::nullopt},
      {"\\Aa", 0, "a", false, true, 0, false, std::nullopt},
      {"\\Aa", 0, "a", false, false, 0, true, std::nullopt},
      {"(a|aa)*$", 1, as.c_str(), true, false, 1000, false, std::nullopt},
      {"(a)(b)", 1, "ab", false, false, 0, false, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto form = PcreForm::make(c.pattern, c.groups);
    ASSERT_NE(form, nullptr) << c.pattern;
    bool decided = false;
    const Groups found = pcre_answer(*form, c.subject, 0, c.anchored, true, c.text_start, decided, c.limit);
    EXPECT_EQ(decided, c.decided) << c.pattern << " on " << c.subject;
    if (decided) {
      EXPECT_EQ(found, c.groups_found) << c.pattern << " on " << c.subject;
    }
  }
}


bool all_ascii(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Lines of ASCII that case folding, word bounds, line ends and brackets read.
constexpr std::string_view ASCII_TAIL =
    "KELVIN kelvin SS ss St sT ffi\nx_1 = $y-z; // k\r\n\tA\\B \"q\" 'c' <a<b>> [[x]] /* c */\n";

TEST(TextmatePcreForm, BundledPatternsMatchTheSameAsTheirAsciiForm) {
  // Each language's patterns that have a PCRE2 form, over the ASCII lines of
  // its own sample: at every place, a match there and a search from there,
  // either \G state, the same match with the same groups.
  const Registry& registry = Registry::builtin();
  std::size_t forms = 0, matches = 0;
  for (const auto& path : testing_samples::sample_files()) {
    const GrammarInfo* info = registry.find_by_extension(path.extension().string().substr(1));
    ASSERT_NE(info, nullptr) << path;
    auto grammar = registry.grammar(*info);
    ASSERT_TRUE(grammar.ok()) << path;
    const Grammar& g = *grammar.value();
    g.compile_all();
    const std::string code = testing::read_file(path.string()) + std::string(ASCII_TAIL);
    std::vector<std::string_view> lines = testing_samples::lines_of(code);
    lines.erase(std::remove_if(lines.begin(), lines.end(), [](std::string_view l) { return !all_ascii(l); }),
                lines.end());
    std::set<int> ids;
    for (std::size_t r = 0; r < g.rule_count(); ++r) {
      const Rule& rule = g.rule(static_cast<int>(r));
      for (int id : {rule.regex, rule.end_regex})
        if (id >= 0) ids.insert(id);
    }
    for (int id : ids) {
      const Regex& rx = g.regex(id);
      if (!rx.ascii_form()) continue;
      re_pattern_buffer* re = rx.get(true);
      if (!rx.is_ascii_form(re) || !rx.pcre_form()) continue;
      ++forms;
      for (std::string_view line : lines)
        for (std::size_t s = 0; s <= line.size(); ++s)
          for (const Ask& ask : ASKS) {
            if (ask.text_start && s > 0) continue;
            bool decided = false;
            const Groups pcre = pcre_groups(*rx.pcre_form(), line, s, ask, decided);
            if (!decided) continue;
            EXPECT_EQ(pcre, onig_groups(re, line, s, ask))
                << info->name << ": " << rx.source() << " at " << s << " of " << line << " anchored " << ask.anchored
                << " \\G " << ask.anchor_holds;
            matches += pcre.has_value();
          }
    }
  }
  EXPECT_GT(forms, 0u);
  EXPECT_GT(matches, 0u);
}

std::string tokens_with(const Grammar& grammar, std::string_view code, bool pcre, bool quick) {
  Tokenizer tk(grammar);
  tk.set_pcre_forms(pcre, true);
  tk.set_quick_search(quick);
  return testing_samples::tokens_text(tk, code);
}

TEST(TextmatePcreForm, TokensAreTheSameWithItOnAndOff) {
  // Each sample, with a line of another script now and then (the pattern
  // then takes its UTF-8 form there), tokenized with the PCRE2 forms on and
  // off, both ways of searching a list.
  const Registry& registry = Registry::builtin();
  constexpr std::string_view OTHER = "\xc3\xa9t\xc3\xa9 = \"\xe2\x82\xac\" # <a<b>>\n";
  for (const auto& path : testing_samples::sample_files()) {
    const GrammarInfo* info = registry.find_by_extension(path.extension().string().substr(1));
    ASSERT_NE(info, nullptr) << path;
    auto grammar = registry.grammar(*info);
    ASSERT_TRUE(grammar.ok()) << path;
    const std::string sample = testing::read_file(path.string());
    std::string mixed;
    std::size_t n = 0;
    for (std::string_view line : testing_samples::lines_of(sample)) {
      mixed += line;
      if (++n % 7 == 0) mixed += OTHER;
    }
    mixed += std::string(ASCII_TAIL) + sample;
    for (bool quick : {true, false})
      EXPECT_EQ(tokens_with(**grammar, mixed, true, quick), tokens_with(**grammar, mixed, false, quick))
          << path << (quick ? "" : " (sets)");
  }
}

}  // namespace pcre_form_test
}  // namespace vorn::textmate
