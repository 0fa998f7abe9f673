/*
 * Collects accessibility settings from two environment variables and applies them to theme styles
 * and status markers. from_env builds the settings as plain flags; theme and status then only read
 * them, so a policy filled in by hand works just as well. Style changes pass through
 * high_contrast_style, which adapts the foreground alone, and through colour removal.
 */
#include "vorn_ext/a11y/policy.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "vorn/color.h"
#include "vorn/theme.h"
#include "vorn/utf8.h"
#include "vorn_ext/capabilities.h"
#include "vorn_ext/detail/ascii.h"
#include "vorn_ext/fidelity.h"

namespace vorn_ext::a11y::policy {
namespace {

// Replaces foregrounds that risk vanishing on a dark background by the terminal default. A colour
// that lacks the number or triplet its kind calls for is returned unchanged.
vorn::Color adapted(const vorn::Color& color) {
  using vorn::ColorType;
  switch (color.kind) {
    case ColorType::Standard:
    case ColorType::Windows: {
      if (!color.number) return color;
      const unsigned n = *color.number;
      if (n == 0 || n == 8) return vorn::Color::default_color();
      // Only the standard palette's blue is brightened; number 4 of the Windows palette stays as
      // it is. If the name fails to parse, the original colour is kept.
      if (n == 4 && color.kind == ColorType::Standard) {
        auto bright = vorn::Color::parse("bright_blue");
        return bright ? bright.value() : color;
      }
      return color;
    }
    case ColorType::EightBit: {
      if (!color.number) return color;
      const unsigned n = *color.number;
      // Covers the blacks, bright black and the grey ramp up to 250; the lightest greys, 251 to
      // 255, stay.
      if (n == 0 || n == 8 || n == 16 || (n >= 232 && n <= 250)) return vorn::Color::default_color();
      return color;
    }
    case ColorType::Truecolor: {
      if (!color.triplet) return color;
      const auto [r, g, b] = std::array<unsigned, 3>{color.triplet->red, color.triplet->green,
                                                     color.triplet->blue};
      const unsigned hi = std::max({r, g, b}), lo = std::min({r, g, b});
      // Both conditions must hold: (100, 110, 105) is replaced, while (0, 0, 139) is kept for its
      // spread of 139 and (200, 200, 200) for its brightness.
      if (hi < 200 && hi - lo < 24) return vorn::Color::default_color();
      return color;
    }
    case ColorType::Default: return color;
  }
  return color;
}

}  // namespace

std::string_view symbol_set_name(SymbolSet set) {
  switch (set) {
    case SymbolSet::Unicode: return "Unicode";
    case SymbolSet::Ascii: return "Ascii";
    case SymbolSet::Words: return "Words";
  }
  return "Unicode";
}

AccessibilityPolicy AccessibilityPolicy::from_env(const capabilities::Environment& env) {
  AccessibilityPolicy p;
  // No VORN_A11Y item clears a flag, so monochrome set here survives the loop below.
  if (const auto no_color = env.var("NO_COLOR"); no_color && !no_color->empty()) {
    p.monochrome = true;
  }
  const auto items = env.var("VORN_A11Y");
  if (!items) return p;
  std::string_view rest = *items;
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string item = detail::ascii_lower(vorn::utf8::trim_unicode_space(rest.substr(0, comma)));
    if (item.empty()) {
      // skipped
    } else if (item == "compact") {
      p.compact = true;
    } else if (item == "monochrome") {
      p.monochrome = true;
    } else if (item == "no-animation") {
      p.no_animation = true;
    } else if (item == "word-symbols") {
      p.status_symbols = SymbolSet::Words;
    } else if (item == "screen-reader") {
      // Sets several flags at once, yet a later item can still change the symbols:
      // "screen-reader,ascii-symbols" ends with Ascii markers and the other flags set.
      p.compact = p.screen_reader = p.no_animation = p.reduced_motion = true;
      p.status_symbols = SymbolSet::Words;
    } else if (item == "high-contrast") {
      p.high_contrast = true;
    } else if (item == "ascii-symbols") {
      p.status_symbols = SymbolSet::Ascii;
    } else if (item == "reduced-motion") {
      p.reduced_motion = true;
    } else {
      p.warnings.push_back("ignored VORN_A11Y item " + vorn::detail::quote_literal(item));
    }
    // Must come before the next line: npos + 1 wraps to 0, nothing would be removed and the loop
    // would never end.
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return p;
}

vorn::Theme AccessibilityPolicy::theme(const vorn::Theme& theme) const {
  vorn::Theme out;
  for (const auto& [name, style] : theme.styles()) {
    vorn::Style s = style;
    if (high_contrast) s = high_contrast_style(s);
    // Runs after the high-contrast step because that step puts colours back; in the other order,
    // colour handling would work on a style already stripped.
    if (monochrome) s = fidelity::style_without_color(s);
    out.insert(name, std::move(s));
  }
  return out;
}

std::string_view AccessibilityPolicy::status(StatusKind kind) const {
  // Rows follow the order of StatusKind and columns that of SymbolSet. The enum values index the
  // table directly, so Error with Ascii reads row 2, column 1, "[ERROR]"; a change to either enum
  // must be matched here.
  static constexpr std::array<std::array<std::string_view, 3>, 6> markers = {{
      {"✔ ok", "[OK]", "ok:"},
      {"⚠ warning", "[WARN]", "warning:"},
      {"✖ error", "[ERROR]", "error:"},
      {"ℹ info", "[INFO]", "info:"},
      {"… pending", "[PENDING]", "pending:"},
      {"↷ skipped", "[SKIP]", "skipped:"},
  }};
  return markers[static_cast<std::size_t>(kind)][static_cast<std::size_t>(status_symbols)];
}

std::string AccessibilityPolicy::debug_string() const {
  std::string warns;
  for (std::size_t i = 0; i < warnings.size(); ++i) {
    if (i) warns += ", ";
    warns += vorn::detail::quote_literal(warnings[i]);
  }
  return fmt::format(
      "AccessibilityPolicy {{ compact: {}, screen_reader: {}, no_animation: {}, reduced_motion: {}, "
      "high_contrast: {}, monochrome: {}, status_symbols: {}, warnings: [{}] }}",
      compact, screen_reader, no_animation, reduced_motion, high_contrast, monochrome,
      symbol_set_name(status_symbols), warns);
}

vorn::Style high_contrast_style(const vorn::Style& style) {
  // Attributes other than dim, and the link, as colour removal keeps them.
  vorn::Style undimmed = style;
  undimmed.set_attr(vorn::Attr::Dim, std::nullopt);
  vorn::Style out = fidelity::style_without_color(undimmed);
  // Colours are read from the original style, since out has already lost them. The background goes
  // back unadapted.
  if (const vorn::Color* fg = style.color()) out = out.with_color(adapted(*fg));
  if (const vorn::Color* bg = style.bgcolor()) out = out.with_bgcolor(*bg);
  return out;
}

}  // namespace vorn_ext::a11y::policy
