#include "vorn_cli/words.h"

#include "vorn_cli/mode.h"

namespace vorn_cli {

std::vector<std::string_view> words_without_values(std::span<const std::string> words) {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--") break;
    if (takes_value(w)) {
      ++i;
      continue;
    }
    out.push_back(w);
  }
  return out;
}

}  // namespace vorn_cli
