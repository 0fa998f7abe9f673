// Showing a notification stack through a live coordinator: the step behind
// LiveCoordinator.present(notifications, now).
#pragma once

#include <optional>

#include "pyvorn_native/py/error.h"
#include "vorn/result.h"
#include "vorn_ext/format.h"

namespace vorn_ext::live {
class LiveCoordinator;
class LiveError;
struct RegionId;
}  // namespace vorn_ext::live
namespace vorn_ext::notify {
class Notifications;
}  // namespace vorn_ext::notify
namespace vorn_ext::target {
class RenderTarget;
}  // namespace vorn_ext::target

namespace pyvorn_native::ext::status {

// Prints the stack's log once as lines above the regions (each toast
// restyled and rendered for the target), expires the stack at `now`, then
// shows the live entries in `region`: updated while entries remain, removed
// when none do, added when there was none; finally refreshes. `region` holds
// the id afterwards only while the region is shown. When a print fails, the
// toasts not printed yet (the failing one included) go back to the front of
// the log and the error is returned.
vorn::Result<vorn::Unit, vorn_ext::live::LiveError> present_stack(
    vorn_ext::notify::Notifications& stack, vorn_ext::live::LiveCoordinator& coordinator,
    const vorn_ext::target::RenderTarget& target, std::optional<vorn_ext::live::RegionId>& region,
    vorn_ext::format::Duration now);

// present_stack for a Python Notifications object and its region field. The
// Python error is TypeError when `notifications` is not a Notifications and
// RuntimeError "Already borrowed" while another call uses it; the value is the
// coordinator's own result.
py::Result<vorn::Result<vorn::Unit, vorn_ext::live::LiveError>> present(
    py::Borrowed notifications, vorn_ext::live::LiveCoordinator& coordinator,
    const vorn_ext::target::RenderTarget& target, vorn_ext::format::Duration now);

}  // namespace pyvorn_native::ext::status
