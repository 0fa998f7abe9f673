#pragma once
// vorn_ext::qa::stress: one renderable rendered at many widths and heights,
// reporting lines wider than the width (overflow), content lost at narrow
// widths without an ellipsis (clipping), wider renders taking more lines than
// narrower ones (unstable wrapping), failed renders (panic) and measurements
// the output contradicts (measure mismatch).

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/protocol/renderable.h"

namespace vorn::json {
class Node;
}  // namespace vorn::json

namespace vorn_ext::qa::stress {

struct StressOptions {
  // Rendered in ascending order, each once.
  std::vector<std::size_t> widths = {1, 2, 3, 4, 10, 20, 40, 80, 120, 200};
  // In this order; absent means no height limit.
  std::vector<std::optional<std::size_t>> heights = {std::nullopt, 5, 24};
  // Extra lines a wider render may take before it counts as unstable wrapping.
  std::size_t line_tolerance = 1;
  // Whether the target claims Unicode glyphs (without, "+", "-", "=" and "|"
  // count as borders rather than content).
  bool unicode = true;
  // Also report a measured minimum above a width the output fits in.
  bool strict_minimum = false;
};

enum class IssueKind { Overflow, Clipping, UnstableWrapping, Panic, MeasureMismatch };

// "overflow", "clipping", "unstable_wrapping", "panic", "measure_mismatch".
std::string_view json_name(IssueKind kind);
// "overflow", "clipping", "unstable wrapping", "panic", "measure mismatch".
std::string_view label(IssueKind kind);

struct Issue {
  std::optional<std::size_t> height;  // of the render; absent: no limit
  std::size_t width = 0;
  IssueKind kind = IssueKind::Overflow;
  std::string detail;

  // {"width", "height" (null when absent), "kind", "detail"}.
  vorn::json::Node to_json() const;
  bool operator==(const Issue&) const = default;
};

class StressReport final : public vorn::Renderable {
 public:
  std::vector<Issue> issues;  // in the order found
  std::size_t renders = 0;    // renders attempted

  bool ok() const { return issues.empty(); }

  // A table of the issues (Width, Height, Issue, Detail; "-" for no height)
  // when there are any, then "{} render(s), {} issue(s)".
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  // {"renders", "issues": [...]}.
  vorn::json::Node to_json() const;
};

// Renders `renderable` at every width for every height of `options` and
// reports what went wrong. Failures of the renderable are issues, never
// errors.
StressReport stress(const vorn::Renderable& renderable, const StressOptions& options);

// The content characters (content_chars) of `reference` that `other` lacks,
// as a multiset difference, in ascending code-point order.
std::string lost_chars(std::span<const std::string> reference, std::span<const std::string> other,
                       bool ascii_borders);

// How often each character occurs, ordered by code point.
std::map<char32_t, std::size_t> counts(std::span<const char32_t> chars);

}  // namespace vorn_ext::qa::stress
