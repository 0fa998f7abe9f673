// The bytes a pattern's matches can start at, and the place-by-place search of
// pattern sets built on them.
#include "vorn/textmate/lead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "samples.h"
#include "vorn/textmate/grammar.h"
#include "vorn/textmate/lead_table.h"
#include "vorn/textmate/tokenizer.h"

namespace vorn::textmate {
namespace {

TEST(TextmateLead, BytesAMatchCanStartAt) {
  struct Case {
    const char* pattern;
    const char* starts;      // bytes that must be kept
    const char* never;       // bytes that must be left out
    bool at_end;
    bool line_start;  // only at the start of the text or after "\n"
  };
  const Case cases[] = {
      {"abc", "a", "bcA \n", false, false},
      {"(?i)abc", "aA", "bB ", false, false},
      {"(?i:a)b|c", "aAc", "bC", false, false},
      {"a|b|[x-z]", "abxyz", "cw", false, false},
      {"[^a-z]", "A0 \n", "amz", false, false},
      {"[]x]", "]x", "a[", false, false},
      {"\\s*(class)\\b", " \t\nc", "dx", false, false},
      {"\\b(?<!\\.)(from)\\b", "f", "r.", false, false},
      {"(?=\\()|\\[", "([", "a)", false, false},
      {"(?<=x)(?=y)", "y", "x", false, false},
      {"$|#", "\n\r#", "a ", true, false},
      {"^\\s*(@)", " @", "a", false, true},
      {"(?x) a  # comment\n | b", "ab", " #c", false, false},
      // Extended mode passes over spaces, tabs, line ends and form feeds,
      // not a vertical tab: that is a character to match.
      {"(?x)\t\f\r\n a", "a", "\t\f\r\n ", false, false},
      {"(?x)\v a", "\v", "a ", false, false},
      {"a{0,2}b", "ab", "c", false, false},
      {"a{2}", "a", "b", false, false},
      {"\\x41|\\u00e9|\\t", "A\xc3\t", "B", false, false},
      {"\\w", "azAZ09_\xc3", " .-", false, false},
      {"[[:alpha:]_]", "a_Z", "0 ", false, false},
      {"\\p{upper}\\d", "AZ", "a0", false, false},
      {"(?:x)*", "x \n", "", true, false},
      {"\\G(?!)|q", "qa ", "", true, false},
      {"\\Ax", "x", "y", false, false},
      // A class left out under case folding may take any byte, and the
      // rest of the pattern is read on.
      {"(?i)a[^b]", "aA", "bB \n", false, false},
      // A character outside ASCII may match ASCII letters when case is
      // ignored ("\u00df" matches "ss").
      {"(?i)[\xc3\x9f]", "sS\xc3", "0 ", false, false},
      // A back-reference takes what its group took; what comes before it
      // still decides where a match starts, and a number past the groups
      // (an octal escape) likewise.
      {"(a)\\1", "a", "b", false, false},
      {"^(?:(//)\\s*\\1|(/\\*)\\2)", "/", "a ", false, true},
      {"x\\14y", "x", "y", false, false},
      // A comment ends at the first ")" no backslash escapes.
      {"(?#a\\)b)c|(?#\\\\)d", "cd", "ab)\\", false, false},
  };
  for (const Case& c : cases) {
    const LeadBytes lead = lead_bytes(c.pattern);
    for (const char* b = c.starts; *b != '\0'; ++b)
      EXPECT_TRUE(lead.bytes.test(static_cast<unsigned char>(*b))) << c.pattern << " starts at " << *b;
    for (const char* b = c.never; *b != '\0'; ++b)
      EXPECT_FALSE(lead.bytes.test(static_cast<unsigned char>(*b))) << c.pattern << " never at " << *b;
    EXPECT_EQ(lead.at_end, c.at_end) << c.pattern;
    EXPECT_EQ(lead.at_text_start && lead.after.count() == 1 && lead.after.test('\n'), c.line_start) << c.pattern;
  }
  // What is not followed may start anywhere.
  for (const char* pattern : {"\\k<x>", "(?(1)a|b)", "\\X", "(?~ab)", "(?W)a", "a\\Q", "[[:punct:]&&[^x]]",
                              "(?i)\xc3\xa9", "(unclosed", "x)", "", "a*", "(?=a)|(?!b)",
                              "@\xc1\xbc^|x", "a\xff"}) {
    EXPECT_TRUE(lead_bytes(pattern).bytes.all()) << pattern;
  }
}

TEST(TextmateLead, BytesAMatchCanStartAtInsideALine) {
  // At a place that is no line's start, branches that open with "^" or "\A"
  // (through look-aheads and plain groups) start nowhere: the bytes the
  // others start at, exactly as the bytes of the whole where nothing opens
  // so ("x^|y": the "^" stands past the start; "(?!^)", "(?<=^)": nothing
  // read of them).
  struct Case {
    const char* pattern;
    const char* inside;  // the ASCII bytes allowed inside a line; null: as at a line's start
    bool at_end;         // at the end of the text, inside a line
  };
  const Case cases[] = {
      {"^\\s*$|;", ";", false},
      {"(?=^|[;}])", ";}", false},
      {"^foo|\\Abar|baz", "b", false},
      {"(?:^|,)\\s*x", ",", false},
      {"(?=^\\s*$)|(?<!a)(?=\\s*$)", nullptr, true},
      {"(?:^\\s*)?x", "x", false},
      {"^", "", false},
      {"x^|y", nullptr, false},
      {"(?!^)x", nullptr, false},
      {"(?<=^)x", nullptr, false},
      {"(?:^|x)*y", nullptr, false},
      {"\\s*$", nullptr, true},
  };
  const std::bitset<256> ascii_bytes = (std::bitset<256>().set() << 128) >> 128;
  for (const Case& c : cases) {
    const LeadBytes lead = lead_bytes(c.pattern);
    EXPECT_EQ(lead.bytes_inside & ~lead.bytes, std::bitset<256>()) << c.pattern;
    if (c.inside == nullptr) {
      EXPECT_EQ(lead.bytes_inside, lead.bytes) << c.pattern;
      EXPECT_EQ(lead.at_end_inside, lead.at_end) << c.pattern;
      EXPECT_FALSE(lead.inside_differs) << c.pattern;
      continue;
    }
    EXPECT_TRUE(lead.inside_differs) << c.pattern;
    std::bitset<256> want;
    for (const char* b = c.inside; *b != '\0'; ++b) want.set(static_cast<unsigned char>(*b));
    EXPECT_EQ(lead.bytes_inside & ascii_bytes, want) << c.pattern;
    EXPECT_EQ(lead.at_end_inside, c.at_end) << c.pattern;
    EXPECT_FALSE(lead.everywhere()) << c.pattern;
  }
  // After the runs at a place inside a line, of blanks and of words (with
  // whether the end of the text may follow), where the whole says less.
  struct RunCase {
    const char* pattern;
    const char* after_blanks;
    bool blanks_at_end;
    const char* after_word;
    bool word_at_end;
  };
  const RunCase runs[] = {
      {"^\\s*(?:if|do)\\b|(?<!x)(?=\\s*$)", "\n\v\f\r", true, "", false},
      {"(?:^|,)\\s*x", "", false, "", false},
      {"^[a-z]+\\s*=|[a-z]+:", "", false, ":", false},
  };
  for (const RunCase& c : runs) {
    const LeadBytes lead = lead_bytes(c.pattern);
    auto bytes_of = [](const char* text) {
      std::bitset<256> b;
      for (const char* k = text; *k != '\0'; ++k) b.set(static_cast<unsigned char>(*k));
      return b;
    };
    EXPECT_EQ(lead.inside.after_blanks & ascii_bytes, bytes_of(c.after_blanks)) << c.pattern;
    EXPECT_EQ(lead.inside.after_blanks_at_end, c.blanks_at_end) << c.pattern;
    EXPECT_EQ(lead.inside.after_word & ascii_bytes, bytes_of(c.after_word)) << c.pattern;
    EXPECT_EQ(lead.inside.after_word_at_end, c.word_at_end) << c.pattern;
    EXPECT_TRUE(lead.inside.after_blanks != lead.runs.after_blanks || lead.inside.after_word != lead.runs.after_word)
        << c.pattern;
    EXPECT_TRUE(lead.inside_differs) << c.pattern;
  }
  // Where the whole allows a place the branches inside a line do not.
  const LeadBytes lead = lead_bytes("^\\s*(?:if|let)\\b|;");
  EXPECT_TRUE(lead.allows("let x;\n", 0, false));
  EXPECT_TRUE(lead.allows("a\nlet", 2, false));
  EXPECT_FALSE(lead.allows(" let x;\n", 1, false));
  EXPECT_TRUE(lead.allows(" let x;\n", 6, false));
}

TEST(TextmateLead, PlacesAroundTheStart) {
  // The byte before the start, word boundaries and opening repeats.
  struct Case {
    const char* pattern;
    const char* after;  // the bytes allowed before the start; "" when any
    bool at_text_start;
    bool word_boundary;
    const char* repeat;
  };
  const Case cases[] = {
      {"(?<=[])])\\s*(?=\\()", "])", false, false, ""},
      {"(?<=\\.|ab)x", ".b", false, false, ""},
      {"(?<!\\.)x", "", true, false, ""},
      {"^\\s*x", "\n", true, false, ""},
      {"(?:^|(?<=,))x", ",\n", true, false, ""},
      {"\\b(def)\\b", "", true, true, ""},
      {"\\b(a)|b", "", true, false, ""},
      {"\\s*(class)", "", true, false, " \t\n"},
      {"[ \\t]++x", "", true, false, " \t"},
      {"a+?b", "", true, false, "a"},
      {"\\s*x|y", "", true, false, ""},
      {"\\G\\s*x", "", true, false, ""},
      {"(\\s*)x", "", true, false, ""},
      {"\\s?x", "", true, false, ""},
      {"\\s{2,}x", "", true, false, ""},
  };
  // A negative look-behind of one character rules out the ASCII bytes that
  // character certainly is; of anything else (a negated bracket, a range,
  // two characters), none.
  const std::pair<const char*, const char*> ruled_out[] = {
      {"(?<![-\\w])x", "-_0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"},
      {"(?i)(?<![@:\\d])x", "@:0123456789"},
      {"(?<![\\w-])x", "-_0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"},
      {"(?<!\\d)x", "0123456789"},
      {"(?<![^a])x", ""},
      {"(?<![a-c])x", ""},
      {"(?<!ab)x", ""},
      {"(?<!\\.)x", ""},
  };
  for (const auto& [pattern, bytes] : ruled_out) {
    std::bitset<256> want;
    want.set();
    for (const char* b = bytes; *b != '\0'; ++b) want.reset(static_cast<unsigned char>(*b));
    const LeadBytes lead = lead_bytes(pattern);
    EXPECT_EQ(lead.after, want) << pattern;
    EXPECT_EQ(lead.after_elsewhere, want) << pattern;
    EXPECT_TRUE(lead.at_text_start) << pattern;
  }
  // Bytes every match holds.
  const std::pair<const char*, const char*> musts[] = {
      {"\\s*(class)\\s+", "clas"}, {"a|b", ""}, {"(?=x)y", "xy"}, {"(?i)ab", ""}, {"(?<=q)x", "x"},
      {"a?b", "b"},           {"(ab)+c", "abc"}, {"(ab)*c", "c"}, {"\\(\\)", "()"}, {"[ab]c", "c"}};
  for (const auto& [pattern, bytes] : musts) {
    std::bitset<256> want;
    for (const char* b = bytes; *b != '\0'; ++b) want.set(static_cast<unsigned char>(*b));
    EXPECT_EQ(lead_bytes(pattern).must, want) << pattern;
  }
  // Bytes every match holds, through calls of groups.
  for (const auto& [pattern, bytes] : std::initializer_list<std::pair<const char*, const char*>>{
           {"(?<q>[ab]x)\\s*\\g<q>", "x"}, {"(\\()\\g<1>", "("}, {"(y|\\g<1>z)", ""}, {"\\g<1>(q)", "q"}}) {
    std::bitset<256> want;
    for (const char* b = bytes; *b != '\0'; ++b) want.set(static_cast<unsigned char>(*b));
    EXPECT_EQ(lead_bytes(pattern).must, want) << pattern;
  }
  // \G holds only where the search starts.
  const LeadBytes g = lead_bytes("(?:^|\\G)\\s*x");
  EXPECT_TRUE(g.after.all());
  EXPECT_TRUE(g.at_text_start);
  EXPECT_EQ(g.after_elsewhere.count(), 1u);
  EXPECT_TRUE(g.after_elsewhere.test('\n'));
  EXPECT_TRUE(g.at_text_start_elsewhere);
  EXPECT_TRUE(lead_bytes("\\Gx").after_elsewhere.none());
  EXPECT_FALSE(lead_bytes("\\Gx").at_text_start_elsewhere);
  for (const Case& c : cases) {
    const LeadBytes lead = lead_bytes(c.pattern);
    std::bitset<256> after, repeat;
    if (*c.after == '\0') after.set();
    for (const char* b = c.after; *b != '\0'; ++b) after.set(static_cast<unsigned char>(*b));
    for (const char* b = c.repeat; *b != '\0'; ++b) repeat.set(static_cast<unsigned char>(*b));
    EXPECT_EQ(lead.after, after) << c.pattern;
    EXPECT_EQ(lead.at_text_start, c.at_text_start) << c.pattern;
    EXPECT_EQ(lead.word_boundary, c.word_boundary) << c.pattern;
    EXPECT_EQ((lead.repeat & repeat), repeat) << c.pattern;
    if (*c.repeat == '\0') {
      EXPECT_TRUE(lead.repeat.none()) << c.pattern;
    }
  }
}

TEST(TextmateLead, RepeatsOpeningARunOfBytes) {
  // An opening repeat reached through plain groups and past pieces that may
  // take nothing: a failure at a place of the run means one at the next
  // place of it. Less the bytes those pieces may take first; none where an
  // alternative, a repeated or atomic group, an assertion, options, \G or a
  // back-reference stands in the way.
  const std::pair<const char*, const char*> cases[] = {
      {"((::)?\\s*+)name\\(", " \t\n\v\f\r"},
      {"(\\s*)x", " \t\n\v\f\r"},
      {"(?:a)?\\s+b", " \t\n\v\f\r"},
      {"(?:(?<!\\w)foo)*(?<n>[ \t]*?)x", " \t"},
      {"x?[xy]*z", "y"},
      // One character, then a repeat of bytes that holds its own: a run of
      // those that starts at one of the first's.
      {"([$_a-z][$_0-9a-z]*)(?=\\s*=)", "$_abcdefghijklmnopqrstuvwxyz"},
      {"[A-Z][A-Za-z]+?\\(", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
      {"x?[a-c][a-z]*+\\.", "abc"},
      {"[a-z][0-9]*", ""},
      {"([a-z])[a-z]*=", ""},
      {"[a-z][a-z]{2}=", ""},
      {"[a-z]\\b[a-z]*=", ""},
      {"([a-z][a-z]*|y)z", ""},
      {"([a-z][a-z]*)?z", ""},
      {"(?<=\\.)[a-z][a-z]*", ""},
      {"([a-z][a-z]*)\\1", ""},
      {"(?:(?:a)?)?(?:b|c)?? *d", " "},
      {"(?:\\s*x|y)", ""},
      {"\\s*x|y", ""},
      {"(\\s*x)+y", ""},
      {"(\\s*x)?y", ""},
      {"(?>\\s*)x", ""},
      {"(?=a)\\s*x", ""},
      {"^\\s*x", ""},
      {"\\G\\s*x", ""},
      {"(\\s*)x\\1", ""},
      {"(?i:\\s*)x", ""},
      {"a{0,2}\\s*x", ""},
      {"a+\\s*x", "a"},
      {"\\s{2,}x", ""},
  };
  for (const auto& [pattern, bytes] : cases) {
    std::bitset<256> want;
    for (const char* b = bytes; *b != '\0'; ++b) want.set(static_cast<unsigned char>(*b));
    EXPECT_EQ(lead_bytes(pattern).run_repeat, want) << pattern;
  }
  // What was read of a group before does not change what the opening gives.
  const std::string group = "((?:a|bcdefghijklmnopqrstuvwxyz)?[ \t]*+)";
  EXPECT_TRUE(lead_bytes("x" + group + "y").run_repeat.none());
  for (int round = 0; round < 2; ++round) EXPECT_TRUE(lead_bytes(group + "y").run_repeat.test(' ')) << round;
}

TEST(TextmateLead, BytesAfterTheWordAMatchStartsAt) {
  // For a match that starts at an ASCII word character: the byte right after
  // the run of them ("" with `at_end`: only the end of the text; "" alone:
  // no match starts at one), whether that may be a byte outside ASCII; null
  // where a match may end inside the run or at its end without looking on.
  // Then the ASCII bytes likewise after the run of word characters and
  // blanks, for a match that starts at one of those.
  struct Case {
    const char* pattern;
    const char* ascii;
    bool high;
    bool at_end;
    const char* after_blanks;
  };
  const Case cases[] = {
      {"[A-Z_a-z]\\w*\\s*\\(", " \t\n\v\f\r(", true, false, "\n\v\f\r("},
      {"[A-Z_a-z][0-9A-Z_a-z]*\\s*+\\(", " \t\n\v\f\r(", true, false, "\n\v\f\r("},
      {"\\s*[a-z]+\\s*\\(", " \t\n\v\f\r(", true, false, "\n\v\f\r("},
      {"[A-Z_a-z][0-9A-Z_a-z]*\\(", "(", false, false, "("},
      // A word taken by a loop before the name is followed by what the loop
      // takes next.
      {"(?:[a-z]+::)*[a-z]+\\(", ":(", false, false, ":("},
      {"((::)?(?:(?<!\\w)[a-z]+::)*\\s*+)[a-z]+(?!\\w)\\s*+\\(", " \t\n\v\f\r:(", true, false, "\n\v\f\r:("},
      {"(?:\\s*+/\\*.*?\\*/)?[a-z]+\\(", "(", false, false, "\n\v\f\r/("},
      {"x\\d*;", ";", true, false, ";"},
      {"[a-z]{2}\\(", "(", false, false, "("},
      {"\\w+?,", ",", true, false, ","},
      {"(?i)id\\(", "(", true, false, "("},
      {"(?i)[\xc3\x9f]\\(", "(", false, false, "("},
      {"foo(?!\\w)\\s*=", " \t\n\v\f\r=", true, false, "\n\v\f\r="},
      {"foo\\b\\.", ".", false, false, "."},
      {"(?:this|self)(?=\\.)", ".", false, false, "."},
      {"(?=[a-z]+\\()", "(", false, false, "("},
      {"\\w+(?=\\s*=)", " \t\n\v\f\r=", true, false, "\n\v\f\r="},
      {"^\\w+:", ":", true, false, ":"},
      {"\\w+$", "\n\r", true, true, "\n\r"},
      {"\\w+\\z", "", true, true, ""},
      {"[a-z]+\\z", "", false, true, ""},
      {":+\\w+", "", false, false, ""},
      {"[a-z]+\\s", " \t\n\v\f\r", true, false, nullptr},
      {"(?!\\w)x|\\(", "", false, false, nullptr},
      {"a+|b+\\(", nullptr, false, false, nullptr},
      {"\\bfoo\\b", nullptr, false, false, nullptr},
      {"[a-z]+(?!\\w)", nullptr, false, false, nullptr},
      {"[a-z]+", nullptr, false, false, nullptr},
      {"[a-z]+\\b|\\(", nullptr, false, false, nullptr},
      {"(a)\\1\\(", nullptr, false, false, nullptr},
      {"(?<x>a)\\g<x>\\(", "(", false, false, "("},
      {"(a\\g<1>?)\\(", nullptr, false, false, nullptr},
      {"(?=a)", nullptr, false, false, nullptr},
      {"", nullptr, false, false, nullptr},
  };
  const std::bitset<256> ascii_bytes = (std::bitset<256>().set() << 128) >> 128;
  auto bytes = [](const char* text) {
    std::bitset<256> b;
    for (const char* c = text; *c != '\0'; ++c) b.set(static_cast<unsigned char>(*c));
    return b;
  };
  for (const Case& c : cases) {
    const LeadBytes lead = lead_bytes(c.pattern);
    if (c.ascii == nullptr) {
      EXPECT_TRUE(lead.runs.after_word.all() && lead.runs.after_word_at_end) << c.pattern;
    } else {
      EXPECT_EQ(lead.runs.after_word & ascii_bytes, bytes(c.ascii)) << c.pattern;
      EXPECT_EQ((lead.runs.after_word >> 128).any(), c.high) << c.pattern;
      EXPECT_EQ(lead.runs.after_word_at_end, c.at_end) << c.pattern;
    }
    if (c.after_blanks == nullptr) {
      EXPECT_TRUE(lead.runs.after_words.all() && lead.runs.after_words_at_end) << c.pattern;
    } else {
      EXPECT_EQ(lead.runs.after_words & ascii_bytes, bytes(c.after_blanks)) << c.pattern;
      EXPECT_EQ(lead.runs.after_words_at_end, c.at_end) << c.pattern;
    }
  }
  // For a match that starts at a blank: the ASCII bytes after the run of
  // blanks there; null where nothing is known.
  const std::pair<const char*, const char*> blank_cases[] = {
      {"\\s*[a-z]+\\(", "\n\v\f\rabcdefghijklmnopqrstuvwxyz"},
      {"\\s*+\\(", "\n\v\f\r("},
      {"[ \t]*\\(", "("},
      {"\\s*(?=x)", "\n\v\f\rx"},
      {"a\\(", ""},
      {"\\s+", nullptr},
      {"[ \t]*\\b", nullptr},
  };
  for (const auto& [pattern, after] : blank_cases) {
    const LeadBytes lead = lead_bytes(pattern);
    if (after == nullptr) {
      EXPECT_TRUE(lead.runs.after_blanks.all() && lead.runs.after_blanks_at_end) << pattern;
    } else {
      EXPECT_EQ(lead.runs.after_blanks & ascii_bytes, bytes(after)) << pattern;
      EXPECT_FALSE(lead.runs.after_blanks_at_end) << pattern;
    }
  }
}

TEST(TextmateLead, TextsAfterTheBlanksAMatchStartsAt) {
  // For a match that starts at a word character or a blank: the texts one
  // of which stands after the run of blanks there where a word character
  // does (words joined by "|"), or null where nothing is known beyond what
  // the bytes at the start and after the blanks say.
  struct Case {
    const char* pattern;
    const char* heads;
  };
  const Case cases[] = {
      {"\\s*+(?:const|static)\\b", "const|static"},
      {"\\s*+(?<!\\w)(?:(unsigned|s(?:igned|hort))|(int))(?!\\w)", "int|short|signed|unsigned"},
      {"\\G(0[Bb])[01]+", "0B|0b"},
      {"[ \t]*(?:if|while)", "if|while"},
      {" foo", "foo"},
      // Comments or blanks before the word: a comment opens with no word.
      {"(?:\\s*+/\\*.*?\\*/|\\s++)?(?:return|case)\\b", "case|return"},
      // An optional word, or what follows it.
      {"(?:__cdecl)?\\s*foo", "__cdecl|foo"},
      {"(?:ab|\\s)*cd", "ab|cd"},
      {"\\s*(?:ab|cd\\s*e)", "ab|cd"},
      {"\\s*[\n ]*foo", "foo"},
      // The words a first word goes on with: the shortest that starts others.
      {"\\s*(?:do|double|else)", "do|else"},
      // Nothing known: any word, case folded, a match that may end in the
      // blanks or take nothing, a word taken before a repeat goes round.
      {"\\s*\\w+", nullptr},
      {"(?i)\\s*const", nullptr},
      {"\\s*(?:foo)?", nullptr},
      {"\\s*(?=a)", nullptr},
      {"\\s*.x", nullptr},
      {"\\s+", nullptr},
      {"(ab)\\s*\\1c", "ab"},
      // No more than what the bytes at the start and after the blanks say.
      {"\\s*(?:a|b)", nullptr},
      {"\\s*+(/\\*)", nullptr},
      {"\\s*\\k<n>x", nullptr},
      {"\\s*(?:(?:\\w)?)+x", nullptr},
  };
  for (const Case& c : cases) {
    const LeadBytes lead = lead_bytes(c.pattern);
    if (c.heads == nullptr) {
      EXPECT_FALSE(lead.heads_known) << c.pattern;
      continue;
    }
    EXPECT_TRUE(lead.heads_known) << c.pattern;
    std::string got;
    for (const std::string& t : lead.heads) got += (got.empty() ? "" : "|") + t;
    EXPECT_EQ(got, c.heads) << c.pattern;
  }
}

TEST(TextmateLead, TextEveryMatchHolds) {
  const std::pair<const char*, const char*> cases[] = {
      {"\\boperator\\s*\\(", "operator"},
      {"abc|abd", "ab"},
      {"xabcx|yyabcd", "abc"},
      {"(?i)operator", ""},
      {"(?i:ab)cd", "cd"},
      {"(?<=abc)de", "de"},
      {"(?<!abc)de", "de"},
      {"(?=foo)f", "foo"},
      {"(?!foo)bar", "bar"},
      {"(x)?yz", "yz"},
      {"(?:abc){0,1}de", "de"},
      {"(?:abc)*", ""},
      {"(ab)+cd", "abcd"},
      {"a\\x41b\\.", "aAb."},
      {"a.b", ""},
      {"\xc3\xa9=", "\xc3\xa9="},
      // A group called holds what the group holds.
      {"(ab)c\\g<1>", "abcab"},
      {"(?<w>kw)_\\g<w>", "kw_kw"},
      {"(?<w>ab|abx)\\g<w>", "ab"},
      // A recursion, a call further on or of the whole pattern matches anything.
      {"(xy\\g<1>?zw)", "xy"},
      {"\\g<2>(ab)", "ab"},
      {"ab\\g<0>?", "ab"},
      {"(ab)\\g<-1>c", "ab"},
      {"(?<n>ab)(?<n>cd)\\g<n>", "abcd"},
      // A back-reference may take anything: the texts around it count.
      {"(ab)\\1", "ab"},
      {"(a)\\1xyz", "xyz"},
      {"(ab)\\1?cde", "cde"},
  };
  for (const auto& [pattern, text] : cases) EXPECT_EQ(lead_bytes(pattern).literal, text) << pattern;
}

TEST(TextmateLead, BytesOneOfWhichEveryMatchHolds) {
  // Rare enough to look for, and not implied by a byte every match holds.
  const std::pair<const char*, const char*> cases[] = {
      {"\\w+\\s*(?=[,;\\[])", ",;["},
      {"\\w+(?:\\(|\\{)", "({"},
      {"(?:\\w+|\\g<1>)\\s*(<|>)", "<>"},
      {"\\w+(?:[-+]|<<)=", ""},      // "=" every match holds
      {"\\w+(?:;|x|y)", ""},          // letters: too common
      {"\\w+(?:;)?", ""},
      {"\\w+(?![;,])", ""},
      {"(?<=[;,])\\w+", ""},
      {"(?i)\\w+[;,]", ",;"},
  };
  for (const auto& [pattern, bytes] : cases) {
    const LeadBytes lead = lead_bytes(pattern);
    std::string got(reinterpret_cast<const char*>(lead.one_of.data()), lead.one_of_count);
    std::string want = bytes;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << pattern;
  }
}

TEST(TextmateLead, WordsBetweenWordBounds) {
  // A list of words between word bounds; none for anything else.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"\\b(if|else|do)\\b", {"do", "else", "if"}},
      {"(?<!\\w)(?:nullptr|NULL|true)(?!\\w)", {"NULL", "nullptr", "true"}},
      {"\\b(?:__FMAF??|_x1)\\b", {"__FMA", "__FMAF", "_x1"}},
      {"\\b(?:ab?|cd)\\b", {"a", "ab", "cd"}},
      {"\\b(if|else)", {}},             // no bound after
      {"(if|else)\\b", {}},             // none before
      {"\\b(?i:if|else)\\b", {}},       // case-insensitive
      {"(?i)\\b(if|else)\\b", {}},
      {"\\b(if|el.e)\\b", {}},          // not a word
      {"\\b(if|else)+\\b", {}},         // repeated
      {"\\b(if|(?:else))\\b", {}},
      {"\\b(if|)\\b", {}},
      {"\\b(if|x?)\\b", {}},
      {"\\b(if|else)\\b\\s", {}},
      {"\\b(if|\xc3\xa9t\xc3\xa9)\\b", {}},  // outside ASCII
  };
  for (const auto& [pattern, words] : cases) EXPECT_EQ(lead_bytes(pattern).words, words) << pattern;
}

TEST(TextmateLead, TextsOneOfWhichEveryMatchHolds) {
  // Each alternative's text, none inside another; none where a match may hold
  // none of them at or after its start.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"(?<!\\w)(?:struct|class|union|enum)(?!\\w)", {"struct", "class", "union", "enum"}},
      // The universal opening (comments, spaces or nothing) holds no text;
      // the keywords after it do.
      {"(\\s++|(?<=\\W)|(?=\\W)|^|\\n?$|\\A|\\Z)((?<!\\w)(?:throw|catch|try)(?!\\w))", {"throw", "catch", "try"}},
      // A text inside another stands for both.
      {"(?:constexpr|const|volatile)", {"const", "volatile"}},
      {"co_(?:await|yield)", {"await", "yield"}},
      {"(?=(?:if|for)\\b)\\w+", {"if", "for"}},
      {"ab(?:cd|ef)+", {"cd", "ef"}},
      {"(?:foo|bar)|(?:baz|qux)", {"foo", "bar", "baz", "qux"}},
      {"(a|b)(?:xy|zw)\\g<1>", {"xy", "zw"}},
      {"(x)(?:foo|bar)\\1", {"foo", "bar"}},
      // None: an alternative may hold nothing, or the texts are optional,
      // matched without regard to case, looked back at or looked away from,
      // or too short.
      {"(?:foo|bar|\\w)", {}},
      {"(?:foo|bar)?x", {}},
      {"(?:foo|bar)*x", {}},
      {"(?:foo|bar){0,2}x", {}},
      {"(?i:foo|bar)", {}},
      {"(?i)(?:foo|bar)", {}},
      {"(?<=foo|bar)x", {}},
      {"(?<!foo|bar)x", {}},
      {"(?!foo|bar)\\w+", {}},
      {"(?:a|b)c", {}},
      {"(?:foo|bar|\\g<1>)(x)", {}},
  };
  for (const auto& [pattern, texts] : cases) {
    std::vector<std::string> got = lead_bytes(pattern).literals;
    std::vector<std::string> want = texts;
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << pattern;
  }
  // Too many alternatives for a set: none.
  std::string many = "(?:";
  for (int i = 0; i < 100; ++i) many += (i ? "|k" : "k") + std::to_string(1000 + i);
  EXPECT_TRUE(lead_bytes(many + ")").literals.empty());
}

using testing_samples::lines_of;

// Lines of other scripts added to each sample.
constexpr std::string_view SAMPLE_TAIL = "\xc3\xa9t\xc3\xa9 = \"\xe2\x82\xac\" # \xf0\x9f\x98\x80\n\t\tK\xe2\x84\xaa \xc5\xbf \n";

// The patterns a grammar's rules begin and end with.
std::set<int> regex_ids(const Grammar& g) {
  g.compile_all();
  return testing_samples::rule_patterns(g);
}

TEST(TextmateLead, EveryBundledPatternMatchesOnlyWhereItsLeadSays) {
  // Each language's patterns over its own sample (and a few lines of other
  // scripts): wherever a pattern matches, its lead allows the place.
  std::size_t matches = 0;
  std::size_t texts_checked = 0;  // matches of patterns with a set of texts
  std::size_t words_checked = 0;  // matches of patterns with a list of words
  std::size_t runs_checked = 0;   // matches inside a run of an opening repeat's bytes
  std::size_t words_ended = 0;    // matches at a word of patterns that know what follows it
  std::size_t blanks_ended = 0;   // likewise at a word or blank, after words and blanks
  std::size_t heads_checked = 0;  // matches at a word or blank of patterns that know the text after the blanks
  std::size_t inside_checked = 0;  // matches at a word or blank inside a line
  for (const auto& path : testing_samples::sample_files()) {
    const auto [info, found] = testing_samples::sample_grammar(path);
    ASSERT_NE(found, nullptr);
    const Grammar& g = *found;
    const std::string code = testing::read_file(path.string()) + std::string(SAMPLE_TAIL);
    const std::vector<std::string_view> lines = lines_of(code);
    for (int id : regex_ids(g)) {
      const Regex& rx = g.regex(id);
      if (rx.get() == nullptr) continue;
      const LeadBytes& lead = rx.lead();
      for (std::string_view line : lines) {
        for (std::size_t s = 0; s <= line.size(); ++s) {
          if (s < line.size() && (static_cast<unsigned char>(line[s]) & 0xC0) == 0x80) continue;
          // A failure at s-1 where the pattern opens with a repeat of that byte.
          if (s > 0 && lead.repeat.test(static_cast<unsigned char>(line[s - 1])) && rx.matches_at(line, s, false)) {
            EXPECT_TRUE(rx.matches_at(line, s - 1, false)) << info->name << ": " << rx.source() << " at " << s;
          }
          // Likewise inside a run of the bytes of a repeat further in.
          if (s > 0 && s < line.size() && lead.run_repeat.test(static_cast<unsigned char>(line[s - 1])) &&
              lead.run_repeat.test(static_cast<unsigned char>(line[s])) && rx.matches_at(line, s, false)) {
            EXPECT_TRUE(rx.matches_at(line, s - 1, false)) << info->name << ": " << rx.source() << " at " << s;
            runs_checked += 1;
          }
          // At a word, the byte after it is one a match may have there.
          if (s < line.size() && word_kind(static_cast<unsigned char>(line[s])) == 1 &&
              !(lead.runs.after_word.all() && lead.runs.after_word_at_end) && rx.matches_at(line, s, false)) {
            std::size_t end = s;
            while (end < line.size() && word_kind(static_cast<unsigned char>(line[end])) == 1) ++end;
            EXPECT_TRUE(end < line.size() ? lead.runs.after_word.test(static_cast<unsigned char>(line[end]))
                                          : lead.runs.after_word_at_end)
                << info->name << ": " << rx.source() << " at " << s << " of " << line;
            words_ended += 1;
          }
          // Likewise after the run of word characters and blanks.
          if (s < line.size() && (word_kind(static_cast<unsigned char>(line[s])) == 1 || line[s] == ' ' || line[s] == '\t') &&
              !(lead.runs.after_words.all() && lead.runs.after_words_at_end) && rx.matches_at(line, s, false)) {
            std::size_t end = s;
            while (end < line.size() &&
                   (word_kind(static_cast<unsigned char>(line[end])) == 1 || line[end] == ' ' || line[end] == '\t'))
              ++end;
            EXPECT_TRUE(end < line.size() ? lead.runs.after_words.test(static_cast<unsigned char>(line[end]))
                                          : lead.runs.after_words_at_end)
                << info->name << ": " << rx.source() << " at " << s << " of " << line;
            blanks_ended += 1;
          }
          if (s < line.size() && (line[s] == ' ' || line[s] == '\t') &&
              !(lead.runs.after_blanks.all() && lead.runs.after_blanks_at_end) && rx.matches_at(line, s, false)) {
            const std::size_t end = std::min(line.find_first_not_of(" \t", s), line.size());
            EXPECT_TRUE(end < line.size() ? lead.runs.after_blanks.test(static_cast<unsigned char>(line[end]))
                                          : lead.runs.after_blanks_at_end)
                << info->name << ": " << rx.source() << " at " << s << " of " << line;
          }
          // Inside a line, the bytes a match starts at there, and after the
          // runs of each kind, by what the lead says of such places.
          if (s > 0 && line[s - 1] != '\n' && rx.matches_at(line, s, false)) {
            const LeadBytes::Runs& in = lead.inside;
            EXPECT_TRUE(s < line.size() ? lead.bytes_inside.test(static_cast<unsigned char>(line[s]))
                                        : lead.at_end_inside)
                << info->name << ": " << rx.source() << " at " << s << " of " << line;
            auto run_end = [&](bool words, bool blanks) {
              std::size_t end = s;
              while (end < line.size() && ((words && word_kind(static_cast<unsigned char>(line[end])) == 1) ||
                                           (blanks && (line[end] == ' ' || line[end] == '\t'))))
                ++end;
              return end;
            };
            auto holds = [&](const std::bitset<256>& bytes, bool at_end, std::size_t end) {
              return end < line.size() ? bytes.test(static_cast<unsigned char>(line[end])) : at_end;
            };
            const bool word = s < line.size() && word_kind(static_cast<unsigned char>(line[s])) == 1;
            const bool blank = s < line.size() && (line[s] == ' ' || line[s] == '\t');
            if (word) {
              EXPECT_TRUE(holds(in.after_word, in.after_word_at_end, run_end(true, false)))
                  << info->name << ": " << rx.source() << " at " << s << " of " << line;
            }
            if (blank) {
              EXPECT_TRUE(holds(in.after_blanks, in.after_blanks_at_end, run_end(false, true)))
                  << info->name << ": " << rx.source() << " at " << s << " of " << line;
            }
            if (word || blank) {
              EXPECT_TRUE(holds(in.after_words, in.after_words_at_end, run_end(true, true)))
                  << info->name << ": " << rx.source() << " at " << s << " of " << line;
              inside_checked += 1;
            }
          }
          // The text after the blanks there, where a word character stands.
          if (s < line.size() && (word_kind(static_cast<unsigned char>(line[s])) == 1 || line[s] == ' ' || line[s] == '\t') &&
              lead.heads_known && (rx.matches_at(line, s, false) || rx.matches_at(line, s, true))) {
            const std::size_t head = std::min(line.find_first_not_of(" \t", s), line.size());
            if (head < line.size() && word_kind(static_cast<unsigned char>(line[head])) == 1) {
              EXPECT_TRUE(std::any_of(lead.heads.begin(), lead.heads.end(),
                                      [&](const std::string& t) { return line.substr(head, t.size()) == t; }))
                  << info->name << ": " << rx.source() << " at " << s << " of " << line;
              heads_checked += 1;
            }
          }
          for (bool anchored : {true, false}) {
            if (lead.allows(line, s, anchored)) {
              // Where it matches, the rest of the line holds the bytes every match holds.
              if ((!lead.must.any() && lead.literal.empty() && lead.one_of_count == 0 && lead.literals.empty() &&
                   lead.words.empty()) ||
                  !rx.matches_at(line, s, anchored))
                continue;
              if (!lead.words.empty()) {
                std::size_t end = s;
                while (end < line.size() && word_kind(static_cast<unsigned char>(line[end])) == 1) ++end;
                EXPECT_TRUE(std::binary_search(lead.words.begin(), lead.words.end(), std::string(line.substr(s, end - s))))
                    << info->name << ": " << rx.source() << " at " << s << " of " << line;
                words_checked += 1;
              }
              EXPECT_NE(line.find(lead.literal, s), std::string_view::npos)
                  << info->name << ": " << rx.source() << " at " << s << " of " << line;
              if (!lead.literals.empty()) {
                EXPECT_TRUE(std::any_of(lead.literals.begin(), lead.literals.end(),
                                        [&](const std::string& t) { return line.find(t, s) != std::string_view::npos; }))
                    << info->name << ": " << rx.source() << " at " << s << " of " << line;
                texts_checked += 1;
              }
              if (lead.one_of_count > 0) {
                EXPECT_NE(line.find_first_of(std::string_view(reinterpret_cast<const char*>(lead.one_of.data()),
                                                              lead.one_of_count),
                                             s),
                          std::string_view::npos)
                    << info->name << ": " << rx.source() << " at " << s << " of " << line;
              }
              for (std::size_t b = 0; b < 256; ++b)
                if (lead.must.test(b)) {
                  EXPECT_NE(line.find(static_cast<char>(b), s), std::string_view::npos)
                      << info->name << ": " << rx.source() << " at " << s << " of " << line;
                }
              continue;
            }
            const bool matched = rx.matches_at(line, s, anchored);
            EXPECT_FALSE(matched) << info->name << ": " << rx.source() << " matches at " << s << " of " << line;
            matches += matched;
          }
        }
      }
    }
  }
  EXPECT_EQ(matches, 0u);
  EXPECT_GT(texts_checked, 0u);
  EXPECT_GT(words_checked, 0u);
  EXPECT_GT(runs_checked, 0u);
  EXPECT_GT(words_ended, 0u);
  EXPECT_GT(blanks_ended, 0u);
  EXPECT_GT(heads_checked, 0u);
  EXPECT_GT(inside_checked, 0u);
}

TEST(TextmateLead, GroupsReadOnceKeepTheGroupsTheyNumber) {
  // A group called after a kept group's text was read again (in the same
  // pattern, or in a pattern read before) matches what it matched: here
  // always ";" (the groups around it are optional, the call is not).
  const char* cases[] = {
      "(?:(abcdefghijklmnopqrstuvwxyz;))?x(?:(abcdefghijklmnopqrstuvwxyz;))?y\\g<2>",
      "(?:(abcdefghijklmnopqrstuvwxyz;))?x(?:(abcdefghijklmnopqrstuvwxyz;))?y\\g<1>",
      "(?:(?<n>abcdefghijklmnopqrstuvwxyz;))?x\\g<n>",
      "((?<n>abcdefghijklmnopqrstuvwxyz;)|q)?x\\g<n>",
      "(?:(abcdefghijklmnopqrstuvwxyz;))?(?:(abcdefghijklmnopqrstuvwxyz;))?(zz)\\g<3>\\g<1>",
  };
  for (const char* pattern : cases)
    for (int round = 0; round < 2; ++round) EXPECT_TRUE(lead_bytes(pattern).must.test(';')) << pattern << " " << round;
}

bool same_lead(const LeadBytes& a, const LeadBytes& b) {
  return a.bytes == b.bytes && a.at_end == b.at_end && a.bytes_inside == b.bytes_inside &&
         a.at_end_inside == b.at_end_inside && a.inside == b.inside && a.inside_differs == b.inside_differs &&
         a.after == b.after && a.at_text_start == b.at_text_start &&
         a.after_elsewhere == b.after_elsewhere && a.at_text_start_elsewhere == b.at_text_start_elsewhere &&
         a.word_boundary == b.word_boundary && a.repeat == b.repeat && a.run_repeat == b.run_repeat &&
         a.runs == b.runs && a.must == b.must &&
         a.keys == b.keys &&
         a.key_count == b.key_count && a.one_of == b.one_of && a.one_of_count == b.one_of_count &&
         a.literal == b.literal && a.literals == b.literals && a.words == b.words && a.heads_known == b.heads_known &&
         a.heads == b.heads;
}

TEST(TextmateLead, ReadingGivesTheSameWhateverWasReadBefore) {
  // Groups are read once per text and thread: every bundled pattern, read on
  // one thread in order and on another in reverse, gives the same facts.
  std::vector<std::string> sources;
  for (const auto& path : testing_samples::sample_files()) {
    const auto [info, found] = testing_samples::sample_grammar(path);
    ASSERT_NE(found, nullptr);
    const Grammar& g = *found;
    g.compile_all();
    for (std::size_t r = 0; r < g.rule_count(); ++r) {
      const Rule& rule = g.rule(static_cast<int>(r));
      for (int id : {rule.regex, rule.end_regex})
        if (id >= 0) sources.push_back(g.regex(id).source());
    }
  }
  auto read_all = [&](bool reverse) {
    std::vector<LeadBytes> out(sources.size());
    std::thread([&] {
      for (std::size_t k = 0; k < sources.size(); ++k) {
        const std::size_t i = reverse ? sources.size() - 1 - k : k;
        out[i] = lead_bytes(sources[i]);
      }
    }).join();
    return out;
  };
  const std::vector<LeadBytes> forward = read_all(false), backward = read_all(true);
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const LeadBytes& a = forward[i];
    const LeadBytes& b = backward[i];
    EXPECT_TRUE(same_lead(a, b)) << sources[i];
  }
  EXPECT_GT(sources.size(), 1000u);
}

