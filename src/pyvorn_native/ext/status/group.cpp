/*
 * Fills the Python module with this extension's public names by running a fixed table of steps in
 * order. Each step adds one class, one set of functions or one constant, and the first step to
 * fail ends the run with its error. Classes are passed as accessor functions in template
 * arguments, and those that can be drawn are paired with the function that makes their renderable.
 * The style list is the one value built here, as a plain Python list.
 */
#include "pyvorn_native/ext/status/group.h"

#include "pyvorn_native/ext/status/classes.h"
#include "pyvorn_native/renderable/registry.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::ext::status {

namespace {

// TRANSFER_STYLES: the eleven (style name, definition) pairs.
py::Result<py::Ref> transfer_styles() {
  py::Result<py::Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  for (const auto& [name, definition] : vorn_ext::transfer::TRANSFER_STYLES) {
    py::Result<py::Ref> n = py::new_str(name);
    if (!n) return n;
    py::Result<py::Ref> d = py::new_str(definition);
    if (!d) return d;
    py::Result<py::Ref> pair = py::tuple_of({*n, *d});
    if (!pair) return pair;
    // The list takes its own reference to the pair, so the local ones can go at the end of each
    // round. An early return likewise frees the unfinished list.
    if (PyList_Append(list->get(), pair->get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

}  // namespace

py::Result<py::Unit> register_(PyObject* module) {
  using Step = py::Result<py::Unit> (*)(PyObject*);
  // Lambdas without captures convert to plain function pointers, which is what lets the table be
  // constexpr. A new public name needs an entry here.
  static constexpr Step steps[] = {
      [](PyObject* m) { return renderable::add_renderable_class_later<&transfer_renderable, &transfer_class>(m, "Transfer"); },
      [](PyObject* m) { return renderable::add_renderable_class_later<&transfers_renderable, &transfers_class>(m, "Transfers"); },
      [](PyObject* m) { return py::add_class_later<&transfer_reader_class>(m, "TransferReader"); },
      [](PyObject* m) { return py::add_class_later<&transfer_writer_class>(m, "TransferWriter"); },
      [](PyObject* m) { return py::add_functions(m, remaining_label_functions()); },
      [](PyObject* m) { return py::add_class_later<&backoff_class>(m, "Backoff"); },
      [](PyObject* m) { return renderable::add_renderable_class_later<&countdown_bar_renderable, &countdown_bar_class>(m, "CountdownBar"); },
      [](PyObject* m) { return renderable::add_renderable_class_later<&retry_status_renderable, &retry_status_class>(m, "RetryStatus"); },
      [](PyObject* m) { return renderable::add_renderable_class_later<&rate_limit_renderable, &rate_limit_class>(m, "RateLimit"); },
      [](PyObject* m) { return py::add_functions(m, countdown_wait_functions()); },
      [](PyObject* m) { return renderable::add_renderable_class_later<&notification_renderable, &notification_class>(m, "Notification"); },
      [](PyObject* m) { return renderable::add_renderable_class_later<&notifications_renderable, &notifications_class>(m, "Notifications"); },
      [](PyObject* m) {
        py::Result<py::Ref> v = transfer_styles();
        // The type is spelled out because both returns of a lambda must deduce to the same type,
        // and py::err alone has another.
        if (!v) return py::Result<py::Unit>(py::err(std::move(v).error()));
        return py::add(m, "TRANSFER_STYLES", std::move(*v));
      },
  };
  for (Step step : steps) {
    py::Result<py::Unit> r = step(module);
    // Names added by earlier steps are not taken out of the module again when a later step fails.
    if (!r) return r;
  }
  return py::Unit{};
}

}  // namespace pyvorn_native::ext::status
