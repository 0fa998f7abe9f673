#include "pyvorn_native/plugins/registry.h"

#include <mutex>

#include <fmt/format.h>

#include "pyvorn_native/box/box.h"
#include "pyvorn_native/console/state.h"
#include "pyvorn_native/errors.h"
#include "pyvorn_native/plugins/adapters.h"
#include "pyvorn_native/plugins/code.h"
#include "pyvorn_native/plugins/common.h"
#include "pyvorn_native/plugins/errors.h"
#include "pyvorn_native/plugins/installed.h"
#include "pyvorn_native/plugins/plugin.h"
#include "pyvorn_native/plugins/types.h"
#include "pyvorn_native/style/convert.h"
#include "vorn_ext/registry.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::plugins::registry {

namespace {

using py::Borrowed;
using py::Ref;
using vorn_plugin_api::HighlighterFactory;
using vorn_plugin_api::Plugin;
using vorn_plugin_api::PluginError;
using vorn_plugin_api::PluginRegistrar;
using vorn_plugin_api::PluginResult;

// Passes everything on, keeping a shared copy of each highlighter factory.
class Tee final : public PluginRegistrar {
 public:
  explicit Tee(PluginRegistrar& inner) : inner_(inner) {}
  std::vector<SharedFactory> recorded;

  void highlighter(HighlighterFactory factory) override {
    auto shared = std::make_shared<const HighlighterFactory>(std::move(factory));
    recorded.push_back(shared);
    inner_.highlighter([shared] { return (*shared)(); });
  }
  void code_highlighter(std::string_view n, std::shared_ptr<const vorn::CodeHighlighter> h) override {
    inner_.code_highlighter(n, std::move(h));
  }
  void theme(std::string_view n, vorn::Theme t) override { inner_.theme(n, std::move(t)); }
  void box_style(std::string_view n, const vorn::Box& b) override { inner_.box_style(n, b); }
  void renderer(std::string_view n, std::shared_ptr<const vorn_plugin_api::SourceRenderer> r) override {
    inner_.renderer(n, std::move(r));
  }
  void fence_renderer(std::string_view n, std::shared_ptr<const vorn::FenceRenderer> f) override {
    inner_.fence_renderer(n, std::move(f));
  }
  void transform(std::string_view n, std::shared_ptr<const vorn_plugin_api::TextTransform> t) override {
    inner_.transform(n, std::move(t));
  }
  void action(std::string_view n, std::shared_ptr<const vorn_plugin_api::CustomAction> a) override {
    inner_.action(n, std::move(a));
  }
  void component(std::string_view n, std::shared_ptr<const vorn_plugin_api::ComponentFactory> c) override {
    inner_.component(n, std::move(c));
  }

 private:
  PluginRegistrar& inner_;
};

// The plug-in of one add, recording the highlighter factories it registers.
class Recording final : public Plugin {
 public:
  explicit Recording(std::shared_ptr<const Plugin> inner) : inner_(std::move(inner)) {}
  vorn_plugin_api::PluginMetadata metadata() const override { return inner_->metadata(); }
  PluginResult<vorn::Unit> register_(PluginRegistrar& registrar) const override {
    Tee tee(registrar);
    PluginResult<vorn::Unit> r = inner_->register_(tee);
    std::lock_guard<std::mutex> lock(mutex_);
    recorded_ = std::move(tee.recorded);
    return r;
  }
  std::vector<SharedFactory> take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::move(recorded_);
  }

 private:
  std::shared_ptr<const Plugin> inner_;
  mutable std::mutex mutex_;
  mutable std::vector<SharedFactory> recorded_;
};

struct Registry {
  vorn_ext::registry::ExtensionRegistry registry;
  std::vector<SharedFactory> highlighters;
};

// The add procedure: all or nothing for the engine registry and `highlighters`.
py::Result<py::Unit> add(Registry& self, std::shared_ptr<const Plugin> plugin) {
  Recording recording(std::move(plugin));
  PluginResult<vorn::Unit> r = errors::direct([&] { return self.registry.add_plugin(recording); });
  if (!r) return py::err(errors::plugin_error(r.error()));
  for (SharedFactory& f : recording.take()) self.highlighters.push_back(std::move(f));
  return py::Unit{};
}

Registry make_registry() { return {}; }

py::Result<Registry> with_defaults() {
  Registry r;
  py::Result<py::Unit> added = add(r, std::make_shared<const vorn_ext::registry::BuiltinPlugin>());
  if (!added) return py::err(std::move(added).error());
  return r;
}

