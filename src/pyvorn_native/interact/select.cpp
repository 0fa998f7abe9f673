// Select and MultiSelect: the fuzzy-filtered lists over Items.
#include <string>
#include <vector>

#include <fmt/format.h>

#include "pyvorn_native/interact/common.h"
#include "pyvorn_native/interact/frame.h"
#include "pyvorn_native/interact/items.h"
#include "pyvorn_native/interact/parts.h"
#include "pyvorn_native/interact/tree.h"
#include "pyvorn_native/py/class.h"
#include "pyvorn_native/py/object.h"
#include "vorn_interact/components/select.h"

namespace pyvorn_native::interact {

namespace sel = vorn_interact::components::select;

namespace {

// State behind the Python Select object. make_select fills it after checking every argument, and
// each run, tree leaf or keymap request works on a copy, so what happens during a run leaves these
// settings as they were.
struct PySelect {
  // Zero-based position in items. No value means that no default was given, which is different
  // from 0, the first item.
  std::optional<std::size_t> default_;
  std::string prompt;
  std::vector<py::Ref> items;
  std::string query;
  std::size_t height = 10;
  std::size_t preview_height = 10;
  // Placement code from preview_layout, kept as a plain byte and cast to sel::Placement when the
  // component is built, so the numbers of both must agree.
  std::uint8_t layout = 0;

  // Reports the held items to Python's cyclic garbage collector. An item that leads back to this
  // widget forms a cycle that can only be found if its reference is visited here, so a new field
  // that owns Python objects must be visited too.
  int traverse(visitproc visit, void* arg) const { return visit_items(items, visit, arg); }
  // Moves the vector into a local first, so items is already empty when the references are
  // dropped. Dropping one can run Python finalizers, and these may reach this object again while
  // it is being cleared.
  void clear() { std::vector<py::Ref> gone = std::move(items); }
};

// State behind the Python MultiSelect object. It has no default and no preview height; the
// positions to mark at the start take the place of the default.
struct PyMultiSelect {
  std::string prompt;
  std::vector<py::Ref> items;
  // Zero-based positions in items, checked against the list's length by make_multi. They are plain
  // numbers, so traverse and clear have nothing to do for them.
  std::vector<std::size_t> marked;
  std::string query;
  std::size_t height = 10;
  std::uint8_t layout = 0;

