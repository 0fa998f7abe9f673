/*
 * Renders one object at many widths and heights and reports where the output breaks. For each
 * height, every width is rendered and checked on its own for failures, lines that are too wide and
 * measurements that disagree with the render. The samples that succeeded are then compared, with
 * the widest as the reference, to find lost characters and line counts that grow as the width
 * grows. The comparisons rely on the widths being sorted, and on the floor that the widest
 * render's measurement may set.
 */
#include "vorn_ext/qa/stress.h"

#include <algorithm>

#include <fmt/format.h>

#include "vorn/cells.h"
#include "vorn/interrupt.h"
#include "vorn/console.h"
#include "vorn/json.h"
#include "vorn/protocol.h"
#include "vorn/segment.h"
#include "vorn/table.h"
#include "vorn/text.h"
#include "vorn/utf8.h"
#include "vorn_ext/qa/helpers.h"
#include "vorn_ext/qa/probe.h"
#include "vorn_ext/theme.h"

namespace vorn_ext::qa::stress {
namespace stress_impl {

// The plain lines of one render and its width.
struct Sample {
  std::vector<std::string> lines;
  // The width asked for, not the width of the longest line.
  std::size_t width = 0;
};

constexpr std::string_view ELLIPSIS = "\u2026";
constexpr std::size_t LOST_SHOWN = 40;

// Any line holding the ellipsis character counts as cut. The caller then leaves the sample out of
// the lost-text and line-count comparisons, as text shortened with a visible mark is expected to
// differ.
bool shows_cut(const Sample& sample) {
  return std::any_of(sample.lines.begin(), sample.lines.end(), [](const std::string& line) {
    return line.find(ELLIPSIS) != std::string::npos;
  });
}

std::size_t widest_line(std::span<const std::string> lines) {
  std::size_t widest = 0;
  for (const std::string& line : lines) widest = std::max(widest, vorn::cells::cell_len(line));
  return widest;
}

// The lost text as shown in a detail: its first 40 characters and "…" when
// longer.
std::string shown_lost(std::string_view lost, std::size_t chars) {
  // The count must be the number of characters in the text, not bytes: the loop below decodes 40
  // characters without checking for the end. 40 characters are shown whole, 41 become 40 and the
  // ellipsis.
  if (chars <= LOST_SHOWN) return vorn::protocol::quote_literal(lost);
  std::size_t end = 0;
  char32_t c = 0;
  // Advances by whole characters, so the cut never splits a UTF-8 sequence.
  for (std::size_t n = 0; n < LOST_SHOWN; ++n) end += vorn::utf8::decode(lost, end, c);
  std::string cut(lost.substr(0, end));
  cut += ELLIPSIS;
  return vorn::protocol::quote_literal(cut);
}

// The checks of one width at one height; returns the sample when the render
// succeeded.
std::optional<Sample> run_width(const vorn::Renderable& renderable, const StressOptions& options,
                                const vorn::Theme& theme, std::optional<std::size_t> height,
                                std::size_t width, bool widest_width, std::size_t& floor,
                                StressReport& report) {
  Probe probe;
  probe.height = height;
  probe.theme = theme;
  probe.width = width;
  probe.unicode = options.unicode;
  probe.hyperlinks = true;
  probe.color = 0;
  // Counted before the render, so failed renders are part of the total too.
  ++report.renders;
  GuardedRender render = render_guarded(probe, renderable);
  // A failed render gives no lines to check, so it is reported and the width takes no part in
  // later comparisons. If this was the widest width, the floor also stays as it was.
  if (render.failure) {
    report.issues.push_back({height, width, IssueKind::Panic, std::move(*render.failure)});
    return std::nullopt;
  }
  Sample sample{plain_lines(render.segments), width};

  for (std::size_t i = 0; i < sample.lines.size(); ++i) {
    const std::size_t cells = vorn::cells::cell_len(sample.lines[i]);
    if (cells > width) {
      report.issues.push_back(
          {height, width, IssueKind::Overflow,
           fmt::format("line {} is {} cells wide: {}", i + 1, cells,
                       quoted_line(sample.lines[i]))});
      // One overflow issue per render is enough; further wide lines are not listed.
      break;
    }
  }

  std::optional<vorn::Measurement> measured;
  try {
    const vorn::Console console = probe_console(probe);
    // Uses the same probe as the render, so the measurement answers for the same width, height and
    // theme.
    measured = renderable.measure(console, probe_options(probe, console));
  } catch (const vorn::interrupt::Interrupted&) {
    // Must come before the catch-all, which would otherwise swallow the interrupt and let the run
    // go on.
    throw;
  } catch (...) {
    // A failing measure is not reported: the render itself worked.
  }
  if (measured) {
    const std::size_t minimum = measured->minimum;
    const std::size_t maximum = measured->maximum;
    // Only the widest width sets the floor, below which narrower samples are not compared. With a
    // widest width of 120 and a minimum of 30, a sample at 20 is skipped and one at 40 is
    // compared. A minimum that does not fit even here leaves the floor at 0, so nothing is skipped
    // for it.
    if (widest_width && minimum < width) floor = minimum;
    if (minimum > maximum) {
      report.issues.push_back({height, width, IssueKind::MeasureMismatch,
                               fmt::format("measure minimum {} > maximum {}", minimum, maximum)});
    } else {
      const std::size_t widest = widest_trimmed(sample.lines);
      const std::size_t cap = std::min(width, maximum);
      // The render used more cells than the measured maximum allows: at width 80 with maximum 30
      // and a widest line of 42, cap is 30. That alone is no issue; measure_shortfall decides by
      // returning a message. A maximum of 0 is exempt, and lines wider than the width were already
      // reported as overflow.
      if (cap < widest && maximum != 0 && width >= widest) {
        if (auto message = measure_shortfall(renderable, probe, cap, sample.lines, true)) {
          report.issues.push_back(
              {height, width, IssueKind::MeasureMismatch, std::move(*message)});
        }
      } else if (options.strict_minimum && width < minimum && widest_line(sample.lines) <= width) {
        report.issues.push_back(
            {height, width, IssueKind::MeasureMismatch,
             fmt::format("fits in {} cells but measure minimum is {}", width, minimum)});
      }
    }
  }
  return sample;
}

}  // namespace stress_impl

std::string_view json_name(IssueKind kind) {
  switch (kind) {
    case IssueKind::Overflow: return "overflow";
    case IssueKind::Clipping: return "clipping";
    case IssueKind::UnstableWrapping: return "unstable_wrapping";
    case IssueKind::Panic: return "panic";
    case IssueKind::MeasureMismatch: return "measure_mismatch";
  }
  // Reached only by a value outside the enumerators.
  return "overflow";
}

std::string_view label(IssueKind kind) {
  switch (kind) {
    case IssueKind::UnstableWrapping: return "unstable wrapping";
    case IssueKind::MeasureMismatch: return "measure mismatch";
    // The remaining names are single words, so the JSON name serves as the label as well.
    default: return json_name(kind);
  }
}

vorn::json::Node Issue::to_json() const {
  using vorn::json::Node;
  Node::Object m;
  m.emplace_back("width", Node::number(std::to_string(width)));
  // The key is written even without a height, as null, so each issue has the same four keys.
  m.emplace_back("height", height ? Node::number(std::to_string(*height)) : Node::null());
  m.emplace_back("kind", Node::string(std::string(json_name(kind))));
  m.emplace_back("detail", Node::string(detail));
  return Node::object(std::move(m));
}

vorn::json::Node StressReport::to_json() const {
  using vorn::json::Node;
  Node::Array list;
  list.reserve(issues.size());
  for (const Issue& issue : issues) list.push_back(issue.to_json());
  Node::Object m;
  m.emplace_back("renders", Node::number(std::to_string(renders)));
  m.emplace_back("issues", Node::array(std::move(list)));
  return Node::object(std::move(m));
}

std::vector<vorn::Segment> StressReport::vorn_render(const vorn::Console& console,
                                                     const vorn::ConsoleOptions& options) const {
  const std::string line =
      fmt::format("{}, {}", count_phrase(renders, "render"), count_phrase(issues.size(), "issue"));
  // Without issues there is no table, and the null pointer leaves just the summary line.
  if (issues.empty()) return table_then_line(nullptr, line, console, options);
  vorn::Table table;
  for (const char* header : {"Width", "Height", "Issue", "Detail"}) {
    table.add_column_justify(header, vorn::Justify::Left);
  }
  for (const Issue& issue : issues) {
    // The cells must follow the order of the headers added above.
    table.add_row_text({vorn::Text(std::to_string(issue.width)),
                        vorn::Text(issue.height ? std::to_string(*issue.height) : "-"),
                        vorn::Text(label(issue.kind)), vorn::Text(issue.detail)});
  }
  return table_then_line(&table, line, console, options);
}

std::map<char32_t, std::size_t> counts(std::span<const char32_t> chars) {
  std::map<char32_t, std::size_t> out;
  for (char32_t c : chars) ++out[c];
  return out;
}

// Compares how often each character occurs, not where, so text that merely wrapped differently
// loses nothing. With content "aab" against "ab" the result is "a". Extra characters in the other
// render are ignored, and the result is in code point order because the map is sorted.
std::string lost_chars(std::span<const std::string> reference, std::span<const std::string> other,
                       bool ascii_borders) {
  const auto want = counts(content_chars(reference, ascii_borders));
  const auto have = counts(content_chars(other, ascii_borders));
  std::string out;
  for (const auto& [c, n] : want) {
    const auto it = have.find(c);
    const std::size_t present = it == have.end() ? 0 : it->second;
    for (std::size_t i = present; i < n; ++i) vorn::utf8::append(out, c);
  }
  return out;
}

StressReport stress(const vorn::Renderable& renderable, const StressOptions& options) {
  using namespace stress_impl;
  StressReport report;
  std::vector<std::size_t> widths = options.widths;
  // The order is needed three times: unique removes only neighbouring duplicates, the last width
  // is taken as the widest, and the line counts are compared from narrow to wide.
  std::sort(widths.begin(), widths.end());
  widths.erase(std::unique(widths.begin(), widths.end()), widths.end());
  const vorn::Theme theme = vorn_ext::theme::extended_theme();
  const bool ascii_borders = !options.unicode;

  for (const std::optional<std::size_t>& height : options.heights) {
    std::vector<Sample> samples;
    std::size_t floor = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) {
      // Polled before each render, so a long run can be interrupted between widths.
      vorn::interrupt::poll();
      std::optional<Sample> sample = run_width(renderable, options, theme, height, widths[i],
                                               i + 1 == widths.size(), floor, report);
      if (sample) samples.push_back(std::move(*sample));
    }
    // Happens when every render failed or no widths were given; back() below needs at least one
    // sample.
    if (samples.empty()) continue;
    const Sample& reference = samples.back();

    // Lost text is reported only for renders without a set height. With a height, the loop further
    // down still uses the same test, but just to leave samples out.
    if (!height && samples.size() >= 2) {
      for (std::size_t i = 0; i + 1 < samples.size(); ++i) {
        const Sample& sample = samples[i];
        if (sample.width < floor || shows_cut(sample)) continue;
        const std::string lost = lost_chars(reference.lines, sample.lines, ascii_borders);
        if (lost.empty()) continue;
        const std::size_t n = vorn::utf8::char_count(lost);
        report.issues.push_back({std::nullopt, sample.width, IssueKind::Clipping,
                                 fmt::format("{} lost vs width {}: {}",
                                             count_phrase(n, "character"), reference.width,
                                             shown_lost(lost, n))});
      }
    }

    std::vector<const Sample*> stable;
    for (std::size_t i = 0; i + 1 < samples.size(); ++i) {
      const Sample& sample = samples[i];
      if (sample.width < floor || shows_cut(sample)) continue;
      // A sample that lost text may be shorter for that reason alone, so its line count would make
      // the next width look unstable.
      if (!lost_chars(reference.lines, sample.lines, ascii_borders).empty()) continue;
      stable.push_back(&sample);
    }
    stable.push_back(&reference);
    for (std::size_t i = 1; i < stable.size(); ++i) {
      const Sample& a = *stable[i - 1];
      const Sample& b = *stable[i];
      // The first test keeps the unsigned subtraction from wrapping. With a tolerance of 1, going
      // from 5 lines at width 40 to 7 at width 60 is a growth of 2 and is reported at width 60; 6
      // lines would pass. Each sample is compared with its neighbour in the kept list, not with
      // the reference.
      if (b.lines.size() > a.lines.size() &&
          b.lines.size() - a.lines.size() > options.line_tolerance) {
        report.issues.push_back(
            {height, b.width, IssueKind::UnstableWrapping,
             fmt::format("{} at width {}, {} at width {}", count_phrase(a.lines.size(), "line"),
                         a.width, count_phrase(b.lines.size(), "line"), b.width)});
      }
    }
  }
  return report;
}

}  // namespace vorn_ext::qa::stress
