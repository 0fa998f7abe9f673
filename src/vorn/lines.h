// vorn::next_line: reading a text a line at a time, for readers that take
// both "\n" and "\r\n" line ends.
#pragma once

#include <cstddef>
#include <string_view>

namespace vorn {

// The line of `text` that starts at `start`, without its line feed and the
// carriage return before it; `start` moves past the line feed (to the end of
// `text` after the last line). A final line feed starts no further line, and a
// carriage return ends a line only before a line feed.
inline std::string_view next_line(std::string_view text, std::size_t& start) noexcept {
  const std::size_t nl = text.find('\n', start);
  if (nl == std::string_view::npos) {
    const std::string_view line = text.substr(start);
    start = text.size();
    return line;
  }
  std::string_view line = text.substr(start, nl - start);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  start = nl + 1;
  return line;
}

}  // namespace vorn
