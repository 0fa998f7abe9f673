// vorn::spinner_data: the built-in table of named spinners (frames and
// intervals), generated as constant data.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace vorn::spinner_data {

struct SpinnerEntry {
  std::string_view name;
  // Milliseconds per frame at speed 1.
  double interval;
  std::span<const std::string_view> frames;
};

// Every entry, in table order (73 entries, "dots" first).
std::span<const SpinnerEntry> table();

// The entry named exactly `name` (case-sensitive), or nothing.
std::optional<SpinnerEntry> spinner_frames(std::string_view name);

}  // namespace vorn::spinner_data
