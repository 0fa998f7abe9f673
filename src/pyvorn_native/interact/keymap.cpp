// Keymap and Binding: the key bindings a Python component declares.
#include <string>
#include <vector>

#include <fmt/format.h>

#include "pyvorn_native/interact/common.h"
#include "pyvorn_native/interact/parts.h"
#include "pyvorn_native/py/class.h"
#include "pyvorn_native/py/object.h"

namespace pyvorn_native::interact {

namespace km = vorn_interact::keymap;
using vorn_interact::event::Key;

// Holds the engine binding by value. A Binding read from a keymap is therefore a snapshot, and a
// later `rebind` on the keymap does not change it. The empty initialiser lets the struct be
// default-made.
struct PyBinding {
  km::Binding binding{"", "", {}, ""};
};

// Returns the bare error, not a Result, so that functions with different result types can each
// wrap it with py::err. make_action, make_text_area and the functions below use it, which keeps
// one wording for a bad key name.
py::Error unknown_key(std::string_view name) {
  return py::value_error(fmt::format("unknown key name {}", quoted(name)));
}

namespace {

// Parses one str, which may hold several names, and appends the keys to `out`. The returned vector
// is a copy of everything gathered so far; keys_arg reads only its success or failure and goes on
// using `out`.
py::Result<std::vector<Key>> keys_of_text(py::Borrowed text, std::vector<Key>& out) {
  // `s` is a view, not a copy, so it must not be kept beyond this call; the parsed keys and the
  // error text are what leave the function.
  py::Result<std::string_view> s = py::from_python<std::string_view>(text);
  if (!s) return py::err(std::move(s).error());
  vorn::Result<std::vector<Key>, std::string> keys = km::try_keys(*s);
  // The insert comes after this check, so a text with one bad name adds none of its keys to `out`.
  // The error quotes the part that the parser rejected.
  if (!keys.ok()) return py::err(unknown_key(keys.error()));
  out.insert(out.end(), keys.value().begin(), keys.value().end());
  return out;
}

}  // namespace

// Both accepted forms end in the same flat list: "up ctrl+p" and ["up", "ctrl+p"] each give two
// keys in that order. An empty list is valid and gives no keys, which is what lets `rebind` unbind
// an action.
py::Result<std::vector<Key>> keys_arg(py::Borrowed obj) {
  std::vector<Key> out;
  // The str case must be tested first, because iterating a str would hand over single characters
  // as if each were a key name.
  if (PyUnicode_Check(obj.get())) {
    py::Result<std::vector<Key>> r = keys_of_text(obj, out);
    if (!r) return r;
    return out;
  }
  // An element can itself hold several names, so ["up ctrl+p", "k"] gives three keys. The first
  // bad element ends the loop, and the keys gathered before it are discarded with `out`.
  py::Result<py::Unit> r = py::for_each(obj, [&](py::Borrowed item) -> py::Result<py::Unit> {
    if (!PyUnicode_Check(item.get())) return py::err(py::not_an_instance(item, "str"));
    py::Result<std::vector<Key>> k = keys_of_text(item, out);
    if (!k) return py::err(std::move(k).error());
    return py::Unit{};
  });
  if (!r) return py::err(std::move(r).error());
  return out;
}

namespace {

// Gives the names as the engine spells them, in the order of the keys, not the text that was typed
// when they were declared.
std::vector<std::string> key_names(const std::vector<Key>& keys) {
  std::vector<std::string> out;
  out.reserve(keys.size());
  for (const Key& k : keys) out.push_back(k.to_string());
  return out;
}

// ---- Keymap

PyKeymap make_keymap(std::string context) { return PyKeymap{km::Keymap(std::move(context))}; }

// Takes the Python object itself instead of a PyKeymap reference for two reasons: the exclusive
// borrow is taken on the object, and the same object is returned so that calls chain.
py::Result<py::Ref> keymap_bind(py::Borrowed self, std::string action, py::Borrowed keys, std::string description) {
  // The keys are converted before the borrow is taken. Iterating the argument can run Python code,
  // and if that code used this keymap while it was held exclusively, it would meet the borrow
  // error.
  py::Result<std::vector<Key>> list = keys_arg(keys);
  if (!list) return py::err(std::move(list).error().while_processing("keys"));
  // `hold` lasts until the function returns and so covers the whole change. If the keymap is
  // already in use, the call fails here with nothing added.
  py::ExclusiveBorrow hold(self.get());
  if (!hold.ok()) return py::err(py::already_borrowed());
  // The native value is looked up under the borrow. It is null for an object whose constructor has
  // not run, which is reported as an error instead of being dereferenced.
  PyKeymap* k = py::instance_value<PyKeymap>(self);
  if (!k) return py::err(py::not_initialised());
  // The context comes from the keymap, not from the caller, so bindings made with `bind` share the
  // context given to the constructor.
  k->map.add(km::Binding(k->map.context(), action, std::move(*list), std::move(description)));
  return py::Ref::borrow(self);
}

// Works in the same order as keymap_bind, with conversion first and the borrow second, and for the
// same reason. An empty key list is passed on as it is, and no description is taken.
py::Result<py::Ref> keymap_rebind(py::Borrowed self, std::string action, py::Borrowed keys) {
  py::Result<std::vector<Key>> list = keys_arg(keys);
  if (!list) return py::err(std::move(list).error().while_processing("keys"));
  py::ExclusiveBorrow hold(self.get());
  if (!hold.ok()) return py::err(py::already_borrowed());
  PyKeymap* k = py::instance_value<PyKeymap>(self);
  if (!k) return py::err(py::not_initialised());
  k->map.rebind(action, std::move(*list));
  return py::Ref::borrow(self);
}

// Accepts an Event or a key name and treats their misses differently: an event that is no key
// press answers None, while a text that names no key is a ValueError.
py::Result<std::optional<std::string>> keymap_action(const PyKeymap& self, py::Borrowed key) {
  if (is_instance<PyEvent>(key)) {
    const PyEvent* e = py::instance_value<PyEvent>(key);
    // get_if gives null when the event holds something other than a key, so callers can pass each
    // event they receive without sorting them first.
    const Key* k = e ? std::get_if<Key>(&e->event) : nullptr;
    if (!k) return std::optional<std::string>();
    return self.map.action(*k);
  }
  if (PyUnicode_Check(key.get())) {
    py::Result<std::string_view> text = py::from_python<std::string_view>(key);
    if (!text) return py::err(std::move(text).error());
    // Key::parse reads the text as one key, unlike keys_arg, which accepts a list of names. A
    // valid key that triggers nothing comes back as an empty optional, not as an error.
    std::optional<Key> k = Key::parse(*text);
    if (!k) return py::err(unknown_key(*text));
    return self.map.action(*k);
  }
  return py::err(py::type_error(fmt::format("expected an Event or a key name, got {}", type_name(key))));
}

py::Result<py::Ref> keymap_keys(const PyKeymap& self, std::string action) {
  return py::new_str_list(key_names(self.map.keys(action)));
}

std::string keymap_context(const PyKeymap& self) { return self.map.context(); }

// Asks the engine for its own vector of bindings, then moves each one into a new Python Binding.
// The moves empty only that local vector; the keymap stays unchanged.
py::Result<py::Ref> keymap_bindings(const PyKeymap& self) {
  std::vector<km::Binding> all = self.map.bindings();
  py::Result<py::Ref> out = py::checked(PyList_New(0));
  if (!out) return out;
  for (km::Binding& b : all) {
    py::Ref item = py::Ref::steal(py::to_python(PyBinding{std::move(b)}));
    if (!item || PyList_Append(out->get(), item.get()) < 0) return py::err(py::Error::fetch());
  }
  return out;
}

// Counts the declared bindings, as the repr does, and does not build the resolved list that the
// `bindings` getter asks for.
std::size_t keymap_len(const PyKeymap& self) { return self.map.declared().size(); }

std::string keymap_repr(const PyKeymap& self) {
  return fmt::format("<Keymap {} bindings={}>", quoted(self.map.context()), self.map.declared().size());
}

// make_keymap has no default of its own for the context; the value "component" is written in the
// signature text given to py::init. Changing the default means changing that text together with
// the class documentation.
const py::Class<PyKeymap>& keymap_class() {
  static const py::Class<PyKeymap> cls(
      "pyvorn.interact.Keymap",
      "A component's bindings. Declare them with `bind`, which returns the "
      "keymap\nso calls chain; ask what a key means with `action(event)` instead of\nmatching keys yourself. A "
      "component's `keymap()` returns it, so\ncontainers list its keys and `rebind` changes them."
      "\n"
      "\n"
      "Arguments:\n"
      "  context=\"component\"  the context `bind` puts bindings in.",
      {
          py::init<&make_keymap>("Keymap(context=\"component\")"),
          py::method<&keymap_bind>("bind", "bind($self, action, keys, description=\"\")",
                                   "`bind(action, keys, description=\"\")`: declare that `keys` (names\nseparated "
                                   "by spaces or commas, or a list of names) do `action`.\nReturns the keymap."),
          py::method<&keymap_rebind>("rebind", "rebind($self, action, keys)",
                                     "`rebind(action, keys)`: make `keys` do `action` instead of what was\ndeclared "
                                     "(no keys unbinds it). Returns the keymap."),
          py::method<&keymap_action>("action", "action($self, key)",
                                     "`action(key)`: the action a key `Event` (or a key name) triggers, or\n`None`; "
                                     "`None` for any other event."),
          py::method<&keymap_keys>("keys", "keys($self, action)",
                                   "`keys(action)`: the names of the keys that trigger `action` now."),
          py::getter<&keymap_context>("context", "The context `bind` puts bindings in."),
          py::getter<&keymap_bindings>("bindings", "Every binding, with the keys that do it now."),
          py::len<&keymap_len>(),
          py::repr<&keymap_repr>(),
      });
  return cls;
}

// ---- Binding

py::Result<PyBinding> make_binding(std::string context, std::string action, py::Borrowed keys,
                                   std::string description) {
  // The keys go through the same conversion as in `bind`, so a Binding made by hand accepts the
  // same forms and raises the same errors. No borrow is needed, because the object does not exist
  // yet.
  py::Result<std::vector<Key>> list = keys_arg(keys);
  if (!list) return py::err(std::move(list).error().while_processing("keys"));
  return PyBinding{km::Binding(std::move(context), std::move(action), std::move(*list), std::move(description))};
}

std::string binding_context(const PyBinding& self) { return self.binding.context; }
std::string binding_action(const PyBinding& self) { return self.binding.action; }
py::Result<py::Ref> binding_keys(const PyBinding& self) { return py::new_str_list(key_names(self.binding.keys)); }
std::string binding_description(const PyBinding& self) { return self.binding.description; }
std::string binding_id(const PyBinding& self) { return self.binding.id(); }
std::string binding_label(const PyBinding& self) { return self.binding.keys_label(); }

// The keys appear as their joined label, such as `up/ctrl+p`, in a single quoted text and not as a
// list.
std::string binding_repr(const PyBinding& self) {
  const km::Binding& b = self.binding;
  return fmt::format("Binding({}, {}, {}, {})", quoted(b.context), quoted(b.action), quoted(b.keys_label()),
                     quoted(b.description));
}

// Only equality is defined. The ordering operators get NotImplemented, which lets Python try the
// other operand and then raise TypeError.
py::Result<py::Ref> binding_compare(py::Borrowed self, py::Borrowed other, int op) {
  if (op == Py_EQ) {
    const PyBinding* a = py::instance_value<PyBinding>(self);
    const PyBinding* b = py::instance_value<PyBinding>(other);
    return py::Ref::borrow(a && b && a->binding == b->binding ? Py_True : Py_False);
  }
  if (op == Py_NE) {
    // `!=` is answered by negating `==`, so the two cannot drift apart. PyObject_RichCompareBool
    // treats an object as equal to itself without calling the comparison, and returns -1 when an
    // exception was raised.
    int eq = PyObject_RichCompareBool(self.get(), other.get(), Py_EQ);
    if (eq < 0) return py::err(py::Error::fetch());
    return py::Ref::borrow(eq ? Py_False : Py_True);
  }
  return py::not_implemented();
}

const py::Class<PyBinding>& binding_class() {
  static const py::Class<PyBinding> cls(
      "pyvorn.interact.Binding",
      "`Binding(context, action, keys, description)`: one "
      "thing a key does.\n`keys` are the key names that do it now, the first the one to show."
      "\n"
      "\n"
      "Arguments:\n"
      "  context         which component or container it belongs to: `select`,\n"
      "                  `split`.\n"
      "  action          what it does, for code and configuration: `down`.\n"
      "  keys            the keys that do it, by name.\n"
      "  description=\"\"  what it does, for people: `move down`.",
      {
          py::init<&make_binding>("Binding(context, action, keys, description=\"\")"),
          py::getter<&binding_context>("context", "Which component or container it belongs to: `select`, `split`."),
          py::getter<&binding_action>("action", "What it does, for code and configuration: `down`."),
          py::getter<&binding_keys>("keys", "The keys that do it, by name."),
          py::getter<&binding_description>("description", "What it does, for people: `move down`."),
          py::getter<&binding_id>("id", "`context.action`: how configuration names it."),
          py::getter<&binding_label>("keys_label", "The keys as people read them: `up/ctrl+p`."),
          py::repr<&binding_repr>(),
          py::richcompare<&binding_compare>(),
          py::unhashable(),
      });
  return cls;
}

}  // namespace

py::Result<km::Keymap> keymap_of(py::Borrowed obj, std::string_view what) {
  // Both a null Borrowed and None count as having no keymap, so a caller can hand over a
  // component's result unchecked.
  if (!obj || obj.is_none()) return km::Keymap();
  if (is_instance<PyKeymap>(obj)) {
    // The shared borrow guards the copy below against a `bind` or `rebind` holding the keymap
    // exclusively. `hold` is destroyed only after the return value has been made, so the whole
    // copy is covered.
    py::SharedBorrow hold(obj.get());
    if (!hold.ok()) return py::err(py::already_mutably_borrowed());
    return py::instance_value<PyKeymap>(obj)->map;
  }
  return py::err(py::type_error(fmt::format("{} must return a Keymap or None, got {}", what, type_name(obj))));
}

// Keymap is added first and Binding second; if the first fails, the second is not tried.
py::Result<py::Unit> register_keymap(PyObject* module) {
  py::Result<py::Unit> r = add_as_later<&keymap_class>(module, "InteractKeymap");
  if (!r) return r;
  return add_as_later<&binding_class>(module, "InteractBinding");
}

}  // namespace pyvorn_native::interact
