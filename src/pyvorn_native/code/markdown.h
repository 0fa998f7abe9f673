// Markdown: a Markdown document ("pyvorn.markdown").
#pragma once

#include <memory>

#include "pyvorn_native/py/py.h"
#include "vorn/protocol/renderable.h"

namespace vorn {
class Console;
}  // namespace vorn

namespace pyvorn_native::code::markdown {

// The renderable of a Markdown document that draws on `console` without
// running Python (no Python highlighter or fence renderer), for a print that
// streams it; null for any other object. With `styles_unseen` (no colour
// system, and nothing that keeps the styles) its code blocks are laid out
// without being coloured, as the command line draws them for such output.
py::Result<std::unique_ptr<vorn::Renderable>> streamed_renderable(py::Borrowed obj, const vorn::Console& console,
                                                                  bool styles_unseen);

py::Result<py::Unit> register_(PyObject* module);

}  // namespace pyvorn_native::code::markdown
