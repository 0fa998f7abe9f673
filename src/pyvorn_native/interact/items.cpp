// Item and Action.
#include "pyvorn_native/interact/items.h"

#include <fmt/format.h>

#include "pyvorn_native/errors.h"
#include "pyvorn_native/ext/common.h"
#include "pyvorn_native/interact/common.h"
#include "pyvorn_native/interact/parts.h"
#include "pyvorn_native/py/class.h"
#include "pyvorn_native/py/object.h"
#include "pyvorn_native/renderable/object.h"

namespace pyvorn_native::interact {

namespace it = vorn_interact::item;
using vorn_interact::event::Key;

namespace {

// ---- Action

py::Result<PyAction> make_action(std::string id, std::string label, std::string key) {
  // The key name is parsed here, at construction, so an unknown name fails as soon as the Action
  // is made. core_items later copies `parsed` into the engine action and needs no error path for
  // it.
  std::optional<Key> parsed = Key::parse(key);
  if (!parsed) return py::err(unknown_key(key));
  // `key` is moved from only here, after the error branch above has had its chance to quote it.
  // The text is kept next to the parsed form because the `key` getter and the repr show what was
  // passed.
  return PyAction{std::move(id), std::move(label), std::move(key), *parsed};
}

std::string action_id(const PyAction& self) { return self.id; }
std::string action_label(const PyAction& self) { return self.label; }
std::string action_key(const PyAction& self) { return self.key; }
std::string action_repr(const PyAction& self) {
  return fmt::format("Action({}, {}, {})", quoted(self.id), quoted(self.label), quoted(self.key));
}

// The class object is a function-local static, built on the first call and shared by later ones.
// make_item relies on this to ask for the type before any Action has been registered or made.
const py::Class<PyAction>& action_class() {
  static const py::Class<PyAction> cls(
      "pyvorn.interact.Action",
      "`Action(id, label, key)`: something done to an item, bound to a key; the\nkey picks the item and the "
      "outcome's `action` is `id`.",
      {
          py::init<&make_action>("Action(id, label, key)"),
          py::getter<&action_id>("id", ""),
          py::getter<&action_label>("label", ""),
          py::getter<&action_key>("key", ""),
          py::repr<&action_repr>(),
      });
  return cls;
}

// ---- Item

py::Result<PyItem> make_item(py::Borrowed value, std::optional<std::string> label,
                             std::optional<std::string> description, py::Borrowed preview, py::Borrowed metadata,
                             py::Borrowed keywords, py::Borrowed actions) {
  // The item is filled locally and returned only at the end, so a failure on the way drops the
  // partial item with its references. Conversions run in the order keywords, actions, label,
  // metadata; with two bad arguments, the earlier of these is the one reported.
  PyItem item;
  // A null Borrowed (argument not passed) and an explicit None both skip the conversion and leave
  // the list empty.
  if (keywords && !keywords.is_none()) {
    py::Result<std::vector<std::string>> k = texts(keywords, "keywords");
    if (!k) return py::err(std::move(k).error());
    item.keywords = std::move(*k);
  }
  // The Action type is requested before the loop, ahead of the first is_instance test on an
  // element.
  if (actions && !actions.is_none()) {
    (void)action_class().type();
    py::Result<py::Unit> r = py::for_each(actions, [&](py::Borrowed a) -> py::Result<py::Unit> {
      // `act` is null both for an object of another type and for an Action without a native value,
      // and the two checks below turn either into an error.
      const PyAction* act = is_instance<PyAction>(a) ? py::instance_value<PyAction>(a) : nullptr;
      if (!act && a.is_none()) return py::err(py::type_error("'None' is not an instance of 'Action'"));
      if (!act) return py::err(py::not_an_instance(a, "Action"));
      // The native action is copied, and the Python Action object is not kept. That is why
      // item_actions has to make new objects, and why PyItem has no action references to report in
      // traverse.
      item.actions.push_back(*act);
      return py::Unit{};
    });
    if (!r) return py::err(std::move(r).error());
  }
  // Only an omitted or None label falls back to str(value): Item(3) is labelled "3", while Item(3,
  // "") keeps the empty label. The fallback can run a Python `__str__`, so it can fail.
  if (label) {
    item.label = std::move(*label);
  } else {
    py::Result<std::string> s = py::str_of(value);
    if (!s) return py::err(std::move(s).error());
    item.label = std::move(*s);
  }
  // Metadata values are flattened to text once, here, and the original objects are dropped:
  // {"size": 3} is stored as the pair ("size", "3"). Values that change later do not show in the
  // item.
  if (metadata && !metadata.is_none()) {
    py::Result<std::vector<std::pair<std::string, py::Ref>>> pairs = ext::common::pairs(metadata);
    if (!pairs) return py::err(std::move(pairs).error());
    for (auto& [key, obj] : *pairs) {
      py::Result<std::string> s = py::str_of(obj);
      if (!s) return py::err(std::move(s).error());
      item.metadata.emplace_back(std::move(key), std::move(*s));
    }
  }
  item.description = std::move(description);
  // `value` belongs to the caller, so the item takes a reference of its own with borrow; steal
  // would give up one that this function does not own.
  item.value = py::Ref::borrow(value);
  // A None preview is stored as a null reference, so core_items needs a single test to know
  // whether there is a preview.
  if (preview && !preview.is_none()) item.preview = py::Ref::borrow(preview);
  return item;
}

// `value` is null on a default-made PyItem and after clear() has moved it out; the getter then
// answers None instead of a null object.
py::Ref item_value_of(const PyItem& self) { return self.value ? self.value : py::Ref::none(); }
std::string item_label(const PyItem& self) { return self.label; }
std::optional<std::string> item_description(const PyItem& self) { return self.description; }
py::Ref item_preview(const PyItem& self) { return self.preview ? self.preview : py::Ref::none(); }

// Builds a list of (key, value) tuples from the stored texts, so an item made with {"size": 3}
// reads back as [("size", "3")]. The list is new on each call, and changing it leaves the item as
// it was.
py::Result<py::Ref> item_metadata(const PyItem& self) {
  py::Result<py::Ref> out = py::checked(PyList_New(0));
  if (!out) return out;
  for (const auto& [k, v] : self.metadata) {
    py::Result<py::Ref> key = py::new_str(k);
    if (!key) return key;
    py::Result<py::Ref> val = py::new_str(v);
    if (!val) return val;
    py::Result<py::Ref> pair = py::tuple_of({*key, *val});
    if (!pair) return pair;
    // PyList_Append takes its own reference to the tuple, so `pair` can release its reference at
    // the end of the pass. A negative result means a Python exception is pending, which fetch
    // picks up.
    if (PyList_Append(out->get(), pair->get()) < 0) return py::err(py::Error::fetch());
  }
  return out;
}

py::Result<py::Ref> item_keywords(const PyItem& self) { return py::new_str_list(self.keywords); }

// Makes fresh Action objects from the stored copies on each read, so two reads give equal contents
// but not the same objects.
py::Result<py::Ref> item_actions(const PyItem& self) {
  py::Result<py::Ref> out = py::checked(PyList_New(0));
  if (!out) return out;
  for (const PyAction& a : self.actions) {
    // to_python consumes its argument, hence the explicit copy of an action that the const item
    // must keep. A null result means an exception is pending, and the short-circuit keeps it away
    // from PyList_Append.
    py::Ref obj = py::Ref::steal(py::to_python(PyAction(a)));
    if (!obj || PyList_Append(out->get(), obj.get()) < 0) return py::err(py::Error::fetch());
  }
  return out;
}

// Runs the Python repr of the value, which may raise, so this returns a Result where action_repr
// can return a plain string. A null value is shown as None.
py::Result<std::string> item_repr(const PyItem& self) {
  py::Result<std::string> r = py::repr_of(self.value ? py::Borrowed(self.value) : py::Borrowed(Py_None));
  if (!r) return r;
  return fmt::format("Item({}, {})", *r, quoted(self.label));
}

const py::Class<PyItem>& item_class() {
  static const py::Class<PyItem> cls(
      "pyvorn.interact.Item",
      "`Item(value, label=None, *, description=None, preview=None,\nmetadata=None, keywords=(), actions=())`: one "
      "choosable thing. `value`\nis any Python object (returned when chosen); `label` defaults to\n`str(value)`. "
      "`preview` is console markup (a `str`) or any renderable."
      "\n"
      "\n"
      "Arguments:\n"
      "  value             the answer when it is chosen.\n"
      "  label=None        the text shown, or None for str(value).\n"
      "  description=None  a second line, or None.\n"
      "  preview=None      what the preview pane shows, or None.\n"
      "  metadata=None     a dict kept with the item, or None.\n"
      "  keywords=None     extra words the search matches, or None.\n"
      "  actions=None      actions offered on it, or None.",
      {
          py::init<&make_item>("Item(value, label=None, *, description=None, preview=None, metadata=None, "
                               "keywords=None, actions=None)"),
          py::getter<&item_value_of>("value", ""),
          py::getter<&item_label>("label", ""),
          py::getter<&item_description>("description", ""),
          py::getter<&item_preview>("preview", ""),
          py::getter<&item_metadata>("metadata", ""),
          py::getter<&item_keywords>("keywords", ""),
          py::getter<&item_actions>("actions", ""),
          py::repr<&item_repr>(),
      });
  return cls;
}

}  // namespace

// A str is refused first because it is itself iterable: without this check "abc" would quietly
// become the three items a, b and c.
py::Result<std::vector<py::Ref>> items_arg(py::Borrowed obj) {
  if (PyUnicode_Check(obj.get())) return py::err(py::type_error("items must be an iterable of items, not a str"));
  (void)item_class().type();
  std::vector<py::Ref> out;
  // Order and duplicates are kept, so a position in `out` is also the position in the caller's
  // iterable. The rest of the selection code addresses items by that index.
  py::Result<py::Unit> r = py::for_each(obj, [&](py::Borrowed element) -> py::Result<py::Unit> {
    // An existing Item is shared, not copied. If the same Item is passed twice, both entries refer
    // to one Python object.
    if (is_instance<PyItem>(element)) {
      out.push_back(py::Ref::borrow(element));
      return py::Unit{};
    }
    // For a plain element, str() runs before anything is built, and an exception from it ends the
    // loop and the conversion. The element 3 becomes an Item with value 3 and label "3".
    py::Result<std::string> label = py::str_of(element);
    if (!label) return py::err(std::move(label).error());
    PyItem item;
    item.value = py::Ref::borrow(element);
    item.label = std::move(*label);
    // From here the new Python object owns the native item. The null check has to come before
    // push_back, since the other functions here expect entries that hold an object.
    py::Ref made = py::Ref::steal(py::to_python(std::move(item)));
    if (!made) return py::err(py::Error::fetch());
    out.push_back(std::move(made));
    return py::Unit{};
  });
  if (!r) return py::err(std::move(r).error());
  return out;
}

// The result has one entry per item in the same order. An entry without a value gives None instead
// of being left out, so positions still match the items.
py::Result<py::Ref> item_values(const std::vector<py::Ref>& items) {
  py::Result<py::Ref> out = py::checked(PyList_New(0));
  if (!out) return out;
  for (const py::Ref& i : items) {
    const PyItem* item = py::instance_value<PyItem>(i);
    // `v` is a borrowed pointer; the item keeps the object alive until PyList_Append has taken its
    // own reference.
    PyObject* v = item && item->value ? item->value.get() : Py_None;
    if (PyList_Append(out->get(), v) < 0) return py::err(py::Error::fetch());
  }
  return out;
}

// Turns the index answered by the engine back into the Python object, the reverse of the numbering
// done in core_items. With 3 items the indexes 0 to 2 are accepted and 3 is an InteractError; with
// no items every index is.
py::Result<py::Ref> item_value(const std::vector<py::Ref>& items, std::size_t index) {
  if (index >= items.size())
    return py::err(errors::InteractError::new_err(
        fmt::format("the list answered item {} but has {} items", index, items.size())));
  const PyItem* item = py::instance_value<PyItem>(items[index]);
  if (!item || !item->value) return py::Ref::none();
  return item->value;
}

// Copies the settings of each Item into an engine item for a run. Texts, pairs and actions are
// copied, so for these the engine does not read the Python objects again.
py::Result<std::vector<CoreItem>> core_items(const std::vector<py::Ref>& items) {
  std::vector<CoreItem> out;
  out.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const PyItem* item = py::instance_value<PyItem>(items[i]);
    if (!item) return py::err(py::internal_failure("a list holds an object that is no Item"));
    CoreItem core;
    // The position is the engine item's value and the only link back to Python: if the third item
    // is chosen the engine answers 2, and item_value(items, 2) finds its object. The same `items`
    // vector must therefore be used for both calls.
    core.value = i;
    core.label = item->label;
    core.description = item->description;
    core.metadata = item->metadata;
    core.keywords = item->keywords;
    // The engine receives the key parsed by make_action; the text form stays behind with the
    // Python item.
    for (const PyAction& a : item->actions) core.actions.push_back(it::Action{a.id, a.label, a.parsed});
    // The preview's type decides its form: a str is copied out as console markup, while another
    // object is wrapped as a renderable. Only the str branch can fail in this block.
    if (item->preview) {
      if (PyUnicode_Check(item->preview.get())) {
        py::Result<std::string> text = py::from_python<std::string>(item->preview);
        if (!text) return py::err(std::move(text).error());
        core.preview = it::Preview{it::Preview::Markup{std::move(*text)}};
      } else {
        core.preview = it::Preview{renderable::PyRenderable::shared(item->preview, std::nullopt)};
      }
    }
    out.push_back(std::move(core));
  }
  return out;
}

