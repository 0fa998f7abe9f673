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

std::string quoted_line(std::string_view line) {
  const std::string_view trimmed = vorn::utf8::trim_unicode_space(line);
  std::string_view kept;
  if (!trimmed.empty()) {
    kept = line.substr(0, static_cast<std::size_t>(trimmed.data() - line.data()) + trimmed.size());
  }
  return vorn::protocol::quote_literal(kept);
}

}  // namespace vorn_ext::qa
