#include "vorn_ext/qa/helpers.h"

#include "vorn/console.h"
#include "vorn/measure.h"
#include "vorn/protocol.h"
#include "vorn/segment.h"
#include "vorn/utf8.h"
#include "vorn_ext/qa/probe.h"
#include "vorn_ext/target.h"

namespace vorn_ext::qa {

std::vector<vorn::Segment> NoHeight::vorn_render(const vorn::Console& console,
                                                 const vorn::ConsoleOptions& options) const {
  vorn::ConsoleOptions unbounded = options;
  unbounded.height = std::nullopt;
  return inner_.vorn_render(console, unbounded);
}

vorn::Measurement NoHeight::measure(const vorn::Console& console,
                                    const vorn::ConsoleOptions& options) const {
  return inner_.measure(console, options);
}

vorn::Console probe_console(const Probe& probe) {
  target::RenderTarget t;
  t.kind = target::TargetKind::Capture;
  t.width = probe.width;
  t.height = probe.height.value_or(10'000);
  t.color_system = std::nullopt;
  if (probe.color >= 1 && probe.color <= 4) {
    t.color_system = static_cast<vorn::ColorSystem>(probe.color - 1);
  }
  t.interactive = false;
  t.sixel = vorn::SixelSupport::Unsupported;
  t.unicode = probe.unicode;
  t.hyperlinks = probe.hyperlinks;
  t.theme = probe.theme;
  t.code_highlighting = std::nullopt;
  return t.console();
}

vorn::ConsoleOptions probe_options(const Probe& probe, const vorn::Console& console) {
  vorn::ConsoleOptions options = console.options().update_width(probe.width);
  options.height = probe.height;
  return options;
}

std::string quoted_line(std::string_view line) {
  const std::string_view trimmed = vorn::utf8::trim_unicode_space(line);
  std::string_view kept;
  if (!trimmed.empty()) {
    kept = line.substr(0, static_cast<std::size_t>(trimmed.data() - line.data()) + trimmed.size());
  }
  return vorn::protocol::quote_literal(kept);
}

}  // namespace vorn_ext::qa