py::Result<py::Unit> add_plugin(Registry& self, Borrowed plugin) {
  py::Result<std::shared_ptr<const Plugin>> p = plugin::plugin_arg(plugin);
  if (!p) {
    py::Error e = std::move(p).error();
    if (e.matches(PyExc_TypeError)) return py::err(std::move(e));
    errors::Exception ex = errors::Exception::from(std::move(e));
    std::string what = errors::describe(ex);
    py::Error raised = errors::plugin_error(PluginError::failed("(unknown)", "metadata failed: " + what));
    errors::Exception out = errors::Exception::from(std::move(raised));
    if (out.value && ex.value) PyException_SetCause(out.value.get().get(), ex.value.ref().release());
    return py::err(std::move(out).error());
  }
  return add(self, std::move(*p));
}

py::Result<py::Unit> register_highlighter(Registry& self, Borrowed highlighter) {
  py::Result<HighlighterFactory> f = adapters::highlighter_factory_arg(highlighter);
  if (!f) return py::err(std::move(f).error());
  auto shared = std::make_shared<const HighlighterFactory>(std::move(*f));
  self.highlighters.push_back(shared);
  self.registry.register_highlighter([shared] { return (*shared)(); });
  return py::Unit{};
}

py::Result<py::Unit> register_code_highlighter(Registry& self, std::string name, Borrowed highlighter) {
  auto h = code::code_highlighter_arg(highlighter);
  if (!h) return py::err(std::move(h).error());
  auto r = self.registry.register_code_highlighter(name, std::move(*h));
  if (!r) return py::err(errors::plugin_error(r.error()));
  return py::Unit{};
}

py::Result<py::Unit> register_transform(Registry& self, std::string name, Borrowed transform) {
  auto t = adapters::transform_arg(transform);
  if (!t) return py::err(std::move(t).error());
  auto r = self.registry.register_transform(name, std::move(*t));
  if (!r) return py::err(errors::plugin_error(r.error()));
  return py::Unit{};
}