// The number returned is the position in NAMES, so the order of the names is part of the contract:
// "below" is at position 2 and gives 2. Matching is exact, so "Right" is refused.
py::Result<std::uint8_t> preview_layout(std::string_view text) {
  static constexpr std::string_view NAMES[] = {"auto", "right", "below", "hidden"};
  // The bound 4 is the length of NAMES and has to change with it, as does the list of names in the
  // error text.
  for (std::uint8_t i = 0; i < 4; ++i)
    if (text == NAMES[i]) return i;
  return py::err(
      py::value_error(fmt::format("invalid preview {}; expected auto, right, below or hidden", quoted(text))));
}

// Follows the garbage collector's traverse protocol: a nonzero result from a visit stops the walk
// at once and is handed back unchanged, and 0 means all items were visited.
int visit_items(const std::vector<py::Ref>& items, visitproc visit, void* arg) {
  for (const py::Ref& i : items)
    if (int r = i.visit(visit, arg)) return r;
  return 0;
}

// Item is added before Action, and a failure on the first returns without trying the second.
py::Result<py::Unit> add_item_classes(PyObject* module) {
  py::Result<py::Unit> r = add_as_later<&item_class>(module, "InteractItem");
  if (!r) return r;
  return add_as_later<&action_class>(module, "InteractAction");
}

}  // namespace pyvorn_native::interact
