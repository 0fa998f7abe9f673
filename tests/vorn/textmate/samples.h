// The sample source files the grammar tests read (every regular file of
// tests/fixtures/textmate, in name order), and the pattern texts of a grammar
// document.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "test_support.h"
#include "vorn/textmate/json.h"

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

}  // namespace vorn::textmate::testing_samples