TEST(TextmateLead, LeadsReadAtBuildTimeAreTheLeadsReadNow) {
  // The embedded table holds every pattern of every bundled grammar, each as
  // the reader gives it, and the openings of those whose lead says nothing;
  // a text it does not hold is not found.
  const Registry& registry = Registry::builtin();
  std::size_t checked = 0, openings = 0;
  for (const GrammarInfo& info : registry.grammars()) {
    auto grammar = registry.grammar(info);
    ASSERT_TRUE(grammar.ok()) << info.name;
    const Grammar& g = *grammar.value();
    for (int id : regex_ids(g)) {
      const std::string& source = g.regex(id).source();
      LeadBytes built;
      ASSERT_TRUE(built_lead(source, built)) << info.name << ": " << source;
      EXPECT_TRUE(same_lead(built, lead_bytes(source))) << info.name << ": " << source;
      ++checked;
      // So are the openings of one whose lead says nothing.
      if (!built.everywhere()) continue;
      for (const std::string_view opening : pattern_openings(source)) {
        ASSERT_TRUE(built_lead(opening, built)) << info.name << ": " << opening;
        EXPECT_TRUE(same_lead(built, lead_bytes(opening))) << info.name << ": " << opening;
        ++openings;
      }
    }
  }
  EXPECT_GT(checked, 5000u);
  EXPECT_GT(openings, 0u);
  LeadBytes none;
  EXPECT_FALSE(built_lead("(?:not a pattern of any grammar)+\\d", none));
  EXPECT_FALSE(lead_table::find("", "", "x", none));
  EXPECT_FALSE(lead_table::find("VTLT\x03\0\0\0\xff\xff\xff\xff\0\0\0\0", "", "x", none));
}

