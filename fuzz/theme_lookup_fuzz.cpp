// The style of a scope stack under a theme of random items: what the theme
// finds (trying only the items whose needed heads the stack has) is what
// trying every item in order on the whole stack gives.
//
// Input: a byte with the number of items, then per item a byte for its
// properties and bytes building its selector from a few scope names and
// operators (up to a byte 0xFF); the rest builds stacks, one byte a scope,
// each stack ended by 0xFF.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "vorn/textmate/theme.h"

namespace theme_lookup_harness {

namespace vt = vorn::textmate;

// Names sharing heads and prefixes, so that selectors and stacks meet often.
constexpr std::string_view NAMES[] = {
    "source", "source.cpp", "string", "string.quoted", "string.quoted.double.cpp", "meta",
    "meta.block", "meta.block.cpp", "comment", "comment.line", "keyword.control", "keyword",
    "entity.name.function", "punctuation.definition.string", "*", "*.quoted", "text.html", "markup.bold"};
constexpr std::string_view OPS[] = {" ", " ", " ", ", ", " - ", " & ", " (", ") ", "L:", "R:", " > ", "|"};

vt::TokenStyle every_item_style(const vt::Theme& theme, vt::ScopePath path) {
  vt::SelectorScore best_fg = 0, best_bg = 0, best_font = 0;
  vt::TokenStyle out;
  if (theme.settings().foreground) out.foreground = *theme.settings().foreground;
  if (theme.settings().background) out.background = *theme.settings().background;
  for (const vt::ThemeItem& item : theme.items()) {
    auto m = item.selector.match(path);
    if (!m) continue;
    if (item.style.foreground && m->score >= best_fg) {
      best_fg = m->score;
      out.foreground = *item.style.foreground;
    }
    if (item.style.background && m->score >= best_bg) {
      best_bg = m->score;
      out.background = *item.style.background;
    }
    if (item.style.font_style && m->score >= best_font) {
      best_font = m->score;
      out.font_style = *item.style.font_style;
    }
  }
  return out;
}

}  // namespace theme_lookup_harness

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace theme_lookup_harness;
  vorn::fuzz::Input in(data, size);
  const int nitems = in.byte() % 40;
  std::vector<vt::ThemeItem> items;
  for (int i = 0; i < nitems && !in.rest().empty(); ++i) {
    const std::uint8_t props = in.byte();
    std::string text;
    for (int n = 0; n < 24 && !in.rest().empty(); ++n) {
      const std::uint8_t b = in.byte();
      if (b == 0xFF) break;
      if (b & 0x80) text += OPS[b % std::size(OPS)];
      else {
        if (!text.empty() && text.back() != ' ' && text.back() != '(' && text.back() != ':') text += ' ';
        text += NAMES[b % std::size(NAMES)];
      }
    }
    auto sel = vt::Selector::parse(text);
    if (!sel.ok() || sel.value().empty()) continue;
    vt::ThemeItem item;
    item.selector = std::move(sel.value());
    const auto shade = static_cast<std::uint8_t>(i + 1);
    if (props & 1) item.style.foreground = vt::Rgba{shade, 0, 0, 0xFF};
    if (props & 2) item.style.background = vt::Rgba{0, shade, 0, 0xFF};
    if (props & 4) item.style.font_style = static_cast<std::uint8_t>(props >> 4);
    items.push_back(std::move(item));
  }
  const vt::Theme theme("fuzz", vt::ThemeSettings{vt::Rgba{1, 1, 1, 0xFF}, std::nullopt}, std::move(items));

  std::vector<std::string_view> path;
  auto check = [&] {
    FUZZ_CHECK(theme.style_for(path) == every_item_style(theme, path));
    path.clear();
  };
  while (!in.rest().empty()) {
    const std::uint8_t b = in.byte();
    if (b == 0xFF) {
      check();
      continue;
    }
    // A high byte repeats the name before it many times (a deep run of one
    // region) or adds a scope of a head of its own (many kinds of scope).
    if (b >= 0xF0 && !path.empty()) {
      const std::string_view last = path.back();
      for (int r = 0; r < (b - 0xEF) * 9; ++r) path.push_back(last);
    } else if (b >= 0xE0) {
      static const std::vector<std::string> KINDS = [] {
        std::vector<std::string> k;
        for (int i = 0; i < 48; ++i) k.push_back("kind" + std::to_string(i) + ".x");
        return k;
      }();
      for (int r = 0; r < (b - 0xDF) * 3; ++r) path.push_back(KINDS[(path.size() + r) % KINDS.size()]);
    } else {
      path.push_back(NAMES[b % std::size(NAMES)]);
    }
    if (path.size() > 600) check();
  }
  check();
  return 0;
}
