#include "pyvorn_native/plugins/types.h"

#include <fmt/format.h>

#include "pyvorn_native/plugins/common.h"
#include "vorn/siphash.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::plugins::types {

namespace {

using vorn_plugin_api::quoted;
using CapKind = vorn_plugin_api::Capability::Kind;

// Python kind texts by engine kind index; the action kind shows as "other".
constexpr const char* KIND_TEXT[] = {"highlighter", "code_highlighter", "theme", "box_style", "renderer",
                                     "fence_renderer", "transform", "other", "component"};
// Capability.KINDS, in order.
constexpr const char* KINDS[] = {"highlighter", "code_highlighter", "theme", "box_style",
                                 "renderer", "fence_renderer", "transform", "component"};
constexpr CapKind KINDS_ENGINE[] = {CapKind::Highlighter, CapKind::CodeHighlighter, CapKind::Theme,
                                    CapKind::BoxStyle, CapKind::Renderer, CapKind::FenceRenderer,
                                    CapKind::Transform, CapKind::Component};

std::int64_t finish_hash(std::uint64_t h) {
  auto v = static_cast<std::int64_t>(h);
  return v == -1 ? -2 : v;
}

// ---- PluginMetadata

py::Result<Metadata> make_metadata(std::string id, std::string name, std::string version,
                                   std::optional<std::string> description, py::Borrowed api_version) {
  Metadata m{vorn_plugin_api::PluginMetadata(std::move(id), std::move(name), std::move(version))};
  m.core.description = std::move(description);
  if (api_version) {
    py::Result<std::uint32_t> v = py::from_python<std::uint32_t>(api_version);
    if (!v) return py::err(std::move(v).error().while_processing("api_version"));
    m.core.api_version = *v;
  }
  return m;
}

std::string meta_id(const Metadata& m) { return m.core.id; }
std::string meta_name(const Metadata& m) { return m.core.name; }
std::string meta_version(const Metadata& m) { return m.core.version; }
std::optional<std::string> meta_description(const Metadata& m) { return m.core.description; }
std::uint32_t meta_api_version(const Metadata& m) { return m.core.api_version; }

std::string meta_repr(const Metadata& m) {
  std::string out = fmt::format("PluginMetadata(id={}, name={}, version={}", quoted(m.core.id), quoted(m.core.name),
                                quoted(m.core.version));
  if (m.core.description) out += ", description=" + quoted(*m.core.description);
  if (m.core.api_version != vorn_plugin_api::PLUGIN_API_VERSION) out += fmt::format(", api_version={}", m.core.api_version);
  return out + ")";
}

py::Ref meta_compare(const Metadata& self, py::Borrowed other, int op) {
  if (op != Py_EQ && op != Py_NE) return py::not_implemented();
  const Metadata* o = as_metadata(other);
  const bool equal = o && o->core == self.core;
  return boolean(equal == (op == Py_EQ));
}

std::int64_t meta_hash(const Metadata& m) { return metadata_hash(m.core); }

const py::Class<Metadata>& metadata_class() {
  static const py::Class<Metadata> cls(
      "pyvorn.plugins.PluginMetadata", "Who a plug-in is: id, name, version, description and API version."
      "\n"
      "\n"
      "Arguments:\n"
      "  id                the plug-in's id.\n"
      "  name              A human-readable name.\n"
      "  version           the plug-in's own version.\n"
      "  description=None  one line saying what the plug-in adds, or None.\n"
      "  api_version=1     the plug-in interface version it was built for.",
      {
          py::init<&make_metadata>(fmt::format("PluginMetadata(id, name, version, description=None, *, api_version={})",
                                               vorn_plugin_api::PLUGIN_API_VERSION)),
          py::getter<&meta_id>("id", "The plug-in's id."),
          py::getter<&meta_name>("name", "A human-readable name."),
          py::getter<&meta_version>("version", "The plug-in's own version."),
          py::getter<&meta_description>("description", "One line saying what the plug-in adds, or None."),
          py::getter<&meta_api_version>("api_version", "The plug-in interface version it was built for."),
          py::repr<&meta_repr>(),
          py::richcompare<&meta_compare>(),
          py::hash<&meta_hash>(),
      });
  return cls;
}

// ---- Capability

py::Result<Capability> make_capability(std::string kind, std::optional<std::string> name) {
  for (std::size_t i = 0; i < std::size(KINDS); ++i) {
    if (kind != KINDS[i]) continue;
    if (KINDS_ENGINE[i] == CapKind::Highlighter) {
      if (name) return py::err(py::value_error("highlighters are not named"));
      return Capability{vorn_plugin_api::Capability::highlighter()};
    }
    if (!name) return py::err(py::value_error(fmt::format("a {} capability needs a name", kind)));
    return Capability{vorn_plugin_api::Capability::named(KINDS_ENGINE[i], std::move(*name))};
  }
  std::vector<std::string_view> all(std::begin(KINDS), std::end(KINDS));
  return py::err(py::value_error(
      fmt::format("unknown capability kind {}; expected one of {}", quoted(kind), fmt::join(all, ", "))));
}

std::string cap_kind(const Capability& c) { return KIND_TEXT[static_cast<int>(c.core.kind)]; }

bool shows_name(const vorn_plugin_api::Capability& c) {
  return c.kind != CapKind::Highlighter && c.kind != CapKind::Action;
}

std::optional<std::string> cap_name(const Capability& c) {
  if (!shows_name(c.core)) return std::nullopt;
  return c.core.name;
}

std::string cap_str(const Capability& c) { return c.core.display(); }

std::string cap_repr(const Capability& c) {
  if (!shows_name(c.core)) return fmt::format("Capability({})", quoted(cap_kind(c)));
  return fmt::format("Capability({}, {})", quoted(cap_kind(c)), quoted(c.core.name));
}

bool cap_less(const vorn_plugin_api::Capability& a, const vorn_plugin_api::Capability& b) {
  if (a.kind != b.kind) return a.kind < b.kind;
  if (a.kind == CapKind::Highlighter) return false;
  return a.name < b.name;
}

bool cap_equal(const vorn_plugin_api::Capability& a, const vorn_plugin_api::Capability& b) {
  return a.kind == b.kind && (a.kind == CapKind::Highlighter || a.name == b.name);
}

py::Ref cap_compare(const Capability& self, py::Borrowed other, int op) {
  const Capability* o = as_capability(other);
  if (op == Py_EQ || op == Py_NE) {
    const bool equal = o && cap_equal(self.core, o->core);
    return boolean(equal == (op == Py_EQ));
  }
  if (op == Py_LT && o) return boolean(cap_less(self.core, o->core));
  return py::not_implemented();
}

std::int64_t cap_hash(const Capability& c) { return capability_hash(c.core); }

// Capability.KINDS: one list, made with the class.
py::Result<py::Unit> add_kinds(PyTypeObject* type) {
  py::Result<py::Ref> kinds = py::checked(PyList_New(0));
  if (!kinds) return py::err(std::move(kinds).error());
  for (const char* k : KINDS) {
    py::Ref s = py::Ref::steal(PyUnicode_FromString(k));
    if (!s || PyList_Append(kinds->get(), s.get()) < 0) return py::err(py::Error::fetch());
  }
  if (PyObject_SetAttrString(reinterpret_cast<PyObject*>(type), "KINDS", kinds->get()) < 0)
    return py::err(py::Error::fetch());
  return py::Unit{};
}

const py::Class<Capability>& capability_class() {
  static const py::Class<Capability> cls(
      "pyvorn.plugins.Capability", "One thing a plug-in offers: a kind and, except for highlighters, a name."
      "\n"
      "\n"
      "Arguments:\n"
      "  kind       the kind: one of Capability.KINDS (or \"other\").\n"
      "  name=None  the name, or None for a highlighter.",
      {
          py::init<&make_capability>("Capability(kind, name=None)"),
          py::getter<&cap_kind>("kind", "The kind: one of Capability.KINDS (or \"other\")."),
          py::getter<&cap_name>("name", "The name, or None for a highlighter."),
          py::str<&cap_str>(),
          py::repr<&cap_repr>(),
          py::richcompare<&cap_compare>(),
          py::hash<&cap_hash>(),
      },
      py::ClassOptions{.finish = &add_kinds});
  return cls;
}

// ---- RegisteredPlugin

py::Result<py::Ref> reg_metadata(const Registered& r) { return metadata_to_py(r.core.metadata); }

py::Result<py::Ref> reg_capabilities(const Registered& r) {
  py::Result<py::Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  for (const vorn_plugin_api::Capability& c : r.core.capabilities) {
    py::Result<py::Ref> item = capability_to_py(c);
    if (!item) return item;
    if (PyList_Append(list->get(), item->get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

std::string reg_repr(const Registered& r) {
  std::vector<std::string> shown;
  for (const auto& c : r.core.capabilities) shown.push_back(c.display());
  return fmt::format("<RegisteredPlugin {} [{}]>", quoted(r.core.metadata.id), fmt::join(shown, ", "));
}

py::Ref reg_compare(const Registered& self, py::Borrowed other, int op) {
  if (op != Py_EQ && op != Py_NE) return py::not_implemented();
  const Registered* o = py::instance_value<Registered>(other);
  bool equal = o && o->core.metadata == self.core.metadata &&
               o->core.capabilities.size() == self.core.capabilities.size();
  for (std::size_t i = 0; equal && i < self.core.capabilities.size(); ++i)
    equal = cap_equal(self.core.capabilities[i], o->core.capabilities[i]);
  return boolean(equal == (op == Py_EQ));
}

const py::Class<Registered>& registered_class() {
  static const py::Class<Registered> cls(
      "pyvorn.plugins.RegisteredPlugin", "A plug-in as an extension registry records it.",
      {
          py::getter<&reg_metadata>("metadata", "A copy of the plug-in's metadata."),
          py::getter<&reg_capabilities>("capabilities", "The capabilities it registered, in order."),
          py::repr<&reg_repr>(),
          py::richcompare<&reg_compare>(),
          py::unhashable(),
      });
  return cls;
}

bool is_valid_name(std::string_view name) { return vorn_plugin_api::is_valid_name(name); }

}  // namespace

const Metadata* as_metadata(py::Borrowed obj) { return py::instance_value<Metadata>(obj); }
const Capability* as_capability(py::Borrowed obj) { return py::instance_value<Capability>(obj); }

py::Result<py::Ref> metadata_to_py(const vorn_plugin_api::PluginMetadata& m) {
  if (!metadata_class().type()) return py::err(py::Error::fetch());
  return py::checked(py::to_python(Metadata{m}));
}

py::Result<py::Ref> capability_to_py(const vorn_plugin_api::Capability& c) {
  if (!capability_class().type()) return py::err(py::Error::fetch());
  return py::checked(py::to_python(Capability{c}));
}

py::Result<py::Ref> registered_to_py(const vorn_ext::registry::RegisteredPlugin& p) {
  if (!registered_class().type()) return py::err(py::Error::fetch());
  return py::checked(py::to_python(Registered{p}));
}

std::int64_t metadata_hash(const vorn_plugin_api::PluginMetadata& m) {
  vorn::siphash::Hasher13 h;
  h.write(m.id).write("\xff").write(m.version).write("\xff");
  return finish_hash(h.finish());
}

std::int64_t capability_hash(const vorn_plugin_api::Capability& c) {
  vorn::siphash::Hasher13 h;
  h.write_u64_le(static_cast<std::uint64_t>(c.kind));
  if (c.kind != CapKind::Highlighter) h.write(c.name).write("\xff");
  return finish_hash(h.finish());
}

py::Result<py::Unit> register_(PyObject* module) {
  py::Result<py::Unit> r = py::add(module, "PLUGIN_API_VERSION", py::Ref::steal(PyLong_FromUnsignedLong(vorn_plugin_api::PLUGIN_API_VERSION)));
  if (!r) return r;
  if (!(r = py::add_class_later<&metadata_class>(module, "PluginMetadata"))) return r;
  if (!(r = py::add_class_later<&capability_class>(module, "Capability"))) return r;
  if (!(r = py::add_class_later<&registered_class>(module, "RegisteredPlugin"))) return r;
  static const py::Functions fns{{
      py::function<&is_valid_name>("is_valid_name", "is_valid_name(name)",
                                   "Whether `name` follows the plug-in name rule: 1 to 64 bytes of lowercase ASCII "
                                   "letters, digits, '-', '.' and '_', starting with a letter or digit."),
  }};
  return py::add_functions(module, fns);
}

}  // namespace pyvorn_native::plugins::types
