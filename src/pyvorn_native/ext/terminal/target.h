// The terminal group's RenderTarget ("pyvorn.ext.target.RenderTarget") as the
// other groups of the extension layer take it, and the converters they share
// with it. Kept light: the engine types are only declared here.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "pyvorn_native/py/error.h"

namespace vorn {
enum class ColorSystem : std::uint8_t;
enum class SixelSupport;
struct TargetCapabilities;
}  // namespace vorn

namespace vorn_ext::target {
class RenderTarget;
}  // namespace vorn_ext::target

namespace vorn_ext::frame {
class Frame;
}  // namespace vorn_ext::frame

namespace pyvorn_native::ext::terminal {

// The engine target held by a RenderTarget instance, else null. The value
// never changes once made, so it may be read without a borrow while the
// object is alive.
const vorn_ext::target::RenderTarget* as_render_target(py::Borrowed obj);

// A colour-system name, matched exactly: absent, None and "none" give no
// colour; "standard", "256", "truecolor", "windows" their systems; another
// str ValueError "invalid color_system {quoted}; expected truecolor, 256,
// standard, windows or None"; another type TypeError.
py::Result<std::optional<vorn::ColorSystem>> color_system(py::Borrowed obj);
// The Python name of a colour system ("standard", "256", "truecolor",
// "windows").
std::string_view color_system_name(vorn::ColorSystem system);
// "unsupported", "inferred" or "confirmed" (ASCII capitals lowered, "-" read
// as "_"); else ValueError "invalid support {quoted}; expected unsupported,
// inferred, confirmed".
py::Result<vorn::SixelSupport> support(std::string_view text);
// The capabilities dict: "width", "height", "color_system", "interactive",
// "unicode", "hyperlinks", "sixel", in this order.
py::Result<py::Ref> capabilities_dict(const vorn::TargetCapabilities& caps);


}  // namespace pyvorn_native::ext::terminal
