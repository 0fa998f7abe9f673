// The forms the engine is given for patterns: look-behinds split by length,
// openings that match nothing tried as one and lists of words factored, each
// matching as the pattern is written.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <new>
#include <string>
#include <string_view>

#include "vorn/textmate/grammar.h"

namespace vorn::textmate {
namespace {

// Lines where the words of the patterns below meet the start of the text,
// other words, punctuation and letters outside ASCII.
constexpr std::string_view LINES[] = {
    "if(x) else y\n",     "return foo(1);\n", "\xc3\xa9if x \xc3\xa9\n", "  while\tdo\n",
    "x.yz->w ab::c\n",    "",                 "ifelse if_ if\n",         "abcd bc cd d a\n",
    "aa abc ca cb ba\n",  "double float in int elif\n",
    "atomic_commit alignas and_eq asm const_cast consteval co_yield constexpr\n",
};

// The pattern as the engine is given it matches, at every place of every
// line, with \G holding there or not, the same text with the same groups as
// the pattern as written.
void expect_same_matches(const char* pattern) {
  const Regex engine{pattern};
  const Regex written{pattern, true};
  ASSERT_NE(written.get(), nullptr) << pattern;
  ASSERT_NE(engine.get(), nullptr) << pattern;
  std::size_t matched = 0;
  for (std::string_view line : LINES) {
    for (std::size_t s = 0; s <= line.size(); ++s) {
      if (s < line.size() && (static_cast<unsigned char>(line[s]) & 0xC0) == 0x80) continue;
      for (bool anchored : {true, false}) {
        const auto expected = written.groups_at(line, s, anchored);
        EXPECT_EQ(engine.groups_at(line, s, anchored), expected) << pattern << " at " << s << " of " << line;
        matched += expected.has_value();
      }
    }
  }
  EXPECT_GT(matched, 0u) << pattern;
}

TEST(TextmateEngineForm, LookBehindsOfSeveralLengthsAreSplitByLength) {
  struct Case {
    const char* pattern;
    bool split;
  };
  const Case cases[] = {
      // A group of words after "a non-word character or the line's start".
      {"(?<!(?:\\W|^)(?:if|else|while|do))\\b\\w+", true},
      {"(?<=(?:\\W|^)(?:return|do|case|in))\\s*\\w", true},
      {"(\\w+)(?<!(?:\\W|^)(?:ab|abcd|c|e))\\b", true},
      // Alternatives of different lengths at the top, a class, a character
      // outside ASCII (one character of two bytes) and escaped punctuation.
      {"(?<!\\.|->|::|\\.\\*|->\\*|\\(|\\[|,)\\b\\w+", true},
      {"(?<=[.:]|::|\xc3\xa9|->|\\(|\\[\\[|<|,)\\w", true},
      // Of one length already, too few alternatives to be worth it, or of a
      // form not written out: repeats, look-arounds inside, other escapes,
      // options set in the pattern.
      {"(?<=\\s|\\(\\()\\w+", false},
      {"(?<!ab|cd)x", false},
      {"(?<=\\bif|else|for|do|in|case|try|new)\\s", false},
      {"(?<=i\\x66|else|for|do|in|case|try|new)\\s", false},
      {"(?i)(?<!if|else|for|do|in|case|try|new)\\s", false},
      {"[(?<!a|bc|d|e|f|g|h|i)]x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split_look_behinds(c.pattern) != c.pattern, c.split) << c.pattern;
    expect_same_matches(c.pattern);
  }
  // A repeated look-behind, which the engine refuses, is not split into a
  // form it would take.
  for (const char* pattern : {"(?<=(?:\\W|^)(?:ab|c|d|e))?\\w", "(?<!ab|c|d|e|f|g|h|i)?\\w",
                              "(?<=a|bc|d|e|f|g|h|i){2}x"}) {
    EXPECT_EQ(split_look_behinds(pattern), pattern);
    EXPECT_EQ(Regex(pattern, true).get(), nullptr) << pattern;
    EXPECT_EQ(Regex(pattern).get(), nullptr) << pattern;
  }
  // One in a repeated group the engine refuses as written (and would take
  // split) leaves the pattern refused.
  for (const char* pattern : {"(?:do|(?<=\\W|^|a|b|c|d|e|ff)|)?x", "(?:do|(?<=(?:\\W|^)(?:ab|c|d|e)))?x"}) {
    EXPECT_NE(split_look_behinds(pattern), pattern);
    EXPECT_EQ(Regex(pattern, true).get(), nullptr) << pattern;
    EXPECT_EQ(Regex(pattern).get(), nullptr) << pattern;
  }
  // Nor is a pattern that is not valid UTF-8, whose stray bytes the engine
  // may read together with what follows them.
  for (const char* pattern : {"d\xff\xff(?<=cd||c|d|e|f|g|h)=c", "\xc3(?<!a|bc|d|e|f|g|h|i)x"})
    EXPECT_EQ(split_look_behinds(pattern), pattern);
  EXPECT_EQ(factor_word_lists("\xff(?:if|int|in|else|elif|while|for|float)"),
            "\xff(?:if|int|in|else|elif|while|for|float)");
}

TEST(TextmateEngineForm, OpeningsThatMatchNothingAreTriedAsOne) {
  // The C++ grammar's opening of alternatives that match nothing, in a group
  // of its own or after other alternatives.
  for (const char* pattern :
       {"(\\s++|(?<=\\W)|(?=\\W)|^|\\n?$|\\A|\\Z)((?<!\\w)(?:if|else)(?!\\w))",
        "(?:do|(?<=\\W)|(?=\\W)|^|\\n?$|\\A|\\Z)\\s*(\\w+)"}) {
    EXPECT_NE(engine_source(pattern), pattern);
    expect_same_matches(pattern);
  }
  // A repeat of such a group, which the engine refuses as written (it holds
  // anchors), is refused in our form too, where the anchors sit in a group.
  for (const char* pattern : {"(?:a|(?<=\\W)|(?=\\W)|^|\\n?$|\\A|\\Z)?b",
                              "(?:B_cde|(?<=\\W)|(?=\\W)|^|\\n?$|\\A|\\Z)?:$|\\A",
                              "(?:a|(?<=\\W)|(?=\\W)|^|\\n?$|\\A|\\Z)*b"}) {
    EXPECT_NE(engine_source(pattern), pattern);
    EXPECT_EQ(Regex(pattern, true).get(), nullptr) << pattern;
    EXPECT_EQ(Regex(pattern).get(), nullptr) << pattern;
  }
}

TEST(TextmateEngineForm, ListsOfWordsAreFactoredByTheirFirstLetters) {
  struct Case {
    const char* pattern;
    bool factored;
  };
  const Case cases[] = {
      {"\\b(?:if|int|in|else|elif|while|for|float|do|double)\\b", true},
      // Words that are the starts of others: the shorter one, listed first,
      // is still the one a capture takes first.
      {"(a|ab|abc|b|bc|c|cd|d)", true},
      {"(abc|ab|a|bc|b|cd|c|d)", true},
      {"(?!(?:aa|ab|a|b|ba|bb|c|ca)\\b)\\w+", true},
      {"(?=(?:aa|ab|a|b|ba|bb|c|ca)\\b)\\w+ (\\w+)", true},
      // Words that share several letters after the first, and words listed
      // twice.
      {"\\b(?:atomic_cancel|atomic_commit|atomic_noexcept|alignas|alignof|and|and_eq|asm)\\b", true},
      {"(const|const_cast|consteval|constexpr|consteval|co_await|co_yield|constexpr)", true},
      // Too short a list, not all words, or under options.
      {"(?:a|ab|b|bc|c|cd|d)", false},
      {"(?:if|int|in|else|elif|while|for|flo.t)", false},
      {"(?i)(?:if|int|in|else|elif|while|for|float)", false},
      {"[(?:if|int|in|else|elif|while|for|float)]", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(factor_word_lists(c.pattern) != c.pattern, c.factored) << c.pattern;
    expect_same_matches(c.pattern);
  }
}

#if !defined(__SANITIZE_ADDRESS__)
// In a child process whose address space may grow by `headroom` bytes more:
// compiles a pattern with Oniguruma, and ends with 0 once compiled, 1 when the
// compile threw std::bad_alloc, 2 when it failed otherwise.
int compile_in_bounded_child(std::size_t headroom) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::size_t size_kib = 0;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmSize:", 0) == 0) size_kib = std::stoul(line.substr(7));
    const rlim_t bound = static_cast<rlim_t>(size_kib * 1024 + headroom);
    const rlimit limit{bound, bound};
    if (size_kib == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
    try {
      const Regex regex{"(?:(a|b)+c|[[:alpha:]]{2,}d)"};
      ::_exit(regex.get() != nullptr ? 0 : 2);
    } catch (const std::bad_alloc&) {
      ::_exit(1);
    }
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(TextmateEngineForm, APlainTextPatternIsReadAsItsBytes) {
  // What each pattern reads as, or nullptr where it is no plain text; the
  // engine finds the matches of one that is where its bytes stand, at every
  // place of every line, with \G holding there or not.
  struct Case {
    const char* pattern;
    const char* text;
  };
  const Case cases[] = {
      {";", ";"},
      {"\\)", ")"},
      {"=>", "=>"},
      {"}", "}"},
      {"\\{\\{", "{{"},
      {"\\.\\.\\.", "..."},
      {"\\\\", "\\"},
      {"a b", "a b"},
      {"#!", "#!"},
      {"\\\"x", "\"x"},
      {"", nullptr},        // matches everywhere
      {"a|b", nullptr},
      {"a+", nullptr},
      {"(;)", nullptr},     // a group
      {"\\d", nullptr},
      {"\\n", nullptr},
      {"\\<", nullptr},
      {"\\", nullptr},
      {"{", nullptr},
      {")", nullptr},       // does not compile
      {"]", nullptr},
      {"x$", nullptr},
      {"\\Gx", nullptr},
      {"\t", nullptr},
      {"\xc3\xa9", nullptr},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", nullptr},  // longer than is read
  };
  const std::string_view lines[] = {"a;b); => }{{ ...\\ a b\n", "\"x #!;;\n", "{{{)\xc3\xa9; }}\n", ""};
  for (const Case& c : cases) {
    const Regex rx{c.pattern};
    const std::string* text = rx.plain_text();
    if (!c.text) {
      EXPECT_EQ(text, nullptr) << c.pattern;
      continue;
    }
    ASSERT_NE(text, nullptr) << c.pattern;
    EXPECT_EQ(*text, c.text);
    ASSERT_NE(rx.get(), nullptr) << c.pattern;
    std::size_t matched = 0;
    for (std::string_view line : lines)
      for (std::size_t s = 0; s <= line.size(); ++s)
        for (bool anchored : {true, false}) {
          const auto groups = rx.groups_at(line, s, anchored);
          const bool here = line.substr(s).starts_with(*text);
          EXPECT_EQ(groups.has_value(), here) << c.pattern << " at " << s << " of " << line;
          if (groups) {
            EXPECT_EQ(*groups, (std::vector<std::pair<int, int>>{
                                   {static_cast<int>(s), static_cast<int>(s + text->size())}}))
                << c.pattern;
          }
          matched += here;
        }
    EXPECT_GT(matched, 0u) << c.pattern;
  }
}

// Oniguruma's parser frees a part of its tree twice when one of its own
// allocations fails, and the C library then ends the process ("double free
// or corruption": a 1 MB C++ patch under 31, 33 or 39 MB of address space).
// Under a bound, a compile that could not have its memory fails as an
// allocation does instead, and one that can have it compiles.
TEST(EngineRoom, UnderABoundACompileWithoutItsMemoryFailsAsAnAllocation) {
  EXPECT_EQ(compile_in_bounded_child(256 << 10), 1);
  EXPECT_EQ(compile_in_bounded_child(64 << 20), 0);
}
#endif

}  // namespace
}  // namespace vorn::textmate
