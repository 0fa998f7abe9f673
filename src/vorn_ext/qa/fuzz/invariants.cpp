/*
 * Judges one node at one width by building it, rendering it and comparing the outcome with the
 * enabled invariants. Invariants::check renders once and uses that result for the width check, the
 * measurement check and the custom checks; the determinism check renders a fresh build to compare.
 * The first broken invariant ends the check, so the order of the blocks decides which one is
 * reported. Exceptions become Broken results, except Interrupted, which is rethrown so that an
 * interrupt ends the run instead of counting as a finding.
 */
#include "vorn_ext/qa/fuzz/invariants.h"

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/interrupt.h"
#include "vorn/measure.h"
#include "vorn/protocol.h"
#include "vorn/segment.h"
#include "vorn/utf8.h"
#include "vorn_ext/qa/fuzz/node.h"
#include "vorn_ext/qa/helpers.h"
#include "vorn_ext/qa/probe.h"
#include "vorn_ext/theme.h"

namespace vorn_ext::qa::fuzz {
namespace invariants_impl {

// The theme is built on the first call and shared afterwards; C++ makes the initialization of a
// local static safe across threads.
const vorn::Theme& fuzz_theme() {
  static const vorn::Theme theme = vorn_ext::theme::extended_theme();
  return theme;
}

// Node::build and Probe::segments under the catch-all guard.
GuardedRender build_and_render(const Node& node, const Probe& probe) {
  // Building sits inside the try as well, so a node whose construction throws is reported like a
  // failed render, with no segments.
  try {
    const std::unique_ptr<vorn::Renderable> renderable = node.build();
    return render_guarded(probe, *renderable);
  } catch (const vorn::interrupt::Interrupted&) {
    throw;
  } catch (...) {
    return GuardedRender{{}, panic_message(std::current_exception())};
  }
}

std::optional<Broken> check_measure(const Node& node, const Probe& probe,
                                    std::span<const std::string> lines) {
  vorn::Measurement m;
  std::unique_ptr<vorn::Renderable> renderable;
  try {
    const vorn::Console console = probe_console(probe);
    vorn::ConsoleOptions options = console.options().update_width(probe.width);
    options.height = std::nullopt;
    renderable = node.build();
    m = renderable->measure(console, options);
  } catch (const vorn::interrupt::Interrupted&) {
    throw;
  } catch (...) {
    return Broken{"measure_bounds",
                  "measure panicked: " + panic_message(std::current_exception())};
  }
  if (m.minimum > m.maximum) {
    return Broken{"measure_bounds",
                  fmt::format("measure minimum {} > maximum {}", m.minimum, m.maximum)};
  }
  if (lines.empty()) return std::nullopt;
  const std::size_t widest = widest_trimmed(lines);
  const std::size_t cap = std::min(m.maximum, probe.width);
  // Only lines wider than the measured maximum yet within the probe width are examined here. With
  // a maximum of 12 and a width of 40, a widest line of 15 is, but one of 41 is not.
  if (widest > cap && cap != 0 && widest <= probe.width) {
    const bool strict = cap >= node.floor() && !node.allows_overflow();
    std::optional<std::string> message;
    try {
      renderable = node.build();
      message = measure_shortfall(*renderable, probe, cap, lines, strict);
    } catch (const vorn::interrupt::Interrupted&) {
      throw;
    } catch (...) {
      message = "measure panicked: " + panic_message(std::current_exception());
    }
    if (message) return Broken{"measure_bounds", std::move(*message)};
  }
  return std::nullopt;
}

}  // namespace invariants_impl

std::optional<Broken> Invariants::check(const Node& node, std::size_t width) const {
  using namespace invariants_impl;
  Probe probe;
  probe.height = std::nullopt;
  probe.theme = fuzz_theme();
  probe.width = width;
  probe.unicode = true;
  probe.hyperlinks = true;
  probe.color = 3;

  GuardedRender first = build_and_render(node, probe);
  if (first.failure) {
    // Without a first render there is nothing to compare, so turning no_panic off also skips the
    // remaining checks, custom ones included, for a node that fails.
    if (!no_panic) return std::nullopt;
    return Broken{"no_panic", "panicked: " + *first.failure};
  }
  const std::vector<std::string> lines = plain_lines(first.segments);

  // Below the floor a wide line is excused: a panel around a text whose widest character takes two
  // cells has floor 6, so width 5 is not checked.
  if (fits_width && width >= node.floor() && !node.allows_overflow()) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::size_t cells = vorn::cells::cell_len(lines[i]);
      if (cells > width) {
        return Broken{"fits_width",
                      fmt::format("line {} is {} cells wide at width {}: {}", i + 1, cells, width,
                                  quoted_line(lines[i]))};
      }
    }
  }

  if (deterministic) {
    const GuardedRender second = build_and_render(node, probe);
    if (second.failure) {
      return Broken{"deterministic", "a second render panicked: " + *second.failure};
    }
    // Segments are compared rather than the plain lines derived from them.
    if (second.segments != first.segments) {
      return Broken{"deterministic", "a second render differs from the first"};
    }
  }

  if (measure_bounds && !node.has_tabs()) {
    if (auto broken = check_measure(node, probe, lines)) return broken;
  }

  // Holds a reference and spans into this call's locals and arguments, so a custom check must copy
  // whatever it wants to keep.
  const Rendered rendered{node, lines, first.segments, width};
  for (const CustomCheck& custom_check : custom) {
    std::optional<std::string> message;
    try {
      // An empty function counts as a pass; calling it would throw std::bad_function_call and be
      // reported as a failure.
      if (custom_check.check) message = custom_check.check(rendered);
    } catch (const vorn::interrupt::Interrupted&) {
      throw;
    } catch (...) {
      message = "panicked: " + panic_message(std::current_exception());
    }
    if (message) return Broken{custom_check.name, std::move(*message)};
  }
  return std::nullopt;
}

}  // namespace vorn_ext::qa::fuzz
