#include "vorn_cli/chart.h"

#include <fmt/format.h>

namespace vorn_cli::chart {

OptionOutcome ChartOptions::parse_option(std::string_view word, const std::string* next) {
  if (word == "--kind") {
    if (!next) return OptionOutcome::failed("--kind requires spark, bar, line, scatter or heatmap");
    static constexpr std::string_view KINDS[] = {"spark", "bar", "line", "scatter", "heatmap"};
    for (std::string_view k : KINDS) {
      if (*next == k) {
        kind = *next;
        return OptionOutcome::taken(2);
      }
    }
    return OptionOutcome::failed(
        fmt::format("unknown chart kind {} (spark, bar, line, scatter, heatmap)", *next));
  }
  if (word == "--x") {
    if (x) return OptionOutcome::failed("--x can be given once; a chart has one x column");
    if (!next) return OptionOutcome::failed("--x requires a COLUMN");
    x = *next;
    return OptionOutcome::taken(2);
  }
  if (word == "--y") {
    if (!next) return OptionOutcome::failed("--y requires a COLUMN");
    y.push_back(*next);
    return OptionOutcome::taken(2);
  }
  return OptionOutcome::not_ours();
}

std::optional<std::string_view> ChartOptions::first_given() const {
  if (kind) return "--kind";
  if (x) return "--x";
  if (!y.empty()) return "--y";
  return std::nullopt;
}

}  // namespace vorn_cli::chart
