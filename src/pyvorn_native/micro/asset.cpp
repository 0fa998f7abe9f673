// The Python micro asset and registry classes, the built-in registry and the
// micro registration step.
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pyvorn_native/art/art.h"
#include "pyvorn_native/errors.h"
#include "pyvorn_native/micro/micro.h"
#include "pyvorn_native/py/class.h"
#include "pyvorn_native/py/module.h"
#include "pyvorn_native/py/object.h"
#include "pyvorn_native/renderable/registry.h"
#include "pyvorn_native/text/text.h"
#include "vorn/console.h"
#include "vorn_ext/cli_doc/precedence.h"
#include "vorn_micro/package.h"
#include "vorn_micro/registry.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::micro {

namespace {

namespace vm = vorn_micro;
namespace reg = vorn_micro::registry;

using py::Borrowed;
using py::Ref;
using py::Result;

// ---- MicroAsset

Result<PyMicroAsset> asset_new(std::string name, std::string alt, std::optional<std::string> emoji,
                               std::optional<std::string> text, std::string size) {
  // The size first: a bad size is reported even when the name is bad too.
  vm::MicroResult<vm::CellSize> cells = vm::CellSize::from_str(size);
  // This early return also protects the `*cells` below, which needs a value.
  if (!cells) return py::err(micro_error(cells.error()));
  vm::MicroResult<vm::MicroAsset> asset = vm::MicroAsset::make(name, alt);
  // Each step runs only while `asset` still holds a value, so the first failure passes untouched
  // through the remaining steps and is the one reported. A new optional part belongs in this
  // chain, guarded the same way.
  if (asset) asset = std::move(asset).value().with_size(*cells);
  if (asset && emoji) asset = std::move(asset).value().with_emoji(*emoji);
  if (asset && text) asset = std::move(asset).value().with_text(*text);
  if (!asset) return py::err(micro_error(asset.error()));
  // The asset becomes const here and is shared by pointer from now on. The getters below therefore
  // read it without a lock, and registries and Python objects can hold the same one.
  return PyMicroAsset{std::make_shared<const vm::MicroAsset>(std::move(asset).value())};
}

std::string asset_name(const PyMicroAsset& a) { return a.asset->name(); }
std::string asset_alt(const PyMicroAsset& a) { return a.asset->alt(); }
std::string asset_size(const PyMicroAsset& a) { return a.asset->size().display(); }
std::uint64_t asset_cols(const PyMicroAsset& a) { return a.asset->size().cols; }
std::string asset_kind(const PyMicroAsset& a) { return std::string(vm::kind_display(a.asset->kind())); }
std::optional<std::string> asset_emoji(const PyMicroAsset& a) { return a.asset->emoji(); }
std::optional<std::string> asset_text(const PyMicroAsset& a) { return a.asset->text(); }
Result<Ref> asset_aliases(const PyMicroAsset& a) { return py::new_str_list(a.asset->aliases()); }
std::optional<std::string> asset_license(const PyMicroAsset& a) { return a.asset->license(); }
std::optional<std::string> asset_version(const PyMicroAsset& a) { return a.asset->version(); }
std::optional<std::string> asset_author(const PyMicroAsset& a) { return a.asset->author(); }
// The layer is not a field of its own: it is read from the asset's origin, the same value that
// `asset_origin` shows in full.
std::string asset_layer(const PyMicroAsset& a) { return std::string(vm::layer_display(a.asset->origin().layer)); }
std::string asset_origin(const PyMicroAsset& a) { return a.asset->origin().display(); }

// The preference word is checked before anything is drawn, so an unknown word is an error and
// never falls back to a default. The result is a plain string; `asset_placeholder` takes the same
// words but returns a Text.
Result<std::string> asset_fallback(const PyMicroAsset& a, std::string_view preference) {
  Result<vm::render::Preference> p = preference_arg(preference);
  if (!p) return py::err(std::move(p).error());
  return vm::render::fallback_cells(*a.asset, *p);
}

Result<Ref> asset_placeholder(const PyMicroAsset& a, std::string_view preference) {
  Result<vm::render::Preference> p = preference_arg(preference);
  if (!p) return py::err(std::move(p).error());
  return text::from_core(vm::render::placeholder(*a.asset, *p));
}

std::string asset_repr(const PyMicroAsset& a) {
  return fmt::format("<MicroAsset {} {} {}>", vm::quoted_form(a.asset->name()), a.asset->size().display(),
                     vm::kind_display(a.asset->kind()));
}

// Printing an asset shows its placeholder cells (emoji preferred).
std::unique_ptr<vorn::Renderable> asset_renderable(const PyMicroAsset& a) {
  // Hands over the shared pointer, not a reference to `a`, so the renderable does not have to rely
  // on the Python object staying alive.
  return std::make_unique<vm::render::MicroAssetRef>(a.asset, vm::render::Preference::Emoji);
}

// ---- MicroRegistry

// A path argument of the registry: None, or what path_arg reads.
Result<std::optional<std::string>> layer_dir(Borrowed value) {
  // An empty optional means that the layer has no directory; it is a valid result, not an error.
  if (!value || value.is_none()) return std::optional<std::string>();
  Result<std::optional<std::string>> path = art::path_arg(value);
  if (!path) return path;
  // `path_arg` can succeed with an empty optional. Passed on as it is, that would look the same as
  // None, and an argument of the wrong type would silently drop the layer, so it becomes a
  // TypeError here.
  if (!*path) return py::err(py::type_error("expected a str or os.PathLike path"));
  return path;
}

// Only a bad path argument is returned as an error. What the load itself turns down ends up as
// text in `rejected`, so a registry is still made when some assets did not load. With two bad
// paths, the one for `user` is reported.
Result<PyMicroRegistry> registry_new(bool builtin, Borrowed user, Borrowed project, bool trust_project) {
  Result<std::optional<std::string>> user_dir = layer_dir(user);
  if (!user_dir) return py::err(std::move(user_dir).error());
  Result<std::optional<std::string>> project_dir = layer_dir(project);
  if (!project_dir) return py::err(std::move(project_dir).error());
  reg::MicroRoots roots;
  roots.builtin = builtin;
  roots.user = std::move(*user_dir);
  roots.project = std::move(*project_dir);
  roots.trust_project = trust_project;
  auto [loaded, report] = reg::MicroRegistry::load(roots, vm::package::PackageLimits{});
  PyMicroRegistry out;
  // The extra place is for the line about an untrusted project, which comes after the rejected
  // assets. With 3 rejected assets and an untrusted project the list has 4 entries.
  out.rejected.reserve(report.rejected.size() + 1);
  for (const reg::Rejected& r : report.rejected) out.rejected.push_back(r.display());
  if (report.untrusted_project)
    out.rejected.push_back(
        fmt::format("{}: not loaded, the project is not trusted", vm::shown(*report.untrusted_project)));
  // The mutex and the registry pointer live behind a unique_ptr because a mutex cannot be moved,
  // while this object is returned by value. `snapshot` and `registry_add` use `current` unchecked,
  // so it must be set before the object is handed out.
  out.current = std::make_unique<PyMicroRegistry::Current>();
  out.current->registry = std::make_shared<const reg::MicroRegistry>(std::move(loaded));
  return out;
}

// Filled once in `registry_new`; `registry_add` reports its collisions through its return value
// and leaves this list alone, so it is read without the mutex.
Result<Ref> registry_rejected(const PyMicroRegistry& r) { return py::new_str_list(r.rejected); }

// The temporary snapshot lives until the end of the full expression, so the names stay valid while
// the list is built even if another registry is swapped in meanwhile.
Result<Ref> registry_names(const PyMicroRegistry& r) { return py::new_str_list(r.snapshot()->names()); }

Result<Ref> asset_list(const std::vector<vm::SharedAsset>& assets) {
  // The list is created at full length with empty slots. If wrapping an item fails, the early
  // return drops the partly filled list, and Python frees it correctly with slots still unset. No
  // assets gives an empty list.
  Result<Ref> list = py::checked(PyList_New(static_cast<Py_ssize_t>(assets.size())));
  if (!list) return list;
  for (std::size_t i = 0; i < assets.size(); ++i) {
    Result<Ref> item = wrap_asset(assets[i]);
    if (!item) return item;
    // `PyList_SetItem` takes over the reference, hence `release()`; keeping ownership in `item` as
    // well would drop the reference twice.
    PyList_SetItem(list->get(), static_cast<Py_ssize_t>(i), std::move(*item).release());
  }
  return list;
}

Result<Ref> registry_assets(const PyMicroRegistry& r, std::optional<std::string> layer) {
  // Kept in a named variable on purpose: the loop below walks a container inside the registry, and
  // a temporary snapshot in the loop header could be gone before the first step.
  vm::render::SharedRegistry snapshot = r.snapshot();
  if (!layer) return asset_list(snapshot->assets());
  vm::Layer which;
  // Words are matched exactly, case included, and only the built-in layer has two spellings:
  // "builtin" works, "User" is an error that lists the choices.
  if (*layer == "built-in" || *layer == "builtin") which = vm::Layer::BuiltIn;
  else if (*layer == "user") which = vm::Layer::User;
  else if (*layer == "project") which = vm::Layer::Project;
  else if (*layer == "inline") which = vm::Layer::Inline;
  else return py::err(art::bad_choice("layer", *layer, "built-in, user, project or inline"));
  // Collects the entries of that one layer, not the effective set that `assets()` gives when no
  // layer is named.
  std::vector<vm::SharedAsset> stored;
  for (const auto& [name, asset] : snapshot->layer(which).assets) stored.push_back(asset);
  return asset_list(stored);
}

// There are three outcomes: an error when the Python object cannot be made, an empty optional when
// nothing has that name, and the wrapped asset. The null check must come before `wrap_asset`,
// because the getters dereference the pointer unchecked.
Result<std::optional<Ref>> registry_get(const PyMicroRegistry& r, std::string_view name) {
  vm::SharedAsset asset = r.snapshot()->resolve(name);
  if (!asset) return std::optional<Ref>();
  Result<Ref> made = wrap_asset(std::move(asset));
  if (!made) return py::err(std::move(made).error());
  return std::optional<Ref>(std::move(made).value());
}

// Differs from `registry_get` only for a name that does not resolve: here that is a MicroError.
Result<Ref> registry_require(const PyMicroRegistry& r, std::string_view name) {
  vm::MicroResult<vm::SharedAsset> asset = r.snapshot()->require(name);
  if (!asset) return py::err(micro_error(asset.error()));
  return wrap_asset(std::move(asset).value());
}

// Copy on write: the registry in use is never changed, only replaced. `r` can be const because the
// constness does not reach through the pointer to `current`.
Result<Ref> registry_add(const PyMicroRegistry& r, const PyMicroAsset& asset) {
  std::vector<std::string> collisions;
  {
    // Held exclusively from the copy to the swap. If two calls could copy the same registry at
    // once, the later swap would discard the asset added by the earlier one.
    std::unique_lock lock(r.current->mutex);
    // A changed copy replaces the current registry; snapshots already taken
    // keep theirs.
    auto copy = std::make_shared<reg::MicroRegistry>(*r.current->registry);
    // The asset goes to the inline layer whatever layer it came from. It is copied because the
    // Python object keeps sharing its own const one.
    vm::MicroResult<std::vector<reg::Collision>> added = copy->add(vm::Layer::Inline, vm::MicroAsset(*asset.asset));
    // On failure only the private copy is dropped; the current registry stays as it was.
    if (!added) {
      // The mutex is released before the Python error is made, and for the same reason the result
      // list is built after this block. Python code that ran in between and used this registry
      // would wait in `snapshot` for a mutex its own thread holds.
      lock.unlock();
      return py::err(micro_error(added.error()));
    }
    for (const reg::Collision& c : *added) collisions.push_back(c.display());
    // Published last, once the add has succeeded. The old registry is freed when the last snapshot
    // of it goes.
    r.current->registry = std::move(copy);
  }
  return py::new_str_list(collisions);
}

std::optional<std::string> registry_explain(const PyMicroRegistry& r, std::string_view name) {
  std::optional<vorn_ext::cli_doc::precedence::Explanation> explanation = r.snapshot()->explain(name);
  if (!explanation) return std::nullopt;
  // A console built for this one call with a fixed width and no colour makes the text independent
  // of the caller's terminal; the layout is made for 100 columns.
  vorn::ConsoleBuilder b;
  b.width = 100;
  b.no_color = true;
  return b.build().render_to_string(*explanation);
}

std::size_t registry_len(const PyMicroRegistry& r) { return r.snapshot()->names().size(); }

// Uses the same lookup as `registry_get`, so `name in registry` is true exactly when the lookup
// finds an asset. A key that cannot be converted to a string raises instead of giving False.
Result<bool> registry_contains(const PyMicroRegistry& r, Borrowed name) {
  Result<std::string_view> text = py::From<std::string_view>::convert(name);
  if (!text) return py::err(std::move(text).error());
  return r.snapshot()->resolve(*text) != nullptr;
}

// Counts the same names as `len()`: with 3 of them the text is `<MicroRegistry 3 assets>`.
std::string registry_repr(const PyMicroRegistry& r) {
  return fmt::format("<MicroRegistry {} assets>", r.snapshot()->names().size());
}

}  // namespace

