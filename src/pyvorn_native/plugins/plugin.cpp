/*
 * Carries plug-ins both ways between Python and the engine. `plugin_arg` wraps a Python object as
 * an engine plug-in; when the engine registers it, a temporary Python registrar collects the calls
 * as `Registration` values, is closed, and the values are replayed in order into the engine's
 * registrar. An engine plug-in shown as a Python `Plugin` goes the other way: its registrations
 * are collected natively, then recorded on the registrar that Python passed. The registrar shares
 * its list with the call that opened it, which is how that call can close it while Python still
 * holds the object.
 */
#include "pyvorn_native/plugins/plugin.h"

#include <mutex>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "pyvorn_native/box/box.h"
#include "pyvorn_native/plugins/adapters.h"
#include "pyvorn_native/plugins/code.h"
#include "pyvorn_native/plugins/common.h"
#include "pyvorn_native/plugins/errors.h"
#include "pyvorn_native/plugins/held.h"
#include "pyvorn_native/plugins/types.h"
#include "pyvorn_native/theme/theme.h"
#include "vorn_ext/registry.h"
#include "vorn_mermaid/mermaid.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::plugins::plugin {

namespace {

using py::Borrowed;
using py::Ref;
using vorn_plugin_api::PluginError;
using vorn_plugin_api::PluginRegistrar;
using vorn_plugin_api::PluginResult;

// `record` raises this as a RuntimeError; `plugin_register` puts the same text into a PluginError.
constexpr const char* CLOSED = "this PluginRegistrar is closed: register capabilities inside Plugin.register";

// One contribution recorded by a PluginRegistrar.
struct Registration {
  // Tells which one of the value fields below is filled and which registrar call `replay` makes,
  // so a new kind needs its own field and its own case there.
  enum class Kind { Highlighter, CodeHighlighter, Theme, BoxStyle, Renderer, FenceRenderer, Transform };
  Kind kind = Kind::Highlighter;
  // Empty for a highlighter, which is registered without a name; for a fence renderer it holds the
  // language.
  std::string name;
  vorn_plugin_api::HighlighterFactory factory;
  std::shared_ptr<const vorn::CodeHighlighter> code;
  vorn::Theme theme;
  vorn::Box box{};
  std::shared_ptr<const vorn_plugin_api::SourceRenderer> renderer;
  std::shared_ptr<const vorn::FenceRenderer> fence;
  std::shared_ptr<const vorn_plugin_api::TextTransform> transform;

