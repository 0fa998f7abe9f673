#include "vorn/line_ends.h"

#include <cstring>

namespace vorn {

void strip_line_ends(std::string& text, std::size_t from, std::string& held) {
  // Held spaces that a line feed follows are dropped at once.
  if (!held.empty()) {
    if (from == text.size() || text[from] != '\n') text.insert(from, held);
    held.clear();
  }
  // Line by line: each line's text moves down over the spaces dropped so far,
  // without the spaces it ends in.
  char* data = text.data();
  const std::size_t size = text.size();
  std::size_t out = from;
  std::size_t in = from;
  while (in < size) {
    const void* found = std::memchr(data + in, '\n', size - in);
    const std::size_t stop = found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - data) : size;
    std::size_t end = stop;
    // Padding runs long: eight spaces at a time first.
    while (end - in >= 8 && std::memcmp(data + end - 8, "        ", 8) == 0) end -= 8;
    while (end > in && data[end - 1] == ' ') --end;
    if (out != in && end > in) std::memmove(data + out, data + in, end - in);
    out += end - in;
    if (found == nullptr) {
      held.assign(stop - end, ' ');
      break;
    }
    data[out++] = '\n';
    in = stop + 1;
  }
  text.resize(out);
}

}  // namespace vorn
