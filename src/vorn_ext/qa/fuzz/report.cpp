/*
 * Turns the result of a fuzz run into terminal segments or a JSON tree. Both paths walk the
 * failures in stored order and leave the report unchanged. The terminal path builds a table with
 * one row per failure and hands it, with a summary line, to table_then_line; the JSON path builds
 * one object per failure and nests the list in an object for the run.
 */
#include "vorn_ext/qa/fuzz/report.h"

#include <fmt/format.h>

#include "vorn/console.h"
#include "vorn/json.h"
#include "vorn/table.h"
#include "vorn/text.h"
#include "vorn_ext/qa/probe.h"

namespace vorn_ext::qa::fuzz {

std::vector<vorn::Segment> FuzzReport::vorn_render(const vorn::Console& console,
                                                   const vorn::ConsoleOptions& options) const {
  const std::string line = fmt::format("seed {}: {}, {}", seed, count_phrase(cases, "case"),
                                       count_phrase(failures.size(), "failure"));
  // A null table pointer leaves just the summary line, so a run without failures prints no empty
  // header row.
  if (failures.empty()) return table_then_line(nullptr, line, console, options);
  vorn::Table table;
  for (const char* header : {"Case", "Width", "Invariant", "Description"}) {
    table.add_column_justify(header, vorn::Justify::Left);
  }
  for (const Failure& failure : failures) {
    std::string width = std::to_string(failure.width);
    // A failure generated at width 80 and shrunk to width 5 shows as "80 (min 5)".
    if (failure.minimized_case) {
      width = fmt::format("{} (min {})", failure.width, failure.minimized_case->width);
    }
    table.add_row_text({vorn::Text(std::to_string(failure.case_index)), vorn::Text(width),
                        vorn::Text(failure.invariant), vorn::Text(failure.description)});
  }
  return table_then_line(&table, line, console, options);
}

vorn::json::Node FuzzReport::to_json() const {
  using vorn::json::Node;
  Node::Array list;
  list.reserve(failures.size());
  for (const Failure& failure : failures) {
    Node::Object m;
    // Numbers go in as decimal digits, so a 64-bit seed above 2^53 is not rounded through a double
    // here.
    m.emplace_back("seed", Node::number(std::to_string(failure.seed)));
    m.emplace_back("case_index", Node::number(std::to_string(failure.case_index)));
    m.emplace_back("width", Node::number(std::to_string(failure.width)));
    m.emplace_back("invariant", Node::string(failure.invariant));
    m.emplace_back("description", Node::string(failure.description));
    m.emplace_back("minimized",
                   failure.minimized ? Node::string(*failure.minimized) : Node::null());
    list.push_back(Node::object(std::move(m)));
  }
  Node::Object out;
  out.emplace_back("seed", Node::number(std::to_string(seed)));
  out.emplace_back("cases", Node::number(std::to_string(cases)));
  out.emplace_back("failures", Node::array(std::move(list)));
  return Node::object(std::move(out));
}

}  // namespace vorn_ext::qa::fuzz