  // Callable only on an rvalue because it uses the registration up: the payload is moved out, so a
  // second replay would pass on a moved-from value.
  void replay(PluginRegistrar& r) && {
    switch (kind) {
      case Kind::Highlighter: r.highlighter(std::move(factory)); break;
      case Kind::CodeHighlighter: r.code_highlighter(name, std::move(code)); break;
      case Kind::Theme: r.theme(name, std::move(theme)); break;
      case Kind::BoxStyle: r.box_style(name, box); break;
      case Kind::Renderer: r.renderer(name, std::move(renderer)); break;
      case Kind::FenceRenderer: r.fence_renderer(name, std::move(fence)); break;
      case Kind::Transform: r.transform(name, std::move(transform)); break;
    }
  }
};

// A registration of `kind` under `name` carrying `value` in `field`.
template <typename T, typename V>
Registration made(Registration::Kind kind, std::string_view name, T Registration::*field, V&& value) {
  Registration r;
  r.kind = kind;
  r.name = std::string(name);
  // The pointer to member picks the one payload field to fill, and the others keep their defaults.
  // A temporary is moved in, while an lvalue such as `t->styles` in `reg_theme` is copied.
  r.*field = std::forward<V>(value);
  return r;
}

using K = Registration::Kind;

// The list of a PluginRegistrar; absent once the registrar is closed.
struct RecordState {
  std::mutex mutex;
  // Starts as an empty list, not as an absent one: a new registrar is open with 0 registrations,
  // and an absent list is the only mark of a closed one.
  std::optional<std::vector<Registration>> list = std::vector<Registration>();
};

// The value inside a Python PluginRegistrar. It co-owns the state with the `PyPlugin::register_`
// call that made it, so Python code may keep the object after that call and then finds it closed,
// not dangling.
struct Registrar {
  std::shared_ptr<RecordState> state;
};

// Appends one registration. The test for a closed list and the append share one lock, so the
// closing step in `PyPlugin::register_` cannot fall between them and lose a registration that was
// reported as recorded.
py::Result<py::Unit> record(const Registrar& self, Registration reg) {
  std::lock_guard<std::mutex> lock(self.state->mutex);
  if (!self.state->list) return py::err(py::runtime_error(CLOSED));
  self.state->list->push_back(std::move(reg));
  return py::Unit{};
}

// Like the other `reg_` functions, converts its argument first and touches the list last, so a
// wrong argument records nothing. On a closed registrar a wrong argument is therefore reported
// before the closed state is.
py::Result<py::Unit> reg_highlighter(const Registrar& self, Borrowed highlighter) {
  auto f = adapters::highlighter_factory_arg(highlighter);
  if (!f) return py::err(std::move(f).error());
  return record(self, made(K::Highlighter, "", &Registration::factory, std::move(*f)));
}

py::Result<py::Unit> reg_code_highlighter(const Registrar& self, std::string name, Borrowed highlighter) {
  auto h = code::code_highlighter_arg(highlighter);
  if (!h) return py::err(std::move(h).error());
  return record(self, made(K::CodeHighlighter, name, &Registration::code, std::move(*h)));
}

py::Result<py::Unit> reg_theme(const Registrar& self, std::string name, Borrowed theme) {
  const theme::PyTheme* t = theme::as_theme(theme);
  if (!t) return py::err(py::not_an_instance(theme, "Theme").while_processing("theme"));
  // `t` points into the Python Theme, so the styles are copied into the registration, which may
  // outlive that object.
  return record(self, made(K::Theme, name, &Registration::theme, t->styles));
}

py::Result<py::Unit> reg_box_style(const Registrar& self, std::string name, Borrowed box) {
  // None becomes an empty optional without reaching `box_arg`. The test below then rejects None
  // and a failed conversion alike, with one error that names `Box` and the argument.
  py::Result<std::optional<vorn::Box>> b = box.is_none() ? py::Result<std::optional<vorn::Box>>(std::nullopt)
                                                         : boxes::box_arg(box);
  if (!b || !*b) return py::err(py::not_an_instance(box, "Box").while_processing("box"));
  return record(self, made(K::BoxStyle, name, &Registration::box, **b));
}

py::Result<py::Unit> reg_renderer(const Registrar& self, std::string name, Borrowed renderer) {
  auto s = adapters::renderer_arg(renderer);
  if (!s) return py::err(std::move(s).error());
  return record(self, made(K::Renderer, name, &Registration::renderer, std::move(*s)));
}

py::Result<py::Unit> reg_fence_renderer(const Registrar& self, std::string language, Borrowed renderer) {
  auto f = adapters::fence_renderer_arg(renderer);
  if (!f) return py::err(std::move(f).error());
  // The language takes the place of the name, and `replay` hands it back as the fence language.
  return record(self, made(K::FenceRenderer, language, &Registration::fence, std::move(*f)));
}

py::Result<py::Unit> reg_transform(const Registrar& self, std::string name, Borrowed transform) {
  auto t = adapters::transform_arg(transform);
  if (!t) return py::err(std::move(t).error());
  return record(self, made(K::Transform, name, &Registration::transform, std::move(*t)));
}

// Takes the mutex because it reads the list's size. A registrar with nothing recorded yet shows as
// `<PluginRegistrar open, 0 registered>`.
std::string registrar_repr(const Registrar& self) {
  std::lock_guard<std::mutex> lock(self.state->mutex);
  if (!self.state->list) return "<PluginRegistrar closed>";
  return fmt::format("<PluginRegistrar open, {} registered>", self.state->list->size());
}

// Built on the first call and kept from then on. No constructor is listed among the members;
// `new_registrar` makes the instances, each tied to a given state.
const py::Class<Registrar>& registrar_class() {
  static const py::Class<Registrar> cls(
      "pyvorn.plugins.PluginRegistrar",
      "What a plug-in's register(registrar) records its capabilities on; open only during that call.",
      {
          py::method<&reg_highlighter>("highlighter", "highlighter($self, highlighter)",
                                       "Records a highlighter: an object with highlight(text), or a class of them."),
          py::method<&reg_code_highlighter>("code_highlighter", "code_highlighter($self, name, highlighter)",
                                            "Records a code highlighter under `name`."),
          py::method<&reg_theme>("theme", "theme($self, name, theme)", "Records a copy of a Theme under `name`."
          "\n"
          "\n"
          "Arguments:\n"
          "  name   the theme's name.\n"
          "  theme  the Theme."),
          py::method<&reg_box_style>("box_style", "box_style($self, name, box)", "Records a Box under `name`."
          "\n"
          "\n"
          "Arguments:\n"
          "  name  the box style's name.\n"
          "  box   the Box."),
          py::method<&reg_renderer>("renderer", "renderer($self, name, renderer)",
                                    "Records a source renderer: f(source) or an object with render(source)."
                                    "\n"
                                    "\n"
                                    "Arguments:\n"
                                    "  name      the renderer's name.\n"
                                    "  renderer  the renderer object."),
          py::method<&reg_fence_renderer>("fence_renderer", "fence_renderer($self, language, renderer)",
                                          "Records a Markdown fence renderer for `language`."),
          py::method<&reg_transform>("transform", "transform($self, name, transform)",
                                     "Records a text transform: f(text) or an object with transform(text)."
                                     "\n"
                                     "\n"
                                     "Arguments:\n"
                                     "  name       the transform's name.\n"
                                     "  transform  the transform object."),
          py::repr<&registrar_repr>(),
      });
  return cls;
}

// Records a native plug-in's registrations.
class Collect final : public PluginRegistrar {
 public:
  // Keeps the order of the plug-in's calls. It needs no mutex, unlike `RecordState`, because the
  // collector is a local of `plugin_register` and is read after the plug-in has returned.
  std::vector<Registration> list;
  void highlighter(vorn_plugin_api::HighlighterFactory f) override {
    list.push_back(made(K::Highlighter, "", &Registration::factory, std::move(f)));
  }
  void code_highlighter(std::string_view name, std::shared_ptr<const vorn::CodeHighlighter> h) override {
    list.push_back(made(K::CodeHighlighter, name, &Registration::code, std::move(h)));
  }
  void theme(std::string_view name, vorn::Theme theme) override {
    list.push_back(made(K::Theme, name, &Registration::theme, std::move(theme)));
  }
  void box_style(std::string_view name, const vorn::Box& box) override {
    // `box` is a reference to the caller's object, so the registration gets a copy.
    list.push_back(made(K::BoxStyle, name, &Registration::box, box));
  }
  void renderer(std::string_view name, std::shared_ptr<const vorn_plugin_api::SourceRenderer> s) override {
    list.push_back(made(K::Renderer, name, &Registration::renderer, std::move(s)));
  }
  void fence_renderer(std::string_view language, std::shared_ptr<const vorn::FenceRenderer> f) override {
    list.push_back(made(K::FenceRenderer, language, &Registration::fence, std::move(f)));
  }
  void transform(std::string_view name, std::shared_ptr<const vorn_plugin_api::TextTransform> t) override {
    list.push_back(made(K::Transform, name, &Registration::transform, std::move(t)));
  }
};

py::Result<Ref> new_registrar(std::shared_ptr<RecordState> state) {
  // Asks for the type first, so that a failure to create the class comes back as its own Python
  // error before an instance is requested.
  if (!registrar_class().type()) return py::err(py::Error::fetch());
  return py::checked(py::to_python(Registrar{std::move(state)}));
}

// A Python plug-in object as an engine plug-in.
class PyPlugin final : public vorn_plugin_api::Plugin {
 public:
  PyPlugin(vorn_plugin_api::PluginMetadata metadata, Held object)
      : metadata_(std::move(metadata)), object_(std::move(object)) {}

