// CodeHighlighter, PyCodeHighlighter and code_highlighter_arg.
#include <fmt/format.h>

#include "pyvorn_native/errors.h"
#include "pyvorn_native/plugins/code.h"
#include "pyvorn_native/plugins/common.h"
#include "pyvorn_native/plugins/errors.h"
#include "pyvorn_native/style/convert.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::plugins::code {

namespace {

using py::Borrowed;
using py::Ref;

// A missing attribute gives null; a callable is called with no arguments.
py::Result<Ref> call_or_get(Borrowed obj, const char* name) {
  // A failed lookup and a null Ref both leave by the next line unchanged, so callers test the
  // result first and the Ref inside it second.
  py::Result<Ref> attr = py::optional_attr(obj, name);
  if (!attr || !*attr) return attr;
  // With `themes = ["a"]` on the object the list itself comes back; with `def themes(self)` the
  // method is called and its return value comes back.
  if (PyCallable_Check(attr->get())) return py::call(*attr);
  return attr;
}

// A failure reported by the loop discards the strings gathered so far, so the caller gets the
// complete list or an error, not a part of it.
py::Result<std::vector<std::string>> str_items(Borrowed value) {
  std::vector<std::string> out;
  py::Result<py::Unit> r = py::for_each(value, [&](Borrowed item) -> py::Result<py::Unit> {
    py::Result<std::string> s = py::from_python<std::string>(item);
    if (!s) return py::err(std::move(s).error());
    out.push_back(std::move(*s));
    return py::Unit{};
  });
  if (!r) return py::err(std::move(r).error());
  return out;
}

// The engine code highlighter over a Python object.
class PyCodeHighlighter final : public vorn::CodeHighlighter, public Visits {
 public:
  // Takes the default theme as a string that has already been read and checked, which
  // code_highlighter_arg does before it builds the wrapper.
  PyCodeHighlighter(std::string default_theme, Held object)
      : default_theme_(std::move(default_theme)), object_(std::move(object)) {}

  // Calls the object's `highlight(code, language, theme)` and turns the answer into the engine's
  // form with byte offsets. A Python exception does not leave this method as such: it becomes
  // either an unknown-theme error or a failure that carries a description.
  vorn::Result<vorn::HighlightedCode, vorn::HighlightError> highlight(std::string_view code, std::string_view language,
                                                                      std::string_view theme) const override {
    // Declared first and so destroyed last: the Python references held by the locals below are
    // released while the GIL is still held.
    plugins::Gil gil;
    auto run = [&]() -> py::Result<vorn::HighlightedCode> {
      py::Result<Ref> c = py::new_str(code);
      if (!c) return py::err(std::move(c).error());
      // The engine's empty language reaches Python as None. The Python-facing highlight() further
      // down does the reverse and turns None into an empty string.
      Ref lang = Ref::none();
      if (!language.empty()) {
        py::Result<Ref> l = py::new_str(language);
        if (!l) return py::err(std::move(l).error());
        lang = std::move(*l);
      }
      py::Result<Ref> t = py::new_str(theme);
      if (!t) return py::err(std::move(t).error());
      py::Result<Ref> result = py::call_method(object_.get(), "highlight", *c, lang, *t);
      if (!result) return py::err(std::move(result).error());
      Code value;
      // A HighlightedCode is copied together with its background and default style. Any other
      // result is read as an iterable of lines, and background and default style then keep their
      // initial values.
      if (const Code* given = as_code(*result)) {
        value = *given;
      } else {
        py::Result<std::vector<Line>> lines = lines_of(*result);
        if (!lines) return py::err(std::move(lines).error());
        value.lines = std::move(*lines);
      }
      // Character offsets can be turned into byte offsets only against the text they refer to, so
      // both calls get the same `code`. to_core must come first, because validate checks byte
      // offsets and drops the spans that to_core marked as unusable.
      return validate(code, to_core(code, value));
    };
    py::Result<vorn::HighlightedCode> r = run();
    if (r) return std::move(r).value();
    // Conversion to Exception normalizes the error, so `e.value` is an instance that can be tested
    // against a class.
    errors::Exception e = errors::Exception::from(std::move(r).error());
    PyObject* unknown = pyvorn_native::errors::UnknownThemeError::type();
    // If the class itself is not available, the error left by that lookup is cleared and the
    // exception is treated as an ordinary failure.
    if (!unknown) PyErr_Clear();
    // PyObject_IsInstance returns -1 when the check itself fails; comparing with 1 counts that as
    // no match, and the PyErr_Clear on either path removes the leftover error.
    if (unknown && e.value && PyObject_IsInstance(e.value.get().get(), unknown) == 1) {
      // The exception's first argument, when it converts to a string, replaces the requested theme
      // as the reported name. For a request of "dark", an exception with args ("solar",) reports
      // "solar" and one without arguments reports "dark".
      std::string name(theme);
      py::Result<Ref> args = py::getattr(e.value.get(), "args");
      if (args && PyTuple_Check(args->get()) && PyTuple_Size(args->get()) > 0) {
        // PyTuple_GetItem gives a borrowed reference, which stays valid here because `args` keeps
        // the tuple alive.
        py::Result<std::string> first = py::from_python<std::string>(PyTuple_GetItem(args->get(), 0));
        if (first) name = std::move(*first);
      }
      PyErr_Clear();
      return vorn::err(vorn::HighlightError::unknown_theme(std::move(name)));
    }
    PyErr_Clear();
    // callback_failed consumes the exception, keeping or reporting it, and returns its
    // description; the engine's error is built from that text alone.
    return vorn::err(vorn::HighlightError::failed(errors::callback_failed(std::move(e))));
  }

