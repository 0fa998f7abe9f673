#pragma once
// vorn_ext::a11y::policy: the user's accessibility wishes (from NO_COLOR and
// the comma-separated VORN_A11Y), a theme adapted to them, and the status
// markers in the symbol set asked for. Nothing here fails: unknown VORN_A11Y
// items become warnings.

#include <string>
#include <string_view>
#include <vector>

#include "vorn/style.h"

namespace vorn {
class Theme;
}  // namespace vorn

namespace vorn_ext::capabilities {
class Environment;
}  // namespace vorn_ext::capabilities

namespace vorn_ext::a11y::policy {

enum class SymbolSet { Unicode, Ascii, Words };
enum class StatusKind { Ok, Warning, Error, Info, Pending, Skipped };

// "Unicode", "Ascii" or "Words".
std::string_view symbol_set_name(SymbolSet set);

struct AccessibilityPolicy {
  bool compact = false;
  bool screen_reader = false;
  bool no_animation = false;
  bool reduced_motion = false;
  bool high_contrast = false;
  bool monochrome = false;
  SymbolSet status_symbols = SymbolSet::Unicode;
  std::vector<std::string> warnings;

  // monochrome from a non-empty NO_COLOR; VORN_A11Y items (trimmed, ASCII
  // lower-cased, empty ones skipped) set flags from left to right, the last
  // item naming a symbol set winning.
  static AccessibilityPolicy from_env(const capabilities::Environment& environment);

  // A new theme with the same names: styles copied, without colours
  // (monochrome), in their high-contrast form (high_contrast), or both.
  vorn::Theme theme(const vorn::Theme& theme) const;

  // The marker of `kind` in status_symbols ("✔ ok", "[OK]", "ok:" ...).
  std::string_view status(StatusKind kind) const;

  // "AccessibilityPolicy { compact: false, ..., status_symbols: Unicode,
  // warnings: [\"...\"] }".
  std::string debug_string() const;

  bool operator==(const AccessibilityPolicy&) const = default;
};

// The style without dim, with dark or nearly grey foregrounds replaced by the
// terminal's default colour and standard blue by bright blue; background and
// link kept, metadata dropped.
vorn::Style high_contrast_style(const vorn::Style& style);

}  // namespace vorn_ext::a11y::policy
