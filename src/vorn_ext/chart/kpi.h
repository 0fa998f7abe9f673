#pragma once
// vorn_ext::chart::kpi: one key figure as a small card: a header with the
// label and a status mark at the right, the value with its unit, the change
// since a previous reading (an arrow and a signed number, coloured good or
// bad) with a caption, and a trend sparkline, inside a rounded border by
// default. Nothing here fails.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn_ext/chart/chart.h"
#include "vorn_ext/chart/scale.h"
#include "vorn_ext/chart/sparkline.h"

namespace vorn_ext::chart::kpi {

// Absolute: in the value's own units, with the card's format. Percent: in
// percent, compact, followed by "%".
enum class DeltaKind { Absolute, Percent };

enum class KpiStatus { Ok, Warning, Critical, Unknown };

// "ok", "warning", "critical" or "unknown".
std::string_view status_name(KpiStatus status);
// The mark, one space and the name ("✓ ok"; "+ ok" in ASCII).
std::string status_text(KpiStatus status, bool ascii);

class KpiCard final : public vorn::Renderable {
 public:
  std::string label;
  double value = 0.0;
  ValueFormat format;
  std::string unit;
  std::optional<std::pair<DeltaKind, double>> delta;
  std::optional<std::string> caption;
  bool higher_is_better = true;
  std::optional<sparkline::Sparkline> trend_line;
  std::optional<KpiStatus> status;
  std::optional<std::size_t> fixed_width;  // outer width; never 0
  bool expand = false;
  bool border = true;
  Charset charset = Charset::Auto;

  KpiCard() = default;
  KpiCard(std::string label, double value) : label(std::move(label)), value(value) {}

  // A trend of these values, every other sparkline setting at its default.
  KpiCard& trend(std::vector<double> values);
  KpiCard& sparkline(sparkline::Sparkline s);
  // The outer width, 0 becoming 1.
  KpiCard& width(std::size_t cells);

  // The value with its unit when finite, "-" otherwise.
  std::string value_text() const;
  // The arrow, a space and the signed change; none without a delta.
  std::optional<std::string> delta_text(bool ascii) const;
  // The widest content line, at least 1, plus 4 with a border.
  std::size_t natural_width(bool ascii, std::optional<Charset> trend_charset) const;

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  vorn::Measurement measure(const vorn::Console& console,
                            const vorn::ConsoleOptions& options) const override;

 private:
  std::optional<Charset> trend_charset(const vorn::Console& console, const vorn::ConsoleOptions& options,
                                       bool ascii) const;
};

}  // namespace vorn_ext::chart::kpi
