#include "vorn_ext/theme.h"

#include <array>

namespace vorn_ext::theme {

namespace {

// status
constexpr StylePair GROUP_1[] = {
    {"error", "bold red"},
    {"warning", "yellow"},
    {"info", "cyan"},
    {"success", "bold green"},
};
// help and configuration
constexpr StylePair GROUP_2[] = {
    {"help.usage", "bold"},
    {"help.heading", "bold yellow"},
    {"help.option", "bold cyan"},
    {"help.metavar", "cyan"},
    {"help.command", "bold green"},
    {"help.hint", "dim"},
    {"help.example", "green"},
    {"help.description", "none"},
    {"config.key", "bold"},
    {"config.winner", "bold green"},
    {"config.shadowed", "dim strike"},
    {"config.origin", "dim"},
};
// diff and test
constexpr StylePair GROUP_3[] = {
    {"diff.added", "green"},
    {"diff.removed", "red"},
    {"diff.added.emphasis", "bold underline green"},
    {"diff.removed.emphasis", "bold underline red"},
    {"diff.hunk", "cyan"},
    {"diff.header", "bold"},
    {"diff.line_number", "dim"},
    {"diff.context", "none"},
    {"test.passed", "green"},
    {"test.failed", "bold red"},
    {"test.errored", "bold magenta"},
    {"test.skipped", "yellow"},
};
// workflow
constexpr StylePair GROUP_4[] = {
    {"workflow.prompt", "dim"},
    {"workflow.command", "bold"},
    {"workflow.cwd", "dim"},
    {"workflow.stdout", "none"},
    {"workflow.stderr", "yellow"},
    {"workflow.gutter", "dim"},
    {"workflow.hidden", "dim italic"},
    {"workflow.duration", "dim"},
    {"workflow.guide", "dim"},
    {"workflow.status.pending", "dim"},
    {"workflow.status.running", "bold cyan"},
    {"workflow.status.ok", "bold green"},
    {"workflow.status.warning", "bold yellow"},
    {"workflow.status.error", "bold red"},
    {"workflow.status.skipped", "dim"},
    {"workflow.status.cancelled", "bold magenta"},
    {"workflow.task.label", "none"},
    {"workflow.task.running", "bold"},
    {"workflow.task.progress", "cyan"},
    {"workflow.task.note", "italic"},
    {"workflow.summary.title", "bold"},
    {"workflow.summary.counts", "none"},
    {"workflow.summary.next", "bold"},
};
// transfer
constexpr StylePair GROUP_5[] = {
    {"transfer.direction", "cyan"},
    {"transfer.name", "bold"},
    {"transfer.size", "green"},
    {"transfer.rate", "red"},
    {"transfer.eta", "cyan"},
    {"transfer.retry", "yellow"},
    {"transfer.paused", "dim"},
    {"transfer.done", "green"},
    {"transfer.failed", "bold red"},
    {"transfer.cancelled", "dim"},
    {"transfer.summary", "bold"},
};
// countdown
constexpr StylePair GROUP_6[] = {
    {"countdown.remaining", "bold cyan"},
    {"countdown.bar", "cyan"},
    {"countdown.attempt", "bold"},
    {"countdown.reason", "none"},
    {"countdown.retry", "yellow"},
    {"countdown.failed", "bold red"},
    {"countdown.limited", "yellow"},
    {"countdown.quota", "dim"},
};
// notify
constexpr StylePair GROUP_7[] = {
    {"notify.title", "bold"},
    {"notify.message", "none"},
    {"notify.more", "dim"},
    {"notify.ok", "green"},
    {"notify.warning", "yellow"},
    {"notify.error", "bold red"},
    {"notify.info", "cyan"},
    {"notify.pending", "magenta"},
    {"notify.skipped", "dim"},
};
// table
constexpr StylePair GROUP_8[] = {
    {"table.group", "bold"},
    {"table.aggregate", "italic"},
    {"table.sort_indicator", "cyan"},
    {"table.more", "dim"},
};
// badge
constexpr StylePair GROUP_9[] = {
    {"badge.ok", "bold black on green"},
    {"badge.warning", "bold black on yellow"},
    {"badge.error", "bold bright_white on red"},
    {"badge.info", "bold black on cyan"},
    {"badge.pending", "bright_white on blue"},
    {"badge.skipped", "black on bright_black"},
    {"badge.label", "black on white"},
    {"badge.link", "underline black on bright_blue"},
    {"badge.key", "bright_white on grey30"},
    {"badge.value", "black on bright_cyan"},
};
// size bar
constexpr StylePair GROUP_10[] = {
    {"size_bar.used", "green"},
    {"size_bar.high", "yellow"},
    {"size_bar.over", "bold red"},
    {"size_bar.free", "bright_black"},
    {"size_bar.label", "bold"},
    {"size_bar.size", "none"},
};
// chart
constexpr StylePair GROUP_11[] = {
    {"chart.axis", "bright_black"},
    {"chart.label", "none"},
    {"chart.value", "none"},
    {"chart.bar", "cyan"},
    {"chart.negative", "magenta"},
    {"chart.spark", "cyan"},
    {"chart.over", "bold red"},
    {"chart.min", "blue"},
    {"chart.max", "bold green"},
    {"chart.series.1", "cyan"},
    {"chart.series.2", "magenta"},
    {"chart.series.3", "yellow"},
    {"chart.series.4", "green"},
    {"chart.series.5", "blue"},
    {"chart.track", "bright_black"},
    {"chart.target", "bold"},
    {"chart.ok", "green"},
    {"chart.warning", "yellow"},
    {"chart.critical", "bold red"},
    {"chart.unknown", "bright_black"},
    {"chart.delta.good", "green"},
    {"chart.delta.bad", "red"},
    {"chart.delta.flat", "bright_black"},
    {"chart.kpi.label", "none"},
    {"chart.kpi.value", "bold"},
    {"chart.kpi.border", "bright_black"},
    {"chart.heat.1", "blue"},
    {"chart.heat.2", "cyan"},
    {"chart.heat.3", "green"},
    {"chart.heat.4", "yellow"},
    {"chart.heat.5", "red"},
    {"chart.state.pass", "green"},
    {"chart.state.fail", "bold red"},
    {"chart.state.skip", "bright_black"},
    {"chart.state.flaky", "yellow"},
    {"chart.state.unknown", "magenta"},
    {"chart.milestone", "bold yellow"},
};

constexpr std::array<StyleGroup, 11> GROUPS = {{
    {"status", GROUP_1},
    {"help and configuration", GROUP_2},
    {"diff and test", GROUP_3},
    {"workflow", GROUP_4},
    {"transfer", GROUP_5},
    {"countdown", GROUP_6},
    {"notify", GROUP_7},
    {"table", GROUP_8},
    {"badge", GROUP_9},
    {"size bar", GROUP_10},
    {"chart", GROUP_11},
}};

}  // namespace

std::span<const StyleGroup> extension_style_groups() { return GROUPS; }

vorn::Theme extended_theme() {
  vorn::Theme theme = vorn::Theme::default_theme();
  for (const StyleGroup& group : GROUPS) {
    for (const StylePair& pair : group.pairs) {
      vorn::VornResult<vorn::Style> style = vorn::Style::parse(pair.definition);
      if (style) theme.insert(std::string(pair.name), std::move(style).value());
    }
  }
  return theme;
}

}  // namespace vorn_ext::theme
