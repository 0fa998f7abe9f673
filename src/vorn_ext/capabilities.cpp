#include "vorn_ext/capabilities.h"

#include "vorn/utf8.h"

#include <fmt/format.h>

namespace vorn_ext::capabilities {
namespace {

bool needs_escape(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E ||
         c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string escape_controls(std::string_view text) {
  std::string out;
  bool changed = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto start = i;
    char32_t c = 0;
    const std::size_t n = vorn::utf8::scan(text, i, c);
    i += n ? n : 1;
    if (n && needs_escape(c)) {
      if (!changed) {
        out.reserve(text.size() + 8);
        out.append(text.substr(0, start));
        changed = true;
      }
      fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    } else if (changed) {
      out.append(text.substr(start, i - start));
    }
  }
  if (!changed) return std::string(text);
  return out;
}

}  // namespace vorn_ext::capabilities
