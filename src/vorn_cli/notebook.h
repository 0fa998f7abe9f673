#pragma once
// Jupyter notebooks: Markdown cells, code cells in panels with their input
// labels, and the text outputs (streams, results, tracebacks) with their ANSI
// colours. Other outputs (images, HTML) are not shown.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/justify.h"
#include "vorn/protocol.h"
#include "vorn/result.h"

namespace vorn {
class Text;
namespace json {
class Node;
}  // namespace json
}  // namespace vorn

namespace vorn_cli {

struct SourceOptions;

// Its children one below the other, with an optional justification for all.
class Notebook final : public vorn::Renderable {
 public:
  Notebook(std::vector<std::unique_ptr<vorn::Renderable>> children, std::optional<vorn::Justify> justify)
      : children_(std::move(children)), justify_(justify) {}
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  // The same segments, written a cell's part at a time.
  void vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                          vorn::SegmentSink& sink) const override;
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override;
  const std::vector<std::unique_ptr<vorn::Renderable>>& children() const { return children_; }

 private:
  std::vector<std::unique_ptr<vorn::Renderable>> children_;
  std::optional<vorn::Justify> justify_;
};

// The ANSI-coloured text as one styled text, lines joined by line feeds: SGR
// sequences become styles. With `sanitize` every other control is made
// visible (controls::keep_colors; carriage returns overwrite as on a
// terminal); without it the decoder drops the other escapes.
vorn::Text notebook_ansi(std::string_view text, bool sanitize);

// The notebook of a parsed document (it holds a "cells" array); the only
// error is a code cell's line range (--head with --tail). With `sanitize`,
// every text taken from the document has its controls made visible, except
// the colours of the outputs, which stay colours.
vorn::Result<std::unique_ptr<Notebook>, std::string> build_ipynb(const vorn::json::Node& document, bool hyperlinks,
                                                                 std::optional<vorn::Justify> justify,
                                                                 const SourceOptions& source, bool sanitize);

}  // namespace vorn_cli
