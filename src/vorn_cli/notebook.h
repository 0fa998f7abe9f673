#pragma once
// Jupyter notebooks: Markdown cells, code cells in panels with their input
// labels, and the text outputs (streams, results, tracebacks) with their ANSI
// colours. Other outputs (images, HTML) are not shown.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/json.h"
#include "vorn/justify.h"
#include "vorn/protocol.h"
#include "vorn/result.h"
#include "vorn_cli/options.h"

namespace vorn {
class Text;
}  // namespace vorn

namespace vorn_cli {

// The cells of a notebook one below the other, with an optional justification
// for all. The renderables of a cell (its label, its source, its outputs) are
// made from the document as the cell is drawn or measured, and let go after.
class Notebook final : public vorn::Renderable {
 public:
  struct Settings {
    bool hyperlinks = false;
    SourceOptions source;
    bool sanitize = false;
    std::string language;  // of the code cells
    std::optional<vorn::Justify> justify;
  };

  Notebook(vorn::json::Node document, Settings settings)
      : document_(std::move(document)), settings_(std::move(settings)) {}
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  // The same segments, written a cell's part at a time.
  void vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                          vorn::SegmentSink& sink) const override;
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override;
  // Hands each renderable over in order, those of one cell at a time.
  void for_each_child(const std::function<void(const vorn::Renderable&)>& visit) const;

 private:
  vorn::json::Node document_;
  Settings settings_;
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
vorn::Result<std::unique_ptr<Notebook>, std::string> build_ipynb(vorn::json::Node document, bool hyperlinks,
                                                                 std::optional<vorn::Justify> justify,
                                                                 const SourceOptions& source, bool sanitize);

}  // namespace vorn_cli
