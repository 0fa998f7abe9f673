// vorn::pretty::Pretty: the repr text of a value, already laid out by whoever
// produced it, with control codes removed and coloured by the repr patterns
// under "repr.*" style names. It does no layout of its own.
#pragma once

#include <string>
#include <vector>

#include "vorn/measure.h"
#include "vorn/protocol/renderable.h"
#include "vorn/segment.h"
#include "vorn/text.h"

namespace vorn::pretty {

class Pretty final : public Renderable {
 public:
  // BEL, BS, VT, FF and CR removed; every repr pattern applied in order with the
  // prefix "repr.". The text has the null base style and no layout settings.
  static Pretty from_string(std::string repr);

  // The text renderable's render of `text`.
  std::vector<Segment> vorn_render(const Console& console,
                                   const ConsoleOptions& options) const override;
  // Widest word and widest line, each capped at max_width.
  Measurement measure(const Console& console, const ConsoleOptions& options) const override;

  Text text;
};

}  // namespace vorn::pretty