  // Answered from the stored string without calling Python, so a default that changes on the
  // object after wrapping is not seen here.
  std::string default_theme() const override { return default_theme_; }

  std::vector<std::string> themes() const override { return names("themes"); }
  std::vector<std::string> languages() const override { return names("languages"); }

  // The method is optional on the Python object: if it is missing or returns None, there is no
  // language. A failure gives the same answer once callback_failed has taken the exception,
  // because this return type has no room for an error.
  std::optional<std::string> language_for_path(std::string_view path) const override {
    plugins::Gil gil;
    auto run = [&]() -> py::Result<std::optional<std::string>> {
      py::Result<Ref> fn = py::optional_attr(object_.get(), "language_for_path");
      if (!fn) return py::err(std::move(fn).error());
      if (!*fn) return std::optional<std::string>();
      // The Python method is given a pathlib.Path, not the bare string, so pathlib is imported
      // before the call.
      py::Result<Ref> pathlib = py::import("pathlib");
      if (!pathlib) return py::err(std::move(pathlib).error());
      py::Result<Ref> p = py::new_str(path);
      if (!p) return py::err(std::move(p).error());
      py::Result<Ref> obj = py::call_method(*pathlib, "Path", *p);
      if (!obj) return py::err(std::move(obj).error());
      py::Result<Ref> r = py::call(*fn, *obj);
      if (!r) return py::err(std::move(r).error());
      if (r->is_none()) return std::optional<std::string>();
      py::Result<std::string> s = py::from_python<std::string>(*r);
      if (!s) return py::err(std::move(s).error());
      return std::optional<std::string>(std::move(*s));
    };
    py::Result<std::optional<std::string>> r = run();
    if (r) return std::move(r).value();
    errors::callback_failed(std::move(r).error());
    return std::nullopt;
  }

  // Optional on the object, like language_for_path, and with the same result on failure. What the
  // method returns goes through style::resolved_style, the conversion that span styles also use.
  std::optional<vorn::Style> token_style(std::string_view theme, std::string_view token) const override {
    plugins::Gil gil;
    auto run = [&]() -> py::Result<std::optional<vorn::Style>> {
      py::Result<Ref> fn = py::optional_attr(object_.get(), "token_style");
      if (!fn) return py::err(std::move(fn).error());
      if (!*fn) return std::optional<vorn::Style>();
      py::Result<Ref> t = py::new_str(theme);
      if (!t) return py::err(std::move(t).error());
      py::Result<Ref> k = py::new_str(token);
      if (!k) return py::err(std::move(k).error());
      py::Result<Ref> r = py::call(*fn, *t, *k);
      if (!r) return py::err(std::move(r).error());
      return style::resolved_style(*r);
    };
    py::Result<std::optional<vorn::Style>> r = run();
    if (r) return std::move(r).value();
    errors::callback_failed(std::move(r).error());
    return std::nullopt;
  }

