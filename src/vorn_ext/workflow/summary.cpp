#include "vorn_ext/workflow/summary.h"

#include <fmt/format.h>

#include "vorn/console.h"
#include "vorn/style.h"
#include "vorn/text.h"
#include "vorn_ext/workflow/command.h"
#include "vorn_ext/workflow/tasks.h"

namespace vorn_ext::workflow::summary {

namespace {

void append_styled(vorn::Text& text, std::string_view part, const vorn::Style& style) {
  if (style.is_null()) {
    text.append(part);
  } else {
    text.append(part, vorn::StyleType(style));
  }
}

}  // namespace

SummaryItem SummaryItem::from_record(const command::CommandRecord& record) {
  SummaryItem item;
  item.label = record.command_line();
  item.state = record.state();
  item.duration = record.duration;
  if (std::string detail = record.status.detail(); !detail.empty()) item.detail = std::move(detail);
  return item;
}

CompletionSummary CompletionSummary::from_tree(const tasks::TaskTree& tree) {
  CompletionSummary s(tree.title().value_or("Tasks"));
  s.status = tree.overall();
  s.duration = tree.total_elapsed();
  // One whole-tree summary instead of one walk per leaf.
  const std::vector<tasks::Summary> summaries = tree.summary();
  const Duration now = tree.clock().now();
  for (tasks::TaskId id : tree.leaves()) {
    SummaryItem item;
    item.label = tree.path(id);
    item.state = summaries[id].state;
    item.duration = tasks::elapsed_of(summaries[id], now);
    item.detail = tree.task(id).note;
    s.items.push_back(std::move(item));
  }
  return s;
}

std::map<State, std::size_t> CompletionSummary::counts() const {
  if (!given_counts.empty()) return given_counts;
  std::map<State, std::size_t> out;
  for (const SummaryItem& item : items) ++out[item.state];
  return out;
}

State CompletionSummary::overall() const {
  if (status) return *status;
  bool any = false;
  std::optional<State> worst;
  for (const auto& [state, n] : counts()) {
    if (n == 0) continue;
    any = true;
    if (state != State::Skipped && (!worst || state < *worst)) worst = state;
  }
  if (!any) return State::Succeeded;
  return worst.value_or(State::Skipped);
}

std::vector<vorn::Segment> CompletionSummary::vorn_render(const vorn::Console& console,
                                                          const vorn::ConsoleOptions& options) const {
  const Look shown{drawn_look(look, options).symbols, false};
  const bool unicode = shown.symbols == SymbolSet::Unicode;
  const vorn::Style duration_style = style(console, "workflow.duration");
  std::vector<vorn::Text> lines;

  const State total = overall();
  vorn::Text header;
  append_styled(header, shown.marker(total, {}), style(console, status_style(total)));
  header.append(" ");
  append_styled(header, inert_line(title), style(console, "workflow.summary.title"));
  if (duration) {
    header.append("  ");
    append_styled(header, format::duration_with(*duration, !unicode), duration_style);
  }
  lines.push_back(std::move(header));

  const std::map<State, std::size_t> all = counts();
  vorn::Text counted;
  bool first = true;
  const vorn::Style separator = style(console, "workflow.summary.counts");
  for (State state : STATES) {
    const auto it = all.find(state);
    if (it == all.end() || it->second == 0) continue;
    counted.append(first ? "  " : "");
    if (!first) append_styled(counted, ", ", separator);
    append_styled(counted, count_label(state, it->second), style(console, status_style(state)));
    first = false;
  }
  if (!first) lines.push_back(std::move(counted));

  for (const SummaryItem& item : items) {
    if (item.state == State::Succeeded && !show_all_items) continue;
    vorn::Text line;
    line.append("  ");
    append_styled(line, shown.marker(item.state, {}), style(console, status_style(item.state)));
    line.append(" ");
    append_styled(line, inert_line(item.label), style(console, "workflow.task.label"));
    if (item.duration) {
      line.append("  ");
      append_styled(line, format::duration_with(*item.duration, !unicode), duration_style);
    }
    if (item.detail) {
      line.append("  ");
      append_styled(line, inert_line(*item.detail), style(console, "workflow.task.note"));
    }
    lines.push_back(std::move(line));
  }

  if (!next_steps.empty()) {
    vorn::Text heading;
    append_styled(heading, "Next steps:", style(console, "workflow.summary.next"));
    lines.push_back(std::move(heading));
    for (const std::string& step : next_steps) {
      lines.emplace_back(fmt::format("  {} {}", unicode ? "\u2192" : "-", inert_line(step)));
    }
  }
  return render_texts(console, options, lines);
}

}  // namespace vorn_ext::workflow::summary
