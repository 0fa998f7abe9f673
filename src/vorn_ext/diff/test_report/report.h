// vorn_ext::diff::test_report::TestReport: a test run drawn for a terminal.
// First a block per failing case (title, message, a diff of expected against
// actual or the failure details, captured output), then on request a line
// per passing or skipped case, a table with one row per suite, and a totals
// line ("2 passed, 1 failed, 1 skipped in 0.731s").
//
// Every name, message, detail and captured output is drawn inert: control
// characters show as visible symbols, names stay on one line. Durations show
// rounded to three decimals, halves away from zero.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn/segment.h"
#include "vorn/text.h"
#include "vorn_ext/diff/test_report/model.h"

namespace vorn_ext::diff::test_report {

class TestReport final : public vorn::Renderable {
 public:
  explicit TestReport(TestRun r) : run(std::move(r)) {}

  TestRun run;
  bool show_passed = false;
  bool show_output = true;
  std::size_t diff_context = 3;

  // Nothing at width 0 or height 0; keeps the default measure.
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  // The same drawing handed over failure by failure.
  void vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                          vorn::SegmentSink& sink) const override;

  // "FAILED suite > name (0.500s)": the status word, the suite name when not
  // empty, the full name and the duration when there is one.
  static vorn::Text case_title(const vorn::Console& console, std::string_view suite, const Case& c);
  // `text` wrapped at `width` minus `n` (at least 1), each line after `n`
  // spaces and without trailing blanks.
  static vorn::Lines indented(const vorn::Console& console, const vorn::Text& text, std::size_t width,
                              std::size_t n);
};

}  // namespace vorn_ext::diff::test_report
