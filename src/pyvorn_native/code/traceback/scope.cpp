// The scope panel of local variables, and the renderables that place it.
#include <algorithm>
#include <numeric>

#include "pyvorn_native/code/pretty/layout.h"
#include "pyvorn_native/code/pretty/walker.h"
#include "pyvorn_native/code/traceback/traceback.h"
#include "pyvorn_native/code/traceback/view.h"
#include "pyvorn_native/renderable/state.h"
#include "vorn/columns.h"
#include "vorn/console.h"
#include "vorn/table.h"

namespace pyvorn_native::code::traceback {

namespace {

using py::Borrowed;
using py::Ref;
using py::Result;

// The returned text has gone through inert, so a tree read with this helper needs no later
// make_inert pass. A failed attribute read or conversion comes back as the error.
Result<std::string> str_attr(Borrowed obj, const char* name) {
  Result<Ref> v = py::getattr(obj, name);
  if (!v) return py::err(std::move(v).error());
  Result<std::string> s = py::from_python<std::string>(*v);
  if (!s) return s;
  return inert(*s);
}

// Uses Python truth, so a Node attribute need not be a real bool; 0 or an empty string counts as
// false.
Result<bool> bool_attr(Borrowed obj, const char* name) {
  Result<Ref> v = py::getattr(obj, name);
  if (!v) return py::err(std::move(v).error());
  return py::truth(*v);
}

// The tree of a Python Node, read through its attributes (one level at a
// time, with a work list).
Result<pretty::Node> node_from_py(Borrowed root) {
  // One pending copy: the Python node still to be read, held by an owning reference, and the slot
  // in the result tree that it fills.
  struct Work {
    Ref obj;
    pretty::Node* into;
  };
  pretty::Node out;
  std::vector<Work> work{{Ref::borrow(root), &out}};
  while (!work.empty()) {
    Work w = std::move(work.back());
    work.pop_back();
    pretty::Node& n = *w.into;
    // Names are paired with fields in two loops because the string fields and the bool fields have
    // different pointer types. The first failed read abandons the whole tree.
    for (auto [name, field] : {std::pair{"key_repr", &n.key_repr}, std::pair{"value_repr", &n.value_repr},
                               std::pair{"open_brace", &n.open_brace}, std::pair{"close_brace", &n.close_brace},
                               std::pair{"empty", &n.empty}, std::pair{"key_separator", &n.key_separator},
                               std::pair{"separator", &n.separator}}) {
      Result<std::string> s = str_attr(w.obj, name);
      if (!s) return py::err(std::move(s).error());
      *field = std::move(*s);
    }
    for (auto [name, field] : {std::pair{"last", &n.last}, std::pair{"is_tuple", &n.is_tuple},
                               std::pair{"is_namedtuple", &n.is_namedtuple}}) {
      Result<bool> b = bool_attr(w.obj, name);
      if (!b) return py::err(std::move(b).error());
      *field = *b;
    }
    Result<Ref> children = py::getattr(w.obj, "children");
    if (!children) return py::err(std::move(children).error());
    // None leaves n.children empty, which marks a leaf. An empty sequence instead gives a node
    // that has children, but zero of them.
    if (children->is_none()) continue;
    std::vector<Ref> kids;
    Result<py::Unit> r = py::for_each(*children, [&](Borrowed k) -> Result<py::Unit> {
      kids.push_back(Ref::borrow(k));
      return py::Unit{};
    });
    if (!r) return py::err(std::move(r).error());
    n.children.emplace();
    // The items are sized once, before pointers to them go on the work list. Growing this vector
    // later would move the nodes and leave those pointers dangling. The order of processing does
    // not matter, as each entry writes to its own slot.
    n.children->items.resize(kids.size());
    for (std::size_t i = 0; i < kids.size(); ++i) work.push_back({std::move(kids[i]), &n.children->items[i]});
  }
  return out;
}

// Every string of a walked tree made inert for the terminal.
void make_inert(pretty::Node& root) {
  // An explicit stack replaces recursion, so a deeply nested value cannot exhaust the call stack.
  // The pointers hold because no items vector is resized here.
  std::vector<pretty::Node*> work{&root};
  while (!work.empty()) {
    pretty::Node* n = work.back();
    work.pop_back();
    n->key_repr = inert(n->key_repr);
    n->value_repr = inert(n->value_repr);
    if (n->children)
      for (pretty::Node& k : n->children->items) work.push_back(&k);
  }
}

// Compares the exact type, so an instance of a subclass of Node is not a Node here and is walked
// as an ordinary object.
Result<bool> is_node(Borrowed value) {
  Result<Ref> cls = py::import_attr("pyvorn._native", "Node");
  if (!cls) return py::err(std::move(cls).error());
  return reinterpret_cast<PyObject*>(Py_TYPE(value.get())) == cls->get();
}

}  // namespace

Result<std::shared_ptr<const vorn::Renderable>> render_scope(Borrowed scope, std::optional<std::string> title,
                                                             bool indent_guides, const ScopeLimits& limits,
                                                             std::optional<vorn::Overflow> overflow) {
  // One row of the panel: the name as shown, its lowercase form for sorting, and an owning
  // reference to the value.
  struct Entry {
    std::string name;
    std::string lower;
    Ref value;
  };
  std::vector<Entry> entries;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  Py_ssize_t pos = 0;
  if (!PyDict_Check(scope.get())) return py::err(py::not_an_instance(scope, "dict"));
  // The dict is copied into owned references before anything else runs. PyDict_Next hands out
  // borrowed references and needs the dict to stay unchanged, while the lower and repr calls below
  // can run Python code that alters it.
  std::vector<std::pair<Ref, Ref>> items;
  while (PyDict_Next(scope.get(), &pos, &key, &value)) items.emplace_back(Ref::borrow(key), Ref::borrow(value));
  for (auto& [k, v] : items) {
    Result<std::string> name = shown_text(k);
    if (!name) return py::err(std::move(name).error());
    Result<Ref> lower = py::call_method(k, "lower");
    if (!lower) return py::err(std::move(lower).error());
    Result<std::string> l = py::utf8_escaping_surrogates(*lower);
    if (!l) return py::err(std::move(l).error());
    entries.push_back({std::move(*name), std::move(*l), std::move(v)});
  }
  if (entries.size() > 1) {
    // Names starting with two underscores come first, then the rest by lowercase name: b, A, __x__
    // becomes __x__, A, b. The sort is stable, so X and x keep their dict order.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      bool ad = !a.name.starts_with("__"), bd = !b.name.starts_with("__");
      if (ad != bd) return ad < bd;
      return a.lower < b.lower;
    });
  }
  vorn::Table table = vorn::Table::grid();
  table.padding = vorn::PaddingSizes{0, 1, 0, 1};
  table.expand = false;
  table.add_column_justify("", vorn::Justify::Right);
  table.add_column_justify("", vorn::Justify::Left);
  for (Entry& e : entries) {
    vorn::Text key_cell;
    key_cell.append(inert(e.name), vorn::StyleType(std::string(e.name.starts_with("__") ? "scope.key.special" : "scope.key")));
    key_cell.append(" =", vorn::StyleType(std::string("scope.equals")));
    Result<bool> node = is_node(e.value);
    if (!node) return py::err(std::move(node).error());
    pretty::Node tree;
    // A ready Node is copied as it stands, so the limits do not apply to it. Other values are
    // walked here with the limits.
    if (*node) {
      Result<pretty::Node> t = node_from_py(e.value);
      if (!t) return py::err(std::move(t).error());
      tree = std::move(*t);
    } else {
      // The level stays in scope through the walk. If entering it fails, the value is not walked
      // and the error ends the whole panel.
      Result<renderable::Nesting> level = renderable::Nesting::enter();
      if (!level) return py::err(std::move(level).error());
      Result<pretty::Node> t = pretty::walk_object(
          e.value, pretty::Limits{limits.max_length, limits.max_string, limits.max_depth}, 12);
      if (!t) return py::err(std::move(t).error());
      tree = std::move(*t);
      make_inert(tree);
    }
    Result<std::string> type_label = pretty::type_repr(e.value);
    if (!type_label) return py::err(std::move(type_label).error());
    pretty::Layout layout;
    layout.node = std::move(tree);
    layout.type_label = std::move(*type_label);
    layout.indent_size = 4;
    layout.margin = 0;
    layout.indent_guides = indent_guides;
    layout.overflow = overflow;
    std::shared_ptr<vorn::Renderable> cell = pretty::shared_repr(pretty::Highlight::repr(), std::move(layout));
    table.push_row({vorn::Cell(std::move(key_cell)), vorn::Cell(std::move(cell))});
  }
  auto panel = std::make_shared<layout::NamedPanel>();
  panel->title = std::move(title);
  panel->border_style = vorn::StyleType(std::string("scope.border"));
  panel->content = std::make_shared<vorn::Table>(std::move(table));
  panel->padding = vorn::PaddingSizes{0, 1, 0, 1};
  panel->expand = false;
  return std::shared_ptr<const vorn::Renderable>(std::move(panel));
}

