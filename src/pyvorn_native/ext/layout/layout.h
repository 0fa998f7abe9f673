// The layout group: constraint layout ("pyvorn.ext.layout": Constraint,
// allocate, LayoutNode, Overflowing, fit_segments) and the live-region
// coordinator ("pyvorn.ext.live": RegionId, LiveCoordinator).
//
// The coordinator accepts objects of classes that other groups define (a
// RenderTarget, a CancelToken, an AccessibilityPolicy, a Notifications stack).
// Each of those groups hands its reader to `readers()` when it registers;
// while a reader is unset, an argument of that kind fails with the
// missing-feature error ("this build lacks render targets").
#pragma once

#include "pyvorn_native/py/py.h"

namespace vorn_ext::target {
class RenderTarget;
}  // namespace vorn_ext::target
namespace vorn_ext::workflow::cancel {
class CancelToken;
}  // namespace vorn_ext::workflow::cancel
namespace vorn_ext::a11y::policy {
struct AccessibilityPolicy;
}  // namespace vorn_ext::a11y::policy
namespace vorn_ext::live {
class LiveCoordinator;
class LiveError;
}  // namespace vorn_ext::live
namespace vorn_ext::format {
struct Duration;
}  // namespace vorn_ext::format

namespace pyvorn_native::ext::layout {

// Adds, in order: Constraint, allocate, LayoutNode (and its registry entry),
// Overflowing (and its entry), fit_segments, RegionId, LiveCoordinator.
py::Result<py::Unit> register_(PyObject* module);

// The readers of other groups' classes. Each returns the object's engine
// value, or TypeError when the object is not of its class (the caller adds
// the argument's name).
struct Readers {
  py::Result<vorn_ext::target::RenderTarget> (*render_target)(py::Borrowed obj) = nullptr;
  py::Result<vorn_ext::workflow::cancel::CancelToken> (*cancel_token)(py::Borrowed obj) = nullptr;
  py::Result<vorn_ext::a11y::policy::AccessibilityPolicy> (*policy)(py::Borrowed obj) = nullptr;
  // LiveCoordinator.present: shows the Notifications object through the
  // coordinator (holding the object exclusively); live errors are returned
  // as `live_error` makes them, after the engine has finished the
  // coordinator where its writer failed.
  py::Result<py::Unit> (*present)(py::Borrowed notifications, vorn_ext::live::LiveCoordinator& coordinator,
                                  const vorn_ext::target::RenderTarget& target,
                                  const vorn_ext::format::Duration& now) = nullptr;
};
// The process-wide readers; set them at registration, before any use.
Readers& readers();

// LiveCoordinatorError with the error's text ("live region error: Closed",
// "live output: ...").
py::Error live_error(const vorn_ext::live::LiveError& error);

}  // namespace pyvorn_native::ext::layout
