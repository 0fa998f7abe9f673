// A reStructuredText grid table `depth` levels deep, each the one cell of the
// one around it, "innermost" at the centre: each level draws what it holds to
// measure it and again to show it (for the tests and the benchmarks).
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace vorn_ext::rst::testing {

inline std::string nested_grid_table(std::size_t depth) {
  std::vector<std::string> lines{"innermost"};
  for (std::size_t d = 0; d < depth; ++d) {
    std::size_t width = 0;
    for (const std::string& l : lines) width = std::max(width, l.size() + 2);
    std::vector<std::string> wrapped{"+" + std::string(width, '-') + "+"};
    for (const std::string& l : lines) wrapped.push_back("| " + l + std::string(width - 1 - l.size(), ' ') + "|");
    wrapped.push_back(wrapped.front());
    lines = std::move(wrapped);
  }
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

}  // namespace vorn_ext::rst::testing
