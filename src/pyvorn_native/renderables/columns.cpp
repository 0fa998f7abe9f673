// Columns: renderables laid out in as many columns as fit the width; the
// layout is the engine's.
#include <algorithm>
#include <memory>

#include "pyvorn_native/renderable/object.h"
#include "pyvorn_native/renderable/registry.h"
#include "pyvorn_native/renderable/str.h"
#include "pyvorn_native/renderables/align.h"
#include "pyvorn_native/py/assign.h"
#include "pyvorn_native/renderables/classes.h"
#include "pyvorn_native/renderables/common.h"
#include "pyvorn_native/renderables/padding.h"
#include "pyvorn_native/text/text.h"
#include "vorn/columns.h"
#include "vorn/console.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::renderables {

namespace {

using py::Borrowed;
using py::Ref;
using py::Result;

// The engine columns, measured as (0, max_width) without asking the items.
// A fixed width that leaves no room (0, or wider than the space offered) is
// drawn as one column as wide as the space.
class Unmeasured final : public vorn::Renderable {
 public:
  explicit Unmeasured(vorn::Columns columns) : columns_(std::move(columns)) {}

  // Without a fixed width, or without items, the engine lays out the columns unaided. Otherwise
  // the width is first compared with the space offered.
  Segments vorn_render(const vorn::Console& console, const vorn::ConsoleOptions& options) const override {
    if (!columns_.width || columns_.renderables.empty()) return columns_.vorn_render(console, options);
    // Only the larger side counts as the gap beside a column.
    const std::size_t gutter = std::max(columns_.padding.left, columns_.padding.right);
    const std::size_t width = *columns_.width;
    // The order of the tests matters: `width <= max_width` comes before the unsigned subtraction,
    // which would otherwise wrap to a huge number. With 80 cells and a gutter of 1, width 79
    // passes (1 <= 1) and width 80 does not (1 <= 0).
    if (width > 0 && width <= options.max_width && gutter <= options.max_width - width)
      return columns_.vorn_render(console, options);
    // The change goes into a copy, so the stored width is still there for a later drawing with
    // more room.
    vorn::Columns one = columns_;
    // 80 cells with a gutter of 1 give 79. When the gutter takes up all the space the difference
    // is replaced by 0, and the outer max raises that to 1, so the width is never 0.
    one.width = std::max<std::size_t>(options.max_width > gutter ? options.max_width - gutter : 0, 1);
    return one.vorn_render(console, options);
  }
  vorn::Measurement measure(const vorn::Console&, const vorn::ConsoleOptions& options) const override {
    return {0, options.max_width};
  }

 private:
  vorn::Columns columns_;
};

// The state behind the Python object. Padding and align are kept in the form the caller gave, once
// checked, and converted again for drawing. An empty title Ref means no title.
struct PyColumns {
  std::optional<uint64_t> width;
  std::optional<std::string> align;
  Ref renderables;
  Ref padding;
  Ref title;
  bool expand = false;
  bool equal = false;
  bool column_first = false;
  bool right_to_left = false;