  // Answers from the copy that `plugin_arg` took, so it neither calls into Python nor needs the
  // interpreter lock.
  vorn_plugin_api::PluginMetadata metadata() const override { return metadata_; }

  // Runs the object's Python `register` on a temporary registrar and replays the result only if
  // the call succeeded. If the method records a theme and then raises, the theme is dropped with
  // `taken` and the engine's registrar has seen nothing.
  PluginResult<vorn::Unit> register_(PluginRegistrar& registrar) const override {
    // Comes first so that it is destroyed last: the Python references in `reg` and `called` must
    // be released while the interpreter lock is still held.
    plugins::Gil gil;
    auto state = std::make_shared<RecordState>();
    py::Result<Ref> reg = new_registrar(state);
    if (!reg) return vorn::err(PluginError::other(errors::callback_failed(std::move(reg).error())));
    py::Result<Ref> called = py::call_method(object_.get(), "register", *reg);
    std::vector<Registration> taken;
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      if (state->list) taken = std::move(*state->list);
      // Moving the vector out leaves the optional engaged, and `record` would still accept calls,
      // so the reset is what closes the registrar. It comes before the check of `called`, so the
      // registrar is closed after a failed call too.
      state->list.reset();
    }
    if (!called) return vorn::err(PluginError::other(errors::callback_failed(std::move(called).error())));
    // The state's mutex has been let go, so the engine's registrar does not run under it. The
    // order of the Python calls is kept.
    for (Registration& r : taken) std::move(r).replay(registrar);
    return vorn::Unit{};
  }

