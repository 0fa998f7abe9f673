// The workflow views on any bytes: a command record whose program,
// arguments, working directory, failure reason and output lines come from the
// input, a task tree whose labels, notes and shape come from it, and a
// completion summary of both. Drawn in colour, the output holds no control
// character but line feeds and the views' own SGR sequences, so no outside
// text reaches the terminal as a control; task lines fit the width.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "vorn/console.h"
#include "vorn_ext/workflow/command.h"
#include "vorn_ext/workflow/summary.h"
#include "vorn_ext/workflow/tasks.h"

namespace {

namespace wf = vorn_ext::workflow;

// Any byte becomes a value from 0 to 2 before the cast, so 200 gives 2 and no out-of-range number
// is cast.
wf::SymbolSet workflow_symbols_of(std::uint8_t b) { return static_cast<wf::SymbolSet>(b % 3); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The shift binds tighter than the comparison: inputs over 32768 bytes are skipped.
  if (size > 1 << 15) return 0;
  vorn::fuzz::Input in(data, size);
  // The width runs from 1 to 100 and is never zero: byte 99 gives 100, byte 255 gives 56.
  const std::size_t width = 1 + in.byte() % 100;
  const std::uint8_t flags = in.byte();
  const std::uint8_t shape = in.byte();
  const std::vector<std::string> parts = vorn::fuzz::nul_pieces(in.rest());
  // An index past the last piece yields the shared empty string, so the code below may ask for a
  // piece without checking the count. The string is static because a reference to it is returned.
  const auto part = [&](std::size_t i) -> const std::string& {
    static const std::string none;
    return i < parts.size() ? parts[i] : none;
  };
  const vorn::Console& console = vorn::fuzz::console();
  const vorn::ConsoleOptions options = console.options().update_width(width);

  wf::command::CommandRecord record(part(0), {part(1), part(2)});
  if (flags & 1) record.cwd = part(3);
  // Pieces 0 to 3 are used above or as the failure reason; the rest become output, even indexes to
  // Stdout and odd ones to Stderr.
  for (std::size_t i = 4; i < parts.size(); ++i) {
    record.push(i % 2 ? wf::command::Stream::Stderr : wf::command::Stream::Stdout, parts[i]);
  }
  // The remainder picks the kind of ending and the quotient its number. Exit codes run from -20 to
  // 31: shape 100 gives 0. A remainder of 4 leaves the status the record was constructed with.
  switch (shape % 5) {
    case 0: record.status = wf::command::CommandStatus::exited(shape / 5 - 20); break;
    case 1: record.status = wf::command::CommandStatus::signal(shape / 5); break;
    case 2: record.status = wf::command::CommandStatus::failed_to_start(part(3)); break;
    case 3: record.status = wf::command::CommandStatus::cancelled(); break;
    default: break;
  }
  // The second field peaks at 255 * 3,000,000 = 765,000,000, which fits 32 bits.
  record.duration = {shape, static_cast<std::uint32_t>(flags) * 3'000'000u};
  wf::command::CommandView view(record);
  view.look = wf::Look{workflow_symbols_of(flags >> 1), (flags & 8) != 0};
  // The tail is 0 to 7 and shares its upper bits with the two options below: flags 208 gives a
  // tail of 6, full_on_failure off and a help line.
  if (flags & 16) view.tail = flags >> 5;
  view.full_on_failure = (flags & 64) == 0;
  if (flags & 128) view.help = {part(5)};
  FUZZ_CHECK(vorn::fuzz::only_sgr_controls(console.segments_to_string(view.vorn_render(console, options))));

  auto clock = std::make_shared<wf::ManualClock>();
  wf::tasks::TaskTree tree(flags & 4 ? std::optional<std::string>(part(1)) : std::nullopt, clock);
  for (std::size_t i = 0; i < parts.size() && i < 64; ++i) {
    const std::uint8_t pick = static_cast<std::uint8_t>(parts[i].empty() ? i : parts[i][0]);
    std::optional<wf::tasks::TaskId> parent;
    // The remainder is below i, so a parent number never points at the task itself or a later one.
    // Testing i first also avoids a division by zero. With i = 4 and pick 10 the parent is 2.
    if (i > 0 && pick % 3 != 0) parent = pick % i;
    const wf::tasks::TaskId id = tree.add(parts[i], parent);
    clock->advance({0, pick * 1'000'000u});
    switch (pick % 7) {
      case 0: tree.start(id); break;
      case 1: tree.succeed(id); break;
      case 2: tree.fail(id, part(i + 1)); break;
      case 3: tree.warn(id, part(i + 2)); break;
      case 4: tree.skip(id, part(i + 3)); break;
      // When the second amount is given it is half the first, so progress beyond it gets drawn
      // too: pick 5 passes 5 and 2, while pick 12 passes 12 and none.
      case 5: tree.progress(id, pick, pick % 4 ? std::optional<std::uint64_t>(pick / 2) : std::nullopt); break;
      default: break;
    }
  }
  if (shape & 1) tree.cancel(0);
  wf::tasks::TaskTreeView tree_view(tree);
  tree_view.look = wf::Look{workflow_symbols_of(shape), (shape & 2) != 0};
  tree_view.collapse_finished = (shape & 4) != 0;
  tree_view.show_durations = (shape & 8) != 0;
  const auto tree_segments = tree_view.vorn_render(console, options);
  FUZZ_CHECK(vorn::fuzz::only_sgr_controls(console.segments_to_string(tree_segments)));
  // Line widths are checked only for a tree without a title.
  if (!tree.title()) FUZZ_CHECK(vorn::fuzz::lines_fit(tree_segments, width));

  wf::summary::CompletionSummary summary = wf::summary::CompletionSummary::from_tree(tree);
  summary.push(wf::summary::SummaryItem::from_record(record));
  summary.next_steps = {part(2), part(4)};
  summary.look.symbols = workflow_symbols_of(flags);
  summary.show_all_items = (shape & 16) != 0;
  FUZZ_CHECK(vorn::fuzz::only_sgr_controls(console.segments_to_string(summary.vorn_render(console, options))));
  return 0;
}
