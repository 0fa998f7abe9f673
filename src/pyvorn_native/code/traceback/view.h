// Drawing a captured trace: the settings a Traceback draws with, and the
// pieces that place local variables beside the source.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pyvorn_native/code/layout.h"
#include "pyvorn_native/py/py.h"
#include "vorn/text.h"

namespace pyvorn_native::code::traceback {

struct View {
  std::optional<std::uint64_t> width = 100;
  std::optional<std::uint64_t> code_width = 88;
  std::optional<std::uint64_t> locals_max_length = 10;
  std::optional<std::uint64_t> locals_max_string = 80;
  std::optional<std::uint64_t> locals_max_depth;
  std::string theme = "ansi_dark";
  std::vector<std::string> suppress;
  std::int64_t extra_lines = 3;
  std::uint64_t max_frames = 100;
  bool word_wrap = false;
  bool indent_guides = true;
  std::optional<vorn::Overflow> locals_overflow;

  // The picture of the trace: its stacks drawn last first.
  py::Result<std::unique_ptr<vorn::Renderable>> render(py::Borrowed trace) const;
};

// Text from the program or its files made inert for the terminal: control
// and bidirectional formatting characters shown as visible forms.
std::string inert(std::string_view text);

// Whether `filename` lies under `path`: the same path, or `path` followed by a
// path separator (so "/a/lib" holds "/a/lib/x.py" but not "/a/library/x.py").
bool is_under(std::string_view filename, std::string_view path);

// The lines (line, first column, last column; -1 for the end of the line) that
// an instruction from (s, c1) to (e, c2) covers.
std::vector<std::array<std::int64_t, 3>> syntax_lines(std::int64_t s, std::int64_t c1, std::int64_t e,
                                                      std::int64_t c2);

// The grammar of a source excerpt: by extension, or by a "#!" line naming
// python for a file without one.
py::Result<std::string> guess_lexer(const std::string& filename, std::string_view code);
// The column, in characters of the line with its tabs expanded to `tab_size`
// stops, at which byte `offset` of the UTF-8 `line` is drawn; an offset past
// the end is the line's end.
std::int64_t drawn_column(std::string_view line, std::int64_t offset, std::uint64_t tab_size);

// The renderables side by side when they fit the width, else one below the
// other with an empty line between.
class FrameColumns final : public vorn::Renderable {
 public:
  explicit FrameColumns(std::vector<layout::SharedRenderable> items) : items_(std::move(items)) {}
  layout::Segments vorn_render(const vorn::Console& console, const vorn::ConsoleOptions& options) const override;
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override;

 private:
  std::vector<layout::SharedRenderable> items_;
};

// Another renderable drawn within at most `width` cells.
class Constrained final : public vorn::Renderable {
 public:
  Constrained(std::optional<std::uint64_t> width, layout::SharedRenderable inner)
      : width_(width), inner_(std::move(inner)) {}
  layout::Segments vorn_render(const vorn::Console& console, const vorn::ConsoleOptions& options) const override;
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override;

 private:
  vorn::ConsoleOptions narrowed(const vorn::ConsoleOptions& options) const;
  std::optional<std::uint64_t> width_;
  layout::SharedRenderable inner_;
};

}  // namespace pyvorn_native::code::traceback
