// The quick search of a pattern list gone over to sets: what it leaves out at
// a place by the bytes and texts its members need, it leaves out only where
// they cannot match, whichever scan asks, and in whatever order.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "samples.h"
#include "vorn/textmate/grammar.h"
#include "vorn/textmate/tokenizer.h"

namespace vorn::textmate {
namespace {

std::unique_ptr<Grammar> grammar_of(std::string_view json) {
  auto g = Registry::builtin().compile(json);
  EXPECT_TRUE(g.ok()) << (g.ok() ? "" : g.error());
  return g.ok() ? std::move(g.value()) : nullptr;
}

// The scope stack of the token holding byte `col`.
std::string scope_of(const Tokenizer& tk, const std::vector<Token>& tokens, std::size_t col) {
  for (const Token& t : tokens)
    if (t.start <= col && col < t.end) return tk.scope_text(t.scopes);
  return "<none>";
}

// Two tokenizers of one grammar: one searching quickly, one searching each
// set as one.
struct QuickAndWhole {
  std::unique_ptr<Grammar> quick_grammar, whole_grammar;
  std::unique_ptr<Tokenizer> quick, whole;
  explicit QuickAndWhole(std::string_view json) : quick_grammar(grammar_of(json)), whole_grammar(grammar_of(json)) {
    if (!quick_grammar || !whole_grammar) return;
    quick = std::make_unique<Tokenizer>(*quick_grammar);
    whole = std::make_unique<Tokenizer>(*whole_grammar);
    whole->set_quick_search(false);
  }
};

// Words that make a box's list long enough to go over to sets, and the lines
// that open a box and search its list often enough that it does.
constexpr const char* BOX_WORDS = R"J(
      {"match":"\\ba\\b","name":"w.a"},{"match":"\\bb1\\b","name":"w.b"},{"match":"\\bc1\\b","name":"w.c"},
      {"match":"\\bd1\\b","name":"w.d"},{"match":"\\be1\\b","name":"w.e"},{"match":"\\bf1\\b","name":"w.f"}]}}})J";
std::vector<std::string> box_opening() {
  std::vector<std::string> lines = {"[\n"};
  for (int i = 0; i < 24; ++i) lines.push_back(std::string(static_cast<std::size_t>(i), ' ') + "a\n");
  return lines;
}

// A box ("[" to "]") whose list holds a pattern matching "k=x" where \G holds
// or after "(", a line of "<" whose rest is scanned as boxes, and words
// enough that the box's list is searched as sets.
const std::string BOXES = std::string(R"J({"scopeName":"source.box","patterns":[{"include":"#box"}],
  "repository":{
    "box":{"begin":"\\[","end":"\\]","name":"box","patterns":[
      {"match":"<(.*\\n)","name":"rest","captures":{"1":{"patterns":[{"include":"#box"}]}}},
      {"match":"(?:\\G|(?<=\\())k=x","name":"kx"},)J") + BOX_WORDS;

TEST(TextmateSetSearch, ACaptureScannedFromBeforeWhereTheLineWasSearchedFindsItsMembers) {
  // On the last line, the box's list is searched from its start: "k=x" after
  // "(" is asked for at the "k" of "(kx=", which holds each of its bytes
  // after it but is past the only "k=x" of the line (at byte 2): the text
  // cannot match from byte 3 on. The match of "<" then scans its rest as a
  // box, whose list is searched again from byte 2, where \G holds and "k=x"
  // matches. Each way of searching finds it there.
  QuickAndWhole t(BOXES);
  ASSERT_TRUE(t.quick && t.whole);
  Tokenizer& quick = *t.quick;
  Tokenizer& whole = *t.whole;
  std::vector<std::string> lines = box_opening();
  lines.push_back("<[k=x(kx=\n");
  for (const std::string& line : lines) {
    std::vector<Token> a;
    testing_samples::expect_same_tokens(quick, whole, line, &a);
    if (HasFatalFailure()) return;
    if (line[0] == '<') {
      EXPECT_EQ(scope_of(quick, a, 2), "source.box box rest box kx");
      EXPECT_EQ(scope_of(quick, a, 6), "source.box box rest box");
    }
  }
  EXPECT_GT(quick.quick_searches(), 0u);  // the box's list went over to sets
}

// Patterns whose leads tell the byte after the run of words or blanks at a
// start, the texts every match holds (one of them past ASCII) and a list of
// words; the same list scanned again inside "<...>" and in the words of
// "%...5%" but the last, where the search sees the text up to their end only
// (in the latter, a word character goes on past it).
constexpr const char* RUNS = R"J({"scopeName":"source.runs","patterns":[
    {"match":"<([^>]*)>","name":"angle","captures":{"1":{"patterns":[{"include":"#items"}]}}},
    {"match":"%(\\w+)\\s*\\d%","name":"cut","captures":{"1":{"patterns":[{"include":"#items"}]}}},
    {"include":"#items"}],
  "repository":{"items":{"patterns":[
    {"match":"[A-Za-z_]\\w*\\s*\\(","name":"call"},
    {"match":"[ \\t]+=>","name":"arrow"},
    {"match":"\\w+(?=::cd)","name":"qual"},
    {"match":"(?:->|\\.)m\\b","name":"member"},
    {"match":"\u00e9\\w","name":"acc"},
    {"match":"\\b(?:if|else|while)\\b","name":"kw"},
    {"match":"\\w+\\s*$","name":"last"}]}}})J";

