// The quick search of a pattern list gone over to sets: what it leaves out at
// a place by the bytes and texts its members need, it leaves out only where
// they cannot match, whichever scan asks, and in whatever order.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// A box ("[" to "]") whose list holds a pattern matching "k=x" where \G holds
// or after "(", a line of "<" whose rest is scanned as boxes, and words
// enough that the box's list is searched as sets.
constexpr const char* BOXES = R"J({"scopeName":"source.box","patterns":[{"include":"#box"}],
  "repository":{
    "box":{"begin":"\\[","end":"\\]","name":"box","patterns":[
      {"match":"<(.*\\n)","name":"rest","captures":{"1":{"patterns":[{"include":"#box"}]}}},
      {"match":"(?:\\G|(?<=\\())k=x","name":"kx"},
      {"match":"\\ba\\b","name":"w.a"},{"match":"\\bb1\\b","name":"w.b"},{"match":"\\bc1\\b","name":"w.c"},
      {"match":"\\bd1\\b","name":"w.d"},{"match":"\\be1\\b","name":"w.e"},{"match":"\\bf1\\b","name":"w.f"}]}}})J";

TEST(TextmateSetSearch, ACaptureScannedFromBeforeWhereTheLineWasSearchedFindsItsMembers) {
  // On the last line, the box's list is searched from its start: "k=x" after
  // "(" is asked for at the "k" of "(kx=", which holds each of its bytes
  // after it but is past the only "k=x" of the line (at byte 2): the text
  // cannot match from byte 3 on. The match of "<" then scans its rest as a
  // box, whose list is searched again from byte 2, where \G holds and "k=x"
  // matches. Each way of searching finds it there.
  auto quick_g = grammar_of(BOXES);
  auto whole_g = grammar_of(BOXES);
  ASSERT_TRUE(quick_g && whole_g);
  Tokenizer quick(*quick_g);
  Tokenizer whole(*whole_g);
  whole.set_quick_search(false);
  std::vector<std::string> lines = {"[\n"};
  for (int i = 0; i < 24; ++i) lines.push_back(std::string(static_cast<std::size_t>(i), ' ') + "a\n");
  lines.push_back("<[k=x(kx=\n");
  for (const std::string& line : lines) {
    const std::vector<Token> a = quick.tokenize_line(line);
    const std::vector<Token>& b = whole.tokenize_line(line);
    ASSERT_EQ(a.size(), b.size()) << line;
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].start, b[i].start) << line;
      EXPECT_EQ(a[i].end, b[i].end) << line;
      EXPECT_EQ(quick.scope_text(a[i].scopes), whole.scope_text(b[i].scopes)) << line;
    }
    if (line[0] == '<') {
      EXPECT_EQ(scope_of(quick, a, 2), "source.box box rest box kx");
      EXPECT_EQ(scope_of(quick, a, 6), "source.box box rest box");
    }
  }
  EXPECT_GT(quick.quick_searches(), 0u);  // the box's list went over to sets
}

}  // namespace
}  // namespace vorn::textmate
