// The sample source files the grammar tests read (every regular file of
// tests/fixtures/textmate, in name order), the pattern texts of a grammar
// document, and a text's lines tokenized as text.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "test_support.h"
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

}  // namespace vorn::textmate::testing_samples
