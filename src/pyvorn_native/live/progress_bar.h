// The Python class ProgressBar ("pyvorn.progress_bar"): a stand-alone bar
// whose settings are Python values, drawn by the engine's progress bar.
//
// The state sits behind one native mutex that is held only while references
// are copied in or out; conversions (float, style) run after it is released.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "pyvorn_native/py/py.h"
#include "vorn/progress_bar.h"

namespace pyvorn_native::live::progress_bar {

// Whether `obj` is a ProgressBar (or subclass) instance.
bool is_progress_bar(py::Borrowed obj);
// The engine bar for the object's current settings: total and completed read
// as floats (None total: an indeterminate, pulsing bar), each style through
// the style converter (None: its default name). Errors of the conversions.
py::Result<vorn::ProgressBar> core(py::Borrowed obj);
// The engine bar of those settings, as `core` reads a ProgressBar holding
// them (a null or None style: its default name).
py::Result<vorn::ProgressBar> core_from(py::Borrowed total, py::Borrowed completed, std::optional<std::uint64_t> width,
                                        bool pulse, std::optional<double> animation_time, const py::Ref (&styles)[4]);
// The four styles as core_from reads them (style, complete, finished, pulse).
py::Result<py::Unit> bar_style_types(const py::Ref (&styles)[4], vorn::StyleType (&types)[4]);
// core_from with the styles already read.
py::Result<vorn::ProgressBar> core_with(py::Borrowed total, py::Borrowed completed, std::optional<std::uint64_t> width,
                                        bool pulse, std::optional<double> animation_time,
                                        const vorn::StyleType (&types)[4]);
// core_with drawn into `bar` (a bar as made by default), the styles moved out
// of `types`; on an error `bar` is left part set.
py::Result<py::Unit> core_into(vorn::ProgressBar& bar, py::Borrowed total, py::Borrowed completed,
                               std::optional<std::uint64_t> width, bool pulse, std::optional<double> animation_time,
                               vorn::StyleType (&types)[4]);

// Adds ProgressBar (also entered in the registry of renderable classes).
py::Result<py::Unit> register_(PyObject* module);

}  // namespace pyvorn_native::live::progress_bar
