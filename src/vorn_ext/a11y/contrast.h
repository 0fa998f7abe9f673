#pragma once
// vorn_ext::a11y::contrast: colour metrics on RGB triplets (WCAG 2 contrast
// ratio, CIE L*a*b*, CIEDE2000, colour-vision simulation, the nearest
// foreground by lightness that reaches a ratio) and the theme check built on
// them, with its printable report. Pure double-precision arithmetic with the
// published constants as written; nothing here fails.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vorn/color.h"
#include "vorn/protocol/renderable.h"
#include "vorn/terminal_theme.h"

namespace vorn {
class Theme;
}  // namespace vorn

namespace vorn_ext::a11y::contrast {

using vorn::ColorTriplet;

struct Lab {
  double l = 0;
  double a = 0;
  double b = 0;
  bool operator==(const Lab&) const = default;
};

enum class Deficiency { Protanopia, Deuteranopia, Tritanopia };
// "protanopia", "deuteranopia", "tritanopia".
std::string_view deficiency_name(Deficiency deficiency);

// The WCAG ratio (vorn::contrast_ratio).
using vorn::contrast_ratio;
// L*a*b* under the D65 white point.
Lab to_lab(ColorTriplet color);
// The CIEDE2000 difference (kL = kC = kH = 1); symmetric, at least 0.
double ciede2000(Lab first, Lab second);
// ciede2000 of the two colours' to_lab.
double delta_e(ColorTriplet a, ColorTriplet b);
// The colour as seen with `deficiency`.
ColorTriplet simulate(ColorTriplet color, Deficiency deficiency);
// The nearest foreground by lightness reaching a ratio (vorn::suggest_color).
using vorn::suggest_color;

// ---- Theme contrast check ----

enum class Severity { Error, Warning, Info };
// "error", "warning", "info".
std::string_view severity_name(Severity severity);

struct LowContrast {
  std::string fg;  // "#rrggbb"
  std::string bg;
  double ratio = 0;  // rounded to two decimals
  bool operator==(const LowContrast&) const = default;
};
struct ColorOnlyDistinction {
  std::string first;
  std::string second;
  bool operator==(const ColorOnlyDistinction&) const = default;
};
struct ColorBlindConfusable {
  std::string first;
  std::string second;
  double difference = 0;  // rounded to one decimal
  Deficiency deficiency = Deficiency::Protanopia;
  bool operator==(const ColorBlindConfusable&) const = default;
};

// The problem a finding reports; the alternatives in sort order.
struct FindingKind {
  std::variant<LowContrast, ColorOnlyDistinction, ColorBlindConfusable> value;
  // "low_contrast", "color_only_distinction", "color_blind_confusable".
  std::string_view name() const;
  bool operator==(const FindingKind&) const = default;
};

struct Finding {
  std::string style_name;
  FindingKind kind;
  Severity severity = Severity::Warning;
  std::string suggestion;

  // "contrast {r}:1 ({fg} on {bg})", "{a} and {b} differ only by colour" or
  // "{a} ~ {b} with {deficiency} (ΔE00 {d})".
  std::string describe() const;
  bool operator==(const Finding&) const = default;
};

struct CheckOptions {
  // The default terminal palette, then Monokai.
  std::vector<vorn::TerminalTheme> backgrounds;
  double min_ratio = 4.5;
  double error_ratio = 3.0;
  double cvd_threshold = 10.0;
  // The logging levels, the repr booleans, and error/warning/info/success.
  std::vector<std::vector<std::string>> groups;

  CheckOptions();
};

// The findings for `theme`, sorted by style name, then kind.
std::vector<Finding> check_theme(const vorn::Theme& theme, const CheckOptions& options);

// The findings as a table (Style, Severity, Issue, Suggestion) and the line
// "{n} finding(s), {e} error(s)". Refers to the list, which must outlive it.
class ContrastReport final : public vorn::Renderable {
 public:
  explicit ContrastReport(const std::vector<Finding>& findings) : findings_(&findings) {}
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;

 private:
  const std::vector<Finding>* findings_;
};

}  // namespace vorn_ext::a11y::contrast
