#pragma once
// vorn_ext::chart::axis: fitting an axis of terminal cells to a value range.
// fit chooses, among the acceptable axis lengths, the length, the value at the
// first cell, the value of one cell and the labels with their offsets: it
// scores candidate layouts, sorts them, and takes the best whose labels are
// written exactly and fit their spacing. Nothing here fails.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn_ext/chart/scale.h"

namespace vorn_ext::chart::axis {

struct AxisRequest {
  ValueFormat format;
  // Acceptable axis lengths in cells; the first is the preferred one.
  std::vector<std::size_t> cells;
  double low = 0.0;
  double high = 1.0;
  // Desired number of labels (below 2 counts as 2).
  std::size_t ticks = 5;
  // Cover exactly low .. high and choose only the label spacing.
  bool exact_span = false;
  // Every label plus two blank cells must fit between two labels.
  bool fit_labels = false;
};

struct AxisFit {
  std::vector<std::pair<std::size_t, std::string>> labels;
  std::size_t cells = 0;
  double start = 0.0;
  double unit = 0.0;

  // The value's fractional cell offset, clamped to 0 .. cells; 0 for a value
  // that is not finite or an axis of no cells.
  double position(double value) const;
};

AxisFit fit(const AxisRequest& request);

// Whether the label (a number, with an optional k, M, B or T) reads back as
// the value, within a relative 1e-9.
bool exact(std::string_view label, double value);
// The labels of the values written with `format`, flag false, when every one
// is exact; otherwise, for Compact only, the cleaned values in their shortest
// plain or scientific form, flag true. None when a value is not finite or a
// Decimals label is inexact.
std::optional<std::pair<std::vector<std::string>, bool>> exact_labels(
    const ValueFormat& format, const std::vector<double>& values);
// The formatted label when exact, else the shortest form of the cleaned value.
std::string exact_label(const ValueFormat& format, double value);

}  // namespace vorn_ext::chart::axis
