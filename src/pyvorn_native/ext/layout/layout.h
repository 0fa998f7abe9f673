// The layout group: constraint layout ("pyvorn.ext.layout": Constraint,
// allocate, LayoutNode, Overflowing, fit_segments) and the live-region
// coordinator ("pyvorn.ext.live": RegionId, LiveCoordinator).
//
// The coordinator accepts objects of classes that other groups define (a
// RenderTarget, a CancelToken, an AccessibilityPolicy, a Notifications stack)
// and reads them through those groups' readers.
#pragma once

#include "pyvorn_native/py/py.h"

namespace vorn_ext::live {
class LiveError;
}  // namespace vorn_ext::live

namespace pyvorn_native::ext::layout {

// Adds, in order: Constraint, allocate, LayoutNode (and its registry entry),
// Overflowing (and its entry), fit_segments, RegionId, LiveCoordinator.
py::Result<py::Unit> register_(PyObject* module);

// LiveCoordinatorError with the error's text ("live region error: Closed",
// "live output: ...").
py::Error live_error(const vorn_ext::live::LiveError& error);

}  // namespace pyvorn_native::ext::layout