// `table` with the entry hash `from` written as `to`.
std::string with_hash(std::string table, std::uint64_t from, std::uint64_t to) {
  std::string a, b;
  for (int i = 0; i < 8; ++i) {
    a += static_cast<char>((from >> (8 * i)) & 0xFF);
    b += static_cast<char>((to >> (8 * i)) & 0xFF);
  }
  const std::size_t at = table.find(a);
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos) table.replace(at, 8, b);
  return table;
}

TEST(TextmateLead, TableEntriesAreTakenForTheirTextOnly) {
  // An entry is found by its text's hash and taken only for that very text,
  // whether the text is in the bundle or in the table. No two texts of one
  // hash are known, so the table's hashes are written over to make them.
  std::string bundle = "head";
  auto record = [&](std::string_view text) {
    const std::size_t at = bundle.size();
    for (int i = 0; i < 4; ++i) bundle += static_cast<char>((text.size() >> (8 * i)) & 0xFF);
    bundle += text;
    return at;
  };
  const std::string a = "ab\\(", b = "cd\\(", c = "x?y", d = "z?y";  // of one length each
  lead_table::Writer w;
  w.add(a, lead_bytes(a), record(a));
  w.add(b, lead_bytes(b), record(b));
  w.add(c, lead_bytes(c));  // not in the bundle
  const std::string table = w.bytes();
  LeadBytes got;
  for (const std::string& text : {a, b, c}) {
    ASSERT_TRUE(lead_table::find(table, bundle, text, got)) << text;
    EXPECT_TRUE(same_lead(got, lead_bytes(text))) << text;
  }
  // A text of another's hash and length gets nothing from it.
  const std::string e = "ef\\(";
  EXPECT_FALSE(lead_table::find(with_hash(table, lead_table::hash(a), lead_table::hash(e)), bundle, e, got));
  EXPECT_FALSE(lead_table::find(with_hash(table, lead_table::hash(c), lead_table::hash(d)), bundle, d, got));
  // Of two texts of one hash side by side, each gets its own lead: the one
  // of the lower hash is given the higher, so that it comes first.
  const std::uint64_t ha = lead_table::hash(a), hb = lead_table::hash(b);
  const std::uint64_t low = std::min(ha, hb), high = std::max(ha, hb);
  const std::string& second = ha == high ? a : b;
  ASSERT_TRUE(lead_table::find(with_hash(table, low, high), bundle, second, got));
  EXPECT_TRUE(same_lead(got, lead_bytes(second)));
  EXPECT_TRUE(got.bytes.test(static_cast<unsigned char>(second[0])));
  // A text whose record lies outside the bundle it is read against is not found.
  EXPECT_FALSE(lead_table::find(table, bundle.substr(0, 6), a, got));
}

