#pragma once
// The command line's words as the commands recognised before the option
// parser read them.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorn_cli {

// The words before the first "--", leaving out each option that takes a value
// (takes_value) together with the word after it. The views point into `words`.
std::vector<std::string_view> words_without_values(std::span<const std::string> words);

}  // namespace vorn_cli