  int traverse(visitproc visit, void* arg) const { return visit_items(items, visit, arg); }
  void clear() { std::vector<py::Ref> gone = std::move(items); }
};

// Constructor behind Select(...). Each check returns its Python error at once, and the fields are
// filled in after the last one, so no half-built widget is ever returned. The height is checked
// before the items are converted.
py::Result<PySelect> make_select(std::string prompt, py::Borrowed items, std::optional<std::size_t> default_,
                                 std::string query, long long height_in, std::string preview,
                                 std::size_t preview_height) {
  PySelect s;
  py::Result<std::size_t> height = height_arg(height_in, "height must be at least 1");
  if (!height) return py::err(std::move(height).error());
  py::Result<std::vector<py::Ref>> list = items_arg(items);
  if (!list) return py::err(std::move(list).error());
  // The default can be checked once the items are converted, because it needs their count. With 3
  // items, 0 to 2 pass and 3 is refused; with an empty list every default is refused.
  if (default_ && *default_ >= list->size())
    return py::err(py::value_error(fmt::format("default {} is out of range for {} items", *default_, list->size())));
  py::Result<std::uint8_t> layout = preview_layout(preview);
  if (!layout) return py::err(std::move(layout).error());
  s.default_ = default_;
  s.prompt = std::move(prompt);
  s.items = std::move(*list);
  s.query = std::move(query);
  s.height = *height;
  s.preview_height = preview_height;
  s.layout = *layout;
  return s;
}

// Constructor behind MultiSelect(...), with the same order of checks as make_select: height,
// items, the positions that depend on the items, then the preview placement.
py::Result<PyMultiSelect> make_multi(std::string prompt, py::Borrowed items, py::Borrowed marked, std::string query,
                                     long long height_in, std::string preview) {
  PyMultiSelect s;
  py::Result<std::size_t> height = height_arg(height_in, "height must be at least 1");
  if (!height) return py::err(std::move(height).error());
  py::Result<std::vector<py::Ref>> list = items_arg(items);
  if (!list) return py::err(std::move(list).error());
  // Both a null argument and None leave the marks empty. The null test has to come first, since
  // is_none asks about the object itself.
  if (marked && !marked.is_none()) {
    py::Result<std::vector<std::size_t>> m = indices(marked, "marked");
    if (!m) return py::err(std::move(m).error());
    // The first position outside the list ends the construction and is named in the message:
    // marked (0, 5) over 4 items reports index 5. An empty sequence passes with no marks.
    for (std::size_t i : *m)
      if (i >= list->size())
        return py::err(py::value_error(fmt::format("marked index {} is out of range for {} items", i, list->size())));
    s.marked = std::move(*m);
  }
  py::Result<std::uint8_t> layout = preview_layout(preview);
  if (!layout) return py::err(std::move(layout).error());
  s.prompt = std::move(prompt);
  s.items = std::move(*list);
  s.query = std::move(query);
  s.height = *height;
  s.layout = *layout;
  return s;
}

template <typename S>
std::string get_prompt(const S& self) {
  return self.prompt;
}
// Returns the starting text. Typing during a run filters inside the component, which has its own
// copy, so this value does not follow it.
template <typename S>
std::string get_query(const S& self) {
  return self.query;
}
template <typename S>
std::size_t get_height(const S& self) {
  return self.height;
}
// Builds a new list at each call, so a caller that appends to or sorts the result does not alter
// the widget. The entries are the same item objects, not copies.
template <typename S>
py::Result<py::Ref> get_items(const S& self) {
  py::Result<py::Ref> out = py::checked(PyList_New(0));
  if (!out) return out;
  for (const py::Ref& i : self.items)
    if (PyList_Append(out->get(), i.get()) < 0) return py::err(py::Error::fetch());
  return out;
}
template <typename S>
py::Result<py::Ref> get_values(const S& self) {
  return item_values(self.items);
}
std::optional<std::size_t> select_default(const PySelect& self) { return self.default_; }
// Gives the number as it was passed in: a 0 is reported as 0 here, although select_builder raises
// it to 1 for the component.
std::size_t select_preview_height(const PySelect& self) { return self.preview_height; }
py::Result<py::Ref> multi_marked(const PyMultiSelect& self) {
  py::Result<py::Ref> out = py::checked(PyList_New(0));
  if (!out) return out;
  for (std::size_t i : self.marked) {
    // PyList_Append takes its own reference instead of stealing one, so the new integer must be
    // held by a Ref that releases it after each pass. A null integer means that a Python error is
    // already set, and the same branch fetches it.
    py::Ref n = py::Ref::steal(PyLong_FromSize_t(i));
    if (!n || PyList_Append(out->get(), n.get()) < 0) return py::err(py::Error::fetch());
  }
  return out;
}

// The class description is built at the first call and the same object is returned from then on.
// The settings are exposed through getters alone, so Python code changes them by making another
// widget, not by assignment.
const py::Class<PySelect>& select_class() {
  static const py::Class<PySelect> cls(
      "pyvorn.interact.Select",
      "`Select(prompt, items, *, default=None, query=\"\", height=10,\npreview=\"auto\", preview_height=10)`: a fuzzy "
      "single choice. Typing\nfilters, the arrows move, Enter returns the focused item's value.\n`default` is an item "
      "index: focused first, and the answer without a\nterminal when the fallback is `\"default\"`."
      "\n"
      "\n"
      "Arguments:\n"
      "  prompt             the question shown above the list.\n"
      "  items              the Items (or values) offered.\n"
      "  default=None       the position selected at first.\n"
      "  query=\"\"           the search text to start with.\n"
      "  height=10          the rows of the list.\n"
      "  preview=\"auto\"     the preview pane's placement (\"auto\": where it fits).\n"
      "  preview_height=10  the rows of the preview, or None.",
      {
          py::init<&make_select>("Select(prompt, items, *, default=None, query=\"\", height=10, preview=\"auto\", "
                                 "preview_height=10)"),
          py::getter<&get_prompt<PySelect>>("prompt", ""),
          py::getter<&select_default>("default", ""),
          py::getter<&get_query<PySelect>>("query", ""),
          py::getter<&get_height<PySelect>>("height", ""),
          py::getter<&select_preview_height>("preview_height", ""),
          py::getter<&get_items<PySelect>>("items", ""),
          py::getter<&get_values<PySelect>>("values", "The items' values, in order."),
          py::method<&widget_ask>("ask", "ask($self, **options)", "`ask(**options)`: `pyvorn.interact.ask(self, **options)`."),
          py::method<&widget_headless>("headless", "headless($self, script=None, *, width=80, height=24)",
                                     WIDGET_HEADLESS_CALL_DOC),
      },
      py::ClassOptions{.subclassable = true});
  return cls;
}

// Shares the templated getters and the ask and headless methods with Select; marked needs its own
// getter because it has to become a Python list.
const py::Class<PyMultiSelect>& multi_class() {
  static const py::Class<PyMultiSelect> cls(
      "pyvorn.interact.MultiSelect",
      "`MultiSelect(prompt, items, *, marked=(), query=\"\", height=10,\npreview=\"auto\")`: a fuzzy multiple "
      "choice. Tab marks (Shift+Tab marks\nand moves up, Ctrl+A marks every match); Enter returns the marked\nvalues "
      "in list order, or the focused one when none is marked. `marked`\n(item indices) start marked, and are the "
      "answer without a terminal\nwhen the fallback is `\"default\"`."
      "\n"
      "\n"
      "Arguments:\n"
      "  prompt          the question shown above the list.\n"
      "  items           the Items (or values) offered.\n"
      "  marked=None     the values marked at first, or None.\n"
      "  query=\"\"        the search text to start with.\n"
      "  height=10       the rows of the list.\n"
      "  preview=\"auto\"  show a preview pane.",
      {
          py::init<&make_multi>("MultiSelect(prompt, items, *, marked=None, query=\"\", height=10, preview=\"auto\")"),
          py::getter<&get_prompt<PyMultiSelect>>("prompt", ""),
          py::getter<&multi_marked>("marked", ""),
          py::getter<&get_query<PyMultiSelect>>("query", ""),
          py::getter<&get_height<PyMultiSelect>>("height", ""),
          py::getter<&get_items<PyMultiSelect>>("items", ""),
          py::getter<&get_values<PyMultiSelect>>("values", ""),
          py::method<&widget_ask>("ask", "ask($self, **options)", "Run the widget on the terminal and return the answer; `options` (its\n" "constructor's keywords) change its settings for this run."),
          py::method<&widget_headless>("headless", "headless($self, script=None, *, width=80, height=24)", WIDGET_HEADLESS_DOC),
      },
      py::ClassOptions{.subclassable = true});
  return cls;
}

// ---- runs

std::size_t at_least_one(std::size_t n) { return n == 0 ? 1 : n; }

// Reads the chosen action from a finished component. Select holds it directly while MultiSelect
// holds it in its inner select, so the casts find out which one was run; any other component gives
// no action.
template <typename C>
std::optional<std::string> chosen(comp::Component<C>& c) {
  if (auto* s = dynamic_cast<sel::Select<std::size_t>*>(&c)) return s->chosen_action;
  if (auto* m = dynamic_cast<sel::MultiSelect<std::size_t>*>(&c)) return m->select.chosen_action;
  return std::nullopt;
}

// Converts the items now, so a bad item is reported before anything runs, and returns a function
// that makes the component later. The function captures every setting by value, because self is
// often a local copy that is gone by the time it is called.
py::Result<Builder<std::size_t>> select_builder(const PySelect& self) {
  py::Result<std::vector<CoreItem>> core = core_items(self.items);
  if (!core) return py::err(std::move(core).error());
  // The lambda is mutable because it moves the converted items out of its capture and into the
  // component, which avoids copying the list.
  return Builder<std::size_t>([prompt = self.prompt, items = std::move(*core), query = self.query,
                               height = self.height, preview_height = self.preview_height, layout = self.layout,
                               default_ = self.default_]() mutable -> std::unique_ptr<comp::Component<std::size_t>> {
    auto list = std::make_unique<sel::Select<std::size_t>>(prompt, std::move(items));
    list->height = at_least_one(height);
    // make_select takes any preview height, so a 0 arrives here and becomes 1, while 10 stays 10.
    list->preview_height = at_least_one(preview_height);
    list->preview = static_cast<sel::Placement>(layout);
    if (!query.empty()) list->query(query);
    // The position counts in the full item list, not among the matches of the query, and
    // make_select has already checked it against that list.
    if (default_) list->with_default(*default_);
    return list;
  });
}

// Runs a Select to its end and turns the outcome into record data. The mode is moved into execute,
// so the caller must not rely on its contents afterwards. Failures while building or running come
// back as a filled result that holds the error, not as an empty one.
Driven run_select(py::Borrowed obj, const PySelect& self, Mode& mode) {
  py::Result<Builder<std::size_t>> build = select_builder(self);
  if (!build) return py::Result<RecordData>(py::err(std::move(build).error()));
  py::Result<Ran<std::size_t>> ran = execute<std::size_t>(std::move(*build), std::move(mode), &chosen<std::size_t>, true);
  if (!ran) return py::Result<RecordData>(py::err(std::move(ran).error()));
  py::Ref keep = py::Ref::borrow(obj);
  // The component answers with a position, and here it becomes the item's value: 2 gives the value
  // of the third item. The items are read from the Python object itself, not from self, and an
  // object without its state gives the not-initialised error.
  return record(std::move(*ran), [&](std::size_t index) -> py::Result<py::Ref> {
    const PySelect* s = py::instance_value<PySelect>(keep);
    if (!s) return py::err(py::not_initialised());
    return item_value(s->items, index);
  });
}

using Answer = std::vector<std::size_t>;

// Multiple-choice counterpart of select_builder. Its component answers with a vector of positions,
// and the list settings sit in the inner select, so height and preview are set through it.
py::Result<Builder<Answer>> multi_builder(const PyMultiSelect& self) {
  py::Result<std::vector<CoreItem>> core = core_items(self.items);
  if (!core) return py::err(std::move(core).error());
  return Builder<Answer>([prompt = self.prompt, items = std::move(*core), query = self.query, height = self.height,
                          layout = self.layout,
                          marked = self.marked]() mutable -> std::unique_ptr<comp::Component<Answer>> {
    auto list = std::make_unique<sel::MultiSelect<std::size_t>>(prompt, std::move(items));
    list->select.height = at_least_one(height);
    list->select.preview = static_cast<sel::Placement>(layout);
    list->marked(marked);
    if (!query.empty()) list->query(query);
    return list;
  });
}

Driven run_multi(py::Borrowed obj, const PyMultiSelect& self, Mode& mode) {
  py::Result<Builder<Answer>> build = multi_builder(self);
  if (!build) return py::Result<RecordData>(py::err(std::move(build).error()));
  py::Result<Ran<Answer>> ran = execute<Answer>(std::move(*build), std::move(mode), &chosen<Answer>, true);
  if (!ran) return py::Result<RecordData>(py::err(std::move(ran).error()));
  py::Ref keep = py::Ref::borrow(obj);
  // Makes the Python list in the order of picked, so {0, 2} gives the values of the first and
  // third items, and an empty answer gives an empty list. The first value that fails ends the
  // loop, and the partial list is released with its Ref.
  return record(std::move(*ran), [&](Answer picked) -> py::Result<py::Ref> {
    const PyMultiSelect* s = py::instance_value<PyMultiSelect>(keep);
    if (!s) return py::err(py::not_initialised());
    py::Result<py::Ref> out = py::checked(PyList_New(0));
    if (!out) return out;
    for (std::size_t i : picked) {
      py::Result<py::Ref> v = item_value(s->items, i);
      if (!v) return v;
      if (PyList_Append(out->get(), v->get()) < 0) return py::err(py::Error::fetch());
    }
    return out;
  });
}

}  // namespace

// Entry point for running either widget. An empty return means that the object is neither of them,
// which a caller can tell apart from a run that failed, since that one holds an error.
Driven drive_select(py::Borrowed obj, Mode& mode) {
  if (is_instance<PySelect>(obj)) {
    // The settings are copied out first, so the run holds no borrow.
    PySelect copy;
    {
      // The borrow lasts until the end of this inner block, just long enough for the copy. If the
      // object is mutably borrowed at that moment, the call fails with an error instead of reading
      // settings that are being changed.
      py::SharedBorrow hold(obj.get());
      if (!hold.ok()) return py::Result<RecordData>(py::err(py::already_mutably_borrowed()));
      copy = *py::instance_value<PySelect>(obj);
    }
    return run_select(obj, copy, mode);
  }
  if (is_instance<PyMultiSelect>(obj)) {
    PyMultiSelect copy;
    {
      py::SharedBorrow hold(obj.get());
      if (!hold.ok()) return py::Result<RecordData>(py::err(py::already_mutably_borrowed()));
      copy = *py::instance_value<PyMultiSelect>(obj);
    }
    return run_multi(obj, copy, mode);
  }
  return std::nullopt;
}

namespace {

// The item objects of one run, released with the interpreter lock taken.
std::shared_ptr<const std::vector<py::Ref>> items_copy(const std::vector<py::Ref>& items) {
  // The custom deleter is needed because the last owner may let go on a thread that does not hold
  // the lock, and destroying the vector lowers Python reference counts. Copying the shared pointer
  // touches its own count alone, so the leaf's function can be copied without the lock.
  return std::shared_ptr<const std::vector<py::Ref>>(new std::vector<py::Ref>(items), [](const std::vector<py::Ref>* p) {
    py::Gil gil;
    delete p;
  });
}

}  // namespace

// Makes a tree node from either widget instead of running it. An empty return means another kind
// of object, as in drive_select.
Leaf select_leaf(py::Borrowed obj) {
  if (is_instance<PySelect>(obj)) {
    PySelect copy;
    {
      py::SharedBorrow hold(obj.get());
      if (!hold.ok()) return py::Result<Node>(py::err(py::already_mutably_borrowed()));
      copy = *py::instance_value<PySelect>(obj);
    }
    py::Result<Builder<std::size_t>> build = select_builder(copy);
    if (!build) return py::Result<Node>(py::err(std::move(build).error()));
    // The builder and this list come from the same copy, so a position answered by the component
    // always matches the item at that place. Unlike run_select, the lookup does not go back to the
    // Python object.
    return py::Result<Node>(leaf<std::size_t>(std::move(*build), [items = items_copy(copy.items)](std::size_t i) {
      return item_value(*items, i);
    }));
  }
  if (is_instance<PyMultiSelect>(obj)) {
    PyMultiSelect copy;
    {
      py::SharedBorrow hold(obj.get());
      if (!hold.ok()) return py::Result<Node>(py::err(py::already_mutably_borrowed()));
      copy = *py::instance_value<PyMultiSelect>(obj);
    }
    py::Result<Builder<Answer>> build = multi_builder(copy);
    if (!build) return py::Result<Node>(py::err(std::move(build).error()));
    return py::Result<Node>(
        leaf<Answer>(std::move(*build), [items = items_copy(copy.items)](Answer picked) -> py::Result<py::Ref> {
          py::Result<py::Ref> out = py::checked(PyList_New(0));
          if (!out) return out;
          for (std::size_t i : picked) {
            py::Result<py::Ref> v = item_value(*items, i);
            if (!v) return v;
            if (PyList_Append(out->get(), v->get()) < 0) return py::err(py::Error::fetch());
          }
          return out;
        }));
  }
  return std::nullopt;
}

// Gives a function that produces the keymap of either widget, or an empty return for other
// objects. Errors from the borrow or from the item conversion are reported now, not when the
// function is called.
std::optional<py::Result<KeymapOf>> select_keymap(py::Borrowed obj) {
  // Shared by both widgets: the type of the pointer picks which state is read from the object, and
  // make is the builder function that goes with it. The two must be passed as a matching pair.
  auto take = [&](auto* copy, auto&& make) -> py::Result<KeymapOf> {
    {
      py::SharedBorrow hold(obj.get());
      if (!hold.ok()) return py::err(py::already_mutably_borrowed());
      *copy = *py::instance_value<std::remove_pointer_t<decltype(copy)>>(obj);
    }
    auto build = make(*copy);
    if (!build) return py::err(std::move(build).error());
    // The component is built when this function is called, and lives just long enough to be asked
    // for its keymap. The builder owns its settings, so the caller's local copy may be gone by
    // then.
    return KeymapOf([b = std::move(*build)]() { return b()->keymap(); });
  };
  if (is_instance<PySelect>(obj)) {
    PySelect copy;
    return take(&copy, select_builder);
  }
  if (is_instance<PyMultiSelect>(obj)) {
    PyMultiSelect copy;
    return take(&copy, multi_builder);
  }
  return std::nullopt;
}

// Registers both classes on the module under names that differ from the Python class names, such
// as InteractSelect for pyvorn.interact.Select. If the first registration fails, its error is
// returned and the second is not tried.
py::Result<py::Unit> add_select_classes(PyObject* module) {
  py::Result<py::Unit> r = add_as_later<&select_class>(module, "InteractSelect");
  if (!r) return r;
  return add_as_later<&multi_class>(module, "InteractMultiSelect");
}

}  // namespace pyvorn_native::interact
