// Shared helpers of the tests that read golden tables: tab-separated lines whose
// fields escape tabs, newlines and other characters with a backslash.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vorn/utf8.h"

namespace vorn::testing {

// The text of one escaped field: \t and \n are a tab and a newline, \xHH is the
// character U+00HH (as UTF-8), and a backslash before anything else stands for
// that character.
inline std::string unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    const char c = s[++i];
    if (c == 't') {
      out += '\t';
    } else if (c == 'n') {
      out += '\n';
    } else if (c == 'x' && i + 2 < s.size()) {
      const int cp = std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16);
      utf8::append(out, static_cast<char32_t>(cp));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// The fields of a table line, split at every tab.
inline std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return fields;
}

}  // namespace vorn::testing