 private:
  // Serves both themes() and languages(). The attribute may be a method or a plain iterable of
  // strings; a missing one gives an empty list, and so does a failure, after its exception has
  // gone to callback_failed.
  std::vector<std::string> names(const char* attribute) const {
    plugins::Gil gil;
    py::Result<std::vector<std::string>> r = [&]() -> py::Result<std::vector<std::string>> {
      py::Result<Ref> v = call_or_get(object_.get(), attribute);
      if (!v) return py::err(std::move(v).error());
      if (!*v) return std::vector<std::string>();
      return str_items(*v);
    }();
    if (r) return std::move(r).value();
    errors::callback_failed(std::move(r).error());
    return {};
  }

  // Reports the held object to Python's cycle collector through the visitor it is given.
  int visit(visitproc visit, void* arg) const override { return object_.visit(visit, arg); }

  std::string default_theme_;
  Held object_;
};

// ---- the Python class

struct Handle {
  // Null in instances made by calling the class or a subclass from Python, set in those that
  // handle_to_py makes. The functions below test it to tell the two apart.
  std::shared_ptr<const vorn::CodeHighlighter> handle;
};

// The error for a base-class method that runs on an instance without an engine highlighter, for
// example when a subclass does not override `highlight` and it is called.
py::Error not_implemented() {
  return py::not_implemented_error("a CodeHighlighter subclass must implement highlight, default_theme and themes");
}

// Ignores its arguments, so a subclass can be constructed with parameters of its own, and leaves
// the handle null.
Handle make_handle(Borrowed, Borrowed) { return Handle{}; }

py::Result<py::Ref> highlight(const Handle& self, std::string code, std::optional<std::string> language,
                              std::optional<std::string> theme) {
  if (!self.handle) return py::err(not_implemented());
  // An omitted theme falls back to the highlighter's default, while an empty string counts as
  // given and is passed on as it is.
  const std::string chosen = theme ? *theme : self.handle->default_theme();
  // Run as a direct call, so that an exception raised by a Python highlighter can be kept on this
  // thread and become the cause of the error that highlight_error builds.
  auto r = errors::direct([&] { return self.handle->highlight(code, language ? *language : std::string(), chosen); });
  if (!r) return py::err(errors::highlight_error(r.error()));
  // Validated against `code` before the conversion, so Python sees one line per source line and
  // spans in order, with offsets counted in characters.
  return code_to_py(from_core(code, validate(code, std::move(r).value())));
}

py::Result<std::string> default_theme(const Handle& self) {
  if (!self.handle) return py::err(not_implemented());
  return self.handle->default_theme();
}

py::Result<py::Ref> themes(const Handle& self) {
  if (!self.handle) return py::err(not_implemented());
  return py::new_str_list(errors::direct([&] { return self.handle->themes(); }));
}

py::Result<py::Ref> languages(const Handle& self) {
  if (!self.handle) return py::err(not_implemented());
  return py::new_str_list(errors::direct([&] { return self.handle->languages(); }));
}

// The path is converted before the handle is tested, so a value that is not path-like is reported
// as a bad `path` even on an instance without a highlighter.
py::Result<std::optional<std::string>> language_for_path(const Handle& self, Borrowed path) {
  py::Result<Ref> fs = py::checked(PyOS_FSPath(path.get()));
  if (!fs) return py::err(std::move(fs).error().while_processing("path"));
  py::Result<std::string> text = py::from_python<std::string>(*fs);
  if (!text) return py::err(std::move(text).error().while_processing("path"));
  if (!self.handle) return py::err(not_implemented());
  return errors::direct([&] { return self.handle->language_for_path(*text); });
}

py::Result<py::Ref> token_style(const Handle& self, std::string theme, std::string token) {
  if (!self.handle) return py::err(not_implemented());
  std::optional<vorn::Style> s = errors::direct([&] { return self.handle->token_style(theme, token); });
  if (!s) return Ref::none();
  return style::to_python(*s);
}

// An instance without an engine highlighter has no default theme to ask for here, so its class
// name is shown instead: `class Mine(CodeHighlighter)` gives `<Mine (Python)>`.
py::Result<std::string> handle_repr(Borrowed self) {
  const Handle* h = py::instance_value<Handle>(self);
  if (h && h->handle) return fmt::format("<CodeHighlighter default_theme={}>", vorn_plugin_api::quoted(h->handle->default_theme()));
  return fmt::format("<{} (Python)>", type_name(self));
}

// The descriptor is a function-local static, built on the first call and shared by later ones. It
// is subclassable because Python highlighters may derive from it, which the value classes
// HighlightSpan, HighlightedLine and HighlightedCode do not ask for.
const py::Class<Handle>& handle_class() {
  static const py::Class<Handle> cls(
      "pyvorn.plugins.CodeHighlighter",
      "A code highlighter: the base class of Python code highlighters, and the handle of registered ones.",
      {
          py::init<&make_handle>("CodeHighlighter(*_args, **_kwargs)"),
          py::method<&highlight>("highlight", "highlight($self, code, language=None, theme=None)",
                                 "Highlights `code`; returns a HighlightedCode."
                                 "\n"
                                 "\n"
                                 "Arguments:\n"
                                 "  code           the source text.\n"
                                 "  language=None  the language name.\n"
                                 "  theme=None     the theme name, or None for the highlighter's default."),
          py::method<&default_theme>("default_theme", "default_theme($self)", "The default theme's name."),
          py::method<&themes>("themes", "themes($self)", "The theme names it accepts."),
          py::method<&languages>("languages", "languages($self)", "The language names it knows."),
          py::method<&language_for_path>("language_for_path", "language_for_path($self, path)",
                                         "The language for a file path, or None."),
          py::method<&token_style>("token_style", "token_style($self, theme, token)",
                                   "The theme's style for a token type such as \"Comment\", or None."),
          py::repr<&handle_repr>(),
      },
      py::ClassOptions{.subclassable = true});
  return cls;
}

}  // namespace

