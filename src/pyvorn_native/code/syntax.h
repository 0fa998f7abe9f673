// Syntax: highlighted source code ("pyvorn.syntax"), and the settings record
// that the traceback view shares for its source excerpts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pyvorn_native/py/py.h"
#include "vorn/padding.h"
#include "vorn/protocol.h"
#include "vorn/syntax.h"

namespace pyvorn_native::code::syntax {

// The settings of highlighted code; the engine renderable is built from it
// for every drawing.
struct Spec {
  std::optional<std::uint64_t> code_width;
  std::optional<vorn::syntax::LineRange> line_range;
  std::string code;
  std::string lexer;
  std::vector<vorn::syntax::StylizedRange> styled_ranges;
  std::optional<std::string> theme;
  std::optional<std::string> background_color;
  std::set<std::int64_t> highlight_lines;
  std::int64_t start_line = 1;
  std::uint64_t tab_size = 4;
  vorn::PaddingSizes padding{0, 0, 0, 0};
  std::shared_ptr<const vorn::CodeHighlighter> highlighter;
  bool dedent = false, line_numbers = false, word_wrap = false, indent_guides = false;

  static Spec make(std::string code, std::string lexer) {
    Spec s;
    s.code = std::move(code);
    s.lexer = std::move(lexer);
    return s;
  }
  // The engine renderable of these settings with `code` in place of the
  // record's (not dedented).
  vorn::syntax::Syntax core_with(std::string code) const;
  // The width in cells without highlighting: gutter, padding, code width or
  // widest line.
  vorn::Measurement measure() const;
};

// The renderable of a Spec: dedents through Python's textwrap when asked,
// then draws the engine renderable.
class Render final : public vorn::Renderable {
 public:
  explicit Render(Spec spec) : spec_(std::move(spec)) {}
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  // The engine's lines as they are drawn; dedented code is drawn whole first.
  void vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                          vorn::SegmentSink& sink) const override;
  vorn::Measurement measure(const vorn::Console&, const vorn::ConsoleOptions&) const override {
    return spec_.measure();
  }
  Spec& spec() { return spec_; }

 private:
  Spec spec_;
};

// The code highlighter of a `highlighter` argument: none for None or absent,
// a built-in one by name (ValueError "unknown code highlighter '{}'{};
// expected one of {}"), else any object with the code-highlighter operations.
py::Result<std::shared_ptr<const vorn::CodeHighlighter>> code_highlighter_value(py::Borrowed arg);

// A theme name the code highlighter (the one given, else the built-in one)
// does not have is refused at the call, naming the argument: ValueError
// "argument '{}': unknown code theme '{}'; did you mean {}?" (or, with nothing
// close, a few of its themes), instead of drawing the code in another theme.
py::Result<py::Unit> check_code_theme(const std::string& theme, const char* argument,
                                      const std::shared_ptr<const vorn::CodeHighlighter>& given);
// The same for a lexer name of the built-in highlighter ("default" and the
// names, aliases and extensions of its grammars); a highlighter of another
// kind judges its own names. ValueError "argument '{}': unknown lexer '{}'...".
py::Result<py::Unit> check_lexer(const std::string& lexer, const char* argument,
                                 const std::shared_ptr<const vorn::CodeHighlighter>& given);

// Whether code drawn on `console` with `highlighter` (none: the console's or
// the built-in one) stays inside the engine: no Python runs.
bool highlights_natively(const vorn::CodeHighlighter* highlighter, const vorn::Console& console);

// The renderable of a Syntax that draws on `console` without running Python
// (no dedent, no Python highlighter), for a print that streams it; null for
// any other object.
py::Result<std::unique_ptr<vorn::Renderable>> streamed_renderable(py::Borrowed obj, const vorn::Console& console);

// Adds Syntax, code_highlighters and code_themes.
py::Result<py::Unit> register_(PyObject* module);

}  // namespace pyvorn_native::code::syntax