TEST(TextmateLead, PatternsTheEngineIsGivenInAnotherFormMatchAsWritten) {
  // Every bundled pattern compiled in another form (alternatives tried as
  // one, groups nothing reads left uncaptured) matches, at every place of its
  // language's sample (and a few lines of other scripts), with \G holding
  // there or not, the same text with the same groups as the pattern as
  // written (the groups read, for one with fewer).
  std::size_t rewritten = 0, fewer = 0;
  for (const auto& path : testing_samples::sample_files()) {
    const auto [info, found] = testing_samples::sample_grammar(path);
    ASSERT_NE(found, nullptr);
    const Grammar& g = *found;
    const std::string code = testing::read_file(path.string()) + std::string(SAMPLE_TAIL) + "  /* a */ int\n";
    const std::vector<std::string_view> lines = lines_of(code);
    for (int id : regex_ids(g)) {
      const Regex& rx = g.regex(id);
      const bool trimmed = rx.groups() >= 0;
      if ((engine_source(rx.source()) == rx.source() && !trimmed) || rx.get() == nullptr) continue;
      ++rewritten;
      if (trimmed) ++fewer;
      const Regex written(rx.source(), true);
      ASSERT_NE(written.get(), nullptr) << rx.source();
      int captured = 0;
      if (trimmed) engine_groups(engine_source(rx.source()), rx.groups(), captured);
      for (std::string_view line : lines) {
        for (std::size_t s = 0; s <= line.size(); ++s) {
          if (s < line.size() && (static_cast<unsigned char>(line[s]) & 0xC0) == 0x80) continue;
          for (bool anchored : {true, false}) {
            auto expected = written.groups_at(line, s, anchored);
            if (expected && trimmed) expected->resize(std::min(expected->size(), static_cast<std::size_t>(captured) + 1));
            EXPECT_EQ(rx.groups_at(line, s, anchored), expected)
                << info->name << ": " << rx.source() << " at " << s << " of " << line;
          }
        }
      }
    }
  }
  EXPECT_GT(rewritten, 0u);
  EXPECT_GT(fewer, 100u);
}

