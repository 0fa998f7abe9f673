// The workflow group of the extension layer: state_marker, state_label,
// CancelToken ("pyvorn.ext.cancel"), ManualClock, TaskTree, TaskTreeView,
// SummaryItem, CompletionSummary, CommandRecord, CommandView, run_command and
// the constants WORKFLOW_STATES and WORKFLOW_STYLES ("pyvorn.ext.workflow").
#pragma once

#include "pyvorn_native/py/error.h"

namespace pyvorn_native::ext::workflow {

// Adds the group's names in their fixed order, stopping at the first failure.
py::Result<py::Unit> register_(PyObject* module);

}  // namespace pyvorn_native::ext::workflow
