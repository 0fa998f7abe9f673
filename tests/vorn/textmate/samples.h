// The sample source files the grammar tests read (every regular file of
// tests/fixtures/textmate, in name order), the patterns of a grammar and the
// pattern texts of a grammar document, and a text's lines tokenized as text.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "test_support.h"
#include "vorn/textmate/grammar.h"
#include "vorn/textmate/json.h"
#include "vorn/textmate/tokenizer.h"

namespace vorn::textmate::testing_samples {

inline std::vector<std::filesystem::path> sample_files() {
  std::vector<std::filesystem::path> out;
  for (const auto& entry : std::filesystem::directory_iterator(testing::fixture_path("textmate")))
    if (entry.is_regular_file()) out.push_back(entry.path());
  std::sort(out.begin(), out.end());
  return out;
}

// The builtin grammar of a sample, by its extension, and what the registry
// tells of it; a null grammar (the test failing) for one that has none.
struct SampleGrammar {
  const GrammarInfo* info = nullptr;
  const Grammar* grammar = nullptr;
};
inline SampleGrammar sample_grammar(const std::filesystem::path& path) {
  const Registry& registry = Registry::builtin();
  const GrammarInfo* info = registry.find_by_extension(path.extension().string().substr(1));
  EXPECT_NE(info, nullptr) << path;
  if (!info) return {};
  auto grammar = registry.grammar(*info);
  EXPECT_TRUE(grammar.ok()) << path;
  return {info, grammar.ok() ? grammar.value() : nullptr};
}

// The patterns a grammar's rules begin and end with (each once).
inline std::set<int> rule_patterns(const Grammar& g) {
  std::set<int> ids;
  for (std::size_t r = 0; r < g.rule_count(); ++r)
    for (int id : {g.rule(static_cast<int>(r)).regex, g.rule(static_cast<int>(r)).end_regex})
      if (id >= 0) ids.insert(id);
  return ids;
}

// Every "match", "begin", "end" and "while" text under a grammar document.
inline void pattern_texts(const json::Node& value, std::unordered_set<std::string_view>& out) {
  if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) pattern_texts(value.item(i), out);
  } else if (value.is_object()) {
    for (std::size_t m = 0; m < value.size(); ++m) {
      const std::string_view key = value.key(m);
      const json::Node member = value.value(m);
      if (member.is_string() && (key == "match" || key == "begin" || key == "end" || key == "while"))
        out.insert(member.as_string());
      else
        pattern_texts(member, out);
    }
  }
}

// A text's lines, each with its line feed.
inline std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    out.push_back(text.substr(start, end - start));
    start = end;
  }
  return out;
}

// Every line's tokens, scope texts, cut flag and stack depth, as text.
inline std::string tokens_text(Tokenizer& tk, std::string_view code) {
  std::string out;
  for (std::string_view line : lines_of(code)) {
    for (const Token& t : tk.tokenize_line(line))
      out += std::to_string(t.start) + "-" + std::to_string(t.end) + " " + tk.scope_text(t.scopes) + "\n";
    out += tk.last_line_truncated() ? "cut " : "";
    out += std::to_string(tk.stack_depth()) + "\n";
  }
  return out;
}

// The quick set search gives a line the tokens and scopes the plain one
// (`whole`, with set_quick_search(false)) gives it; the quick tokens in
// `quick_tokens` when it is not null.
inline void expect_same_tokens(Tokenizer& quick, Tokenizer& whole, const std::string& line,
                               std::vector<Token>* quick_tokens = nullptr) {
  const std::vector<Token> a = quick.tokenize_line(line);
  const std::vector<Token>& b = whole.tokenize_line(line);
  if (quick_tokens) *quick_tokens = a;
  ASSERT_EQ(a.size(), b.size()) << line;
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].start, b[i].start) << line;
    EXPECT_EQ(a[i].end, b[i].end) << line;
    EXPECT_EQ(quick.scope_text(a[i].scopes), whole.scope_text(b[i].scopes)) << line;
  }
}

}  // namespace vorn::textmate::testing_samples
