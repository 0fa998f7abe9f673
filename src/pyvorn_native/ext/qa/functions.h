// The function tables of the QA group, in registration order.
#pragma once

#include "pyvorn_native/py/py.h"

namespace pyvorn_native::ext::qa {

// accessible_text.
const py::Functions& accessible_text_function();
// render_snapshot, assert_render_eq, assert_str_eq, assert_json_eq.
const py::Functions& comparison_functions();
// highlighter_conformance, qa_screenshot, qa_stress, qa_lint, qa_explain,
// qa_profile, qa_fuzz, qa_matrix, qa_bench.
const py::Functions& check_functions();

}  // namespace pyvorn_native::ext::qa
