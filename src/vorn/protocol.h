// vorn::protocol: the interfaces through which the engine's parts meet.
//
// Each role has its own header under vorn/protocol/, which is what the rest of
// the engine includes:
//   renderable.h   `Renderable`, what everything printable implements, and
//                  the placements (`HorizontalAlign`, `VerticalAlign`);
//   highlight.h    `Highlighter`, `CodeHighlighter` and `FenceRenderer`, which
//                  colour text, highlight source code and draw fenced code
//                  blocks, and `CodeHighlighting`;
//   environment.h  `RenderEnvironment`, the output target a console renders
//                  for, and `TargetCapabilities`;
//   lines.h        `LineRenderable` and `OwnedTableRows`, the streaming
//                  interfaces of tables;
//   region.h       render regions, which stamp every segment a renderable
//                  draws with the id of the region that drew it.
// This header gathers them all, with `Text` (vorn/text.h) and quote_literal.
#pragma once

#include <string>
#include <string_view>

#include "vorn/protocol/environment.h"
#include "vorn/protocol/highlight.h"
#include "vorn/protocol/lines.h"
#include "vorn/protocol/region.h"
#include "vorn/protocol/renderable.h"
#include "vorn/text.h"

namespace vorn::protocol {

// A double-quoted literal: backslash before '"' and '\\'; tab, carriage return,
// newline and NUL as \t \r \n \0; other control characters as \u{hex}.
std::string quote_literal(std::string_view text);

}  // namespace vorn::protocol