TEST(TextmateLead, QuickSetSearchAgreesWithSearchingEachSetAsOne) {
  // Every sample, repeated so that its pattern lists are searched as sets,
  // tokenized both ways gives the same tokens and scopes, and the quick way is
  // the one taken by default.
  const auto files = testing_samples::sample_files();
  std::size_t quick_samples = 0;
  for (const auto& path : files) {
    const auto [info, found] = testing_samples::sample_grammar(path);
    ASSERT_NE(found, nullptr);
    const Grammar& g = *found;
    const std::string sample = testing::read_file(path.string());
    std::string code;
    for (int i = 0; i < 8; ++i) code += sample;
    Tokenizer quick(g);
    Tokenizer whole(g);
    whole.set_quick_search(false);
    std::size_t n = 0;
    for (std::string_view line : lines_of(code)) {
      const std::vector<Token> a = quick.tokenize_line(line);
      const std::vector<Token>& b = whole.tokenize_line(line);
      ASSERT_EQ(a.size(), b.size()) << path << ":" << n;
      for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].start, b[i].start) << path << ":" << n;
        EXPECT_EQ(a[i].end, b[i].end) << path << ":" << n;
        EXPECT_EQ(quick.scope_text(a[i].scopes), whole.scope_text(b[i].scopes)) << path << ":" << n;
      }
      EXPECT_EQ(quick.last_line_truncated(), whole.last_line_truncated()) << path << ":" << n;
      ++n;
    }
    EXPECT_EQ(whole.quick_searches(), 0u) << path;
    quick_samples += quick.quick_searches() > 0;
  }
  // Some lists are searched pattern by pattern throughout; most samples reach sets.
  EXPECT_GT(quick_samples, files.size() / 2);
}