py::Result<std::shared_ptr<const vorn::CodeHighlighter>> code_highlighter_arg(Borrowed obj) {
  // A registered highlighter is returned as it is, with no wrapper around it. An instance of a
  // Python subclass is a Handle too, but its null handle makes it fall through to the attribute
  // checks.
  if (const Handle* h = py::instance_value<Handle>(obj); h && h->handle) return h->handle;
  py::Result<Ref> hl = py::optional_attr(obj, "highlight");
  if (!hl) return py::err(std::move(hl).error());
  if (*hl && PyCallable_Check(hl->get())) {
    // Read once, here, and required to be a str, so that the wrapper can answer default_theme()
    // later without Python. A method and a plain attribute `default_theme = "dark"` both pass.
    py::Result<Ref> theme = call_or_get(obj, "default_theme");
    if (!theme) return py::err(std::move(theme).error());
    if (!*theme) return py::err(py::type_error("a code highlighter needs default_theme()"));
    if (!PyUnicode_Check(theme->get()))
      return py::err(py::type_error("a code highlighter's default_theme() must return a str"));
    py::Result<std::string> text = py::from_python<std::string>(*theme);
    if (!text) return py::err(std::move(text).error());
    return std::shared_ptr<const vorn::CodeHighlighter>(
        std::make_shared<const PyCodeHighlighter>(std::move(*text), Held::borrow(obj)));
  }
  // Reached when `highlight` is missing or not callable. If the object's repr fails as well, that
  // error is returned in place of the type error.
  py::Result<std::string> shown = py::repr_of(obj);
  if (!shown) return py::err(std::move(shown).error());
  return py::err(py::type_error(
      fmt::format("a code highlighter needs highlight(code, language, theme), default_theme() and themes(); got {}", *shown)));
}

py::Result<py::Ref> handle_to_py(std::shared_ptr<const vorn::CodeHighlighter> highlighter) {
  // The class has to exist before to_python can build an instance of it; a null type means that a
  // Python exception is pending, and it is fetched here.
  if (!handle_class().type()) return py::err(py::Error::fetch());
  return py::checked(py::to_python(Handle{std::move(highlighter)}));
}

py::Result<py::Unit> register_class(PyObject* module) { return py::add_class_later<&handle_class>(module, "CodeHighlighter"); }

}  // namespace pyvorn_native::plugins::code
