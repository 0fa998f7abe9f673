// Every bundled language over a fixture of its own: the tokens with their scope
// stacks, and the spans and styles a colour theme gives them, compared with the
// committed goldens in tests/fixtures/textmate/golden (VORN_UPDATE_GOLDEN=1
// rewrites them after a deliberate change).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"
#include "samples.h"
#include "vorn/syntax/grammar_adapter.h"
#include "vorn/textmate/grammar.h"
#include "vorn/textmate/tokenizer.h"

namespace vorn::textmate {
namespace {


// Calls f with the number, from 0, and the text of each line in order, its '\n' included: "a\nb"
// gives (0, "a\n") and (1, "b"). Text that ends in '\n' gets no empty line after it, and empty
// text gives no call.
template <typename F>
void for_each_line(std::string_view code, F&& f) {
  std::size_t start = 0;
  for (std::size_t n = 0; start < code.size(); ++n) {
    std::size_t nl = code.find('\n', start);
    std::size_t end = nl == std::string_view::npos ? code.size() : nl + 1;
    f(n, code.substr(start, end - start));
    start = end;
  }
}

// Writes newlines and tabs as escapes so that a token stays on one line of the golden; other bytes
// are copied as they are.
std::string printable(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else out += c;
  }
  return out;
}

TEST(TextmateGolden, TokensAndThemeSpansOfEveryLanguage) {
  const Registry& registry = Registry::builtin();
  const auto files = testing_samples::sample_files();
  // With too few samples the loop below could pass having compared little or nothing.
  ASSERT_GE(files.size(), 20u);
  for (const auto& path : files) {
    const std::string name = path.filename().string();
    // Drops the dot, ".cpp" to "cpp". A sample needs an extension, as substr(1) of an empty string
    // throws.
    const std::string language = path.extension().string().substr(1);
    const GrammarInfo* info = registry.find_by_extension(language);
    ASSERT_NE(info, nullptr) << name;
    auto grammar = registry.grammar(*info);
    ASSERT_TRUE(grammar.ok()) << name;
    const std::string code = testing::read_file(path.string());

    std::string tokens;
    // One tokenizer takes the file's lines in order, so what a line leaves open can reach the
    // next.
    Tokenizer tokenizer(*grammar.value());
    for_each_line(code, [&](std::size_t n, std::string_view line) {
      for (const Token& t : tokenizer.tokenize_line(line)) {
        tokens += std::to_string(n) + ":" + std::to_string(t.start) + "-" + std::to_string(t.end) + " [" +
                  printable(line.substr(t.start, t.end - t.start)) + "] " + tokenizer.scope_text(t.scopes) + "\n";
      }
      // Asked straight after its line, before the next call replaces the answer.
      if (tokenizer.last_line_truncated()) tokens += "(truncated)\n";
    });
    testing::expect_golden_file("textmate/golden/" + name + ".tokens", tokens);

    // The highlighter gets the whole text at once and splits it into lines itself.
    auto highlighted = syntax::GrammarHighlighter().highlight(code, info->name, "monokai");
    ASSERT_TRUE(highlighted.ok()) << name;
    std::string spans;
    for (std::size_t n = 0; n < highlighted.value().lines.size(); ++n) {
      const auto& line = highlighted.value().lines[n];
      for (const auto& s : line.spans)
        spans += std::to_string(n) + ":" + std::to_string(s.start) + "-" + std::to_string(s.end) + " " +
                 s.style.definition() + "\n";
      // A newline's style is held apart from the spans and written only where there is one.
      if (line.newline_style) spans += std::to_string(n) + ":\\n " + line.newline_style->definition() + "\n";
    }
    testing::expect_golden_file("textmate/golden/" + name + ".monokai", spans);
  }
}

}  // namespace
}  // namespace vorn::textmate