// The shared lock covers only the copying of the pointer. Callers then read without a lock, since
// the registry behind it is const and the copy keeps it alive; a later `registry_add` does not
// show in a snapshot already taken.
vm::render::SharedRegistry PyMicroRegistry::snapshot() const {
  std::shared_lock lock(current->mutex);
  return current->registry;
}

// The C++ functions have no default arguments; defaults and keyword-only arguments appear in the
// signature strings alone. When a parameter changes, change the function, its signature string and
// its help text together.
const py::Class<PyMicroAsset>& asset_class() {
  static const py::Class<PyMicroAsset> cls(
      "pyvorn.micro.MicroAsset",
      "A micro asset: an emoji-sized image or animation with alt text and a\nfallback. It renders as exactly its "
      "cells."
      "\n"
      "\n"
      "Arguments:\n"
      "  name        the asset's name, such as `dev/bug`.\n"
      "  alt         the alt text (trimmed).\n"
      "  emoji=None  the emoji fallback, or `None`.\n"
      "  text=None   the text fallback, or `None`.\n"
      "  size=\"2x1\"  the cell size, such as \"2x1\" or \"1x1\".",
      {
          py::init<&asset_new>("MicroAsset(name, alt, *, emoji=None, text=None, size=\"2x1\")"),
          py::getter<&asset_name>("name", "The asset's name, such as `dev/bug`."),
          py::getter<&asset_alt>("alt", "The alt text (trimmed)."),
          py::getter<&asset_size>("size", "The cell size, such as \"2x1\" or \"1x1\"."),
          py::getter<&asset_cols>("cols", "Columns it always takes."),
          py::getter<&asset_kind>("kind", "\"static\" or \"animated\"."),
          py::getter<&asset_emoji>("emoji", "The emoji fallback, or `None`."),
          py::getter<&asset_text>("text", "The text fallback, or `None`."),
          py::getter<&asset_aliases>("aliases", "Other names it answers to."),
          py::getter<&asset_license>("license", "The licence its package names, or `None`."),
          py::getter<&asset_version>("version", "The version its package names, or `None`."),
          py::getter<&asset_author>("author", "The author its package names, or `None`."),
          py::getter<&asset_layer>("layer",
                                   "The layer it resolved from: `built-in`, `user`, `project` or `inline`."),
          py::getter<&asset_origin>("origin", "Where it came from, as text."),
          py::method<&asset_fallback>("fallback", "fallback($self, preference=\"emoji\")",
                                      "The cells shown where no image is drawn: exactly `cols` cells."
                                      "\n"
                                      "\n"
                                      "Arguments:\n"
                                      "  preference=\"emoji\"  \"emoji\", \"text\" or \"alt\"."),
          py::method<&asset_placeholder>("placeholder", "placeholder($self, preference=\"emoji\")",
                                         "One occurrence as a `Text`: its fallback cells, tagged so a\nrenderer "
                                         "can draw the image over them."
                                         "\n"
                                         "\n"
                                         "Arguments:\n"
                                         "  preference=\"emoji\"  \"emoji\", \"text\" or \"alt\"."),
          py::repr<&asset_repr>(),
      });
  return cls;
}

