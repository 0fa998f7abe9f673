// The Python classes Theme (named styles) and ThemeStack.
#include "pyvorn_native/theme/theme.h"

#include <utility>

#include "pyvorn_native/errors.h"
#include "pyvorn_native/py/object.h"
#include "pyvorn_native/style/convert.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::theme {

using py::checked;

namespace {

// Declared ahead of its definition because new_theme needs the type object, while the class
// definition itself lists from_file and read, which both end in new_theme.
const py::Class<PyTheme>& theme_class();

// A theme is kept in two parts that must agree: `styles` answers lookups and `names` holds the
// order in which names first came. Without `inherit` both start empty.
PyTheme start(bool inherit) {
  PyTheme t;
  if (inherit) {
    t.styles = vorn::Theme::default_theme();
    // The engine theme is assigned as a whole, which bypasses put(), so the default names are
    // listed by hand here. A name left out would still be found by lookups but be missing from the
    // dict that styles() builds.
    for (const auto& row : vorn::theme::default_styles()) t.names.emplace_back(row.name);
  }
  return t;
}

// Adds one style and lists its name once. Putting "a", "b", "a" leaves `names` as a, b.
void put(PyTheme& t, std::string name, vorn::Style style) {
  // The lookup has to come before the insert, otherwise a new name would already be found and
  // never be listed. It also copies `name`, which the next line moves away.
  if (!t.styles.get(name)) t.names.push_back(name);
  t.styles.insert(std::move(name), std::move(style));
}

// Each item of `items` as a (str, str) or (str, Style) pair.
py::Result<py::Unit> add_items(PyTheme& t, py::Borrowed items, bool definitions_only) {
  // When an item fails, the pairs before it are already in `t`; both callers then return the error
  // and drop `t`, so a half-filled theme never reaches Python.
  return py::for_each(items, [&](py::Borrowed item) -> py::Result<py::Unit> {
    if (!PyTuple_Check(item.get())) return py::err(py::not_an_instance(item, "tuple"));
    if (PyTuple_Size(item.get()) != 2)
      return py::err(py::value_error("expected tuple of length 2, got " + std::to_string(PyTuple_Size(item.get()))));
    // PyTuple_GetItem gives borrowed references, so `key` and `value` are not released here and
    // live only as long as the tuple holds them.
    PyObject* key = PyTuple_GetItem(item.get(), 0);
    PyObject* value = PyTuple_GetItem(item.get(), 1);
    py::Result<std::string> name = py::from_python<std::string>(key);
    if (!name) return py::err(std::move(name).error());
    // With `definitions_only` the pointer is null whatever the value is, so a Style object falls
    // through to the str check below and is refused there.
    if (const style::PyStyle* s = definitions_only ? nullptr : style::as_style(value)) {
      put(t, std::move(name).value(), s->core);
      return py::Unit{};
    }
    if (!PyUnicode_Check(value)) {
      if (definitions_only) return py::err(py::not_an_instance(value, "str"));
      return py::err(py::type_error("Theme styles must be str or Style values"));
    }
    py::Result<std::string_view> def = py::from_python<std::string_view>(value);
    if (!def) return py::err(std::move(def).error());
    py::Result<vorn::Style> parsed = style::parse_style(*def);
    if (!parsed) return py::err(std::move(parsed).error());
    put(t, std::move(name).value(), std::move(parsed).value());
    return py::Unit{};
  });
}

// The constructor behind Theme(). A missing or None `styles` adds nothing, so Theme() holds just
// the defaults and Theme(None, False) is empty; otherwise the given pairs are put over what
// start() gave.
py::Result<PyTheme> make(py::Borrowed styles, bool inherit) {
  PyTheme t = start(inherit);
  if (styles && !styles.is_none()) {
    // A mapping (anything with items()); another value is named in the error.
    if (!PyObject_HasAttrString(styles.get(), "items"))
      return py::err(py::not_an_instance(styles, "dict").name_argument("styles"));
    py::Result<py::Ref> items = checked(PyObject_CallMethod(styles.get(), "items", nullptr));
    if (!items) return py::err(std::move(items).error());
    py::Result<py::Unit> r = add_items(t, *items, false);
    if (!r) return py::err(std::move(r).error());
  }
  return t;
}

// Leaves the parsing to Python's ConfigParser: calls read_file(config_file, source=...) on a new
// parser, then takes the pairs of its "styles" section. It neither opens nor closes `config_file`;
// that stays with the caller.
py::Result<PyTheme> read_file(py::Borrowed config_file, py::Borrowed source, bool inherit) {
  py::Result<py::Ref> parser_cls = py::import_attr("configparser", "ConfigParser");
  if (!parser_cls) return py::err(std::move(parser_cls).error());
  py::Result<py::Ref> parser = checked(PyObject_CallNoArgs(parser_cls->get()));
  if (!parser) return py::err(std::move(parser).error());
  py::Result<py::Ref> read = py::getattr(*parser, "read_file");
  if (!read) return py::err(std::move(read).error());
  py::Result<py::Ref> args = checked(PyTuple_Pack(1, config_file.get()));
  if (!args) return py::err(std::move(args).error());
  py::Result<py::Ref> kwargs = checked(PyDict_New());
  if (!kwargs) return py::err(std::move(kwargs).error());
  // With None, ConfigParser takes the name for its messages from the file object's own `name`, if
  // it has one.
  if (PyDict_SetItemString(kwargs->get(), "source", source ? source.get() : Py_None) < 0)
    return py::err(py::Error::fetch());
  py::Result<py::Ref> done = checked(PyObject_Call(read->get(), args->get(), kwargs->get()));
  if (!done) return py::err(std::move(done).error());
  py::Result<py::Ref> items = checked(PyObject_CallMethod(parser->get(), "items", "s", "styles"));
  if (!items) return py::err(std::move(items).error());
  PyTheme t = start(inherit);
  py::Result<py::Unit> r = add_items(t, *items, true);
  if (!r) return py::err(std::move(r).error());
  return t;
}

// The instance is made from Theme's own type, also when from_file or read is called through a
// subclass.
py::Result<py::Ref> new_theme(PyTheme t) {
  PyTypeObject* type = theme_class().type();
  if (!type) return py::err(py::Error::fetch());
  return checked(py::new_instance(type, std::move(t)));
}

py::Result<py::Ref> from_file(py::TypeArg, py::Borrowed config_file, std::optional<std::string> source,
                              bool inherit) {
  // `src` owns the str for the whole call, since read_file only borrows it.
  py::Ref src = py::Ref::none();
  if (source) {
    py::Result<py::Ref> s = py::new_str(*source);
    if (!s) return s;
    src = std::move(s).value();
  }
  py::Result<PyTheme> t = read_file(config_file, src, inherit);
  if (!t) return py::err(std::move(t).error());
  return new_theme(std::move(t).value());
}

// Opening goes through Python's own open(), so path objects work and a missing file raises the
// usual FileNotFoundError.
py::Result<py::Ref> read(py::TypeArg, py::Borrowed path, bool inherit, std::optional<std::string> encoding) {
  py::Result<py::Ref> open = py::import_attr("builtins", "open");
  if (!open) return open;
  py::Result<py::Ref> args = checked(PyTuple_Pack(1, path.get()));
  if (!args) return args;
  py::Result<py::Ref> kwargs = checked(PyDict_New());
  if (!kwargs) return kwargs;
  py::Ref enc = py::Ref::none();
  if (encoding) {
    py::Result<py::Ref> e = py::new_str(*encoding);
    if (!e) return e;
    enc = std::move(e).value();
  }
  if (PyDict_SetItemString(kwargs->get(), "encoding", enc.get()) < 0) return py::err(py::Error::fetch());
  py::Result<py::Ref> file = checked(PyObject_Call(open->get(), args->get(), kwargs->get()));
  if (!file) return file;
  // The path serves only as a name in messages, so a failing str() is no reason to give up: the
  // error is cleared, so that it is not pending during the next Python calls, and None is used.
  py::Ref source = py::Ref::steal(PyObject_Str(path.get()));
  if (!source) {
    PyErr_Clear();
    source = py::Ref::none();
  }
  // The result is not checked until the file is closed, so the file is closed after a failed parse
  // too. If closing fails as well, the closing error is the one returned.
  py::Result<PyTheme> t = read_file(*file, source, inherit);
  py::Result<py::Ref> closed = checked(PyObject_CallMethod(file->get(), "close", nullptr));
  if (!closed) return closed;
  if (!t) return py::err(std::move(t).error());
  return new_theme(std::move(t).value());
}

std::string config(const PyTheme& t) { return t.styles.config(); }

// Builds a new dict on each call, so changing it does not change the theme. Its order follows
// `names`: inherited defaults first, then added names as they first came.
py::Result<py::Ref> styles(const PyTheme& t) {
  py::Result<py::Ref> dict = checked(PyDict_New());
  if (!dict) return dict;
  for (const std::string& name : t.names) {
    const vorn::Style* s = t.styles.get(name);
    if (!s) continue;
    py::Result<py::Ref> obj = style::to_python(*s);
    if (!obj) return obj;
    py::Result<py::Ref> key = py::new_str(name);
    if (!key) return key;
    // PyDict_SetItem takes its own references, so `key` and `obj` can be released at the end of
    // each round.
    if (PyDict_SetItem(dict->get(), key->get(), obj->get()) < 0) return py::err(py::Error::fetch());
  }
  return dict;
}

// The class object is built on the first call and shared by all later ones.
const py::Class<PyTheme>& theme_class() {
  static const py::Class<PyTheme> cls(
      "pyvorn.theme.Theme", "A table of named styles."
      "\n"
      "\n"
      "Arguments:\n"
      "  styles=None   a dict of style names to styles or definitions, or None.\n"
      "  inherit=True  keep the default styles beneath these.",
      {
          py::init<&make>("Theme(styles=None, inherit=True)"),
          py::classmethod<&from_file>("from_file", "from_file($cls, config_file, source=None, inherit=True)",
                                      "Reads a theme from an open theme file."
                                      "\n"
                                      "\n"
                                      "Arguments:\n"
                                      "  config_file   an open text file of `[styles]` in INI form.\n"
                                      "  source=None   a name for messages, or None.\n"
                                      "  inherit=True  keep the default styles beneath these."),
          py::classmethod<&read>("read", "read($cls, path, inherit=True, encoding=None)",
                                 "Reads a theme from the file at `path`."
                                 "\n"
                                 "\n"
                                 "Arguments:\n"
                                 "  path           the file to read.\n"
                                 "  inherit=True   keep the default styles beneath these.\n"
                                 "  encoding=None  its text encoding, or None."),
          py::getter<&config>("config", "The theme as theme-file text."),
          py::getter<&styles>("styles", "A new dict of the theme's styles by name."),
      },
      py::ClassOptions{.subclassable = true});
  return cls;
}

// ---- ThemeStack

struct ThemeStack {
  std::vector<vorn::Theme> entries;  // bottom first, never empty
};

// Copies the engine theme as the one bottom entry, which makes the stack non-empty from the start.
// `names` is left behind, as the stack only looks styles up.
ThemeStack stack_new(const PyTheme& theme) { return ThemeStack{{theme.styles}}; }

// Reads the top entry alone and never walks down: push_theme has already copied the lower styles
// into it when they should show through. An unknown name gives `default`, or None when that was
// left out.
py::Result<py::Ref> stack_get(const ThemeStack& s, std::string_view name, py::Borrowed default_) {
  if (const vorn::Style* st = s.entries.back().get(name)) return style::to_python(*st);
  return default_ ? py::Ref::borrow(default_) : py::Ref::none();
}

void push_theme(ThemeStack& s, const PyTheme& theme, bool inherit) {
  vorn::Theme top;
  // A copy, so the entry below stays as it was and shows again after pop_theme. With "a" on top,
  // pushing a theme of just "b" gives a top with both; without `inherit` the new top has "b" only.
  if (inherit) top = s.entries.back();
  top.extend_from(theme.styles);
  s.entries.push_back(std::move(top));
}

py::Result<py::Unit> pop_theme(ThemeStack& s) {
  // The last entry must stay, because stack_get and push_theme call back() without a check. With
  // two entries one pop works and the next raises ThemeStackError.
  if (s.entries.size() <= 1) return py::err(errors::ThemeStackError::new_err("Unable to pop base theme"));
  s.entries.pop_back();
  return py::Unit{};
}

const py::Class<ThemeStack>& stack_class() {
  static const py::Class<ThemeStack> cls(
      "pyvorn.theme.ThemeStack", "A stack of themes; lookups read the top one."
      "\n"
      "\n"
      "Arguments:\n"
      "  theme  the Theme at the bottom of the stack.",
      {
          py::init<&stack_new>("ThemeStack(theme)"),
          py::method<&stack_get>("get", "get($self, name, default=None)",
                                 "The style called `name` in the top theme, or `default`."
                                 "\n"
                                 "\n"
                                 "Arguments:\n"
                                 "  name          a style name.\n"
                                 "  default=None  returned when the name is unknown."),
          py::method<&push_theme>("push_theme", "push_theme($self, theme, inherit=True)",
                                  "Pushes a theme, laid over the current top with `inherit`."
                                  "\n"
                                  "\n"
                                  "Arguments:\n"
                                  "  theme         the Theme to push.\n"
                                  "  inherit=True  keep the current styles beneath the theme's."),
          py::method<&pop_theme>("pop_theme", "pop_theme($self)", "Removes the top theme."),
      },
      py::ClassOptions{.subclassable = true});
  return cls;
}

}  // namespace

const PyTheme* as_theme(py::Borrowed obj) { return py::instance_value<PyTheme>(obj); }

// Theme is added first; if that fails, its error is returned and ThemeStack is not added.
py::Result<py::Unit> register_(PyObject* module) {
  py::Result<py::Unit> r = py::add_class_later<&theme_class>(module, "Theme");
  if (!r) return r;
  return py::add_class_later<&stack_class>(module, "ThemeStack");
}

}  // namespace pyvorn_native::theme
