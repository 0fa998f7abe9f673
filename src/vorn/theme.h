// vorn::Theme: named styles ("table.header", "repr.number", ...).
//
// A theme maps names to styles; names are compared byte for byte (no trimming,
// no case folding). The map has no order: anything that must be stable sorts.
// Consoles resolve style names through their current theme and fall back to
// reading the name as a style definition (get_style).
//
// A theme is a value, but its table is shared between copies until one of
// them changes it: copying a theme (the default one into every console's
// render target, component and binding) costs a reference count, not a copy of
// every entry. The default theme's table is filled in on first use; until
// then (and for every lookup by name) its styles are read from the rows made
// of the compiled table.
//
// Theme files are INI-like text with a "[styles]" section; see
// vorn/theme/config_file.h for the grammar and its errors.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vorn/errors.h"
#include "vorn/style.h"

namespace vorn {

class Theme {
 public:
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Map = std::unordered_map<std::string, Style, NameHash, std::equal_to<>>;

  // An empty theme.
  Theme() = default;

  // A new theme holding the 154 default styles.
  static Theme default_theme();
  // The process-wide default theme: built once on first use (thread-safe), never
  // changed afterwards.
  static const Theme& default_shared();

  // The style stored under exactly `name`, or nullptr.
  const Style* get(std::string_view name) const;
  // A style value as it is; a name stored in the theme gives its style; any
  // other name is parsed as a style definition (its parse error on failure).
  VornResult<Style> get_style(const StyleType& style) const;
  // As get_style, with the null style for any error.
  Style get_style_or_null(const StyleType& style) const;

  // Stores `style` under `name`, replacing an existing entry.
  void insert(std::string name, Style style);
  // The stored names, in map order (unspecified).
  std::vector<std::string> names() const;
  std::size_t size() const;
  const Map& styles() const;

  // The theme as theme-file text: "[styles]\n" then one "name = definition"
  // line per style, sorted by name (byte order), joined by "\n" without a final
  // line break. An empty theme gives "[styles]\n".
  std::string config() const;

  // Copies every entry of `other` into this theme, replacing same-named ones.
  void extend_from(const Theme& other);

  // The default theme (with `inherit`) or an empty one, with each (name,
  // definition) parsed and inserted in order. The first definition that fails
  // to parse is returned as the error.
  static VornResult<Theme> from_styles(
      std::span<const std::pair<std::string, std::string>> styles, bool inherit);
  // The styles of a theme file (config_file::parse, then config_file::styles)
  // parsed and inserted in order over the default theme (with `inherit`) or an
  // empty one. Errors: ThemeConfig for the file, the style's own parse error for
  // a value.
  static VornResult<Theme> from_file(std::string_view text, bool inherit);

  // The same names with equal styles.
  bool operator==(const Theme& other) const;

 private:
  // The table, made or copied out of a shared one before it is changed.
  Map& own();
  // Whether the table is the default theme's, whose names are looked up in
  // its compiled rows and which is filled in only once a caller needs it.
  bool holds_default_table() const;

  // No table is an empty theme. Shared with the copies of this theme.
  std::shared_ptr<Map> styles_;
};

namespace theme {

// One row of the default theme table.
struct DefaultStyle {
  std::string_view name;
  std::string_view definition;
};

// The default theme table, in its order (154 rows).
std::span<const DefaultStyle> default_styles();

}  // namespace theme

}  // namespace vorn
