#pragma once
// Decoration and emission: the layout options wrapped around a mode's
// renderable, and the output written to the terminal, the pager and export
// files.
//
// Every non-control segment's text is made inert before it is written,
// whatever the mode and whatever --sanitize says: control characters that a
// terminal would obey are dropped (they have no cell width, so the layout
// stands), so no control sequence from the input reaches the terminal. With
// sanitising on (the default) the input's controls were already replaced by
// visible symbols.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn/segment.h"
#include "vorn_cli/output.h"

namespace vorn {
class Console;
struct ConsoleOptions;
}  // namespace vorn

namespace vorn_cli {

struct Cli;

// Where the output goes besides the terminal.
struct OutputSettings {
  std::optional<std::string> export_html;
  std::optional<std::string> export_svg;
  std::string export_title = "vorn";
  bool pager = false;
  bool auto_pager = false;
  // Lines shown dimmed above the output when it goes to the pager: the notes
  // written to standard error, which the pager's screen hides.
  std::vector<std::string> header;
};

// Renders its content with the width replaced by `width`; measures `width`.
class ForceWidth final : public vorn::Renderable {
 public:
  ForceWidth(std::unique_ptr<vorn::Renderable> inner, std::size_t width) : inner_(std::move(inner)), width_(width) {}
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  // The content's own stream at the width.
  void vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                          vorn::SegmentSink& sink) const override;
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override;

 private:
  std::unique_ptr<vorn::Renderable> inner_;
  std::size_t width_;
};

// Places its content's lines left, centre or right within the available
// width; every line is padded to the same width.
class Aligned final : public vorn::Renderable {
 public:
  // 1 left, 2 center, 3 right.
  Aligned(std::unique_ptr<vorn::Renderable> inner, std::size_t width, int alignment)
      : inner_(std::move(inner)), width_(width), alignment_(alignment) {}
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  // The same lines without holding them: the content is drawn twice, once
  // to find its widest line and once to place every line.
  void vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                          vorn::SegmentSink& sink) const override;

 private:
  // The room the lines are placed in, the options the content is drawn
  // with, and the blank cells left and right of a line `widest` cells wide.
  static std::size_t available(const vorn::ConsoleOptions& options);
  vorn::ConsoleOptions inner_options(const vorn::ConsoleOptions& options) const;
  std::pair<std::size_t, std::size_t> margins(std::size_t widest, std::size_t available) const;

  std::unique_ptr<vorn::Renderable> inner_;
  std::size_t width_;
  int alignment_;
};

// The widest line of the renderable at the console's own options, in cells.
std::size_t measure_rendered(const vorn::Console& console, const vorn::Renderable& renderable);

// Whether decorate_and_emit sizes a decoration by the content's width
// (padding, a panel or alignment); without one the width is never read.
bool uses_content_width(const Cli& cli);

// Decorates the renderable with the layout options and emits it; returns 0 or
// the status of the failure it reported. Without `report_success` the caller
// writes the run's final report itself (a gate that may still fail).
std::uint8_t decorate_and_emit(const Cli& cli, const vorn::Console& console, const OutputSettings& output,
                               std::unique_ptr<vorn::Renderable> renderable,
                               std::optional<std::size_t> content_width, bool report_success = true);

// Drops C0 (but tab and line feed), DEL and C1 characters from the text of
// every non-control segment; malformed bytes become U+FFFD.
void make_inert(std::span<vorn::Segment> segments);

// Writes finished segments to standard output or the pager, then the exports.
// An error message on failure.
std::optional<std::string> emit_segments(const vorn::Console& console, const OutputSettings& output,
                                         std::vector<vorn::Segment> segments);

// Saves the segments (control segments dropped) as the HTML and SVG exports the
// settings name; the first failure's message, or nothing.
std::optional<std::string> save_exports(const vorn::Console& console, const OutputSettings& output,
                                        std::span<const vorn::Segment> segments);

// Writes TEXT to the file the export option WORD names, whole; the error's
// text, or nothing.
std::optional<std::string> write_export_file(const std::string& word, std::string_view text);

// Renders the renderable on its own (controls of its text made inert) and
// writes it, with a final line feed when anything was rendered, to standard
// output: in one locked write up to a megabyte, a drawing past that in pieces
// as it is made, asking for Ctrl+C between them (may throw
// vorn::interrupt::Interrupted); streamed records use it. With `whole`, the
// drawing is soft-wrapped (as --soft draws it): no line folded or cut.
std::optional<WriteError> write_rendered_stdout(const vorn::Console& console, const vorn::Renderable& renderable,
                                                bool whole = false);

}  // namespace vorn_cli