// ---- FrameColumns

vorn::Measurement FrameColumns::measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  if (items_.empty()) return {0, 0};
  // Starts with one cell for each gap between neighbours. The empty case has returned already, so
  // this unsigned subtraction cannot wrap.
  std::size_t minimum = 0, total = items_.size() - 1;
  for (const auto& item : items_) {
    vorn::Measurement m = layout::measure_within(*item, console, options);
    minimum = std::max(minimum, m.minimum);
    total += m.maximum;
  }
  // The minimum is that of the widest item, since the items can be stacked. Maxima of 40 and 30
  // give a total of 71, cut to 60 when 60 cells are available.
  return {minimum, std::min(options.max_width, total)};
}

layout::Segments FrameColumns::vorn_render(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  std::vector<std::size_t> maxima;
  std::size_t total = items_.empty() ? 0 : items_.size() - 1;
  for (const auto& item : items_) {
    maxima.push_back(layout::measure_within(*item, console, options).maximum);
    total += maxima.back();
  }
  // Stacks the items when they do not fit side by side. With maxima 40 and 30 and 60 cells, 71 is
  // too wide, so both are drawn at width 40 with an empty line between. No items means a total of
  // 0, so max_element is not dereferenced on an empty list.
  if (options.max_width < total) {
    std::size_t w = std::min(options.max_width, *std::max_element(maxima.begin(), maxima.end()));
    vorn::ConsoleOptions narrow = options.update_width(w);
    vorn::Lines lines;
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (i) lines.emplace_back();
      for (auto& l : layout::split_keep(items_[i]->vorn_render(console, narrow))) lines.push_back(std::move(l));
    }
    return layout::join_lines(lines);
  }
  vorn::Columns columns;
  for (const auto& item : items_) columns.renderables.emplace_back(std::const_pointer_cast<vorn::Renderable>(item));
  return columns.vorn_render(console, options);
}

// ---- Constrained

vorn::ConsoleOptions Constrained::narrowed(const vorn::ConsoleOptions& options) const {
  if (!width_) return options;
  // The width can only shrink the space: 100 within 80 cells gives 80. The minimum is taken in 64
  // bits before the cast, so a huge width is not truncated first.
  return options.update_width(static_cast<std::size_t>(std::min<std::uint64_t>(*width_, options.max_width)));
}

layout::Segments Constrained::vorn_render(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  return inner_->vorn_render(console, narrowed(options));
}

// Measures under the same narrowed options that vorn_render uses, so the reported size matches
// what is drawn.
vorn::Measurement Constrained::measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  return inner_->measure(console, narrowed(options));
}

}  // namespace pyvorn_native::code::traceback
