#pragma once
// Options of the chart command.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn_cli/family.h"

namespace vorn_cli::chart {

struct ChartOptions {
  std::optional<std::string> kind;
  std::optional<std::string> x;
  std::vector<std::string> y;

  // --kind K, --x COLUMN (once only), --y COLUMN (repeatable).
  OptionOutcome parse_option(std::string_view word, const std::string* next);
  // The first given of --kind, --x, --y.
  std::optional<std::string_view> first_given() const;
};

}  // namespace vorn_cli::chart
