/*
 * Creates the module's Python exception classes on demand from one table, SPECS, whose row order
 * matches the Exc values. Requests for a class go through lookup(), which fills that class's cell
 * by running make_class(). The base getter there may call lookup() again, so asking for a leaf
 * first creates its ancestors. add_family() only passes names to py::declare, while lazy_attr()
 * later turns a requested name into its class. Failures travel as py::Result, except across
 * lookup(), which returns null and leaves a Python error set.
 */
#include "pyvorn_native/errors.h"

#include <optional>
#include <string_view>

#include "pyvorn_native/py/module.h"
#include "pyvorn_native/py/object.h"
#include "pyvorn_native/py/once.h"

namespace pyvorn_native::errors {

namespace {

// PyExc_Exception is a variable of the interpreter, so its value can't appear in a constexpr
// table; the address of a function that reads it can.
PyObject* builtin_exception() { return PyExc_Exception; }
PyObject* builtin_value_error() { return PyExc_ValueError; }

// Gives each Exc value a plain function of its own, so a row can name its base without creating
// it; the lookup runs only when make_class() calls the getter.
template <Exc E>
PyObject* own() {
  return lookup(E);
}

// One class to create. `base` is called at creation time, and a null `doc` leaves the class
// without a docstring.
struct Spec {
  Exc id;
  const char* name;
  py::TypeGetter base;
  const char* doc;
  Family family;
};

// In family order; within a family a base always comes before its subclasses.
constexpr Spec SPECS[] = {
    {Exc::ConsoleError, "ConsoleError", builtin_exception, nullptr, Family::Console},
    {Exc::StyleError, "StyleError", builtin_exception, nullptr, Family::Console},
    {Exc::StyleSyntaxError, "StyleSyntaxError", own<Exc::ConsoleError>, nullptr, Family::Console},
    {Exc::MissingStyle, "MissingStyle", own<Exc::StyleError>, nullptr, Family::Console},
    {Exc::StyleStackError, "StyleStackError", own<Exc::ConsoleError>, nullptr, Family::Console},
    {Exc::NotRenderableError, "NotRenderableError", own<Exc::ConsoleError>, nullptr, Family::Console},
    {Exc::MarkupError, "MarkupError", own<Exc::ConsoleError>, nullptr, Family::Console},
    {Exc::LiveError, "LiveError", own<Exc::ConsoleError>, nullptr, Family::Console},
    {Exc::NoAltScreen, "NoAltScreen", own<Exc::ConsoleError>, nullptr, Family::Console},
    {Exc::CaptureError, "CaptureError", builtin_exception, nullptr, Family::Console},
    {Exc::ThemeStackError, "ThemeStackError", builtin_exception, nullptr, Family::Console},

    {Exc::ExtError, "ExtError", builtin_exception, nullptr, Family::Ext},
    {Exc::DiagnosticSpanError, "DiagnosticSpanError", own<Exc::ExtError>, nullptr, Family::Ext},
    {Exc::TransformError, "TransformError", own<Exc::ExtError>, nullptr, Family::Ext},
    {Exc::PipelineError, "PipelineError", own<Exc::TransformError>, nullptr, Family::Ext},
    {Exc::DataError, "DataError", own<Exc::ExtError>, nullptr, Family::Ext},
    {Exc::SelectError, "SelectError", own<Exc::ExtError>, nullptr, Family::Ext},
    {Exc::PatchParseError, "PatchParseError", own<Exc::ExtError>, nullptr, Family::Ext},
    {Exc::TestParseError, "TestParseError", own<Exc::ExtError>, nullptr, Family::Ext},
    {Exc::ConstraintError, "ConstraintError", own<Exc::ExtError>, nullptr, Family::Ext},
    {Exc::LiveCoordinatorError, "LiveCoordinatorError", own<Exc::ExtError>, nullptr, Family::Ext},
    {Exc::RedactPatternError, "RedactPatternError", own<Exc::ExtError>, nullptr, Family::Ext},
    {Exc::EncodingError, "EncodingError", own<Exc::ExtError>, nullptr, Family::Ext},
    {Exc::TransferCancelled, "TransferCancelled", own<Exc::ExtError>, nullptr, Family::Ext},

    {Exc::ColorParseError, "ColorParseError", builtin_exception, nullptr, Family::Color},
    {Exc::NoEmoji, "NoEmoji", builtin_exception, nullptr, Family::Emoji},
    {Exc::PluginError, "PluginError", builtin_exception, nullptr, Family::Plugin},
    {Exc::HighlightError, "HighlightError", builtin_exception, nullptr, Family::Plugin},
    {Exc::UnknownThemeError, "UnknownThemeError", own<Exc::HighlightError>, nullptr, Family::Plugin},
    {Exc::HighlighterChoiceError, "HighlighterChoiceError", builtin_value_error, nullptr, Family::Plugin},
    {Exc::LayoutError, "LayoutError", builtin_exception, "Layout related error.", Family::Layout},
    {Exc::NoSplitter, "NoSplitter", own<Exc::LayoutError>, "Requested splitter does not exist.", Family::Layout},
    {Exc::InteractError, "InteractError", builtin_exception, nullptr, Family::Interact},
    {Exc::Cancelled, "Cancelled", own<Exc::InteractError>, nullptr, Family::Interact},
    {Exc::NotInteractive, "NotInteractive", own<Exc::InteractError>, nullptr, Family::Interact},
    {Exc::ArtError, "ArtError", builtin_exception, nullptr, Family::Art},
    {Exc::ImageArtError, "ImageArtError", own<Exc::ArtError>, nullptr, Family::Art},
    {Exc::ImageDecodeError, "ImageDecodeError", own<Exc::ArtError>, nullptr, Family::Art},
    {Exc::FigletFontError, "FigletFontError", own<Exc::ArtError>, nullptr, Family::Art},
    {Exc::ImageDiffError, "ImageDiffError", own<Exc::ArtError>, nullptr, Family::Art},
    {Exc::MermaidError, "MermaidError", builtin_exception, nullptr, Family::Mermaid},
    {Exc::MermaidParseError, "MermaidParseError", own<Exc::MermaidError>, nullptr, Family::Mermaid},
    {Exc::MermaidLayoutError, "MermaidLayoutError", own<Exc::MermaidError>, nullptr, Family::Mermaid},
    {Exc::MmdcError, "MmdcError", own<Exc::MermaidError>, nullptr, Family::Mermaid},
    {Exc::DiagramError, "DiagramError", builtin_exception, nullptr, Family::Diagram},
    {Exc::DotError, "DotError", own<Exc::DiagramError>, nullptr, Family::Diagram},
    {Exc::DiagramLayoutError, "DiagramLayoutError", own<Exc::DiagramError>, nullptr, Family::Diagram},
    {Exc::MicroError, "MicroError", builtin_exception, nullptr, Family::Micro},
};
// Count_ is the last enumerator and none has an explicit value, so it equals the number of
// classes. Adding an enumerator without a row, or a row without an enumerator, stops the build.
constexpr size_t COUNT = static_cast<size_t>(Exc::Count_);
static_assert(sizeof(SPECS) / sizeof(SPECS[0]) == COUNT);

// lookup() uses the enum value as the index into SPECS, so row i must describe Exc value i.
// StyleError is 1 and must sit in SPECS[1]; swapping it with ConsoleError would keep the count
// right but make each lookup return the other class.
constexpr bool specs_in_enum_order() {
  for (size_t i = 0; i < COUNT; ++i)
    if (static_cast<size_t>(SPECS[i].id) != i) return false;
  return true;
}
static_assert(specs_in_enum_order());

// One cell per class: the class once it exists.
py::OnceCell cells[COUNT];

// Resolving the base can nest: PipelineError asks for TransformError, which asks for ExtError,
// which ends at Exception. Each level fills a different cell, so a row must never lead back to
// itself through its bases.
py::Result<py::Ref> make_class(const Spec& spec) {
  PyObject* base = spec.base();
  if (!base) return py::err(py::Error::fetch());
  // The factory splits this name at the last dot and fails with SystemError if there is none.
  std::string dotted = std::string("_native.") + spec.name;
  PyObject* t = PyErr_NewExceptionWithDoc(dotted.c_str(), spec.doc, base, nullptr);
  // The factory's own Python error is dropped in favour of one fixed message.
  if (!t) {
    PyErr_Clear();
    return py::err(py::internal_failure("Failed to initialize new exception type."));
  }
  // From here `made` owns the new reference, so the early return below releases the class; `t`
  // stays usable as long as `made` lives.
  py::Ref made = py::Ref::steal(t);
  // A run sets `reason` on every NotInteractive it raises; the class says None.
  if (spec.id == Exc::NotInteractive && PyObject_SetAttrString(t, "reason", Py_None) < 0)
    return py::err(py::Error::fetch());
  // pickle names an error by its class's module, which no import finds
  // ("_native"): the package's reducer (pyvorn._reduce_error) names it
  // through pyvorn._native.
  // Without the package (a copy of the module loaded on its own) the class
  // is made all the same, and its errors do not pickle.
  py::Result<py::Ref> reduce = py::import_attr("pyvorn", "_reduce_error");
  // Failing to attach the reducer isn't fatal, but its error must be cleared, or it would stay
  // pending while the function reports success.
  if (reduce && PyObject_SetAttrString(t, "__reduce__", reduce->get()) < 0) PyErr_Clear();
  return made;
}

}  // namespace

// `e` must be a real class: Count_ would index one past the end of both arrays. The returned
// pointer is borrowed, so callers that keep it take their own reference.
PyObject* lookup(Exc e) {
  const size_t i = static_cast<size_t>(e);
  py::Result<py::Borrowed> t = cells[i].get([i] { return make_class(SPECS[i]); });
  if (!t) {
    // Callers see only a pointer, so the error goes back into the interpreter, where make_class()
    // and lazy_attr() fetch it after a null.
    std::move(t).error().restore();
    return nullptr;
  }
  return t->get();
}

// The classes are made on first use (a raise, or the module attribute
// through lazy_attr): the family's step lists their names.
py::Result<py::Unit> add_family(PyObject* module, Family family) {
  // Scans the whole table, so names are declared in row order. The first failure ends the loop,
  // and names declared before it are not withdrawn here.
  for (const Spec& spec : SPECS) {
    if (spec.family != family) continue;
    py::Result<py::Unit> r = py::declare(module, spec.name);
    if (!r) return r;
  }
  return py::Unit{};
}

// Has three outcomes: nullopt for a name not in the table, an error when the class could not be
// made, or the class. The match is exact and covers every family, whether or not add_family() has
// run for it.
std::optional<py::Result<py::Ref>> lazy_attr(std::string_view name) {
  for (const Spec& spec : SPECS) {
    if (name != spec.name) continue;
    PyObject* t = lookup(spec.id);
    if (!t) return py::Result<py::Ref>(py::err(py::Error::fetch()));
    // lookup() gave no reference away, so steal(), as used in make_class(), would be wrong here.
    return py::Result<py::Ref>(py::Ref::borrow(t));
  }
  return std::nullopt;
}

py::Result<py::Unit> register_(PyObject* module) { return add_family(module, Family::Console); }

}  // namespace pyvorn_native::errors