TEST(TextmateSetSearch, RunsAndTextsOfEveryLengthAndPlaceAreJudgedAsTheEngineMatches) {
  // Runs of word characters and blanks of every length up to past two
  // steps of sixteen bytes, starting at every place of such a step, ended
  // by what the members need after them or by the end of the text (of the
  // line, of "<...>" or of the words of "%...5%"); the texts the members
  // hold, whole, cut short or
  // lacking a byte. The quick search must find what the search of each set
  // as one finds.
  QuickAndWhole t(RUNS);
  ASSERT_TRUE(t.quick && t.whole);
  Tokenizer& quick = *t.quick;
  Tokenizer& whole = *t.whole;
  const std::vector<std::string> ends = {"(",    " (",   "\t \t(", ";",   " =>", "\t=>", "=",   "::cd", "::c",
                                         "->m",  "-m",   ".m ",    ".mm", "\u00e9x", "\u00e9", " if", " iff(", ""};
  std::vector<std::string> lines;
  for (std::size_t lead = 0; lead < 17; lead += 4)
    for (std::size_t n = 0; n <= 36; ++n)
      for (const std::string& end : ends) {
        const std::string run = std::string(lead, n % 3 == 0 ? '\t' : ' ') + std::string(n, n % 2 ? 'w' : '_') + end;
        lines.push_back(run + "\n");
        lines.push_back(run);  // no line end: the run reaches the end of the text
        lines.push_back("<" + run + ">(" + run + "\n");
        lines.push_back("%" + std::string(lead, 'v') + std::string(n, 'u') + "5% " + end + "\n");
        lines.push_back(std::string(n, ' ') + "x" + std::string(n, ' ') + end + " y::cd\n");
      }
  std::size_t answered = 0;
  for (const std::string& line : lines) {
    const std::vector<Token> a = quick.tokenize_line(line);
    const std::vector<Token>& b = whole.tokenize_line(line);
    ASSERT_EQ(a.size(), b.size()) << line;
    for (std::size_t i = 0; i < a.size(); ++i) {
      ASSERT_EQ(a[i].start, b[i].start) << line;
      ASSERT_EQ(a[i].end, b[i].end) << line;
      ASSERT_EQ(quick.scope_text(a[i].scopes), whole.scope_text(b[i].scopes)) << line;
    }
    answered = quick.quick_searches();
  }
  EXPECT_GT(answered, lines.size());  // the lists went over to sets
}

