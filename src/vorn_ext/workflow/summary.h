#pragma once
// vorn_ext::workflow::summary: the block printed at the end of a run: a
// header with the overall state, the title and the total duration, a line of
// counts per state, one line per item that needs attention and the next
// steps. Built by hand, from a task tree (one item per leaf task) or from
// command records (one item per command). Nothing here fails.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn_ext/workflow/workflow.h"

namespace vorn_ext::workflow::command {
class CommandRecord;
}  // namespace vorn_ext::workflow::command
namespace vorn_ext::workflow::tasks {
class TaskTree;
}  // namespace vorn_ext::workflow::tasks

namespace vorn_ext::workflow::summary {

struct SummaryItem {
  std::string label;
  std::optional<std::string> detail;
  std::optional<Duration> duration;
  State state = State::Succeeded;

  // The command line as label, the record's state, its duration and its
  // status detail when that is not empty.
  static SummaryItem from_record(const command::CommandRecord& record);
  bool operator==(const SummaryItem&) const = default;
};

class CompletionSummary final : public vorn::Renderable {
 public:
  std::string title;
  std::vector<SummaryItem> items;
  std::vector<std::string> next_steps;
  std::optional<Duration> duration;
  // Counts given explicitly; empty when none were.
  std::map<State, std::size_t> given_counts;
  Look look;
  // Also list the succeeded items.
  bool show_all_items = false;
  // The overall state given explicitly.
  std::optional<State> status;

  explicit CompletionSummary(std::string title_) : title(std::move(title_)) {}
  // Titled by the tree's title ("Tasks" without), its overall state as the
  // status, its total elapsed time, one item per leaf task depth first
  // ("root / a" labels, the subtree state, the elapsed time, the note).
  static CompletionSummary from_tree(const tasks::TaskTree& tree);

  CompletionSummary& push(SummaryItem item) {
    items.push_back(std::move(item));
    return *this;
  }
  CompletionSummary& count(State state, std::size_t n) {
    given_counts[state] = n;
    return *this;
  }
  // The given counts when any were given, else the items per state.
  std::map<State, std::size_t> counts() const;
  // The given status; else succeeded without counts above 0, skipped when
  // only skipped, otherwise the worst state other than skipped.
  State overall() const;

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
};

}  // namespace vorn_ext::workflow::summary
