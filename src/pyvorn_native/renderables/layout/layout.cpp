// Layout: a fixed area divided into rows and columns of child layouts, each
// leaf showing one renderable. The tree lives on the Python side; it is laid
// out and rendered here through the console's Python methods.
#include <algorithm>
#include <memory>
#include <unordered_map>

#include <fmt/format.h>

#include "pyvorn_native/errors.h"
#include "pyvorn_native/limits.h"
#include "pyvorn_native/renderable/registry.h"
#include "pyvorn_native/renderables/align.h"
#include "pyvorn_native/renderables/classes.h"
#include "pyvorn_native/renderables/common.h"
#include "pyvorn_native/segment/segment.h"
#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/highlighter.h"
#include "vorn/panel.h"
#include "vorn/ratio.h"
#include "vorn/table.h"
#include "vorn/text_render.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::renderables::layout {

namespace {

using py::Borrowed;
using py::Ref;
using py::Result;
using Unit = py::Unit;

// Walks over a tree that contains itself stop here.
constexpr std::size_t WALK_LIMIT = 1000000;

// PyExc_RecursionError is a variable the interpreter fills in, so the error type is handed over as
// a function that reads it.
PyObject* recursion_error_type() { return PyExc_RecursionError; }
py::Error contains_itself() { return py::Error(&recursion_error_type, "a Layout cannot contain itself"); }

enum class Split { Row, Column };

// The state behind one Python Layout. Entries in children are Layout objects, because wrap_items
// wraps anything else before it is stored. Content and split are kept side by side: a split layout
// still holds its renderable but does not show it. The map holds the result of the last
// vorn_console, with layouts as keys.
struct PyLayout {
  Ref renderable;  // null: the placeholder
  std::optional<std::string> name;
  std::optional<uint64_t> size;
  uint64_t minimum_size = 1;
  // The weight and the lower bound passed to ratio_resolve; a fixed size, when set, is handed over
  // beside them.
  uint64_t ratio = 1;
  bool visible = true;
  Split splitter = Split::Column;
  std::vector<Ref> children;
  Ref map;

  int traverse(visitproc visit, void* arg) const {
    if (int e = renderable.visit(visit, arg)) return e;
    // Cycles are quite normal here: a layout printed without a split is a key in its own map, and
    // children may refer back to it from Python. The collector can find such cycles only if each
    // reference is reported.
    for (const Ref& c : children) {
      if (int e = c.visit(visit, arg)) return e;
    }
    return map.visit(visit, arg);
  }
  void clear() {
    // The references are moved into locals first and released at the end of the call. Releasing an
    // object may run Python code that looks at this layout again, and it then finds the fields
    // already emptied.
    Ref r = std::move(renderable);
    std::vector<Ref> c = std::move(children);
    // A vector that has been moved from is in an unspecified state, so it is emptied explicitly.
    children.clear();
  }
};

// Holds the layout object and not a copy of its fields, so the name and sizes shown are those at
// the time of printing.
struct PyPlaceholder {
  Ref layout;
  int traverse(visitproc visit, void* arg) const { return layout.visit(visit, arg); }
  void clear() { layout.reset(); }
};

struct PyLayoutSummary {
  Ref layout;
  int traverse(visitproc visit, void* arg) const { return layout.visit(visit, arg); }
  void clear() { layout.reset(); }
};

const PyLayout* as_layout(Borrowed obj) { return py::instance_value<PyLayout>(obj); }

// ---- named tuples and splitter classes (made once per process)

Result<Ref> make_named_tuple(const char* name, const char* fields) {
  Result<Ref> nt = py::import_attr("collections", "namedtuple");
  if (!nt) return nt;
  Result<Ref> n = py::new_str(name);
  if (!n) return n;
  Result<Ref> f = py::new_str(fields);
  if (!f) return f;
  Result<Ref> type = py::call(*nt, *n, *f);
  if (!type) return type;
  Result<Ref> module = py::new_str("pyvorn.layout");
  if (!module) return module;
  // namedtuple derives __module__ from the Python frame that calls it, which is some unrelated
  // frame when the call comes from C++. It is therefore set by hand.
  if (PyObject_SetAttrString(type->get(), "__module__", module->get()) < 0) return py::err(py::Error::fetch());
  return type;
}

// The cell makes the class once, so regions from different renders share one type and can be
// compared and tested with isinstance.
Result<Borrowed> region_type() {
  static py::OnceCell cell;
  return cell.get([] { return make_named_tuple("Region", "x y width height"); });
}

Result<Borrowed> layout_render_type() {
  static py::OnceCell cell;
  return cell.get([] { return make_named_tuple("LayoutRender", "region render"); });
}

// Offsets along a split add up sizes of up to 64 bits each, so a position
// may pass 2^64: it is kept exact (a Python int has no bound), where wrapping
// around would put a later child before an earlier one, even on screen.
using Position = unsigned __int128;

// Whether `value` is an int past 2^64 - 1 (anything else is not).
Result<bool> past_u64(Borrowed value) {
  // Told apart first because the comparison below would fail or mislead for other types. A
  // negative int passes this test and then compares as not greater, so it gives false.
  if (!PyLong_Check(value.get())) return false;
  Result<Ref> limit = py::checked(PyLong_FromUnsignedLongLong(~0ULL));
  if (!limit) return py::err(std::move(limit).error());
  const int beyond = PyObject_RichCompareBool(value.get(), limit->get(), Py_GT);
  if (beyond < 0) return py::err(py::Error::fetch());
  return beyond == 1;
}

// Builds a Python int from the two 64-bit halves. For 2^64 + 5 the upper half is 1 and the lower
// is 5, and (1 << 64) | 5 gives the value back.
Result<Ref> position_int(Position v) {
  const uint64_t high = static_cast<uint64_t>(v >> 64);
  Result<Ref> low = py::checked(PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(static_cast<uint64_t>(v))));
  // Returns early for two reasons: the lower half could not be made, or it is already the whole
  // value.
  if (!low || high == 0) return low;
  Result<Ref> upper = py::checked(PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(high)));
  if (!upper) return upper;
  Result<Ref> shift = py::checked(PyLong_FromLong(64));
  if (!shift) return shift;
  Result<Ref> shifted = py::checked(PyNumber_Lshift(upper->get(), shift->get()));
  if (!shifted) return shifted;
  return py::checked(PyNumber_Or(shifted->get(), low->get()));
}

Result<Ref> new_region(Position x, Position y, uint64_t w, uint64_t h) {
  Result<Borrowed> type = region_type();
  if (!type) return py::err(std::move(type).error());
  // The usual case: both positions fit in 64 bits and go straight through the "K" format. If
  // either one is larger, both are built as Python ints, since that format would cut them off.
  if ((x >> 64) == 0 && (y >> 64) == 0) {
    Result<Ref> args = py::checked(Py_BuildValue("(KKKK)", static_cast<unsigned long long>(x),
                                                 static_cast<unsigned long long>(y), static_cast<unsigned long long>(w),
                                                 static_cast<unsigned long long>(h)));
    if (!args) return args;
    return py::call_tuple(*type, *args, Borrowed());
  }
  Result<Ref> xr = position_int(x);
  if (!xr) return xr;
  Result<Ref> yr = position_int(y);
  if (!yr) return yr;
  Result<Ref> args = py::checked(Py_BuildValue("(OOKK)", xr->get(), yr->get(), static_cast<unsigned long long>(w),
                                               static_cast<unsigned long long>(h)));
  if (!args) return args;
  return py::call_tuple(*type, *args, Borrowed());
}

// Declared ahead because the method table below needs its address, while its body relies on
// divide, defined much further down.
PyObject* divide_call(PyObject* self, PyObject* args);

PyMethodDef DIVIDE_DEF = {"_divide", &divide_call, METH_VARARGS, nullptr};