// `rejected` is a getter, read as an attribute, while `names` and `assets` are methods that must
// be called.
const py::Class<PyMicroRegistry>& registry_class() {
  static const py::Class<PyMicroRegistry> cls(
      "pyvorn.micro.MicroRegistry",
      "Assets by name in four layers: built-in < user < trusted project <\ninline. The project's assets load only "
      "when `trust_project` is true."
      "\n"
      "\n"
      "Arguments:\n"
      "  builtin=True         include the built-in assets.\n"
      "  user=None            include the user's assets.\n"
      "  project=None         the project folder whose assets are included, or None.\n"
      "  trust_project=False  use the project's assets without asking.",
      {
          py::init<&registry_new>("MicroRegistry(*, builtin=True, user=None, project=None, trust_project=False)"),
          py::getter<&registry_rejected>("rejected", "What did not load, and why."),
          py::method<&registry_names>("names", "names($self)", "Every effective asset name, sorted."),
          py::method<&registry_assets>("assets", "assets($self, layer=None)",
                                       "Every effective asset, by name; or one `layer`'s."
                                       "\n"
                                       "\n"
                                       "Arguments:\n"
                                       "  layer=None  one layer's assets, or None for every effective asset."),
          py::method<&registry_get>("get", "get($self, name)",
                                    "The asset `name` (or an alias) resolves to, or `None`."),
          py::method<&registry_require>("require", "require($self, name)",
                                        "The asset `name` resolves to; `MicroError` when there is none."),
          py::method<&registry_add>("add", "add($self, asset)",
                                    "Add `asset` to the inline layer (the highest). Returns the\ncollisions it "
                                    "caused, as text."),
          py::method<&registry_explain>("explain", "explain($self, name)",
                                        "How `name` resolved, as text: the winning layer and what it hides."),
          py::len<&registry_len>(),
          py::contains<&registry_contains>(),
          py::repr<&registry_repr>(),
      });
  return cls;
}