 private:
  vorn_plugin_api::PluginMetadata metadata_;
  Held object_;
};

// ---- Plugin

struct PluginValue {
  // Set for the two sealed classes and null for an object made by `Plugin(...)` or a Python
  // subclass. The base methods use it to tell an engine plug-in from a subclass that did not
  // override them.
  std::shared_ptr<const vorn_plugin_api::Plugin> engine;
};

// Ignores the arguments and leaves `engine` null, so the base `metadata` and `register` raise
// NotImplementedError unless overridden.
PluginValue make_plugin(Borrowed, Borrowed) { return {}; }

py::Result<Ref> plugin_metadata(const PluginValue& self) {
  if (!self.engine) return py::err(py::not_implemented_error("a Plugin subclass must implement metadata()"));
  return types::metadata_to_py(self.engine->metadata());
}

// Runs an engine plug-in for a Python caller. The registrations go to a local collector first and
// reach `registrar` only when the plug-in succeeded, so one that fails halfway records nothing
// there.
py::Result<py::Unit> plugin_register(const PluginValue& self, const Registrar& registrar) {
  if (!self.engine) return py::err(py::not_implemented_error("a Plugin subclass must implement register(registrar)"));
  Collect collect;
  PluginResult<vorn::Unit> r = self.engine->register_(collect);
  if (!r) return py::err(errors::plugin_error(r.error()));
  for (Registration& reg : collect.list) {
    py::Result<py::Unit> added = record(registrar, std::move(reg));
    // `record` fails only on a closed registrar, so its error can be replaced by a PluginError
    // with that reason, the same class that a failing plug-in gives above.
    if (!added) {
      return py::err(errors::plugin_error(PluginError::other(std::string("RuntimeError: ") + CLOSED)));
    }
  }
  return py::Unit{};
}

// Takes the object and not just its value, because the text shows the object's own type. The
// quoted id is added only for an engine plug-in; asking a Python subclass for it would mean
// running user code.
std::string plugin_repr(Borrowed self) {
  const PluginValue* v = py::instance_value<PluginValue>(self);
  if (v && v->engine) return fmt::format("<{} {}>", type_name(self), vorn_plugin_api::quoted(v->engine->metadata().id));
  return fmt::format("<{}>", type_name(self));
}

// Python plug-ins may derive from this class, and the two sealed classes below use it as their
// base, so it has to stay subclassable.
const py::Class<PluginValue>& plugin_class() {
  static const py::Class<PluginValue> cls(
      "pyvorn.plugins.Plugin",
      "The base class of plug-ins: override metadata() and register(registrar).",
      {
          py::init<&make_plugin>("Plugin(*_args, **_kwargs)"),
          py::method<&plugin_metadata>("metadata", "metadata($self)", "The plug-in's PluginMetadata."),
          py::method<&plugin_register>("register", "register($self, registrar)",
                                       "Records the plug-in's capabilities on `registrar`."),
          py::repr<&plugin_repr>(),
      },
      py::ClassOptions{.subclassable = true});
  return cls;
}

// ---- BuiltinPlugin: a sealed subclass of Plugin holding the built-in plug-in

PyObject* builtin_new(PyTypeObject* subtype, PyObject* args, PyObject* kwargs) {
  // The interpreter calls this through a C slot, which a C++ exception must not cross. The catch
  // turns one into a Python error, and null reports it.
  try {
    // Either pointer may be null when nothing was passed, so each is tested before its size is
    // read.
    if ((args && PyTuple_Size(args) > 0) || (kwargs && PyDict_Size(kwargs) > 0)) {
      PyErr_SetString(PyExc_TypeError, "BuiltinPlugin() takes no arguments");
      return nullptr;
    }
    // Instances of the sealed type share the layout of their base, so a PluginValue with `engine`
    // set is all that they need; the inherited methods do the rest.
    return py::new_instance(subtype, PluginValue{std::make_shared<const vorn_ext::registry::BuiltinPlugin>()});
  } catch (...) {
    py::raise_current_cxx_exception();
    return nullptr;
  }
}