py::Result<Ref> plugins(const Registry& self) {
  py::Result<Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  for (const auto& p : self.registry.plugins()) {
    py::Result<Ref> item = types::registered_to_py(p);
    if (!item) return item;
    if (PyList_Append(list->get(), item->get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

py::Result<std::optional<std::string>> provided_by(const Registry& self, Borrowed capability) {
  const types::Capability* c = types::as_capability(capability);
  if (!c) return py::err(py::not_an_instance(capability, "Capability").while_processing("capability"));
  return self.registry.provided_by(c->core);
}

py::Result<Ref> code_highlighter_names(const Registry& self) {
  return py::new_str_list(self.registry.code_highlighter_names());
}

py::Result<Ref> code_highlighter(const Registry& self, std::string name) {
  auto h = self.registry.code_highlighter(name);
  if (!h) return Ref::none();
  return code::handle_to_py(std::move(h));
}

// HighlighterChoiceError with its attributes.
py::Error choice_error(const vorn_ext::registry::HighlighterChoiceError& e) {
  py::Error raised = pyvorn_native::errors::HighlighterChoiceError::new_err(e.message());
  errors::Exception ex = errors::Exception::from(std::move(raised));
  auto set = [&](const char* name, py::Result<Ref> value) {
    if (!value) {
      PyErr_Clear();
      return;
    }
    if (ex.value && PyObject_SetAttrString(ex.value.get().get(), name, value->get()) < 0) PyErr_Clear();
  };
  using Kind = vorn_ext::registry::HighlighterChoiceError::Kind;
  set("name", py::new_str(e.name));
  set("available", e.kind == Kind::UnknownHighlighter ? py::new_str_list(e.available) : py::Result<Ref>(Ref::none()));
  set("theme", e.kind == Kind::NoSuchTheme ? py::new_str(e.theme) : py::Result<Ref>(Ref::none()));
  return std::move(ex).error();
}

py::Result<py::Unit> set_default_code_highlighter(Registry& self, std::string name, std::optional<std::string> theme) {
  auto r = errors::direct([&] { return self.registry.set_default_code_highlighter(name, theme); });
  if (!r) return py::err(choice_error(r.error()));
  return py::Unit{};
}

std::optional<std::string> default_code_highlighter(const Registry& self) {
  return self.registry.default_code_highlighter();
}

py::Result<Ref> native_attr(const char* name) {
  py::Result<Ref> module = py::import("pyvorn._native");
  if (!module) return module;
  return py::getattr(*module, name);
}

py::Result<Ref> theme(const Registry& self, std::string name) {
  const vorn::Theme* t = self.registry.theme(name);
  if (!t) return Ref::none();
  std::vector<std::string> names = t->names();
  std::sort(names.begin(), names.end());
  py::Result<Ref> dict = py::checked(PyDict_New());
  if (!dict) return dict;
  for (const std::string& n : names) {
    py::Result<Ref> key = py::new_str(n);
    if (!key) return key;
    py::Result<Ref> value = style::to_python(*t->get(n));
    if (!value) return value;
    if (PyDict_SetItem(dict->get(), key->get(), value->get()) < 0) return py::err(py::Error::fetch());
  }
  py::Result<Ref> cls = native_attr("Theme");
  if (!cls) return cls;
  return py::call_kw(*cls, {*dict}, {{"inherit", Py_False}});
}

py::Result<Ref> box_style(const Registry& self, std::string name) {
  std::optional<vorn::Box> box = self.registry.box_style(name);
  if (!box) return Ref::none();
  py::Result<Ref> module = py::import("pyvorn._native");
  if (!module) return module;
  PyObject* dict = PyModule_GetDict(module->get());  // borrowed
  Py_ssize_t pos = 0;
  PyObject *key = nullptr, *value = nullptr;
  while (PyDict_Next(dict, &pos, &key, &value)) {
    py::Result<std::optional<vorn::Box>> b = boxes::box_arg(value);
    if (!b) {
      PyErr_Clear();
      continue;
    }
    if (*b && **b == *box) return Ref::borrow(value);
  }
  return py::err(py::not_implemented_error(
      "this box style is not one of pyvorn.box's, and pyvorn cannot build custom boxes"));
}

py::Result<Ref> renderer(const Registry& self, std::string name) {
  auto r = self.registry.renderer(name);
  if (!r) return Ref::none();
  return adapters::renderer_to_py(std::move(r));
}

py::Result<Ref> fence_renderer(const Registry& self, std::string language) {
  auto f = self.registry.fence_renderer(language);
  if (!f) return Ref::none();
  return adapters::fence_renderer_to_py(std::move(f));
}

py::Result<Ref> fences(const Registry& self) {
  auto f = self.registry.fences();
  if (!f) return Ref::none();
  return adapters::fence_renderer_to_py(std::move(f));
}

py::Result<Ref> transform(const Registry& self, std::string name) {
  auto t = self.registry.transform(name);
  if (!t) return Ref::none();
  return adapters::transform_to_py(std::move(t));
}

py::Result<Ref> transform_names(const Registry& self) { return py::new_str_list(self.registry.transform_names()); }

py::Result<Ref> text_pipeline(const Registry& self, Borrowed names) {
  if (PyUnicode_Check(names.get()))
    return py::err(py::type_error("names must be a sequence of str, not a single str").while_processing("names"));
  if (!PySequence_Check(names.get()))
    return py::err(
        py::type_error(fmt::format("names must be a sequence of str, not {}", type_name(names))).while_processing("names"));
  std::vector<std::string> list;
  py::Result<Ref> items = py::checked(PySequence_List(names.get()));
  if (!items) return items;
  const Py_ssize_t n = PyList_Size(items->get());
  for (Py_ssize_t i = 0; i < n; ++i) {
    py::Result<std::string> s = py::from_python<std::string>(PyList_GetItem(items->get(), i));
    if (!s) return py::err(std::move(s).error().while_processing("names"));
    list.push_back(std::move(*s));
  }
  auto p = self.registry.text_pipeline(list);
  if (!p) return py::err(py::key_error("no transform named " + vorn_plugin_api::quoted(p.error())));
  return adapters::pipeline_to_py(std::make_shared<const vorn_ext::transform::TextPipeline>(std::move(p).value()));
}

py::Result<console::PyConsole*> console_arg(Borrowed obj) {
  console::PyConsole* c = console::as_console(obj);
  if (!c || !c->core) return py::err(py::not_an_instance(obj, "Console").while_processing("console"));
  return c;
}

void install_onto(const Registry& self, console::PyConsole& console) {
  Installed snapshot;
  snapshot.highlighters = self.highlighters;
  snapshot.code_highlighting = self.registry.code_highlighting();
  plugins::install(console.core.get(), std::move(snapshot));
}

py::Result<py::Unit> install(const Registry& self, Borrowed console) {
  py::Result<console::PyConsole*> c = console_arg(console);
  if (!c) return py::err(std::move(c).error());
  install_onto(self, **c);
  return py::Unit{};
}

std::string registry_repr(const Registry& self) {
  std::vector<std::string> ids;
  for (const auto& p : self.registry.plugins()) ids.push_back(vorn_plugin_api::quoted(p.metadata.id));
  return fmt::format("<ExtensionRegistry plugins=[{}]>", fmt::join(ids, ", "));
}

py::Result<py::Unit> install_defaults(Borrowed console) {
  py::Result<console::PyConsole*> c = console_arg(console);
  if (!c) return py::err(std::move(c).error());
  py::Result<Registry> r = with_defaults();
  if (!r) return py::err(std::move(r).error());
  install_onto(*r, **c);
  return py::Unit{};
}

const py::Class<Registry>& registry_class() {
  static const py::Class<Registry> cls(
      "pyvorn.plugins.ExtensionRegistry",
      "Collects what plug-ins offer, all or nothing per plug-in, and installs it onto consoles.",
      {
          py::init<&make_registry>("ExtensionRegistry()"),
          py::staticmethod<&with_defaults>("with_defaults", "with_defaults()",
                                           "A registry holding the built-in plug-in."),
          py::method<&add_plugin>("add_plugin", "add_plugin($self, plugin)",
                                  "Adds a plug-in and everything it registers, or nothing of it."
                                  "\n"
                                  "\n"
                                  "Arguments:\n"
                                  "  plugin  the plug-in object."),
          py::method<&register_highlighter>("register_highlighter", "register_highlighter($self, highlighter)",
                                            "Registers a highlighter without a plug-in."),
          py::method<&register_code_highlighter>("register_code_highlighter",
                                                 "register_code_highlighter($self, name, highlighter)",
                                                 "Registers a code highlighter under `name` without a plug-in."),
          py::method<&register_transform>("register_transform", "register_transform($self, name, transform)",
                                          "Registers a text transform under `name` without a plug-in."),
          py::method<&plugins>("plugins", "plugins($self)", "The added plug-ins, in order."),
          py::method<&provided_by>("provided_by", "provided_by($self, capability)",
                                   "The id of the plug-in that provides `capability`, \"(direct)\", or None."),
          py::method<&code_highlighter_names>("code_highlighter_names", "code_highlighter_names($self)",
                                              "Every code highlighter name, sorted."),
          py::method<&code_highlighter>("code_highlighter", "code_highlighter($self, name)",
                                        "The code highlighter registered as `name`, or None."),
          py::method<&set_default_code_highlighter>(
              "set_default_code_highlighter", "set_default_code_highlighter($self, name, theme=None)",
              "Chooses the code highlighter (and theme) consoles use after the next install."
              "\n"
              "\n"
              "Arguments:\n"
              "  name        the highlighter's name.\n"
              "  theme=None  its theme, or None for its default."),
          py::method<&default_code_highlighter>("default_code_highlighter", "default_code_highlighter($self)",
                                                "The chosen default code highlighter's name, or None."),
          py::method<&theme>("theme", "theme($self, name)", "A new Theme of the registered styles, or None."
          "\n"
          "\n"
          "Arguments:\n"
          "  name  the theme's name."),
          py::method<&box_style>("box_style", "box_style($self, name)", "The registered Box, or None."
          "\n"
          "\n"
          "Arguments:\n"
          "  name  the box style's name."),
          py::method<&renderer>("renderer", "renderer($self, name)", "The registered SourceRenderer, or None."
          "\n"
          "\n"
          "Arguments:\n"
          "  name  the renderer's name."),
          py::method<&fence_renderer>("fence_renderer", "fence_renderer($self, language)",
                                      "The FenceRenderer for `language`, or None."),
          py::method<&fences>("fences", "fences($self)",
                              "One FenceRenderer routing each fence by language, or None."),
          py::method<&transform>("transform", "transform($self, name)", "The registered TextTransform, or None."
          "\n"
          "\n"
          "Arguments:\n"
          "  name  the transform's name."),
          py::method<&transform_names>("transform_names", "transform_names($self)",
                                       "Every transform name, sorted."),
          py::method<&text_pipeline>("text_pipeline", "text_pipeline($self, names)",
                                     "A TextPipeline of the named transforms, in order."
                                     "\n"
                                     "\n"
                                     "Arguments:\n"
                                     "  names  the names of the transforms, in order."),
          py::method<&install>("install", "install($self, console)",
                               "Installs the highlighters and default code highlighter onto `console`."),
          py::repr<&registry_repr>(),
      });
  return cls;
}

}  // namespace

py::Result<py::Unit> register_(PyObject* module) {
  py::Result<py::Unit> r = py::add_class_later<&registry_class>(module, "ExtensionRegistry");
  if (!r) return r;
  static const py::Functions fns{{
      py::function<&install_defaults>("install_defaults", "install_defaults(console)",
                                      "Installs the built-in plug-in onto `console`."),
  }};
  return py::add_functions(module, fns);
}

}  // namespace pyvorn_native::plugins::registry
