#pragma once
// The text diff: two texts compared line by line (a highlighted source diff,
// or a line diff of ANSI-coloured text) or one text read as a unified patch,
// each followed by a one-line summary; with a threshold, whether the share of
// changed lines stays within it.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn/result.h"

namespace vorn_cli::tools {

struct ToolOptions;

// Renderables drawn one below the other, each starting on a line of its own.
class Stack final : public vorn::Renderable {
 public:
  Stack() = default;
  explicit Stack(std::vector<std::unique_ptr<vorn::Renderable>> items) : items_(std::move(items)) {}

  void push(std::unique_ptr<vorn::Renderable> item) { items_.push_back(std::move(item)); }
  const std::vector<std::unique_ptr<vorn::Renderable>>& items() const { return items_; }

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  // The same output handed on item by item.
  void vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                          vorn::SegmentSink& sink) const override;
  // The widest minimum and the widest maximum of the items; (0, 0) when empty.
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override;

 private:
  std::vector<std::unique_ptr<vorn::Renderable>> items_;
};

struct TextDiff {
  // A Stack: the diff, then its summary.
  std::unique_ptr<vorn::Renderable> renderable;
  bool exceeded = false;
};

// Two texts (old first, with their names) or one patch (one name, one text).
// With `sanitize` the names and texts are made inert first. Failures: "--diff
// needs two files to compare, or one patch", "{}: not a unified diff (line {}:
// {}); give two files to compare", "{}: no file changes found in it; give two
// files to compare". A threshold applies to two texts only. `safe[i]` says
// that text i is known to hold no terminal control (it is not looked at again).
// `unstyled`: the output shows no style, so a patch is drawn without its
// highlighting and word emphasis (the same text); otherwise two texts are
// highlighted even where the console has no colour system (an export or a
// watched region keeps the styles).
vorn::Result<TextDiff, std::string> text_diff(const ToolOptions& options, const std::vector<std::string>& names,
                                              std::vector<std::string> texts, std::optional<float> threshold,
                                              bool sanitize, const std::vector<bool>& safe = {},
                                              bool unstyled = false);

}  // namespace vorn_cli::tools

namespace vorn_cli {

// Whether the changed percentage exceeds the threshold, both read at one
// decimal (5.04 does not exceed 5; 5.06 does).
bool diff_threshold_exceeded(double changed_percent, float threshold);

}  // namespace vorn_cli