// MermaidPlugin: the Mermaid engine plug-in, from the keyword-only settings
// `ascii` (None, True or False) and `backend` ("text" or "mmdc").
PyObject* mermaid_new(PyTypeObject* subtype, PyObject* args, PyObject* kwargs) {
  try {
    if (args && PyTuple_Size(args) > 0) {
      PyErr_SetString(PyExc_TypeError, "MermaidPlugin() takes no positional arguments");
      return nullptr;
    }
    std::optional<bool> ascii;
    // These defaults stand when a keyword is left out. An empty `ascii` is also what an explicit
    // None gives, so the two cases are the same to the engine plug-in.
    vorn_mermaid::DrawBackend backend = vorn_mermaid::DrawBackend::AsText;
    if (kwargs) {
      PyObject* key = nullptr;
      PyObject* value = nullptr;
      Py_ssize_t pos = 0;
      // Walks over what was passed instead of looking up the two known names, so that a misspelt
      // keyword raises a TypeError and is not silently ignored. `key` and `value` are borrowed
      // from the dict and are not released here.
      while (PyDict_Next(kwargs, &pos, &key, &value)) {
        py::Result<std::string> name = py::From<std::string>::convert(Borrowed(key));
        if (!name) return py::raise(std::move(name).error());
        if (*name == "ascii") {
          py::Result<std::optional<bool>> flag = py::From<std::optional<bool>>::convert(Borrowed(value));
          if (!flag) return py::raise(std::move(std::move(flag).error().while_processing("ascii")));
          ascii = *flag;
        } else if (*name == "backend") {
          py::Result<std::string> text = py::From<std::string>::convert(Borrowed(value));
          if (!text) return py::raise(std::move(std::move(text).error().while_processing("backend")));
          if (*text == "mmdc") {
            backend = vorn_mermaid::DrawBackend::Mmdc;
          } else if (*text != "text") {
            // "text" is already the default and needs no branch of its own. Other strings, for
            // example "MMDC" since the comparison is exact, raise a ValueError.
            return py::raise(py::value_error(
                fmt::format("backend must be \"text\" or \"mmdc\", not {}", vorn_plugin_api::quoted(*text))));
          }
        } else {
          PyErr_Format(PyExc_TypeError, "MermaidPlugin() got an unexpected keyword argument '%s'", name->c_str());
          return nullptr;
        }
      }
    }
    return py::new_instance(subtype,
                            PluginValue{std::make_shared<const vorn_mermaid::MermaidPlugin>(backend, ascii)});
  } catch (...) {
    py::raise_current_cxx_exception();
    return nullptr;
  }
}

// A subclass of Plugin that Python cannot derive from, made by `make`.
py::Result<Ref> sealed_plugin_type(PyType_Spec* spec) {
  // Having Plugin as the base gives the sealed types its methods and repr, and lets `plugin_arg`
  // find the PluginValue inside their instances.
  PyTypeObject* base = plugin_class().type();
  if (!base) return py::err(py::Error::fetch());
  py::Result<Ref> bases = py::tuple_of({reinterpret_cast<PyObject*>(base)});
  if (!bases) return bases;
  return py::checked(PyType_FromSpecWithBases(spec, bases->get()));
}

py::Result<Ref> builtin_type() {
  // CPython takes the part before the `--` line as the text signature and shows the rest as the
  // docstring, so the first line must keep the class name and this exact form.
  static const char doc[] =
      "BuiltinPlugin()\n--\n\nThe built-in plug-in: number highlighting and the \"grammars\" code highlighter.";
  static PyType_Slot slots[] = {
      {Py_tp_new, reinterpret_cast<void*>(&builtin_new)},
      {Py_tp_doc, const_cast<char*>(doc)},
      {0, nullptr},
  };
  // A basic size of 0 inherits the instance size of Plugin, which the stored PluginValue relies
  // on. Leaving out Py_TPFLAGS_BASETYPE is what makes Python refuse subclasses.
  static PyType_Spec spec = {"pyvorn.plugins.BuiltinPlugin", 0, 0, Py_TPFLAGS_DEFAULT, slots};
  return sealed_plugin_type(&spec);
}

