// The Python classes ConfigEntry and ConfigReference.
#include <fmt/format.h>

#include "pyvorn_native/ext/cli_doc/classes.h"
#include "pyvorn_native/ext/common.h"

namespace pyvorn_native::ext::cli_doc {

using model::config::ConfigEntry;
using model::config::ConfigReference;
using py::Borrowed;

namespace {

// Builds one setting from already converted arguments; only choices arrives as a raw Python object
// and can fail here. Absent default_, env and flag values are passed on as empty optionals, so
// "not given" stays distinct from an empty string.
py::Result<PyConfigEntry> entry_new(std::string key, std::string kind, std::optional<std::string> default_,
                                    Borrowed choices, std::optional<std::string> env, std::optional<std::string> flag,
                                    std::optional<std::string> description) {
  ConfigEntry e;
  e.key = std::move(key);
  e.kind = std::move(kind);
  e.default_ = std::move(default_);
  // A null choices (argument omitted) and None both leave e.choices as the model initialises it.
  // The null test has to come first, since is_none is asked of the object.
  if (choices && !choices.is_none()) {
    py::Result<std::vector<std::string>> c = common::strings(choices);
    if (!c) {
      py::Error err = std::move(c).error();
      // Attaches the argument's name, so the error tells the caller which parameter held the bad
      // value.
      err.while_processing("choices");
      return py::err(std::move(err));
    }
    e.choices = std::move(*c);
  }
  e.env = std::move(env);
  e.flag = std::move(flag);
  // Unlike the optionals above, a missing description collapses to an empty string, so None and ""
  // give the same entry.
  e.description = description.value_or("");
  return PyConfigEntry{std::move(e)};
}

// Appends the given description, sources and entries (sources read first).
py::Result<py::Unit> extend(ConfigReference& r, std::optional<std::string> description, Borrowed sources,
                            Borrowed entries) {
  // A given description replaces the one already in r; None keeps it, which matters when r was
  // derived from a command. This happens before the iterables are read, so r may be changed even
  // when extend fails. Both callers then drop r.
  if (description) r.description = std::move(*description);
  std::vector<model::config::ConfigSource> new_sources;
  if (sources && !sources.is_none()) {
    py::Result<py::Unit> read = py::for_each(sources, [&](Borrowed item) -> py::Result<py::Unit> {
      // Tuple subclasses such as named tuples pass this check, while a list of three strings is
      // refused with an error naming the expected type.
      if (!PyTuple_Check(item.get())) return py::err(py::not_an_instance(item, "tuple"));
      const Py_ssize_t len = PyTuple_Size(item.get());
      // The length is checked before any item is read. For example, ("env", "shell") stops here
      // with "expected tuple of length 3, but got tuple of length 2".
      if (len != 3) {
        return py::err(py::value_error(fmt::format("expected tuple of length 3, but got tuple of length {}", len)));
      }
      model::config::ConfigSource s;
      // Maps tuple positions to fields: 0 is the name, 1 the location, 2 the description. The
      // pointers refer to the local s, so they are used only before s is moved into new_sources.
      std::string* fields[] = {&s.name, &s.location, &s.description};
      for (Py_ssize_t i = 0; i < 3; ++i) {
        py::Result<std::string> v = detail::tuple_str(item, i);
        if (!v) return py::err(std::move(v).error());
        *fields[i] = std::move(*v);
      }
      new_sources.push_back(std::move(s));
      return py::Unit{};
    });
    if (!read) {
      py::Error e = std::move(read).error();
      e.while_processing("sources");
      return py::err(std::move(e));
    }
  }
  std::vector<ConfigEntry> new_entries;
  if (entries && !entries.is_none()) {
    py::Result<py::Unit> read = py::for_each(entries, [&](Borrowed item) -> py::Result<py::Unit> {
      // The item must already be a ConfigEntry; tuples or dicts are not converted. Its value is
      // copied through a const pointer, which leaves the Python object unchanged.
      const PyConfigEntry* e = py::instance_value<PyConfigEntry>(item);
      if (!e) return py::err(py::not_an_instance(item, "ConfigEntry"));
      new_entries.push_back(e->core);
      return py::Unit{};
    });
    if (!read) {
      py::Error e = std::move(read).error();
      e.while_processing("entries");
      return py::err(std::move(e));
    }
  }
  // Appending waits until both iterables have been read in full, so a bad entry never leaves r
  // with only the new sources. Entries that r already had stay in front, and the given ones follow
  // in their own order.
  for (auto& s : new_sources) r.sources.push_back(std::move(s));
  for (auto& e : new_entries) r.entries.push_back(std::move(e));
  return py::Unit{};
}

py::Result<PyConfigReference> reference_new(std::string title, std::optional<std::string> description,
                                            Borrowed sources, Borrowed entries) {
  ConfigReference r;
  r.title = std::move(title);
  py::Result<py::Unit> ok = extend(r, std::move(description), sources, entries);
  if (!ok) return py::err(std::move(ok).error());
  return PyConfigReference{std::move(r)};
}

py::Result<PyConfigReference> reference_from_spec(py::TypeArg, const PyCommandSpec& spec,
                                                  std::optional<std::string> description, Borrowed sources,
                                                  Borrowed entries) {
  // Starts from what the command implies, then lets extend add the caller's extras, so the implied
  // entries come before the explicit ones.
  ConfigReference r = ConfigReference::from_spec(spec.core);
  py::Result<py::Unit> ok = extend(r, std::move(description), sources, entries);
  if (!ok) return py::err(std::move(ok).error());
  return PyConfigReference{std::move(r)};
}

std::string reference_markdown(const PyConfigReference& r) { return r.core.to_markdown(); }

}  // namespace

PyConfigReference config_reference_of(const PyCommandSpec& spec) {
  return PyConfigReference{ConfigReference::from_spec(spec.core)};
}

// Copies the reference into the renderable, which therefore does not depend on the Python object
// staying alive while it is printed.
std::unique_ptr<vorn::Renderable> config_reference_renderable(const PyConfigReference& v) {
  return std::make_unique<ConfigReference>(v.core);
}

const py::Class<PyConfigEntry>& config_entry_class() {
  // The function-local static is built on the first call and shared by later ones, so all users of
  // the getter see the same class object.
  static const py::Class<PyConfigEntry> cls(
      "pyvorn.ext.cli_doc.ConfigEntry",
      "`ConfigEntry(key, kind, *, default=None, choices=(), env=None,\nflag=None, description=\"\")`: one setting of "
      "a `ConfigReference`.",
      {py::init<&entry_new>(
          "ConfigEntry(key, kind, *, default=None, choices=None, env=None, flag=None, description=None)")});
  return cls;
}

const py::Class<PyConfigReference>& config_reference_class() {
  static const py::Class<PyConfigReference> cls(
      "pyvorn.ext.cli_doc.ConfigReference",
      "`ConfigReference(title, *, description=\"\", sources=(), entries=())`:\nwhere settings come from (`(name, "
      "location, description)` sources,\nlowest precedence first) and every setting.",
      {
          py::init<&reference_new>("ConfigReference(title, *, description=None, sources=None, entries=None)"),
          py::classmethod<&reference_from_spec>(
              "from_spec", "from_spec($cls, spec, *, description=None, sources=None, entries=None)",
              "The reference a command's `config_key`/`env` arguments imply, plus\na description, sources and more "
              "entries."),
          py::method<&reference_markdown>("to_markdown", "to_markdown($self)", "The reference as Markdown."),
      });
  return cls;
}

}  // namespace pyvorn_native::ext::cli_doc