constexpr const char* SPLITTER_SOURCE =
    "class Splitter:\n"
    "    \"\"\"`pyvorn.layout.Splitter`: the base class of the splitters.\"\"\"\n"
    "    __slots__ = ()\n"
    "    name = ''\n"
    "\n"
    "class RowSplitter(Splitter):\n"
    "    \"\"\"`pyvorn.layout.RowSplitter`: split a region into side-by-side children.\"\"\"\n"
    "    __slots__ = ()\n"
    "    name = 'row'\n"
    "    def get_tree_icon(self):\n"
    "        \"\"\"The markup of the icon a layout tree shows for this split.\"\"\"\n"
    "        return '[layout.tree.row]\\u2b0c'\n"
    "    def divide(self, children, region):\n"
    "        \"\"\"(child, region) for each child: `region` shared out side by side.\n"
    "\n"
    "        Arguments:\n"
    "          children  the layouts.\n"
    "          region    the Region to share out.\n"
    "        \"\"\"\n"
    "        return _divide(True, children, region)\n"
    "\n"
    "class ColumnSplitter(Splitter):\n"
    "    \"\"\"`pyvorn.layout.ColumnSplitter`: split a region into stacked children.\"\"\"\n"
    "    __slots__ = ()\n"
    "    name = 'column'\n"
    "    def get_tree_icon(self):\n"
    "        \"\"\"The markup of the icon a layout tree shows for this split.\"\"\"\n"
    "        return '[layout.tree.column]\\u2b0d'\n"
    "    def divide(self, children, region):\n"
    "        \"\"\"(child, region) for each child: `region` shared out top to bottom.\n"
    "\n"
    "        Arguments:\n"
    "          children  the layouts.\n"
    "          region    the Region to share out.\n"
    "        \"\"\"\n"
    "        return _divide(False, children, region)\n"
    "\n"
    "for _c in (Splitter, RowSplitter, ColumnSplitter):\n"
    "    _c.__module__ = 'pyvorn.layout'\n"
    "del _c\n";

// The namespace that defines the three splitter classes.
Result<Ref> make_splitters() {
  Result<Ref> code = py::checked(Py_CompileString(SPLITTER_SOURCE, "pyvorn/layout.py", Py_file_input));
  if (!code) return code;
  // The source runs in a dict of its own. The methods of the classes keep that dict as their
  // globals, which is where divide finds _divide when it is called.
  Result<Ref> globals = py::checked(PyDict_New());
  if (!globals) return globals;
  Result<Ref> divide = py::checked(PyCFunction_New(&DIVIDE_DEF, nullptr));
  if (!divide) return divide;
  Result<Ref> name = py::new_str("pyvorn.layout");
  if (!name) return name;
  // Code run this way needs __builtins__ for the class statements to work, and __name__ to give
  // the classes a module while they are being created.
  if (PyDict_SetItemString(globals->get(), "__builtins__", PyEval_GetBuiltins()) < 0 ||
      PyDict_SetItemString(globals->get(), "__name__", name->get()) < 0 ||
      PyDict_SetItemString(globals->get(), "_divide", divide->get()) < 0)
    return py::err(py::Error::fetch());
  Result<Ref> ran = py::checked(PyEval_EvalCode(code->get(), globals->get(), globals->get()));
  if (!ran) return ran;
  // The dict is the result, not one class out of it: splitter_class looks the three names up in it
  // later.
  return globals;
}

// Compiles the source on first use and then hands out the same dict. Running it again would create
// different classes, and isinstance tests against the earlier ones would fail.
Result<Borrowed> splitter_namespace() {
  static py::OnceCell cell;
  return cell.get(&make_splitters);
}

Result<Ref> splitter_class(const char* name) {
  Result<Borrowed> ns = splitter_namespace();
  if (!ns) return py::err(std::move(ns).error());
  // PyDict_GetItemString reports a missing key and a failed lookup alike as null, so both end up
  // as the internal failure below.
  PyObject* cls = PyDict_GetItemString(ns->get(), name);  // borrowed
  if (!cls) return py::err(py::internal_failure(fmt::format("the splitter class {} is missing", name)));
  return Ref::borrow(cls);
}

Result<bool> is_instance(Borrowed obj, const char* class_name) {
  Result<Ref> cls = splitter_class(class_name);
  if (!cls) return py::err(std::move(cls).error());
  int r = PyObject_IsInstance(obj.get(), cls->get());
  if (r < 0) return py::err(py::Error::fetch());
  return r == 1;
}

// Accepts a splitter object or the strings "row" and "column". The order of the tests matters:
// RowSplitter and ColumnSplitter derive from Splitter, so testing the base first would refuse them
// too. After the two known classes, a match on the base means some other kind of splitter.
Result<Split> splitter_arg(Borrowed value) {
  Result<bool> row = is_instance(value, "RowSplitter");
  if (!row) return py::err(std::move(row).error());
  if (*row) return Split::Row;
  Result<bool> column = is_instance(value, "ColumnSplitter");
  if (!column) return py::err(std::move(column).error());
  if (*column) return Split::Column;
  Result<bool> other = is_instance(value, "Splitter");
  if (!other) return py::err(std::move(other).error());
  if (*other)
    return py::err(py::not_implemented_error("pyvorn layouts split only with RowSplitter and ColumnSplitter"));
  // Whatever is not a splitter object must convert to a string, so a wrong type fails here, and an
  // unknown word such as "grid" gets as far as NoSplitter.
  Result<std::string> text = py::From<std::string>::convert(value);
  if (!text) return py::err(std::move(std::move(text).error().while_processing("splitter")));
  if (*text == "row") return Split::Row;
  if (*text == "column") return Split::Column;
  Result<std::string> r = py::repr_of(value);
  if (!r) return py::err(std::move(r).error());
  return py::err(errors::NoSplitter::new_err(fmt::format("No splitter called {}", *r)));
}

const char* split_name(Split s) { return s == Split::Row ? "row" : "column"; }
const char* split_icon(Split s) {
  return s == Split::Row ? "[layout.tree.row]\u2b0c" : "[layout.tree.column]\u2b0d";
}

// ---- the repr

Result<std::vector<std::string>> repr_parts(const PyLayout& l) {
  std::vector<std::string> parts;
  // The name is quoted by Python's own repr, so quotes and escapes look as they would in Python.
  // An empty name is still set and shows as name=''.
  if (l.name) {
    Result<Ref> n = py::new_str(*l.name);
    if (!n) return py::err(std::move(n).error());
    Result<std::string> r = py::repr_of(*n);
    if (!r) return py::err(std::move(r).error());
    parts.push_back("name=" + *r);
  }
  if (l.size) parts.push_back(fmt::format("size={}", *l.size));
  // Left out at the constructor's default of 1, so a layout made without arguments shows as
  // Layout().
  if (l.minimum_size != 1) parts.push_back(fmt::format("minimum_size={}", l.minimum_size));
  if (l.ratio != 1) parts.push_back(fmt::format("ratio={}", l.ratio));
  return parts;
}

std::string one_line(const std::vector<std::string>& parts) {
  std::string out = "Layout(";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += ", ";
    out += parts[i];
  }
  return out + ")";
}

// The repr of a layout, wrapped one part per line when it does not fit.
class PrettyRepr final : public vorn::Renderable {
 public:
  explicit PrettyRepr(std::vector<std::string> parts) : parts_(std::move(parts)) {}

  // With name='a' and size=3 the line Layout(name='a', size=3) takes 24 cells. It stays whole at
  // width 24 or more; at 20 it becomes four lines, the opening, two indented parts with a comma
  // after the first, and the closing bracket.
  std::vector<std::string> lines(std::size_t width) const {
    std::string line = one_line(parts_);
    // Without parts there is nothing to wrap, so "Layout()" is returned even when it is wider than
    // the space.
    if (parts_.empty() || vorn::cells::cell_len(line) <= width) return {line};
    std::vector<std::string> out{"Layout("};
    for (std::size_t i = 0; i < parts_.size(); ++i) out.push_back("    " + parts_[i] + (i + 1 < parts_.size() ? "," : ""));
    out.push_back(")");
    return out;
  }

  Segments vorn_render(const vorn::Console& console, const vorn::ConsoleOptions& options) const override {
    std::string joined;
    for (const std::string& l : lines(options.max_width)) {
      if (!joined.empty()) joined += "\n";
      joined += l;
    }
    vorn::Text text = vorn::Text::styled(joined, vorn::StyleType("pretty"));
    // The highlighter adds its spans over the "pretty" base style, so it has to run after the text
    // has been joined and before it is rendered.
    vorn::ReprHighlighter().highlight(text);
    return vorn::text_render::render(text, console, options);
  }
  vorn::Measurement measure(const vorn::Console&, const vorn::ConsoleOptions& options) const override {
    std::size_t widest = 0;
    // Uses the same wrapping as rendering does, so the measured width is that of the lines that
    // will be shown. Minimum and maximum are equal because the lines are laid out for this one
    // width.
    for (const std::string& l : lines(options.max_width)) widest = std::max(widest, vorn::cells::cell_len(l));
    return {widest, widest};
  }