// A box whose list, once gone over to sets, holds patterns with \G (one
// group) and without (the other): a match of the latter ends the search of
// the former there, which goes on from there on the next search. A match in
// the box holds a box in its first group and names its second: the box's
// list, scanned in the first, last matches its end, whose groups are set
// elsewhere.
const std::string BOUNDS = std::string(R"J({"scopeName":"source.bound","patterns":[{"include":"#box"}],
  "repository":{
    "box":{"begin":"\\[","end":"(\\])( ?)( ?)","name":"box",
      "endCaptures":{"2":{"name":"e2"},"3":{"name":"e3"}},"patterns":[
      {"match":"<(\\S*) (\\S*)","name":"pair","captures":{"1":{"patterns":[{"include":"#box"}]},"2":{"name":"second"}}},
      {"match":"(?:\\G|(?<=\\())k=x","name":"kx"},
      {"match":"(?:\\G|(?<=;))z\\d","name":"zd"},)J") + BOX_WORDS;

TEST(TextmateSetSearch, ASetSearchedUpToAnotherSetsMatchGoesOnFromThere) {
  QuickAndWhole t(BOUNDS);
  ASSERT_TRUE(t.quick && t.whole);
  Tokenizer& quick = *t.quick;
  Tokenizer& whole = *t.whole;
  const std::vector<std::string> lines = box_opening();
  struct Expect {
    std::size_t col;
    const char* scopes;
  };
  // Each line with the scopes at some of its bytes.
  const std::vector<std::pair<std::string, std::vector<Expect>>> cases = {
      // The words end the search of the \G set again and again before it
      // finds "k=x" after "(" and "z1" after ";".
      {"a (k=x b1 ;z1 c1 (k=x a\n",
       {{0, "source.bound box w.a"}, {3, "source.bound box kx"}, {7, "source.bound box w.b"},
        {11, "source.bound box zd"}, {14, "source.bound box w.c"}, {18, "source.bound box kx"}, {22, "source.bound box w.a"}}},
      // No match of the \G set up to the words, none after them.
      {"a b1 c1 d1 k=x z1\n", {{0, "source.bound box w.a"}, {11, "source.bound box"}, {15, "source.bound box"}}},
      // \G holds where a box begins: the search from there is not one kept.
      {"] [k=x a [z1 ;z1 (k=x\n",
       {{3, "source.bound box kx"}, {7, "source.bound box w.a"}, {10, "source.bound box"},
        {14, "source.bound box zd"}, {18, "source.bound box kx"}}},
      {"]]\n", {}},
      {"[\n", {}},
      // The box in the first group is scanned with the box's list too: the
      // second group is where the match found it.
      {"<[a] b1\n", {{2, "source.bound box pair box w.a"}, {5, "source.bound box pair second"}}},
      {"<[(k=x] b1 a\n",
       {{3, "source.bound box pair box kx"}, {8, "source.bound box pair second"}, {11, "source.bound box w.a"}}},
  };
  for (const std::string& line : lines) {
    testing_samples::expect_same_tokens(quick, whole, line);
    if (HasFatalFailure()) return;
  }
  ASSERT_GT(quick.quick_searches(), 0u);  // the box's list went over to sets
  for (const auto& [line, expects] : cases) {
    std::vector<Token> a;
    testing_samples::expect_same_tokens(quick, whole, line, &a);
    if (HasFatalFailure()) return;
    for (const Expect& e : expects) EXPECT_EQ(scope_of(quick, a, e.col), e.scopes) << line << " at " << e.col;
  }
}

// Lists searched pattern by pattern that share a pattern ("b+", kept once
// for the line): in the line's list it is searched only up to a match found
// before it, and the list of the angle entered at the same place searches it
// on from there.
constexpr const char* SHARED = R"J({"scopeName":"source.shared","patterns":[
    {"match":"(?=bb>)","name":"z"},
    {"include":"#shared"},
    {"begin":"(?=<)","end":">","name":"angle","patterns":[{"include":"#shared"}]},
    {"match":"q","name":"q"}],
  "repository":{"shared":{"match":"b+","name":"shared"}}})J";

TEST(TextmateSetSearch, APatternSearchedUpToAnotherMatchIsSearchedOnFromThere) {
  auto g = grammar_of(SHARED);
  ASSERT_TRUE(g);
  Tokenizer t(*g);
  struct Case {
    std::string line;
    std::vector<std::pair<std::size_t, const char*>> scopes;
  };
  const std::vector<Case> cases = {
      // At 0 the line's list finds "(?=bb>)" at 1, so "b+" is searched up to
      // 0; the angle's list then finds it at 1, right after.
      {"<bb>\n", {{1, "source.shared angle shared"}, {2, "source.shared angle shared"}}},
      {"q <bb> bb q\n",
       {{0, "source.shared q"}, {3, "source.shared angle shared"}, {7, "source.shared shared"},
        {10, "source.shared q"}}},
      // "b+" searched up to "q" again and again, then found past them.
      {"q q q bb <bbb> b\n",
       {{2, "source.shared q"}, {6, "source.shared shared"}, {10, "source.shared angle shared"},
        {15, "source.shared shared"}}},
  };
  for (const Case& c : cases) {
    const std::vector<Token> tokens = t.tokenize_line(c.line);
    for (const auto& [col, scopes] : c.scopes) EXPECT_EQ(scope_of(t, tokens, col), scopes) << c.line << " at " << col;
  }
}

}  // namespace
}  // namespace vorn::textmate
