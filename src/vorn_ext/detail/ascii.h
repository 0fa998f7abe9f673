#pragma once
// Small ASCII helpers shared by the extension library's setting readers.

#include <string>
#include <string_view>

namespace vorn_ext::detail {

// A copy with the letters A to Z in lower case; every other byte unchanged.
inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace vorn_ext::detail