  // The list can come to hold this very object, a cycle that only the collector can free, so each
  // Ref must be visited here.
  int traverse(visitproc visit, void* arg) const { return visit_all(visit, arg, renderables, padding, title); }
  void clear() {
    renderables.reset();
    padding.reset();
    title.reset();
  }
};

// Copies the items into a new list, so later changes to the caller's own list don't show here. Any
// iterable will do; a str is split into its characters. An object that can't be iterated gives
// Python's error.
Result<Ref> items_list(Borrowed items) {
  if (!items || items.is_none()) return py::checked(PyList_New(0));
  return py::checked(PySequence_List(items.get()));
}

Result<Ref> default_padding() { return py::checked(Py_BuildValue("(ii)", 0, 1)); }

// Bad padding or a bad align word fails here, at construction, and not first at drawing. The items
// themselves are not looked at until to_renderable.
Result<PyColumns> make(Borrowed renderables, Borrowed padding, std::optional<uint64_t> width, bool expand,
                       bool equal, bool column_first, bool right_to_left, std::optional<std::string> align,
                       Borrowed title) {
  PyColumns c;
  c.width = width;
  c.expand = expand;
  c.equal = equal;
  c.column_first = column_first;
  c.right_to_left = right_to_left;
  if (auto r = py::assign(c.renderables, items_list, renderables); !r) return py::err(std::move(r).error());
  if (padding && !padding.is_none()) {
    // The unpacked sizes are dropped; the call is only a check, and the property gives back the
    // caller's object.
    if (auto p = unpack(padding); !p) return py::err(std::move(p).error());
    c.padding = Ref::borrow(padding);
  } else {
    Result<Ref> p = default_padding();
    if (!p) return py::err(std::move(p).error());
    c.padding = std::move(p).value();
  }
  if (align) {
    // Checked but kept as text: "center" is stored as it is, "middle" raises ValueError.
    if (auto a = horizontal(*align); !a) return py::err(std::move(a).error());
  }
  c.align = std::move(align);
  if (title && !title.is_none()) c.title = Ref::borrow(title);
  return c;
}

// Hands out the stored list itself, so an append made through the property changes the columns.
// The list made for an empty Ref is not stored.
Result<Ref> get_renderables(const PyColumns& c) {
  if (c.renderables) return c.renderables;
  return py::checked(PyList_New(0));
}
// When the new value can't be made into a list, the old items stay.
Result<py::Unit> set_renderables(PyColumns& c, Borrowed v) { return py::assign(c.renderables, items_list, v); }
Result<Ref> get_padding(const PyColumns& c) {
  if (c.padding) return c.padding;
  return default_padding();
}
// Checks before storing, so a refused value leaves the old padding. The value goes to unpack as it
// is; the constructor's default for None is not applied here.
Result<py::Unit> set_padding(PyColumns& c, Borrowed v) {
  if (auto p = unpack(v); !p) return py::err(std::move(p).error());
  c.padding = Ref::borrow(v);
  return py::Unit{};
}
std::optional<uint64_t> get_width(const PyColumns& c) { return c.width; }
void set_width(PyColumns& c, std::optional<uint64_t> v) { c.width = v; }
bool get_expand(const PyColumns& c) { return c.expand; }
void set_expand(PyColumns& c, bool v) { c.expand = v; }
bool get_equal(const PyColumns& c) { return c.equal; }
void set_equal(PyColumns& c, bool v) { c.equal = v; }
bool get_column_first(const PyColumns& c) { return c.column_first; }
void set_column_first(PyColumns& c, bool v) { c.column_first = v; }
bool get_right_to_left(const PyColumns& c) { return c.right_to_left; }
void set_right_to_left(PyColumns& c, bool v) { c.right_to_left = v; }
std::optional<std::string> get_align(const PyColumns& c) { return c.align; }
// None removes the alignment; a word that horizontal refuses leaves the old one in place.
Result<py::Unit> set_align(PyColumns& c, std::optional<std::string> v) {
  if (v) {
    if (auto a = horizontal(*v); !a) return py::err(std::move(a).error());
  }
  c.align = std::move(v);
  return py::Unit{};
}
Ref get_title(const PyColumns& c) { return c.title ? c.title : Ref::none(); }
// None and null both become an empty Ref, so to_renderable need only test whether a title is
// there.
void set_title(PyColumns& c, Borrowed v) { c.title = v && !v.is_none() ? Ref::borrow(v) : Ref(); }

// The item is added without a check; one that can't be drawn is reported by to_renderable. After
// clear there is no list, so one is made first.
Result<py::Unit> add_renderable(PyColumns& c, Borrowed item) {
  if (!c.renderables) {
    Result<Ref> list = py::checked(PyList_New(0));
    if (!list) return py::err(std::move(list).error());
    c.renderables = std::move(list).value();
  }
  if (PyList_Append(c.renderables.get(), item.get()) < 0) return py::err(py::Error::fetch());
  return py::Unit{};
}

// Builds a new engine object from the current fields. Each item is tried as a str, then as a Text,
// then as another renderable, and the first failure ends the conversion.
Result<std::unique_ptr<vorn::Renderable>> to_renderable(const PyColumns& c) {
  vorn::Columns columns;
  // The size is read again on every pass because converting an item can run Python code that
  // changes the list.
  for (Py_ssize_t i = 0; c.renderables && i < PyList_Size(c.renderables.get()); ++i) {
    // PyList_GetItem lends its reference. Taking an own one keeps the item alive even if it is
    // removed from the list during the conversion.
    Ref item = Ref::borrow(PyList_GetItem(c.renderables.get(), i));
    if (PyUnicode_Check(item.get())) {
      Result<std::string> s = py::From<std::string>::convert(item);
      if (!s) return py::err(std::move(s).error());
      // Plain strings are read as markup here, before the engine sees them.
      Result<std::string> markup = renderable::render_str_markup(std::move(*s));
      if (!markup) return py::err(std::move(markup).error());
      columns.renderables.emplace_back(std::move(*markup));
      continue;
    }
    Result<std::optional<vorn::Text>> text = text::as_text(item);
    if (!text) return py::err(std::move(text).error());
    if (*text) {
      columns.renderables.emplace_back(std::move(**text));
      continue;
    }
    // A trial conversion, so that an unsuitable item fails now and not in the middle of drawing.
    // Its result is dropped, and the columns get a wrapper around the Python object.
    auto check = renderable::to_renderable(item, false);
    if (!check) return py::err(std::move(check).error());
    check->reset();
    columns.renderables.emplace_back(renderable::PyRenderable::shared(item, false));
  }
  Result<Ref> padding = get_padding(c);
  if (!padding) return py::err(std::move(padding).error());
  // Unpacked again because the stored object may be a mutable one that has changed since it was
  // checked.
  Result<vorn::PaddingSizes> sizes = unpack(*padding);
  if (!sizes) return py::err(std::move(sizes).error());
  columns.padding = *sizes;
  // Without an align word the engine's own setting is left untouched.
  if (c.align) {
    Result<vorn::HorizontalAlign> a = horizontal(*c.align);
    if (!a) return py::err(std::move(a).error());
    columns.align = *a;
  }
  if (c.title) {
    // A Text title is turned back into markup, since the engine takes the title as a string. Any
    // other object is shown by its str(), so the number 3 becomes "3".
    Result<std::optional<vorn::Text>> t = text::as_text(c.title);
    if (!t) return py::err(std::move(t).error());
    if (*t) {
      columns.title = text_markup(**t);
    } else {
      Result<std::string> s = py::str_of(c.title);
      if (!s) return py::err(std::move(s).error());
      columns.title = std::move(*s);
    }
  }
  columns.width = c.width;
  columns.expand = c.expand;
  columns.equal = c.equal;
  columns.column_first = c.column_first;
  columns.right_to_left = c.right_to_left;
  // The wrapper adds the fixed measurement and the handling of widths that don't fit.
  return std::unique_ptr<vorn::Renderable>(new Unmeasured(std::move(columns)));
}

const py::Class<PyColumns>& columns_class() {
  // Made once, on the first call, and shared by all later ones.
  static const py::Class<PyColumns> cls(
      "pyvorn.columns.Columns", "`pyvorn.columns.Columns`: renderables in neat columns."
      "\n"
      "\n"
      "Arguments:\n"
      "  renderables=None     the items, in order.\n"
      "  padding=None         the padding around each item.\n"
      "  width=None           the fixed width of every column.\n"
      "  expand=False         spread the columns over the full width.\n"
      "  equal=False          give every column the same width.\n"
      "  column_first=False   fill column by column.\n"
      "  right_to_left=False  order the columns from the right.\n"
      "  align=None           left, center, right or None.\n"
      "  title=None           the title above the columns.",
      {
          py::init<&make>("Columns(renderables=None, padding=None, *, width=None, expand=False, equal=False, "
                          "column_first=False, right_to_left=False, align=None, title=None)"),
          py::method<&add_renderable>("add_renderable", "add_renderable($self, renderable)",
                                      "Add a renderable to the columns."),
          py::property<&get_renderables, &set_renderables>("renderables", "The items, in order.", "renderables"),
          py::property<&get_padding, &set_padding>("padding", "The padding around each item.", "padding"),
          py::property<&get_width, &set_width>("width", "The fixed width of every column.", "width"),
          py::property<&get_expand, &set_expand>("expand", "Spread the columns over the full width.", "expand"),
          py::property<&get_equal, &set_equal>("equal", "Give every column the same width.", "equal"),
          py::property<&get_column_first, &set_column_first>("column_first", "Fill column by column.",
                                                             "column_first"),
          py::property<&get_right_to_left, &set_right_to_left>("right_to_left", "Order the columns from the right.",
                                                               "right_to_left"),
          py::property<&get_align, &set_align>("align", "left, center, right or None.", "align"),
          py::property<&get_title, &set_title>("title", "The title above the columns.", "title"),
      });
  return cls;
}

}  // namespace

py::Result<py::Unit> register_columns(PyObject* module) {
  // Passes the function columns_class, not a class already built.
  return renderable::add_renderable_class_later<&to_renderable, &columns_class>(module, "Columns");
}

}  // namespace pyvorn_native::renderables