TEST(TextmateLead, LongLinesKeepTheirScopesToTheEnd) {
  // Lines of some thousand bytes, where a pattern that rules out the bytes
  // before its start is tried place by place (and, past so many places, the
  // rest is searched as one): what lies far into the line keeps its scopes,
  // and the tokens are those of searching each list as one wherever that way
  // does not give up on the line (searched as one, a pattern's backtracking
  // is bounded over all the places it is tried at, not at each).
  const Registry& registry = Registry::builtin();
  std::string rules, zeros, names, values;
  for (int i = 0; i < 100; ++i) rules += ".c" + std::to_string(i) + "{color:red;margin:0 auto}";
  for (int i = 0; i < 600; ++i) zeros += "0 ";
  for (int i = 0; i < 600; ++i) names += "--v" + std::to_string(i) + ":8px;";
  for (int i = 0; i < 800; ++i) values += "{\"k" + std::to_string(i) + "\":[1,true,\"v\"]},";
  struct Case {
    const char* language;
    std::string line;
    const char* tail;   // text near the end of the line
    const char* scope;  // a scope its first byte has
  };
  const Case cases[] = {
      {"css", rules + "a{display:none}\n", "none", "support.constant.property-value.css"},
      // A place allowed every other byte: more than the tries before the rest
      // is searched as one.
      {"css", "a{margin:" + zeros + "auto}\n", "auto", "support.constant.property-value.css"},
      {"css", ":root{" + names + "}b{color:red}\n", "color:red", "support.type.property-name.css"},
      {"json", "[" + values + "null]\n", "null", "constant.language.json"},
      {"javascript", "var a=[" + values + "x.length];\n", "length", "support.variable.property.js"},
  };
  std::size_t compared = 0;
  for (const Case& c : cases) {
    const Grammar& g = *registry.grammar(*registry.find_by_token(c.language)).value();
    Tokenizer quick(g);
    Tokenizer whole(g);
    whole.set_quick_search(false);
    const std::vector<Token> a = quick.tokenize_line(c.line);
    const std::vector<Token>& b = whole.tokenize_line(c.line);
    EXPECT_FALSE(quick.last_line_truncated()) << c.language;
    const std::size_t at = c.line.rfind(c.tail);
    std::string scopes;
    for (const Token& t : a)
      if (t.start <= at && at < t.end) scopes = quick.scope_text(t.scopes);
    EXPECT_NE(scopes.find(c.scope), std::string::npos) << c.language << ": " << scopes;
    if (whole.last_line_truncated()) continue;
    ++compared;
    ASSERT_EQ(a.size(), b.size()) << c.language;
    for (std::size_t i = 0; i < a.size(); ++i) {
      ASSERT_EQ(a[i].start, b[i].start) << c.language << " " << i;
      ASSERT_EQ(a[i].end, b[i].end) << c.language << " " << i;
      ASSERT_EQ(quick.scope_text(a[i].scopes), whole.scope_text(b[i].scopes)) << c.language << " " << i;
    }
  }
  EXPECT_GE(compared, 3u);
}

