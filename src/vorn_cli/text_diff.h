#pragma once
// The text diff: two texts compared line by line and shown as a unified diff
// (or side by side), or a single unified diff (a patch) shown coloured.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/protocol.h"
#include "vorn/result.h"

namespace vorn_cli::tools {

struct ToolOptions;

// One line of an edit script: kept, removed from the first text or added
// from the second, with its line numbers (0 where it has none).
struct DiffLine {
  enum class Kind { Same, Removed, Added };
  Kind kind;
  std::string text;
  std::size_t old_number = 0;
  std::size_t new_number = 0;
};

// The shortest edit script between the lines of two texts. Past a bounded
// number of differences the rest is one replacement, so the cost stays
// linear in the input for a bounded factor.
std::vector<DiffLine> diff_lines(std::string_view before, std::string_view after);

struct TextDiff {
  std::unique_ptr<vorn::Renderable> renderable;
  double changed_percent = 0;
  bool exceeded = false;
};

// Two texts (names and texts of both) or one patch (one name, one text).
// Failures: "{}: not a unified diff (line {}: {}); give two files to
// compare" and "{}: no file changes found in it; give two files to compare".
vorn::Result<TextDiff, std::string> text_diff(const ToolOptions& options, const std::vector<std::string>& names,
                                              const std::vector<std::string>& texts, std::optional<float> threshold,
                                              bool sanitize);

}  // namespace vorn_cli::tools

namespace vorn_cli {

// Whether the changed percentage exceeds the threshold, both read at one
// decimal (5.04 does not exceed 5; 5.06 does).
bool diff_threshold_exceeded(double changed_percent, float threshold);

}  // namespace vorn_cli