 private:
  std::vector<std::string> parts_;
};

// A leaf without content: a blue panel titled with its name and size.
class PlaceholderRender final : public vorn::Renderable {
 public:
  PlaceholderRender(std::vector<std::string> parts, std::optional<std::string> name_repr)
      : parts_(std::move(parts)), name_repr_(std::move(name_repr)) {}

  Segments vorn_render(const vorn::Console& console, const vorn::ConsoleOptions& options) const override {
    const std::size_t width = options.max_width;
    // Worked out once and used twice: in the title and as the panel's height. The two numbers
    // therefore agree even when the options fix no height.
    const std::size_t height = ambient_height(console, options);
    std::string size = fmt::format("({} x {})", width, height);
    vorn::Text title(name_repr_ ? *name_repr_ + " " + size : size);
    vorn::ReprHighlighter().highlight(title);
    AlignSettings settings;
    settings.align = vorn::HorizontalAlign::Center;
    settings.vertical = vorn::VerticalAlign::Middle;
    vorn::Panel panel(align_render(std::make_unique<PrettyRepr>(parts_), settings));
    // The title is set as markup, so the highlighted text is turned back into tags; passing its
    // plain text would lose the colours.
    panel.title = text_markup(title);
    vorn::Style border;
    border.set_color(vorn::Color::parse("blue").value());
    panel.border_style = vorn::StyleType(border);
    vorn::ConsoleOptions o = options;
    o.height = height;
    return panel.vorn_render(console, o);
  }
  vorn::Measurement measure(const vorn::Console&, const vorn::ConsoleOptions& options) const override {
    return {options.max_width, options.max_width};
  }

 private:
  std::vector<std::string> parts_;
  std::optional<std::string> name_repr_;
};

// ---- Layout

Result<PyLayout> make(Borrowed renderable, std::optional<std::string> name, std::optional<uint64_t> size,
                      uint64_t minimum_size, uint64_t ratio, bool visible) {
  PyLayout l;
  // The argument is tested for truth, not just for None, so an empty string given to the
  // constructor also leaves the placeholder in place. The test may run Python code, and its error
  // is passed on.
  Result<bool> truth = py::truth(renderable ? renderable : Borrowed(Py_None));
  if (!truth) return py::err(std::move(truth).error());
  if (*truth) l.renderable = Ref::borrow(renderable);
  l.name = std::move(name);
  l.size = size;
  l.minimum_size = minimum_size;
  l.ratio = ratio;
  l.visible = visible;
  // A new layout starts with an empty dict, so its map can be read before the first render.
  Result<Ref> map = py::checked(PyDict_New());
  if (!map) return py::err(std::move(map).error());
  l.map = std::move(map).value();
  return l;
}

// Wraps an item given to a split. There is no truth test here, unlike in make: split("") gives a
// child whose content is the empty string, not a placeholder.
Result<Ref> new_layout_object(Borrowed renderable) {
  PyLayout l;
  l.renderable = Ref::borrow(renderable);
  Result<Ref> map = py::checked(PyDict_New());
  if (!map) return map;
  l.map = std::move(map).value();
  return py::checked(py::to_python(std::move(l)));
}

// Layouts are taken as they are, so the caller's own object becomes the child and later changes to
// it show in the tree. Callers run this before touching the parent, and a failure therefore leaves
// the parent as it was.
Result<std::vector<Ref>> wrap_items(Borrowed items) {
  std::vector<Ref> out;
  for (Py_ssize_t i = 0; items && i < PyTuple_Size(items.get()); ++i) {
    Borrowed item = PyTuple_GetItem(items.get(), i);
    if (as_layout(item)) {
      out.push_back(Ref::borrow(item));
      continue;
    }
    Result<Ref> l = new_layout_object(item);
    if (!l) return py::err(std::move(l).error());
    out.push_back(std::move(l).value());
  }
  return out;
}

// Changes a layout reached through `self` (no Python code runs meanwhile).
template <typename F>
Result<Unit> change(Borrowed self, F&& f) {
  // The exclusive hold fails when the layout is already in use, and the caller gets an error in
  // place of a change made underneath a reader. The function passed in must not call back into
  // Python, since the hold lasts until it returns.
  py::ExclusiveBorrow hold(self.get());
  if (!hold.ok()) return py::err(py::already_borrowed());
  f(*py::instance_value<PyLayout>(self));
  return Unit{};
}

Result<Unit> split(Borrowed self, Borrowed layouts, Borrowed splitter) {
  Result<std::vector<Ref>> items = wrap_items(layouts);
  if (!items) return py::err(std::move(items).error());
  // Without a splitter argument a split is a column, whatever the layout was using before.
  Split s = Split::Column;
  if (splitter && !splitter.is_none()) {
    Result<Split> r = splitter_arg(splitter);
    if (!r) return py::err(std::move(r).error());
    s = *r;
  }
  // Children and direction change under one hold, so no reader finds the new children with the old
  // direction. The earlier children are replaced; add_split is the way to keep them.
  return change(self, [&](PyLayout& l) {
    l.children = std::move(*items);
    l.splitter = s;
  });
}

// The direction is a template argument, which gives split_row and split_column a function each and
// makes a check of the splitter unnecessary.
template <Split S>
Result<Unit> split_as(Borrowed self, Borrowed layouts) {
  Result<std::vector<Ref>> items = wrap_items(layouts);
  if (!items) return py::err(std::move(items).error());
  return change(self, [&](PyLayout& l) {
    l.children = std::move(*items);
    l.splitter = S;
  });
}

Result<Unit> add_split(Borrowed self, Borrowed layouts) {
  Result<std::vector<Ref>> items = wrap_items(layouts);
  if (!items) return py::err(std::move(items).error());
  // The splitter is left alone: on a layout that was not split before, the children use the
  // direction it already holds, a column by default.
  return change(self, [&](PyLayout& l) {
    for (Ref& r : *items) l.children.push_back(std::move(r));
  });
}

// Direction and content are kept, so the layout shows its earlier renderable again.
void unsplit(PyLayout& l) { l.children.clear(); }
// Stores the object without looking at its value or at the children. In a split layout it stays
// out of sight until unsplit is called.
void update(PyLayout& l, Borrowed renderable) { l.renderable = Ref::borrow(renderable); }

// Searches depth first, the layout itself before its children and those from first to last. When a
// name occurs twice the first one in that order wins. Hidden layouts are searched too. A null
// reference means not found and is not an error.
Result<Ref> find(Borrowed self, std::string_view name) {
  std::vector<Ref> stack{Ref::borrow(self)};
  std::size_t examined = 0;
  while (!stack.empty()) {
    // Reaching the limit ends the search as not found, where region_walk and get_tree raise the
    // error for a layout that contains itself.
    if (examined >= WALK_LIMIT) break;
    // Takes over the reference, so the layout stays alive after it leaves the stack and can be
    // returned as it is.
    Ref current = std::move(stack.back());
    stack.pop_back();
    const PyLayout* l = as_layout(current);
    if (!l) continue;
    if (l->name && *l->name == name) return current;
    // Pushed last to first because the stack gives back the latest entry first, and the first
    // child has to be looked at first.
    for (auto it = l->children.rbegin(); it != l->children.rend(); ++it) stack.push_back(*it);
    ++examined;
  }
  return Ref();
}

Result<Ref> get(Borrowed self, std::string name) {
  Result<Ref> found = find(self, name);
  if (!found || *found) return found;
  return Ref::none();
}

// Building the message calls Python's repr, which can itself fail. The result is therefore either
// the KeyError to raise or the error met while making it, and subscript returns whichever it gets.
Result<py::Error> not_found(std::string_view name) {
  Result<Ref> n = py::new_str(name);
  if (!n) return py::err(std::move(n).error());
  Result<std::string> r = py::repr_of(*n);
  if (!r) return py::err(std::move(r).error());
  return py::key_error(fmt::format("No layout with name {}", *r));
}