TEST(TextmateLead, OpeningsOfPatternsTheReadingDoesNotFollow) {
  // A back-reference by name is not followed by the reading, so the whole
  // pattern's lead allows every place; its longest opening that
  // the reading follows says where a match can start, unless the opening
  // cannot be cut off as written (an alternative at the outermost level, the
  // extended form, a comment or quoting, a group repeated).
  struct Case {
    const char* pattern;
    bool found;
    const char* bytes;      // bytes a match may start at
    const char* not_bytes;  // bytes none starts at
    bool after_a;           // whether a match may start after an "a" (\G not holding)
  };
  const Case cases[] = {
      {"(^|\\G)(\\s*)(`{3,}|~{3,})\\s*(?i:(css)((\\s+|[,:?{])\\k<x>*)?$)", true, " \t`~", "ac", false},
      {"(?i)(<)(math)(?=\\s|/?>)(?:((\\k<q>|\"[^\"]*\"|'[^']*')*)(>))?", true, "<", "am", true},
      // The longest opening holds a piece the reading does not follow: the
      // shortest is taken.
      {"(x)\\k<a>(y)\\k<b>", true, "x", "ay", true},
      {"(x?)(y)(z)\\k<b>", true, "xy", "za", true},
      {"(\\()\\k<b>", true, "(", "b\\", true},
      {"([)(])\\k<b>", true, ")(", "b[", true},
      {"\\k<b>(x)", false, "", "", true},
      {"(x)|\\k<b>", false, "", "", true},
      {"(x)\\k<b>|y", false, "", "", true},
      {"(?x)(x) # (\n\\k<b>", false, "", "", true},
      {"(?#(x)(y)\\k<b>", false, "", "", true},
      {"\\Q(x)\\E(y)\\k<b>", false, "", "", true},
      {"(x)*\\k<b>", false, "", "", true},
      {"(x){2}\\k<b>", false, "", "", true},
      {"(x)(\\k<b>", false, "", "", true},
      {"(x))\\k<b>", false, "", "", true},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(lead_bytes(c.pattern).everywhere()) << c.pattern;
    const std::optional<LeadBytes> lead = opening_lead(c.pattern);
    ASSERT_EQ(lead.has_value(), c.found) << c.pattern;
    if (!lead) continue;
    for (const char* b = c.bytes; *b; ++b)
      EXPECT_TRUE(lead->bytes.test(static_cast<unsigned char>(*b))) << c.pattern << " " << *b;
    for (const char* b = c.not_bytes; *b; ++b)
      EXPECT_FALSE(lead->bytes.test(static_cast<unsigned char>(*b))) << c.pattern << " " << *b;
    EXPECT_EQ(lead->after_elsewhere.test('a'), c.after_a) << c.pattern;
  }
  // The pattern's own lead is kept where it says anything.
  const Regex fence("(^|\\G)(\\s*)(`{3,}|~{3,})\\s*(?i:(css)((\\s+|[,:?{])[^`]*)?$)");
  EXPECT_FALSE(fence.start_lead().everywhere());
  EXPECT_TRUE(fence.start_lead().one_of_count > 0);
  const Regex plain("(^|\\G)\\s*```");
  EXPECT_EQ(&plain.start_lead(), &plain.lead());
  const Regex unread("(?i:[^b])(x)");
  EXPECT_EQ(&unread.start_lead(), &unread.lead());
}

