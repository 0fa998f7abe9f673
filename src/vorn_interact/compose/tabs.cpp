/*
 * Lays out and paints the title bar of a tab container and maps between tab numbers and action
 * names. The spans recorded while painting are what a mouse click is later matched against.
 */
#include "vorn_interact/compose/tabs.h"

#include <charconv>

#include <fmt/format.h>

#include "vorn/cells.h"

#include "vorn_interact/fatal.h"

namespace vorn_interact::compose {

TabBar tab_bar(std::span<const std::string> titles, std::size_t active, const vorn::Style& active_style,
               const vorn::Style& inactive_style, std::size_t width) {
  TabBar out;
  std::size_t end = 0;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    if (i > 0) {
      if (end < width) out.line.emplace_back(" ");
      ++end;
    }
    const std::string shown = kit::shown(titles[i]);
    const std::size_t start = end;
    // The 2 counts the space on either side of the title: "ab" then "c" cover [0, 4) and [5, 8).
    // Spans are recorded even past `width`, so their indexes match the titles.
    end = start + vorn::cells::cell_len(shown) + 2;
    out.spans.emplace_back(start, end);
    // What lies past the width is cut anyway: only the part shown is kept.
    if (start < width) {
      const std::string_view kept = detail::visible_prefix(shown, width - start);
      out.line.emplace_back(" " + std::string(kept) + " ", i == active ? active_style : inactive_style);
    }
  }
  out.line = kit::fit(out.line, width);
  return out;
}

vorn::Style active_tab_style() {
  auto style = vorn::Style::parse("bold reverse");
  if (style.ok()) return std::move(style).value();
  fatal::internal_error("a built-in style");
  return vorn::Style();
}

void declare_tab_key(BindingTable& bindings, std::size_t n) {
  if (n == 0 || n > 9) return;
  bindings.declare(fmt::format("tab-{}", n), keymap::keys(fmt::format("alt+{}", n)), fmt::format("show tab {}", n),
                   true);
}

std::optional<std::size_t> tab_number(std::string_view action) {
  if (!action.starts_with("tab-")) return std::nullopt;
  std::string_view digits = action.substr(4);
  // std::from_chars takes no plus sign, so one is removed first; a second one still makes the
  // parse fail.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::size_t k = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), k);
  // The end check turns down trailing text such as "tab-3x", and the error check a number too
  // large for size_t.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return k == 0 ? 0 : k - 1;
}

}  // namespace vorn_interact::compose
