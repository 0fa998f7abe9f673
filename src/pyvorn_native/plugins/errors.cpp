/*
 * Carries Python exceptions across engine calls that can return only text, and builds the Python
 * exceptions for engine and plug-in errors. A callback's exception comes to callback_failed, which
 * keeps it in a thread-local slot if the render scope is still the one in which the innermost
 * direct call began, and reports it at once otherwise. instance_error later takes the kept
 * exception as the cause of the new one. The slot and the stack belong to one thread, so a direct
 * call, its callbacks and the building of its error must all happen there. begin_direct and
 * end_direct have to be paired.
 */
#include "pyvorn_native/plugins/errors.h"

#include <optional>
#include <vector>

#include "pyvorn_native/errors.h"
#include "pyvorn_native/plugins/types.h"
#include "pyvorn_native/renderable/state.h"

namespace pyvorn_native::plugins::errors {

namespace {

using vorn_plugin_api::PluginError;

// The thread's kept exception (STASH) and its direct-call stack (DIRECT): the
// render scope that was current when each direct call began, by identity.
thread_local std::optional<Exception> kept;
thread_local std::vector<const renderable::Ambient*> direct_stack;

// Used for exception attributes, where a failed conversion should not replace the error being
// built: the value becomes None and the conversion's own exception is cleared.
py::Ref str_or_none(const std::string& s) {
  PyObject* o = py::to_python(s);
  if (!o) {
    PyErr_Clear();
    return py::Ref::none();
  }
  return py::Ref::steal(o);
}

py::Ref int_value(std::uint32_t v) {
  PyObject* o = PyLong_FromUnsignedLong(v);
  if (!o) {
    PyErr_Clear();
    return py::Ref::none();
  }
  return py::Ref::steal(o);
}

// A new instance of the class `type` with `message` as its only argument,
// chained to the kept exception; returned as an error ready to raise.
py::Error instance_error(py::TypeGetter type, const std::string& message,
                         const std::vector<std::pair<const char*, py::Ref>>& attrs) {
  // Restoring and fetching turns the error into a real exception instance, which is needed to set
  // attributes and a cause on it.
  py::Error lazy(type, message);
  std::move(lazy).restore();
  Exception made = Exception::fetch();
  // An attribute that cannot be set is skipped and its error cleared, so the main error still
  // reaches the caller.
  for (const auto& [name, value] : attrs)
    if (PyObject_SetAttrString(made.value.get().get(), name, value.get()) < 0) PyErr_Clear();
  // take_kept empties the slot, so a kept exception becomes the cause of one error at most.
  if (std::optional<Exception> cause = take_kept()) {
    // PyException_SetCause steals the reference it is given, which is why it is released from its
    // owner here.
    if (cause->value) PyException_SetCause(made.value.get().get(), cause->value.ref().release());
  }
  return std::move(made).error();
}

}  // namespace

py::Result<py::Unit> register_(PyObject* module) {
  return pyvorn_native::errors::add_family(module, pyvorn_native::errors::Family::Plugin);
}

Exception Exception::fetch() {
  PyObject *t = nullptr, *v = nullptr, *tb = nullptr;
  PyErr_Fetch(&t, &v, &tb);
  if (!t) {
    // With nothing pending, a SystemError is made up and fetched, so callers get a real exception
    // in this case too.
    PyErr_SetString(PyExc_SystemError, "error return without exception set");
    PyErr_Fetch(&t, &v, &tb);
  }
  // PyErr_Fetch may give a class with a bare argument or no value; normalizing makes `v` an
  // instance of `t`. It does not set the instance's `__traceback__`, so the next line does.
  PyErr_NormalizeException(&t, &v, &tb);
  if (tb && v) PyException_SetTraceback(v, tb);
  Exception e;
  e.type = Held(py::Ref::steal(t));
  e.value = Held(py::Ref::steal(v));
  e.traceback = Held(py::Ref::steal(tb));
  return e;
}

Exception Exception::from(py::Error error) {
  std::move(error).restore();
  return fetch();
}

py::Error Exception::error() && {
  // PyErr_Restore takes over all three references, hence the release() calls; the Exception is
  // spent afterwards.
  PyErr_Restore(type.ref().release(), value.ref().release(), traceback.ref().release());
  return py::Error::fetch();
}

void detail::begin_direct() {
  // Starts with an empty slot, so an exception left by an earlier call cannot become the cause of
  // an error in this one.
  kept.reset();
  direct_stack.push_back(renderable::current_ambient());
}

void detail::end_direct() {
  // Calling pop_back on an empty vector is undefined, so an unmatched end is ignored.
  if (!direct_stack.empty()) direct_stack.pop_back();
}

// A ValueError with the text "bad" gives "ValueError: bad"; one whose text is empty or cannot be
// read gives "ValueError" alone.
std::string describe(const Exception& e) {
  std::string name = "Exception";
  if (e.type) {
    py::Result<py::Ref> n = py::getattr(e.type.get(), "__name__");
    if (n) {
      py::Result<std::string> s = py::from_python<std::string>(*n);
      if (s) name = std::move(s).value();
    }
  }
  if (!e.value) return name;
  py::Result<std::string> text = py::str_of(e.value.get());
  if (!text || text->empty()) return name;
  return name + ": " + *text;
}

std::string callback_failed(Exception e) {
  // Made first, because the exception is moved away in either branch below.
  std::string description = describe(e);
  // Equal scopes mean that no other render scope has become current since the direct call began,
  // so its caller can still receive the exception. With an empty stack or another scope it goes to
  // renderable::report_error.
  if (!direct_stack.empty() && direct_stack.back() == renderable::current_ambient()) {
    // The first failure wins; later ones in the same call survive only as the returned text.
    if (!kept) kept = std::move(e);
  } else {
    renderable::report_error(std::move(e).error());
  }
  return description;
}

std::string callback_failed(py::Error e) { return callback_failed(Exception::from(std::move(e))); }

std::optional<Exception> take_kept() {
  std::optional<Exception> out = std::move(kept);
  // Moving from an optional leaves it engaged, so without this reset has_kept would still be true.
  kept.reset();
  return out;
}

bool has_kept() { return kept.has_value(); }

void set_attr(const py::Error& e, const char* name, py::Ref value) {
  // Restoring and fetching again gives back the same instance.
  py::Error copy = e;
  Exception ex = Exception::from(std::move(copy));
  if (ex.value && PyObject_SetAttrString(ex.value.get().get(), name, value.get()) < 0) PyErr_Clear();
}

py::Error plugin_error(const PluginError& error) {
  const char* kind = "other";
  switch (error.kind()) {
    case PluginError::Kind::IncompatibleApi: kind = "incompatible_api"; break;
    case PluginError::Kind::DuplicatePlugin: kind = "duplicate_plugin"; break;
    case PluginError::Kind::Conflict: kind = "conflict"; break;
    case PluginError::Kind::InvalidName: kind = "invalid_name"; break;
    case PluginError::Kind::Failed: kind = "failed"; break;
    case PluginError::Kind::Other: kind = "other"; break;
  }
  py::Ref none = py::Ref::none();
  // All attributes start as None and the switch fills those that belong to the kind, so Python
  // code can read any of them without testing for it first. A conflict sets plugin, existing and
  // capability and leaves the others None.
  py::Ref plugin = none, name = none, existing = none, capability = none, built_for = none, host = none,
          message = none;
  switch (error.kind()) {
    case PluginError::Kind::IncompatibleApi:
      plugin = str_or_none(error.plugin());
      built_for = int_value(error.built_for());
      host = int_value(error.host());
      break;
    case PluginError::Kind::DuplicatePlugin:
      plugin = str_or_none(error.plugin());
      break;
    case PluginError::Kind::Conflict: {
      plugin = str_or_none(error.plugin());
      existing = str_or_none(error.existing());
      // If the capability cannot be converted, the attribute stays None and the conflict itself is
      // still raised.
      py::Result<py::Ref> cap = types::capability_to_py(error.capability());
      if (cap) capability = std::move(cap).value();
      break;
    }
    case PluginError::Kind::InvalidName:
      plugin = str_or_none(error.plugin());
      name = str_or_none(error.name());
      break;
    case PluginError::Kind::Failed:
      plugin = str_or_none(error.plugin());
      message = str_or_none(error.detail());
      break;
    case PluginError::Kind::Other:
      message = str_or_none(error.detail());
      break;
  }
  return instance_error(&pyvorn_native::errors::PluginError::type, error.message(),
                        {{"kind", str_or_none(kind)},
                         {"plugin", plugin},
                         {"name", name},
                         {"existing", existing},
                         {"capability", capability},
                         {"built_for", built_for},
                         {"host", host},
                         {"message", message},
                         {"stage", none}});
}

py::Error highlight_error(const vorn::HighlightError& error) {
  // An unknown theme passes detail() and not message(), because this becomes the exception's first
  // argument, which PyCodeHighlighter::highlight reads back as the theme name if the exception
  // passes through it.
  if (error.kind() == vorn::HighlightError::Kind::UnknownTheme)
    return instance_error(&pyvorn_native::errors::UnknownThemeError::type, error.detail(), {});
  return instance_error(&pyvorn_native::errors::HighlightError::type, error.message(), {});
}

}  // namespace pyvorn_native::plugins::errors