Result<Ref> subscript(Borrowed self, Borrowed key) {
  if (!PyUnicode_Check(key.get())) return py::err(std::move(py::not_an_instance(key, "str").while_processing("name")));
  Result<std::string> name = py::From<std::string>::convert(key);
  if (!name) return py::err(std::move(name).error());
  Result<Ref> found = find(self, *name);
  if (!found || *found) return found;
  Result<py::Error> e = not_found(*name);
  return py::err(e ? std::move(*e) : std::move(e).error());
}

Result<Ref> placeholder(Borrowed self) { return py::checked(py::to_python(PyPlaceholder{Ref::borrow(self)})); }

// What a leaf shows: itself when split, else its renderable, else a placeholder.
Result<Ref> content_of(Borrowed self) {
  const PyLayout* l = as_layout(self);
  // Looks at the children whether or not they are visible. A layout with nothing but hidden
  // children therefore gives itself, a case render_map handles separately.
  if (!l->children.empty()) return Ref::borrow(self);
  if (l->renderable) return l->renderable;
  return placeholder(self);
}

Result<Ref> get_renderable(Borrowed self) { return content_of(self); }

// Builds a new list on each read. Appending to it does not change the layout; split and add_split
// do that.
Result<Ref> get_children(const PyLayout& l) {
  Result<Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  for (const Ref& c : l.children) {
    const PyLayout* child = as_layout(c);
    if (child && !child->visible) continue;
    if (PyList_Append(list->get(), c.get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

Result<Ref> get_splitter(const PyLayout& l) {
  Result<Ref> cls = splitter_class(l.splitter == Split::Row ? "RowSplitter" : "ColumnSplitter");
  if (!cls) return cls;
  // A fresh instance on each read. The layout stores the direction alone, so nothing kept on a
  // returned splitter object comes back later.
  return py::call(*cls);
}
Result<Unit> set_splitter(Borrowed self, Borrowed value) {
  // Converted before the layout is held, because the checks in splitter_arg may run Python code.
  Result<Split> s = splitter_arg(value);
  if (!s) return py::err(std::move(s).error());
  return change(self, [&](PyLayout& l) { l.splitter = *s; });
}

Ref get_map(const PyLayout& l) { return l.map ? l.map : Ref::none(); }
std::optional<std::string> get_name(const PyLayout& l) { return l.name; }
void set_name(PyLayout& l, std::optional<std::string> v) { l.name = std::move(v); }
std::optional<uint64_t> get_size(const PyLayout& l) { return l.size; }
void set_size(PyLayout& l, std::optional<uint64_t> v) { l.size = v; }
uint64_t get_minimum_size(const PyLayout& l) { return l.minimum_size; }
void set_minimum_size(PyLayout& l, uint64_t v) { l.minimum_size = v; }
uint64_t get_ratio(const PyLayout& l) { return l.ratio; }
void set_ratio(PyLayout& l, uint64_t v) { l.ratio = v; }
bool get_visible(const PyLayout& l) { return l.visible; }
void set_visible(PyLayout& l, bool v) { l.visible = v; }

Result<std::string> repr(const PyLayout& l) {
  Result<std::vector<std::string>> parts = repr_parts(l);
  if (!parts) return py::err(std::move(parts).error());
  return one_line(*parts);
}

Result<Ref> vorn_repr(const PyLayout& l) {
  // `name or None`, `size or None`: an empty name and a size of 0 show as None.
  Result<Ref> name = l.name && !l.name->empty() ? py::new_str(*l.name) : Result<Ref>(Ref::none());
  if (!name) return name;
  Result<Ref> size = l.size && *l.size ? py::checked(PyLong_FromUnsignedLongLong(*l.size)) : Result<Ref>(Ref::none());
  if (!size) return size;
  // Each triple is the attribute, its value and a third item equal to the constructor's default:
  // None for name and size, 1 for the other two. "K" is needed since both numbers may use the full
  // 64 bits.
  return py::checked(Py_BuildValue("[(sOO)(sOO)(sKi)(sKi)]", "name", name->get(), Py_None, "size", size->get(),
                                   Py_None, "minimum_size", static_cast<unsigned long long>(l.minimum_size), 1,
                                   "ratio", static_cast<unsigned long long>(l.ratio), 1));
}

// ---- regions and rendering

struct Entry {
  Ref layout;
  // Counted from the top left corner of the root, which lies at 0, 0.
  Position x, y;
  // Sizes stay within 64 bits because they are the root's own size or come from ratio_resolve; the
  // positions can outgrow that by adding up.
  uint64_t w, h;
};

// Gives a region to the root and to each visible layout below it, split layouts included;
// render_map picks the leaves later. It uses a stack of its own in place of recursion, so a deep
// tree does not use up the call stack. The root's own visible flag is not consulted.
Result<std::vector<Entry>> region_walk(Borrowed root, uint64_t width, uint64_t height) {
  std::vector<Entry> stack{Entry{Ref::borrow(root), 0, 0, width, height}};
  std::vector<Entry> out;
  std::size_t taken = 0;
  while (!stack.empty()) {
    // A layout placed somewhere below itself would keep the stack filled for ever. The count of
    // regions taken is what ends such a walk.
    if (taken >= WALK_LIMIT) return py::err(contains_itself());
    Entry e = std::move(stack.back());
    stack.pop_back();
    ++taken;
    const PyLayout* l = as_layout(e.layout);
    std::vector<Ref> visible;
    std::vector<vorn::ratio::Edge> edges;
    if (l) {
      for (const Ref& c : l->children) {
        const PyLayout* child = as_layout(c);
        // A hidden child gets neither a region nor an edge, so the space is divided among its
        // visible siblings alone. The two vectors stay in step, and sizes[i] belongs to
        // visible[i].
        if (!child || !child->visible) continue;
        visible.push_back(c);
        edges.push_back(vorn::ratio::Edge{child->size, child->ratio, child->minimum_size});
      }
    }
    const bool row = l && l->splitter == Split::Row;
    // Copied, not moved, because the entry's position and size are still needed to place the
    // children.
    out.push_back(e);
    if (visible.empty()) continue;
    // A row divides the width and hands its height on unchanged; a column does the reverse. If a
    // row 80 wide starting at x 10 is resolved into 20 and 60, the children start at x 10 and x
    // 30.
    std::vector<uint64_t> sizes = vorn::ratio::ratio_resolve(row ? e.w : e.h, edges);
    Position offset = 0;
    for (std::size_t i = 0; i < visible.size(); ++i) {
      if (row)
        stack.push_back(Entry{visible[i], e.x + offset, e.y, sizes[i], e.h});
      else
        stack.push_back(Entry{visible[i], e.x, e.y + offset, e.w, sizes[i]});
      offset += sizes[i];
    }
  }
  // Sorted by x before y, so regions that share a screen row come from left to right. vorn_console
  // relies on this, as it only ever appends to a row. Entries with equal regions, such as several
  // of size 0, keep the order of the walk.
  std::stable_sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
    return std::tie(a.x, a.y, a.w, a.h) < std::tie(b.x, b.y, b.w, b.h);
  });
  return out;
}

bool has_visible_children(const PyLayout& l) {
  for (const Ref& c : l.children) {
    const PyLayout* child = as_layout(c);
    if (child && child->visible) return true;
  }
  return false;
}

// Reads through Python attributes, so the console and options may be any objects that have them. A
// negative value or one past 64 bits fails in the conversion.
Result<uint64_t> int_attr(Borrowed obj, const char* name) {
  Result<Ref> v = py::getattr(obj, name);
  if (!v) return py::err(std::move(v).error());
  return py::From<uint64_t>::convert(*v);
}

// Works in two passes: the leaves are rendered first, then the regions and the dict are made. An
// error in a leaf thus ends the call before any map exists. The dict keeps the order of
// region_walk, which vorn_console depends on.
Result<Ref> render_map(Borrowed self, Borrowed console, Borrowed options, uint64_t width, uint64_t height) {
  Result<std::vector<Entry>> entries = region_walk(self, width, height);
  if (!entries) return py::err(std::move(entries).error());
  Result<Ref> update_dimensions = py::getattr(options, "update_dimensions");
  if (!update_dimensions) return update_dimensions;
  Result<Ref> render_lines = py::getattr(console, "render_lines");
  if (!render_lines) return render_lines;
  // Holds pointers into the entries, which is valid as long as that vector is not changed until
  // the second pass is over.
  std::vector<std::pair<const Entry*, Ref>> rendered;
  for (const Entry& e : *entries) {
    const PyLayout* l = as_layout(e.layout);
    // Split layouts are passed over: their area is covered by the children, which have entries of
    // their own.
    if (!l || has_visible_children(*l)) continue;
    Result<Ref> w = py::checked(PyLong_FromUnsignedLongLong(e.w));
    if (!w) return w;
    Result<Ref> h = py::checked(PyLong_FromUnsignedLongLong(e.h));
    if (!h) return h;
    // Each leaf is rendered with options narrowed to its own region, so it fills that region and
    // not the whole area.
    Result<Ref> opts = py::call(*update_dimensions, *w, *h);
    if (!opts) return opts;
    // A layout whose children are all hidden shows a blank region (it would
    // otherwise render itself again and again).
    Result<Ref> content = l->children.empty() ? content_of(e.layout) : py::new_str("");
    if (!content) return content;
    Result<Ref> lines = py::call_kw(*render_lines, {*content}, {{"options", *opts}});
    if (!lines) return lines;
    rendered.emplace_back(&e, std::move(lines).value());
  }
  Result<Ref> map = py::checked(PyDict_New());
  if (!map) return map;
  Result<Borrowed> lr_type = layout_render_type();
  if (!lr_type) return py::err(std::move(lr_type).error());
  for (auto& [e, lines] : rendered) {
    Result<Ref> region = new_region(e->x, e->y, e->w, e->h);
    if (!region) return region;
    Result<Ref> value = py::call(*lr_type, *region, lines);
    if (!value) return value;
    // The layout object is the key, so one placed twice in the tree has a single entry: the later
    // region replaces the value, while the entry keeps its first place in the order.
    if (PyDict_SetItem(map->get(), e->layout.get(), value->get()) < 0) return py::err(py::Error::fetch());
  }
  return map;
}

Result<std::optional<uint64_t>> optional_int_attr(Borrowed obj, const char* name) {
  Result<Ref> v = py::getattr(obj, name);
  if (!v) return py::err(std::move(v).error());
  return py::From<std::optional<uint64_t>>::convert(*v);
}

// Takes the sizes as they are given: a height of 0 is used as 0, whereas vorn_console reads it as
// unset. The map is returned without being stored, so refresh_screen goes on using the one from
// vorn_console.
Result<Ref> render(Borrowed self, Borrowed console, Borrowed options) {
  Result<uint64_t> width = int_attr(options, "max_width");
  if (!width) return py::err(std::move(width).error());
  Result<std::optional<uint64_t>> height = optional_int_attr(options, "height");
  if (!height) return py::err(std::move(height).error());
  uint64_t h;
  if (*height) {
    h = **height;
  } else {
    Result<uint64_t> ch = int_attr(console, "height");
    if (!ch) return py::err(std::move(ch).error());
    h = *ch;
  }
  return render_map(self, console, options, *width, h);
}

// A region's row as an unsigned 64-bit value, or none when it is an int
// beyond that (a position past 2^64); other values fail as a conversion.
Result<std::optional<uint64_t>> row_position(Borrowed value) {
  // A failed conversion can mean that the value is too large or that it is no valid position at
  // all. past_u64 tells these apart, and for the second case the first error is the one returned.
  Result<uint64_t> v = py::From<uint64_t>::convert(value);
  if (v) return std::optional<uint64_t>(*v);
  Result<bool> beyond = past_u64(value);
  if (!beyond) return py::err(std::move(beyond).error());
  if (*beyond) return std::optional<uint64_t>();
  return py::err(std::move(v).error());
}

// Draws the area as one flat list of segments. It settles the size, renders the leaves into a map,
// stores that map for refresh_screen, then adds the lines of each region to one list per screen
// row and finally joins the rows. Regions reach a row from left to right, so appending is enough.
Result<Ref> vorn_console(Borrowed self, Borrowed console, Borrowed options) {
  Result<uint64_t> width = int_attr(options, "max_width");
  if (!width) return py::err(std::move(width).error());
  uint64_t w = *width;
  if (w == 0) {
    Result<uint64_t> cw = int_attr(console, "width");
    if (!cw) return py::err(std::move(cw).error());
    w = *cw;
  }
  Result<std::optional<uint64_t>> height = optional_int_attr(options, "height");
  if (!height) return py::err(std::move(height).error());
  // A missing height and a height of 0 are treated alike: both fall back to the console's own.
  uint64_t h = height->value_or(0);
  if (h == 0) {
    Result<uint64_t> ch = int_attr(console, "height");
    if (!ch) return py::err(std::move(ch).error());
    h = *ch;
  }
  // One list per row is made below: the height must be one a console has.
  if (auto r = limits::check_size("height", h, limits::MAX_DIMENSION); !r) return py::err(std::move(r).error());
  Result<Ref> wr = py::checked(PyLong_FromUnsignedLongLong(w));
  if (!wr) return wr;
  Result<Ref> hr = py::checked(PyLong_FromUnsignedLongLong(h));
  if (!hr) return hr;
  // The sizes just settled are written into the options, so that what the leaves see agrees with
  // the regions even when the original options had none.
  Result<Ref> opts = py::call_method(options, "update_dimensions", *wr, *hr);
  if (!opts) return opts;
  Result<Ref> map = render_map(self, console, *opts, w, h);
  if (!map) return map;
  // Stored before the rows are put together. The local reference keeps this map alive even if
  // Python code prints the layout again in the meantime and replaces the stored one.
  if (auto r = change(self, [&](PyLayout& l) { l.map = *map; }); !r) return py::err(std::move(r).error());

  std::vector<Ref> rows(h);
  for (Ref& r : rows) {
    r = Ref::steal(PyList_New(0));
    if (!r) return py::err(py::Error::fetch());
  }
  // How far into the area each row's pieces reach, so that a region to the
  // right of a part that no leaf covers (the fixed sizes of a split's
  // children falling short of its width) starts at its own column rather
  // than where the pieces before it ended.
  std::vector<uint64_t> reached(h, 0);
  // The values are taken first: reading the lines may run Python code.
  Result<Ref> values = py::checked(PyDict_Values(map->get()));
  if (!values) return values;
  for (Py_ssize_t k = 0; k < PyList_Size(values->get()); ++k) {
    Borrowed value = PyList_GetItem(values->get(), k);
    Borrowed region = PyTuple_GetItem(value.get(), 0);
    Borrowed lines = PyTuple_GetItem(value.get(), 1);
    if (!region || !lines) return py::err(py::Error::fetch());
    // The map is an ordinary dict that Python code can reach, so the shape of each region is
    // checked before its items are read.
    if (!PyTuple_Check(region.get()) || PyTuple_Size(region.get()) != 4)
      return py::err(py::not_an_instance(region, "Region"));
    Result<std::optional<uint64_t>> y = row_position(PyTuple_GetItem(region.get(), 1));
    if (!y) return py::err(std::move(y).error());
    Result<uint64_t> rh = py::From<uint64_t>::convert(PyTuple_GetItem(region.get(), 3));
    if (!rh) return py::err(std::move(rh).error());
    // A region starting past 2^64 rows is below every row.
    if (!*y || **y >= h) continue;
    const uint64_t top = **y;
    Result<std::optional<uint64_t>> x = row_position(PyTuple_GetItem(region.get(), 0));
    if (!x) return py::err(std::move(x).error());
    Result<uint64_t> rw = py::From<uint64_t>::convert(PyTuple_GetItem(region.get(), 2));
    if (!rw) return py::err(std::move(rw).error());
    // Blanks are put only inside the area: past it nothing shows.
    const uint64_t left = std::min(x->value_or(w), w);
    Result<Ref> seq = py::checked(PySequence_List(lines.get()));
    if (!seq) return py::err(std::move(seq).error());
    const Py_ssize_t n = PyList_Size(seq->get());
    // Stops at the region's height, at the lines there are, or at the bottom of the area,
    // whichever comes first. The subtraction cannot wrap, because regions with top at or below h
    // were skipped above.
    for (uint64_t i = 0; i < *rh && static_cast<Py_ssize_t>(i) < n && i < h - top; ++i) {
      PyObject* row = rows[top + i].get();
      Result<Ref> line = py::checked(PySequence_List(PyList_GetItem(seq->get(), static_cast<Py_ssize_t>(i))));
      if (!line) return line;
      uint64_t& at = reached[top + i];
      // In an area 80 wide with one region at x 0 of width 20 and the next at x 50 of width 10,
      // the row has reached 20. So 30 blanks are added, the second piece starts at 50, and the row
      // then stands at 60.
      if (at < left) {
        Result<Ref> blank = segment::to_python(vorn::Segment(std::string(left - at, ' ')));
        if (!blank) return blank;
        if (PyList_Append(row, blank->get()) < 0) return py::err(py::Error::fetch());
      }
      // Advances by the region's width and not by the cells of the line, which relies on
      // render_lines having filled the line to that width. The width is limited to that of the
      // area, so an oversized region cannot add more than that in one step.
      at = std::max(at, left) + std::min(*rw, w);
      // Assigning to the empty slice at the end extends the list in place, without making a new
      // one.
      if (PyList_SetSlice(row, PyList_Size(row), PyList_Size(row), line->get()) < 0)
        return py::err(py::Error::fetch());
    }
  }
  Result<Ref> newline = segment::to_python(vorn::Segment::line());
  if (!newline) return newline;
  Result<Ref> out = py::checked(PyList_New(0));
  if (!out) return out;
  // Each row is followed by a newline, the last one included, and a row that no region touched
  // becomes an empty line.
  for (Ref& row : rows) {
    if (PyList_SetSlice(out->get(), PyList_Size(out->get()), PyList_Size(out->get()), row.get()) < 0 ||
        PyList_Append(out->get(), newline->get()) < 0)
      return py::err(py::Error::fetch());
  }
  return out;
}

Result<Unit> refresh_screen(Borrowed self, Borrowed console, std::string layout_name) {
  Result<Ref> name = py::new_str(layout_name);
  if (!name) return py::err(std::move(name).error());
  // Goes through subscript, so an unknown name raises the same KeyError as layout[...] does.
  Result<Ref> found = subscript(self, *name);
  if (!found) return py::err(std::move(found).error());
  const PyLayout* me = as_layout(self);
  // Keeps its own reference to the map. Rendering below may run Python code that prints this
  // layout again and replaces the stored map, and the result must still go into the one the region
  // came from.
  Ref map = me->map;
  // This lookup, unlike PyDict_GetItem, leaves an error set when hashing or comparing fails, which
  // lets the code below tell that from a missing entry.
  PyObject* entry = map ? PyDict_GetItemWithError(map.get(), found->get()) : nullptr;  // borrowed
  if (!entry) {
    if (PyErr_Occurred()) return py::err(py::Error::fetch());
    // The name exists but has no region, for instance because the layout was split, hidden or not
    // yet printed. The KeyError carries the layout object, where an unknown name gives a message.
    PyErr_SetObject(PyExc_KeyError, found->get());
    return py::err(py::Error::fetch());
  }
  // The entry is borrowed from the dict and is replaced further down, so it is held here together
  // with its region.
  Ref kept = Ref::borrow(entry);
  Ref region = Ref::borrow(PyTuple_GetItem(kept.get(), 0));
  if (!region) return py::err(py::Error::fetch());
  if (!PyTuple_Check(region.get()) || PyTuple_Size(region.get()) != 4)
    return py::err(py::not_an_instance(region, "Region"));
  // The position may lie past 2^64 (it is handed on as it is); the size is
  // what a region gets from a split, at most 2^64 - 1.
  for (Py_ssize_t k = 0; k < 2; ++k) {
    // The converted position is thrown away: the call serves as a check, and the Python ints
    // themselves are passed on to the console.
    Result<std::optional<uint64_t>> at = row_position(PyTuple_GetItem(region.get(), k));
    if (!at) return py::err(std::move(at).error());
  }
  Result<uint64_t> size[2] = {
      py::From<uint64_t>::convert(PyTuple_GetItem(region.get(), 2)),
      py::From<uint64_t>::convert(PyTuple_GetItem(region.get(), 3)),
  };
  for (Result<uint64_t>& v : size) {
    if (!v) return py::err(std::move(v).error());
  }
  Result<Ref> options = py::getattr(console, "options");
  if (!options) return py::err(std::move(options).error());
  Result<Ref> w = py::checked(PyLong_FromUnsignedLongLong(*size[0]));
  Result<Ref> h = py::checked(PyLong_FromUnsignedLongLong(*size[1]));
  if (!w || !h) return py::err(py::internal_failure("an integer could not be made"));
  Result<Ref> opts = py::call_method(*options, "update_dimensions", *w, *h);
  if (!opts) return py::err(std::move(opts).error());
  Result<Ref> render_lines = py::getattr(console, "render_lines");
  if (!render_lines) return py::err(std::move(render_lines).error());
  // Hands over the layout itself with options of exactly its old region, so the new lines cover
  // the same cells as before. A changed size or ratio has no effect until the next full print.
  Result<Ref> lines = py::call_kw(*render_lines, {*found}, {{"options", *opts}});
  if (!lines) return py::err(std::move(lines).error());
  Result<Borrowed> lr_type = layout_render_type();
  if (!lr_type) return py::err(std::move(lr_type).error());
  Result<Ref> value = py::call(*lr_type, region, *lines);
  if (!value) return py::err(std::move(value).error());
  // The new lines replace the old under the same key and with the same region, so the map agrees
  // with what is about to be written.
  if (PyDict_SetItem(map.get(), found->get(), value->get()) < 0) return py::err(py::Error::fetch());
  const Ref x = Ref::borrow(PyTuple_GetItem(region.get(), 0));
  const Ref y = Ref::borrow(PyTuple_GetItem(region.get(), 1));
  // Comes last, so a failure while rendering leaves the screen as it was.
  Result<Ref> done = py::call_method(console, "update_screen_lines", *lines, x, y);
  if (!done) return py::err(std::move(done).error());
  return Unit{};
}

// ---- the tree of a layout

Result<Ref> summary_of(Borrowed layout) { return py::checked(py::to_python(PyLayoutSummary{Ref::borrow(layout)})); }

// Builds a Python Tree through its public add method. Labels are summaries that hold the layouts,
// so names and sizes are read when the tree is printed, whereas its structure is fixed now. Hidden
// layouts are included, since the children are read directly and not through get_children.
Result<Ref> get_tree(Borrowed self) {
  Result<Ref> tree_class = py::import_attr("pyvorn._native", "Tree");
  if (!tree_class) return tree_class;
  // The guide lines below a node take the style of the way that node is split, for instance
  // "layout.tree.row".
  auto guide = [](Borrowed layout) {
    const PyLayout* l = as_layout(layout);
    return py::new_str(fmt::format("layout.tree.{}", split_name(l ? l->splitter : Split::Column)));
  };
  Result<Ref> label = summary_of(self);
  if (!label) return label;
  Result<Ref> g = guide(self);
  if (!g) return g;
  Result<Ref> root = py::call_kw(*tree_class, {*label}, {{"guide_style", *g}, {"highlight", Py_True}});
  if (!root) return root;
  // Pairs a tree node with the layout whose children still have to be added to it.
  std::vector<std::pair<Ref, Ref>> stack{{*root, Ref::borrow(self)}};
  std::size_t expanded = 0;
  while (!stack.empty()) {
    if (expanded >= WALK_LIMIT) return py::err(contains_itself());
    auto [node, layout] = std::move(stack.back());
    stack.pop_back();
    const PyLayout* l = as_layout(layout);
    // Copied because the calls in the loop run Python code, which could split the layout again
    // while its children are being read.
    std::vector<Ref> children = l ? l->children : std::vector<Ref>();
    std::vector<std::pair<Ref, Ref>> added;
    for (const Ref& child : children) {
      Result<Ref> child_label = summary_of(child);
      if (!child_label) return child_label;
      Result<Ref> cg = guide(child);
      if (!cg) return cg;
      Result<Ref> add = py::getattr(node, "add");
      if (!add) return add;
      Result<Ref> child_node = py::call_kw(*add, {*child_label}, {{"guide_style", *cg}});
      if (!child_node) return child_node;
      added.emplace_back(std::move(child_node).value(), child);
    }
    // The nodes already hang in the tree in the right order; the reverse push just has the first
    // child expanded before its siblings.
    for (auto it = added.rbegin(); it != added.rend(); ++it) stack.push_back(std::move(*it));
    ++expanded;
  }
  return root;
}

// ---- the splitters' divide

// An int from 2^64 up to 2^128 - 1 as a position; none for any other value.
Result<std::optional<Position>> far_position(Borrowed value) {
  Result<bool> beyond = past_u64(value);
  if (!beyond) return py::err(std::move(beyond).error());
  if (!*beyond) return std::optional<Position>();
  Result<Ref> limit = py::checked(PyLong_FromUnsignedLongLong(~0ULL));
  if (!limit) return py::err(std::move(limit).error());
  Result<Ref> shift = py::checked(PyLong_FromLong(64));
  if (!shift) return py::err(std::move(shift).error());
  // Splits the value by shifting and masking: 2^64 + 5 gives 1 and 5, which the last line puts
  // together again.
  Result<Ref> high = py::checked(PyNumber_Rshift(value.get(), shift->get()));
  if (!high) return py::err(std::move(high).error());
  Result<Ref> low = py::checked(PyNumber_And(value.get(), limit->get()));
  if (!low) return py::err(std::move(low).error());
  // For a value of 2^128 or more the upper part does not fit in 64 bits, so the conversion fails
  // here and the position is not cut short.
  Result<uint64_t> h = py::From<uint64_t>::convert(*high);
  if (!h) return py::err(std::move(h).error());
  Result<uint64_t> l = py::From<uint64_t>::convert(*low);
  if (!l) return py::err(std::move(l).error());
  return std::optional<Position>((Position(*h) << 64) | *l);
}

// The body behind RowSplitter.divide and ColumnSplitter.divide. Any tuple of four numbers is
// accepted as a region. Unlike region_walk it divides among the children exactly as given, without
// looking at whether they are visible, so the caller chooses which to pass.
Result<Ref> divide(bool row, Borrowed children, Borrowed region) {
  if (!PyTuple_Check(region.get()) || PyTuple_Size(region.get()) != 4)
    return py::err(std::move(py::not_an_instance(region, "tuple").while_processing("region")));
  // The position may be one a division made past 2^64; the size is at most
  // 2^64 - 1, as a division makes it.
  Position at[2];
  uint64_t v[4] = {};
  for (Py_ssize_t i = 0; i < 4; ++i) {
    Borrowed item = PyTuple_GetItem(region.get(), i);
    Result<uint64_t> r = py::From<uint64_t>::convert(item);
    if (r) {
      v[i] = *r;
      if (i < 2) at[i] = *r;
      continue;
    }
    // The second attempt is for x and y alone. A width or height that does not fit gets the empty
    // value and so ends in the error of its first conversion.
    Result<std::optional<Position>> far = i < 2 ? far_position(item) : Result<std::optional<Position>>(std::nullopt);
    if (!far) return py::err(std::move(std::move(far).error().while_processing("region")));
    if (!*far) return py::err(std::move(std::move(r).error().while_processing("region")));
    at[i] = **far;
  }
  // Makes a list of the children first, so that a generator can be read twice: once for the edges
  // and once for the pairs.
  Result<Ref> list = py::checked(PySequence_List(children.get()));
  if (!list) return list;
  std::vector<vorn::ratio::Edge> edges;
  for (Py_ssize_t i = 0; i < PyList_Size(list->get()); ++i) {
    Borrowed child = PyList_GetItem(list->get(), i);
    // The three attributes are read through Python, so an object that merely has size, ratio and
    // minimum_size can be divided like a Layout.
    Result<std::optional<uint64_t>> size = optional_int_attr(child, "size");
    if (!size) return py::err(std::move(size).error());
    Result<uint64_t> ratio = int_attr(child, "ratio");
    if (!ratio) return py::err(std::move(ratio).error());
    Result<uint64_t> minimum = int_attr(child, "minimum_size");
    if (!minimum) return py::err(std::move(minimum).error());
    edges.push_back(vorn::ratio::Edge{*size, *ratio, *minimum});
  }
  std::vector<uint64_t> sizes = vorn::ratio::ratio_resolve(row ? v[2] : v[3], edges);
  Result<Ref> out = py::checked(PyList_New(0));
  if (!out) return out;
  Position offset = 0;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    // Region (5, 0, 30, 10) divided as a row into 10 and 20 gives (5, 0, 10, 10) and (15, 0, 20,
    // 10). The offset grows after each region is made, so the first child starts at the region's
    // own corner.
    Result<Ref> r = row ? new_region(at[0] + offset, at[1], sizes[i], v[3]) : new_region(at[0], at[1] + offset, v[2], sizes[i]);
    if (!r) return r;
    offset += sizes[i];
    Result<Ref> pair = py::tuple_of({PyList_GetItem(list->get(), static_cast<Py_ssize_t>(i)), *r});
    if (!pair) return pair;
    if (PyList_Append(out->get(), pair->get()) < 0) return py::err(py::Error::fetch());
  }
  return out;
}

PyObject* divide_call(PyObject*, PyObject* args) {
  try {
    // Three are expected here although the message speaks of two: the Python methods put the
    // direction in front of the caller's own two arguments.
    if (PyTuple_Size(args) != 3) {
      PyErr_SetString(PyExc_TypeError, "divide() takes exactly 2 arguments");
      return nullptr;
    }
    // The direction is compared by identity, which holds because the splitter source passes the
    // literals True and False.
    Result<Ref> r = divide(PyTuple_GetItem(args, 0) == Py_True, PyTuple_GetItem(args, 1), PyTuple_GetItem(args, 2));
    if (!r) return py::raise(std::move(r).error());
    return r->release();
  } catch (...) {
    py::raise_current_cxx_exception();
    return nullptr;
  }
}

// ---- the placeholder and summary classes

Ref get_placeholder_layout(const PyPlaceholder& p) { return p.layout ? p.layout : Ref::none(); }

// Reads the layout when it is printed and copies what is needed into the PlaceholderRender, which
// then no longer depends on the Python object. Without a layout the panel shows "Layout()" and a
// title with just the size.
Result<std::unique_ptr<vorn::Renderable>> placeholder_to_renderable(const PyPlaceholder& p) {
  const PyLayout* l = as_layout(p.layout);
  std::vector<std::string> parts;
  std::optional<std::string> name_repr;
  if (l) {
    Result<std::vector<std::string>> r = repr_parts(*l);
    if (!r) return py::err(std::move(r).error());
    parts = std::move(r).value();
    if (l->name) {
      Result<Ref> n = py::new_str(*l->name);
      if (!n) return py::err(std::move(n).error());
      Result<std::string> nr = py::repr_of(*n);
      if (!nr) return py::err(std::move(nr).error());
      name_repr = std::move(*nr);
    }
  }
  return std::unique_ptr<vorn::Renderable>(new PlaceholderRender(std::move(parts), std::move(name_repr)));
}

Result<std::unique_ptr<vorn::Renderable>> summary_to_renderable(const PyLayoutSummary& s) {
  const PyLayout* l = as_layout(s.layout);
  if (!l) return py::err(py::not_an_instance(s.layout ? Borrowed(s.layout) : Borrowed(Py_None), "Layout"));
  // The shared hold keeps the fields from being changed while they are read; if a change is
  // already under way the call fails instead of waiting.
  py::SharedBorrow hold(s.layout.get());
  if (!hold.ok()) return py::err(py::already_mutably_borrowed());
  Result<std::vector<std::string>> parts = repr_parts(*l);
  if (!parts) return py::err(std::move(parts).error());
  std::shared_ptr<const vorn::Renderable> content = std::make_shared<PrettyRepr>(std::move(parts).value());
  // A hidden layout is still listed in the tree, and dimming its text is what marks it. The icon
  // beside it is not dimmed.
  if (!l->visible) content = styled_render(std::move(content), vorn::StyleType("dim"));
  vorn::Table grid = vorn::Table::grid();
  grid.padding = vorn::PaddingSizes{0, 1, 0, 0};
  grid.add_column_justify("", vorn::Justify::Left);
  grid.add_column_justify("", vorn::Justify::Left);
  std::vector<vorn::Cell> cells;
  cells.emplace_back(std::string(split_icon(l->splitter)));
  // The cell wants a pointer to a non-const object. The cast drops a const that was added when the
  // pointer was stored; the object itself was not created const.
  cells.emplace_back(std::const_pointer_cast<vorn::Renderable>(content));
  grid.add_row_cells(std::move(cells));
  return std::unique_ptr<vorn::Renderable>(new vorn::Table(std::move(grid)));
}

const py::Class<PyPlaceholder>& placeholder_class() {
  static const py::Class<PyPlaceholder> cls("pyvorn.layout._Placeholder",
                                            "The renderable a layout without content shows.",
                                            {py::getter<&get_placeholder_layout>("layout", "The layout.")});
  return cls;
}

const py::Class<PyLayoutSummary>& summary_class() {
  static const py::Class<PyLayoutSummary> cls(
      "pyvorn.layout._LayoutSummary",
      "A `layout.tree` label: the splitter's icon beside `Pretty(layout)`, dim\nwhen the layout is hidden.", {});
  return cls;
}

// Layout.splitters: the splitter classes by name.
py::Result<py::Unit> add_splitters(PyTypeObject* type) {
  Result<Ref> splitters = py::checked(PyDict_New());
  if (!splitters) return py::err(std::move(splitters).error());
  // Pairs the short names that splitter_arg accepts with their classes, so a new kind of split has
  // to be added in both places.
  for (const auto& [key, name] : {std::pair{"row", "RowSplitter"}, std::pair{"column", "ColumnSplitter"}}) {
    Result<Ref> cls = splitter_class(name);
    if (!cls) return py::err(std::move(cls).error());
    if (PyDict_SetItemString(splitters->get(), key, cls->get()) < 0) return py::err(py::Error::fetch());
  }
  // Set on the type, so the layouts share one dict. This runs as the finishing step of the class,
  // which means that creating Layout also compiles the splitter source.
  if (PyObject_SetAttrString(reinterpret_cast<PyObject*>(type), "splitters", splitters->get()) < 0)
    return py::err(py::Error::fetch());
  return py::Unit{};
}

// The class is built on the first call and lives until the process ends.
const py::Class<PyLayout>& layout_class() {
  static const py::Class<PyLayout> cls(
      "pyvorn.layout.Layout", "`pyvorn.layout.Layout`: divide a fixed height into rows or columns."
      "\n"
      "\n"
      "Arguments:\n"
      "  renderable=None  the content (a placeholder when None).\n"
      "  name=None        the name `get` and `layout[...]` find it by.\n"
      "  size=None        the fixed size along the parent's split.\n"
      "  minimum_size=1   the smallest share it accepts.\n"
      "  ratio=1          its weight in the division.\n"
      "  visible=True     hidden layouts take no space.",
      {
          py::init<&make>("Layout(renderable=None, *, name=None, size=None, minimum_size=1, ratio=1, visible=True)"),
          py::method<&get>("get", "get($self, name)",
                           "The layout called `name` (this one or a descendant), or `None`."),
          py::getitem<&subscript>(),
          py::method<&split>("split", "split($self, *layouts, splitter=None)",
                             "Split into sub-layouts (layouts, or renderables to wrap in one)."
                             "\n"
                             "\n"
                             "Arguments:\n"
                             "  *layouts       Layouts, or renderables to wrap in one.\n"
                             "  splitter=None  \"column\" or \"row\", or a splitter object."),
          py::method<&add_split>("add_split", "add_split($self, *layouts)",
                                 "Add layouts (or renderables) to the existing split."),
          py::method<&split_as<Split::Row>>("split_row", "split_row($self, *layouts)",
                                            "Split into a row: layouts side by side."),
          py::method<&split_as<Split::Column>>("split_column", "split_column($self, *layouts)",
                                               "Split into a column: layouts stacked."),
          py::method<&unsplit>("unsplit", "unsplit($self)", "Remove the split."),
          py::method<&update>("update", "update($self, renderable)", "Replace the renderable."),
          py::method<&render>("render", "render($self, console, options)",
                              "`{layout: LayoutRender(region, lines)}` for each leaf."
                              "\n"
                              "\n"
                              "Arguments:\n"
                              "  console  the console.\n"
                              "  options  the render options giving the size."),
          py::method<&refresh_screen>(
              "refresh_screen", "refresh_screen($self, console, layout_name)",
              "Render the layout named `layout_name` again, into the region it\nhad in the last render, and write it "
              "over that part of the\nalternate screen. A layout that was not a leaf of the last render\nraises "
              "`KeyError`."
              "\n"
              "\n"
              "Arguments:\n"
              "  console      the console showing the layout on its alternate screen.\n"
              "  layout_name  the name of the layout to draw again."),
          py::method<&vorn_console>("__vorn_console__", "__vorn_console__($self, console, options)", ""),
          py::method<&vorn_repr>("__vorn_repr__", "__vorn_repr__($self)", ""),
          py::property<&get_name, &set_name>("name", "The name `get` and `layout[...]` find it by.", "name"),
          py::property<&get_size, &set_size>("size", "The fixed size along the parent's split.", "size"),
          py::property<&get_minimum_size, &set_minimum_size>("minimum_size", "The smallest share it accepts.",
                                                             "minimum_size"),
          py::property<&get_ratio, &set_ratio>("ratio", "Its weight in the division.", "ratio"),
          py::property<&get_visible, &set_visible>("visible", "Hidden layouts take no space.", "visible"),
          py::getter<&get_renderable>("renderable",
                                      "The layout's content: itself when split, else its renderable (or the\n"
                                      "placeholder)."),
          py::getter<&get_children>("children", "The visible children."),
          py::property<&get_splitter, &set_splitter>("splitter", "The splitter this layout divides its region with."),
          py::getter<&get_map>("map", "The last render: `{layout: LayoutRender(region, lines)}`."),
          py::getter<&get_tree>("tree", "A `Tree` showing the layout's structure."),
          py::repr<&repr>(),
      },
      {.finish = &add_splitters});
  return cls;
}

}  // namespace