py::Result<Ref> mermaid_type() {
  static const char doc[] =
      "MermaidPlugin(*, ascii=None, backend=\"text\")\n--\n\nMermaid flowcharts in Markdown fences: registers the fence "
      "renderer and the source renderer for the language \"mermaid\".\n"
      "\n"
      "Arguments:\n"
      "  ascii=None      draw in ASCII (True), box drawing (False), or as the console\n"
      "                  decides (None).\n"
      "  backend=\"text\"  \"text\" or \"mmdc\".";
  static PyType_Slot slots[] = {
      {Py_tp_new, reinterpret_cast<void*>(&mermaid_new)},
      {Py_tp_doc, const_cast<char*>(doc)},
      {0, nullptr},
  };
  // The zero size and the plain default flags matter here for the same reasons as in
  // `builtin_type`.
  static PyType_Spec spec = {"pyvorn.plugins.MermaidPlugin", 0, 0, Py_TPFLAGS_DEFAULT, slots};
  return sealed_plugin_type(&spec);
}

// The two sealed plug-in classes, each made once, on first use.
template <py::Result<Ref> (*Make)()>
PyTypeObject* made_once() {
  // Each `Make` has its own copy of this variable, so the two classes are cached apart. A failure
  // is not cached: the Python error is set, null is returned, and the next call tries again. The
  // plain check needs the interpreter lock to be held.
  static PyTypeObject* made = nullptr;
  if (!made) {
    py::Result<Ref> type = Make();
    if (!type) {
      std::move(type).error().restore();
      return nullptr;
    }
    made = reinterpret_cast<PyTypeObject*>(type->release());  // kept for the process
  }
  return made;
}

}  // namespace

// Turns a Python argument into an engine plug-in, or gives a Python error. The object need not
// derive from Plugin: having a suitable `metadata` and a callable `register` is enough.
py::Result<std::shared_ptr<const vorn_plugin_api::Plugin>> plugin_arg(Borrowed obj) {
  // A sealed plug-in hands over its engine object directly, with no Python wrapper. An instance of
  // a Python subclass also holds a PluginValue, but with a null `engine`, so it goes on to the
  // checks below.
  if (const PluginValue* v = py::instance_value<PluginValue>(obj); v && v->engine) return v->engine;
  py::Result<Ref> meta = py::optional_attr(obj, "metadata");
  if (!meta) return py::err(std::move(meta).error());
  if (!*meta) {
    py::Result<std::string> shown = py::repr_of(obj);
    if (!shown) return py::err(std::move(shown).error());
    return py::err(py::type_error(fmt::format("a plugin needs metadata() and register(registrar); got {}", *shown)));
  }
  // `metadata` may be a method or a plain attribute that holds a PluginMetadata; only a callable
  // is called.
  Ref value = *meta;
  if (PyCallable_Check(meta->get())) {
    py::Result<Ref> called = py::call(*meta);
    if (!called) return py::err(std::move(called).error());
    value = std::move(*called);
  }
  const types::Metadata* m = types::as_metadata(value);
  if (!m) return py::err(py::type_error("a plugin's metadata() must return a PluginMetadata"));
  // `m` points into the object that `value` keeps alive, so the engine part is copied out. The
  // engine sees this copy from now on, and later changes in what `metadata()` returns have no
  // effect.
  vorn_plugin_api::PluginMetadata copy = m->core;
  py::Result<Ref> reg = py::optional_attr(obj, "register");
  if (!reg) return py::err(std::move(reg).error());
  // Only checks that the method is there, so a bad object fails now and not when the engine
  // registers it. The method is not kept: `PyPlugin::register_` looks it up by name again at each
  // call.
  if (!*reg || !PyCallable_Check(reg->get())) return py::err(py::type_error("a plugin needs register(registrar)"));
  return std::shared_ptr<const vorn_plugin_api::Plugin>(std::make_shared<const PyPlugin>(std::move(copy), Held::borrow(obj)));
}

py::Result<py::Unit> register_(PyObject* module) {
  py::Result<py::Unit> r = py::add_class_later<&registrar_class>(module, "PluginRegistrar");
  if (r) r = py::add_class_later<&plugin_class>(module, "Plugin");
  if (!r) return r;
  for (auto [name, make] : {std::pair{"BuiltinPlugin", &made_once<&builtin_type>},
                            std::pair{"MermaidPlugin", &made_once<&mermaid_type>}}) {
    // Either the type is made when the name is first used, or it is made at once and added. In the
    // second case a null from `make` means that a Python error is set, and `fetch` takes it as the
    // result.
    if (py::serves_first_use(module)) {
      r = py::add_on_first_use(module, name, make);
    } else {
      PyTypeObject* type = make();
      r = type ? py::add(module, name, Ref::borrow(reinterpret_cast<PyObject*>(type))) : py::err(py::Error::fetch());
    }
    if (!r) return r;
  }
  return r;
}

}  // namespace pyvorn_native::plugins::plugin