TEST(TextmateLead, EveryBundledPatternMatchesOnlyWhereItsOpeningSays) {
  // Each language's patterns whose lead says nothing, over its own sample
  // and lines that open code fences and tags: wherever one matches, its
  // opening's lead allows the place, and the rest of the line holds what
  // every match of the opening holds.
  std::size_t openings = 0, matches = 0;
  const std::string extra = "```css\n  ~~~ Ruby {x}\n```\n<div class=\"a\">\n</SVG>\n<math>\n**bold** _x_ `c`\n";
  for (const auto& path : testing_samples::sample_files()) {
    const auto [info, found] = testing_samples::sample_grammar(path);
    ASSERT_NE(found, nullptr);
    const Grammar& g = *found;
    const std::string code = testing::read_file(path.string()) + std::string(SAMPLE_TAIL) + extra;
    const std::vector<std::string_view> lines = lines_of(code);
    for (int id : regex_ids(g)) {
      const Regex& rx = g.regex(id);
      const LeadBytes& lead = rx.start_lead();
      if (&lead == &rx.lead() || rx.get() == nullptr) continue;
      ++openings;
      for (std::string_view line : lines) {
        for (std::size_t s = 0; s <= line.size(); ++s) {
          if (s < line.size() && (static_cast<unsigned char>(line[s]) & 0xC0) == 0x80) continue;
          for (bool anchored : {true, false}) {
            if (!rx.matches_at(line, s, anchored)) continue;
            ++matches;
            EXPECT_TRUE(lead.allows(line, s, anchored))
                << info->name << ": " << rx.source() << " at " << s << " of " << line;
            if (!lead.words.empty()) {
              std::size_t end = s;
              while (end < line.size() && word_kind(static_cast<unsigned char>(line[end])) == 1) ++end;
              EXPECT_TRUE(
                  std::binary_search(lead.words.begin(), lead.words.end(), std::string(line.substr(s, end - s))))
                  << info->name << ": " << rx.source() << " at " << s << " of " << line;
            }
            EXPECT_NE(line.find(lead.literal, s), std::string_view::npos) << info->name << ": " << rx.source();
            if (!lead.literals.empty()) {
              EXPECT_TRUE(std::any_of(lead.literals.begin(), lead.literals.end(),
                                      [&](const std::string& t) { return line.find(t, s) != std::string_view::npos; }))
                  << info->name << ": " << rx.source() << " at " << s << " of " << line;
            }
            for (unsigned k = 0; k < lead.key_count; ++k)
              EXPECT_NE(line.find(static_cast<char>(lead.keys[k]), s), std::string_view::npos)
                  << info->name << ": " << rx.source() << " at " << s << " of " << line;
            if (lead.one_of_count > 0) {
              EXPECT_NE(line.find_first_of(std::string_view(reinterpret_cast<const char*>(lead.one_of.data()),
                                                            lead.one_of_count),
                                           s),
                        std::string_view::npos)
                  << info->name << ": " << rx.source() << " at " << s << " of " << line;
            }
          }
        }
      }
    }
  }
  EXPECT_GT(openings, 0u);
  EXPECT_GT(matches, 0u);
}

}  // namespace
}  // namespace vorn::textmate