std::optional<py::Result<py::Ref>> lazy_attr(std::string_view name) {
  // The string is copied because a string_view need not end in a zero byte, which the C lookup
  // needs.
  if (name == "Splitter" || name == "RowSplitter" || name == "ColumnSplitter")
    return splitter_class(std::string(name).c_str());
  // Chooses the function that makes the type without calling it. An unknown name thus gives
  // nothing, which differs from a known name whose creation failed: that one returns the error.
  Result<Borrowed> (*make)() = name == "Region" ? &region_type : name == "LayoutRender" ? &layout_render_type : nullptr;
  if (!make) return std::nullopt;
  Result<Borrowed> type = make();
  if (!type) return py::Result<py::Ref>(py::err(std::move(type).error()));
  return py::Result<py::Ref>(Ref::borrow(*type));
}

// Names the lazily made types so that the module knows of them before they exist. The Layout class
// is deferred in the same way, and the first failing step ends the registration.
py::Result<py::Unit> register_(PyObject* module) {
  if (auto r = errors::add_family(module, errors::Family::Layout); !r) return r;
  if (auto r = py::declare(module, "Region"); !r) return r;
  if (auto r = py::declare(module, "LayoutRender"); !r) return r;
  // The splitter classes are compiled from Python source on first use.
  for (const char* name : {"Splitter", "RowSplitter", "ColumnSplitter"}) {
    if (auto r = py::declare(module, name); !r) return r;
  }
  if (auto r = py::add_class_later<&layout_class>(module, "Layout"); !r) return r;
  // The placeholder and summary types get a conversion but no name in the module: Python code
  // meets them as the content of a layout or as a tree label.
  if (auto r = renderable::register_renderable<&placeholder_to_renderable>(placeholder_class()); !r) return r;
  return renderable::register_renderable<&summary_to_renderable>(summary_class());
}

}  // namespace pyvorn_native::renderables::layout
