/*
 * Draws a test run as styled lines: a block per failure, on request the cases that did not fail,
 * then a table of suites and a line of totals. One routine builds the lines in batches and hands
 * each to a callback; the streaming entry point writes them until the height is used up, and the
 * collecting one runs that same stream into a buffer. Texts taken from the run are cleaned here
 * before they become drawable text, so a newly drawn field needs the same step.
 */
#include "vorn_ext/diff/test_report/report.h"

#include <fmt/format.h>

#include <limits>

#include "vorn/console.h"
#include "vorn/table.h"
#include "vorn_ext/data/text_scan.h"
#include "vorn_ext/diff/render.h"
#include "vorn_ext/diff/view.h"
#include "vorn_ext/event.h"
#include "vorn_ext/sanitize.h"

namespace vorn_ext::diff::test_report {

namespace {

using sanitize::sanitize_single_line;
using sanitize::sanitize_terminal_and_bidi_controls;

// Message, details and output texts: trailing white space trimmed, made inert.
std::string clean_block(std::string_view text) {
  // Trimmed first: a trailing control character that counts as white space could no longer be
  // trimmed once it is shown as a visible symbol.
  return sanitize_terminal_and_bidi_controls(data::text_scan::trim_end(text));
}

void append_lines(vorn::Lines& out, vorn::Lines lines) {
  for (vorn::Line& l : lines) out.push_back(std::move(l));
}

// Each line after `n` spaces, trailing blanks trimmed.
vorn::Lines prefixed(vorn::Lines lines, std::size_t n) {
  for (vorn::Line& line : lines) {
    // The indent goes in before the trim, so a blank line does not keep its `n` spaces.
    if (n > 0) line.insert(line.begin(), vorn::Segment(std::string(n, ' ')));
    line = trim_end(std::move(line));
  }
  return lines;
}

// The indent is added after wrapping, so a line can take `width` + `n` columns. Callers subtract
// it beforehand, as failure_block does by passing `inner` (width - 2) with an indent of 2.
vorn::Lines wrapped(const vorn::Console& console, const vorn::Text& text, std::size_t width, std::size_t n) {
  return prefixed(wrap_text(console, text, vorn::Style(), width, true), n);
}

std::string_view status_word(CaseStatus s) {
  switch (s) {
    case CaseStatus::Passed: return "PASSED";
    case CaseStatus::Failed: return "FAILED";
    case CaseStatus::Skipped: return "SKIPPED";
    case CaseStatus::Errored: return "ERROR";
  }
  // Reached only by a value outside the four enumerators.
  return "PASSED";
}

std::string_view status_style(CaseStatus s) {
  switch (s) {
    case CaseStatus::Passed: return "test.passed";
    case CaseStatus::Failed: return "test.failed";
    case CaseStatus::Skipped: return "test.skipped";
    case CaseStatus::Errored: return "test.errored";
  }
  return "test.passed";
}

bool is_blank(std::string_view text) { return data::text_scan::trim(text).empty(); }

void failure_block(const vorn::Console& console, const TestReport& report, std::string_view suite, const Case& c,
                   std::size_t width, std::size_t inner, vorn::Lines& out) {
  append_lines(out, wrapped(console, TestReport::case_title(console, suite, c), width, 0));
  if (c.message) append_lines(out, wrapped(console, vorn::Text(clean_block(*c.message)), inner, 2));
  if (c.expected && c.actual) {
    // Both texts get a final newline, so neither side of the view is marked as lacking one, and an
    // empty text still counts as one empty line.
    DiffView view = DiffView::make(sanitize_terminal_and_bidi_controls(*c.expected) + "\n",
                                   sanitize_terminal_and_bidi_controls(*c.actual) + "\n");
    view.titles("expected", "actual");
    view.context = report.diff_context;
    const std::vector<vorn::Segment> drawn = view.vorn_render(console, console.options().update_width(inner));
    // Details are drawn only without a full expected/actual pair, and not when they merely repeat
    // the message: message "boom" with details "boom\n" is drawn once.
    append_lines(out, prefixed(vorn::Segment::split_lines(drawn), 2));
  } else if (c.details && !(c.message && data::text_scan::trim(*c.message) == data::text_scan::trim(*c.details))) {
    append_lines(out, wrapped(console, vorn::Text(clean_block(*c.details)), inner, 2));
  }
  if (report.show_output) {
    const vorn::Style banner_style = style(console, "diff.line_number");
    for (const auto& [label, text] : {std::pair{"stdout", &c.stdout_text}, std::pair{"stderr", &c.stderr_text}}) {
      // Output that is absent or only white space gets no banner either.
      if (!*text || is_blank(**text)) continue;
      append_lines(out, banner(fmt::format("  captured {}:", label), banner_style, width));
      append_lines(out, TestReport::indented(console, vorn::Text(clean_block(**text)), width, 4));
    }
  }
  // An empty line closes the block and separates it from whatever follows.
  out.emplace_back();
}

void summary_table(const vorn::Console& console, const TestRun& run, const vorn::ConsoleOptions& options,
                   std::size_t width, vorn::Lines& out) {
  vorn::Table table;
  for (std::string_view header : {"Suite", "Passed", "Failed", "Skipped", "Time"})
    table.add_column_justify(header, vorn::Justify::Left);
  for (const Suite& s : run.suites) {
    const Totals t = totals_of(s.cases);
    const std::optional<Duration> time = s.time();
    // The "Failed" column counts errored cases too, while the totals line lists them separately: 1
    // failed and 2 errored show as 3 here. A suite without any time leaves its cell empty.
    table.add_row_text({vorn::Text(sanitize_single_line(s.name)), vorn::Text(std::to_string(t.passed)),
                        vorn::Text(std::to_string(t.failed + t.errored)), vorn::Text(std::to_string(t.skipped)),
                        vorn::Text(time ? seconds_3(*time) + "s" : std::string())});
  }
  // Empty lines at the table's end are dropped, so the totals line follows it directly.
  vorn::Lines lines = vorn::Segment::split_lines(table.vorn_render(console, options.update_width(width)));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  append_lines(out, std::move(lines));
}

// Passed and failed are named even at zero, errored and skipped only when there are some; a zero
// count stays unstyled. Three passing cases without durations give "3 passed, 0 failed".
vorn::Text totals_line(const vorn::Console& console, const TestRun& run) {
  const Totals t = run.totals();
  vorn::Text line;
  bool first = true;
  auto piece = [&](std::uint64_t count, std::string_view word, std::string_view style_name) {
    if (!first) line.append(", ");
    first = false;
    const std::string text = fmt::format("{} {}", count, word);
    if (count > 0) {
      line.append(text, style(console, style_name));
    } else {
      line.append(text);
    }
  };
  piece(t.passed, "passed", "test.passed");
  piece(t.failed, "failed", "test.failed");
  if (t.errored > 0) piece(t.errored, "errored", "test.errored");
  if (t.skipped > 0) piece(t.skipped, "skipped", "test.skipped");
  if (const std::optional<Duration> time = run.time()) line.append(fmt::format(" in {}s", seconds_3(*time)));
  return line;
}

}  // namespace

vorn::Text TestReport::case_title(const vorn::Console& console, std::string_view suite, const Case& c) {
  vorn::Text title;
  title.append(fmt::format("{} ", status_word(c.status)), style(console, status_style(c.status)));
  if (!suite.empty())
    title.append(fmt::format("{} > ", sanitize_single_line(suite)), style(console, "diff.line_number"));
  // Cleaned after the class name and the name are joined, so both parts are covered by one call.
  title.append(sanitize_single_line(c.full_name()), style(console, "diff.header"));
  if (c.duration) title.append(fmt::format(" ({}s)", seconds_3(*c.duration)), style(console, "diff.line_number"));
  return title;
}

vorn::Lines TestReport::indented(const vorn::Console& console, const vorn::Text& text, std::size_t width,
                                 std::size_t n) {
  // The comparison keeps the unsigned subtraction from wrapping: width 80 with `n` 4 wraps at 76,
  // width 3 wraps at 1.
  return wrapped(console, text, width > n ? width - n : 1, n);
}

namespace {

// The drawing block by block: `put` takes each batch of lines (a failure's
// block, the passed list, the summary table, the totals) and may move from
// them.
template <typename Put>
void draw(const vorn::Console& console, const TestReport& report, const vorn::ConsoleOptions& options,
          std::size_t width, Put&& put) {
  // Room left beside the two-space indent of messages, details and diffs, never below 1.
  const std::size_t inner = width > 2 ? width - 2 : 1;
  const TestRun& run = report.run;
  vorn::Lines lines;
  // `put` may leave moved-from lines behind, so the buffer is emptied before the next batch is
  // built in it.
  auto flush = [&] {
    put(lines);
    lines.clear();
  };
  if (!run.suites.empty()) {
    for (const Suite& s : run.suites)
      for (const Case& c : s.cases)
        if (is_failure(c.status)) {
          failure_block(console, report, s.name, c, width, inner, lines);
          // Handed over at once, so a streaming caller gets each failure before the next one is
          // laid out.
          flush();
        }
    if (report.show_passed) {
      bool listed = false;
      for (const Suite& s : run.suites)
        for (const Case& c : s.cases)
          if (!is_failure(c.status)) {
            append_lines(lines, wrapped(console, TestReport::case_title(console, s.name, c), width, 0));
            listed = true;
            flush();
          }
      // This empty line is not flushed here; it goes out in the last batch, ahead of the table.
      if (listed) lines.emplace_back();
    }
    summary_table(console, run, options, width, lines);
  }
  append_lines(lines, wrapped(console, totals_line(console, run), width, 0));
  flush();
}

}  // namespace

std::vector<vorn::Segment> TestReport::vorn_render(const vorn::Console& console,
                                                   const vorn::ConsoleOptions& options) const {
  // Collecting the stream keeps both entry points on one drawing path.
  vorn::SegmentCollector collect;
  vorn_render_stream(console, options, collect);
  return collect.take();
}

void TestReport::vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                                    vorn::SegmentSink& sink) const {
  const std::size_t width = options.max_width;
  if (width == 0 || (options.height && *options.height == 0)) return;
  // These variables live outside the callback because their state has to carry over from batch to
  // batch.
  bool first = true;
  // Without a height the limit is the largest count, which in practice means no limit.
  std::size_t left = options.height.value_or(std::numeric_limits<std::size_t>::max());
  std::vector<vorn::Segment> chunk;
  draw(console, *this, options, width, [&](vorn::Lines& part) {
    for (vorn::Line& line : part) {
      // Once the height is used up, the rest of this batch and all later ones are dropped, while
      // draw still runs through to its end.
      if (left == 0) return;
      --left;
      vorn::write_line(sink, chunk, line, first);
    }
  });
}

}  // namespace vorn_ext::diff::test_report
