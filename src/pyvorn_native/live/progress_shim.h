// Stand-ins for the live area's shared routines until that area is in the
// tree; same names and contracts, so switching is a one-line change.
#pragma once

#include <memory>
#include <vector>

#include "pyvorn_native/py/py.h"
#include "vorn/protocol.h"

namespace pyvorn_native::live::shim {

class Held {
 public:
  Held() = default;
  explicit Held(py::Ref lock) : lock_(std::move(lock)) {}
  Held(Held&& o) noexcept = default;
  Held& operator=(Held&&) = delete;
  ~Held();

 private:
  py::Ref lock_;
};

py::Result<py::Ref> rlock();
py::Result<Held> hold(py::Borrowed lock);
py::Result<py::Ref> console_or_global(py::Borrowed console);
py::Result<py::Ref> console_clock(py::Borrowed console);
py::Result<py::Ref> group(std::vector<py::Ref> objects);
py::Result<py::Ref> new_core_renderable(std::shared_ptr<vorn::Renderable> renderable);

}  // namespace pyvorn_native::live::shim
