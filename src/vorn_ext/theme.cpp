/*
 * Gathers the style names of the extension widgets, with their default definitions, into named
 * groups and builds a theme from them. Some groups are written out here, while others are
 * converted at compile time from the tables that the widgets' own headers provide. All of them
 * meet in GROUPS, which is both what callers can list and what extended_theme parses, so a style
 * added to a group's table reaches both without further code.
 */
#include "vorn_ext/theme.h"

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include "vorn_ext/badge.h"
#include "vorn_ext/countdown.h"
#include "vorn_ext/notify.h"
#include "vorn_ext/size_bar.h"
#include "vorn_ext/transfer.h"
#include "vorn_ext/workflow/workflow.h"

namespace vorn_ext::theme {

namespace {

// The groups whose widgets resolve their styles through a table of their own
// take that table, so each default is written once.
template <std::size_t N>
constexpr std::array<StylePair, N> pairs_of(const std::array<std::pair<std::string_view, std::string_view>, N>& table) {
  // N is deduced from the source table, so a row added there lengthens the group by itself. The
  // function has to stay usable in constant expressions, because its results initialise constexpr
  // arrays.
  std::array<StylePair, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = {table[i].first, table[i].second};
  return out;
}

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
constexpr auto GROUP_4 = pairs_of(workflow::WORKFLOW_STYLES);
// transfer
constexpr auto GROUP_5 = pairs_of(transfer::TRANSFER_STYLES);
// countdown
constexpr auto GROUP_6 = pairs_of(countdown::COUNTDOWN_STYLES);
// notify
constexpr auto GROUP_7 = pairs_of(notify::NOTIFY_STYLES);
// table
constexpr StylePair GROUP_8[] = {
    {"table.group", "bold"},
    {"table.aggregate", "italic"},
    {"table.sort_indicator", "cyan"},
    {"table.more", "dim"},
};
// badge
constexpr auto GROUP_9 = pairs_of(badge::BADGE_STYLES);
// size bar
constexpr auto GROUP_10 = pairs_of(size_bar::SIZE_BAR_STYLES);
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

// The size is written by hand and must follow the number of groups: a twelfth entry does not
// compile until it is raised, and a size larger than the list would add empty groups at the end.
// The group arrays have static storage, so what is kept here can refer to them for the whole run.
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

// The span refers to the constant array above, so it stays valid for the life of the program and
// the caller owns nothing.
std::span<const StyleGroup> extension_style_groups() { return GROUPS; }

// Starts from the engine's default theme and adds the extension names to it, so the result covers
// engine and extension styles alike. The group titles play no part here; only the pairs are read.
// Each call parses every definition again, so a caller that needs the theme often does well to
// keep the result.
vorn::Theme extended_theme() {
  vorn::Theme theme = vorn::Theme::default_theme();
  for (const StyleGroup& group : GROUPS) {
    for (const StylePair& pair : group.pairs) {
      vorn::VornResult<vorn::Style> style = vorn::Style::parse(pair.definition);
      // The result must be tested before its value is taken. A definition that does not parse adds
      // no entry and the loop goes on, so a mistyped definition in a table shows up as a missing
      // extension style rather than as an error. For the pair "diff.hunk" and "cyan", the parsed
      // cyan style is stored under "diff.hunk".
      if (style) theme.insert(std::string(pair.name), std::move(style).value());
    }
  }
  return theme;
}

}  // namespace vorn_ext::theme