// One registry for the whole process, handed out by reference. Its content is const and
// `registry_add` replaces only the pointer of a Python registry, so added assets cannot get in
// here.
const vm::render::SharedRegistry& builtin_registry() {
  // A function-local static: concurrent first callers wait for the one build.
  static const vm::render::SharedRegistry registry =
      std::make_shared<const reg::MicroRegistry>(reg::MicroRegistry::builtin());
  return registry;
}

// A missing argument or None selects the built-in registry. A MicroRegistry gives its state at
// this moment, so the caller does not see assets added afterwards.
Result<vm::render::SharedRegistry> registry_arg(Borrowed registry) {
  if (!registry || registry.is_none()) return builtin_registry();
  // Null means an object of another class; the error then also names the argument, `registry`.
  const PyMicroRegistry* r = py::instance_value<PyMicroRegistry>(registry);
  if (!r) {
    py::Error e = py::not_an_instance(registry, "MicroRegistry");
    e.while_processing("registry");
    return py::err(std::move(e));
  }
  return r->snapshot();
}

// Only the message is carried over into the Python exception.
py::Error micro_error(const vm::MicroError& error) { return errors::MicroError::new_err(error.message()); }

// The words are case-sensitive: "text" is accepted, "Text" is an error that lists the three
// choices.
Result<vm::render::Preference> preference_arg(std::string_view preference) {
  if (preference == "emoji") return vm::render::Preference::Emoji;
  if (preference == "text") return vm::render::Preference::Text;
  if (preference == "alt") return vm::render::Preference::Alt;
  return py::err(art::bad_choice("preference", preference, "emoji, text or alt"));
}

// Makes a new Python object on each call but does not copy the asset, so fetching one name twice
// gives two objects sharing the same data. `asset` must not be null.
Result<Ref> wrap_asset(vm::SharedAsset asset) {
  return py::checked(py::wrap_new_instance(PyMicroAsset{std::move(asset)}));
}

// Stops at the first step that fails and returns its error; names added by earlier steps are not
// removed here.
py::Result<py::Unit> register_(PyObject* module) {
  if (auto r = errors::add_family(module, errors::Family::Micro); !r) return r;
  // Passing `asset_renderable` along is what ties the class to its printed form; MicroRegistry has
  // no such function and is added as a plain class.
  if (auto r = renderable::add_renderable_class_later<&asset_renderable, &asset_class>(module, "MicroAsset"); !r) return r;
  if (auto r = add_markup_class(module); !r) return r;
  if (auto r = py::add_class_later<&registry_class>(module, "MicroRegistry"); !r) return r;
  return add_functions(module);
}

}  // namespace pyvorn_native::micro
