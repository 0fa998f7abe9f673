// vorn::textmate::theme: colour themes of the grammar highlighter.
//
// A theme has default settings (foreground, background) and items, each a scope
// selector with a style modifier. The style of a scope stack takes each property
// (foreground, background, font style) separately from the best-scoring item that
// sets it (a later item wins a tie) and falls back to the settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/result.h"
#include "vorn/textmate/selector.h"

namespace vorn::textmate {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 0xFF;
  bool operator==(const Rgba&) const = default;
};

// Parses "#rgb", "#rgba", "#rrggbb" or "#rrggbbaa".
std::optional<Rgba> parse_hex_color(std::string_view text);

namespace font {
inline constexpr std::uint8_t BOLD = 1;
inline constexpr std::uint8_t UNDERLINE = 2;
inline constexpr std::uint8_t ITALIC = 4;
inline constexpr std::uint8_t STRIKETHROUGH = 8;
}  // namespace font

// Parses a font style such as "bold italic"; "" and "normal" give 0.
std::uint8_t parse_font_style(std::string_view text);

struct StyleModifier {
  std::optional<Rgba> foreground;
  std::optional<Rgba> background;
  std::optional<std::uint8_t> font_style;
};

struct ThemeItem {
  Selector selector;
  StyleModifier style;
};

struct ThemeSettings {
  std::optional<Rgba> foreground;
  std::optional<Rgba> background;
};

// A resolved style: colours always set, font flags from the `font` namespace.
struct TokenStyle {
  Rgba foreground{0, 0, 0, 0xFF};
  Rgba background{0xFF, 0xFF, 0xFF, 0xFF};
  std::uint8_t font_style = 0;
  bool operator==(const TokenStyle&) const = default;
};

class Theme {
 public:
  Theme() = default;
  Theme(std::string name, ThemeSettings settings, std::vector<ThemeItem> items);

  // Reads the bundle's theme form: {"name","fg","bg","rules":[[selector,fg,bg,font]]}.
  // Items whose selector does not parse are skipped.
  static Result<Theme, std::string> from_bundle_json(std::string_view json);

  const std::string& name() const { return name_; }
  const ThemeSettings& settings() const { return settings_; }
  const std::vector<ThemeItem>& items() const { return items_; }

  // The style of a scope stack (outermost first).
  TokenStyle style_for(ScopePath path) const;
  // Whether some item's selector names `scope` (see Selector::names). When
  // none does, a stack with `scope` on top has the style of the stack under
  // it.
  bool names(std::string_view scope) const;

 private:
  std::string name_;
  ThemeSettings settings_;
  std::vector<ThemeItem> items_;
  // The items by the heads their selectors need (sorted by head, each list in
  // item order), and those that need none: a stack is tried only against the
  // items of its scopes' heads and the latter.
  std::vector<std::pair<std::string, std::vector<std::uint32_t>>> by_head_;
  std::vector<std::uint32_t> any_head_;
  // For names(): the items' parts without "*", their segments joined by
  // dots, one after another in `named_text_`, each as its hash (part_hash),
  // place and size there, sorted by hash; the other parts.
  struct NamedPart {
    std::uint64_t hash;
    std::uint32_t at, size;
    bool operator<(const NamedPart& o) const { return hash < o.hash; }
  };
  std::string named_text_;
  std::vector<NamedPart> named_parts_;
  std::vector<std::vector<std::string>> wild_parts_;
};

}  // namespace vorn::textmate
