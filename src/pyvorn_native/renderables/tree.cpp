// Tree: labelled nodes drawn with guide lines by the engine tree. The Python
// node graph is converted with an explicit work stack, so its depth costs no
// native stack.
#include <memory>
#include <unordered_set>

#include "pyvorn_native/renderable/object.h"
#include "pyvorn_native/renderable/registry.h"
#include "pyvorn_native/py/assign.h"
#include "pyvorn_native/renderables/classes.h"
#include "pyvorn_native/renderables/common.h"
#include "pyvorn_native/text/text.h"
#include "vorn/tree.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::renderables {

namespace {

using py::Borrowed;
using py::Ref;
using py::Result;

// Stores each tree node as a Python object and turns a whole graph of them into one engine tree at
// draw time. Python builds the graph through `make` and `add`, or by changing the `children` list
// directly. On drawing, `to_renderable` walks the lists from the root, converts each node with
// `convert_node` into a flat vector, then assembles engine trees from the last entry back to the
// first. `register_tree` adds the class first and then sets the guide tables on its type.
struct PyTree {
  Ref label;
  Ref style;
  Ref guide_style;
  Ref children;
  bool expanded = true;
  bool highlight = false;
  bool hide_root = false;

  // Must visit each `Ref` the node owns: a node can reach itself through its children, and the
  // cycle collector can free such a loop only when it sees every reference. `clear` leaves the
  // fields null, which is why the getters and `to_renderable` check for null.
  int traverse(visitproc visit, void* arg) const { return visit_all(visit, arg, label, style, guide_style, children); }
  void clear() {
    label.reset();
    style.reset();
    guide_style.reset();
    children.reset();
  }
};

// Keeps a null field from reaching Python: a node whose fields were cleared reports None.
Ref or_none(const Ref& r) { return r ? r : Ref::none(); }
// A function, not a value, because `py::Error` is given its address and asks for the exception
// type through it.
PyObject* recursion_error_type() { return PyExc_RecursionError; }

// An absent argument and None both give the default name as a plain str. The name is not looked up
// here; `convert_node` passes it to `style_value` when the tree is drawn.
Result<Ref> style_or_default(Borrowed given, const char* name) {
  if (given && !given.is_none()) return style_object(given);
  return py::new_str(name);
}

// Each node gets a list of its own. `to_renderable` recognises a cycle by the identity of the
// lists, so nodes nested in each other must not share one. The styles are stored as given; callers
// check them first.
Result<PyTree> new_tree(Borrowed label, Ref style, Ref guide_style, bool expanded, bool highlight, bool hide_root) {
  Result<Ref> children = py::checked(PyList_New(0));
  if (!children) return py::err(std::move(children).error());
  PyTree t;
  t.label = Ref::borrow(label);
  t.style = std::move(style);
  t.guide_style = std::move(guide_style);
  t.children = std::move(children).value();
  t.expanded = expanded;
  t.highlight = highlight;
  t.hide_root = hide_root;
  return t;
}

Result<PyTree> make(Borrowed label, Borrowed style, Borrowed guide_style, bool expanded, bool highlight,
                    bool hide_root) {
  Result<Ref> s = style_or_default(style, "tree");
  if (!s) return py::err(std::move(s).error());
  Result<Ref> g = style_or_default(guide_style, "tree.line");
  if (!g) return py::err(std::move(g).error());
  return new_tree(label, std::move(s).value(), std::move(g).value(), expanded, highlight, hide_root);
}

// Nothing is attached until the child is complete, so a bad style or highlight leaves the parent
// as it was. The child returned is the same object that goes into the list, so calls can be
// chained.
Result<Ref> add(Borrowed self, Borrowed label, Borrowed style, Borrowed guide_style, bool expanded,
                Borrowed highlight) {
  PyTree* me = py::instance_value<PyTree>(self);
  if (!me) return py::err(py::not_an_instance(self, "Tree"));
  // An absent highlight means false, while an explicit None takes the parent's flag. With a parent
  // whose flag is true, `add("x")` stores false and `add("x", highlight=None)` stores true.
  // Anything else must be a real bool; 1 is refused.
  bool child_highlight = false;
  if (highlight) {
    if (highlight.is_none()) {
      child_highlight = me->highlight;
    } else if (PyBool_Check(highlight.get())) {
      child_highlight = highlight.get() == Py_True;
    } else {
      return py::err(std::move(py::not_an_instance(highlight, "bool").while_processing("highlight")));
    }
  }
  // A style left out or None is taken from the parent at the time of the call; changing the
  // parent's style later does not alter this child.
  Ref s = style && !style.is_none() ? Ref::borrow(style) : me->style;
  Ref g = guide_style && !guide_style.is_none() ? Ref::borrow(guide_style) : me->guide_style;
  Result<Ref> checked_s = style_object(s);
  if (!checked_s) return py::err(std::move(checked_s).error());
  Result<Ref> checked_g = style_object(g);
  if (!checked_g) return py::err(std::move(checked_g).error());
  Result<PyTree> child =
      new_tree(label, std::move(checked_s).value(), std::move(checked_g).value(), expanded, child_highlight, false);
  if (!child) return py::err(std::move(child).error());
  Result<Ref> obj = py::checked(py::to_python(std::move(child).value()));
  if (!obj) return obj;
  // Taken only after the styles are converted and the child exists, so the exclusive hold covers
  // just the change to the parent. If the parent is already borrowed, the new child is dropped and
  // an error is returned.
  py::ExclusiveBorrow hold(self.get());
  if (!hold.ok()) return py::err(py::already_borrowed());
  if (!me->children) {
    Result<Ref> list = py::checked(PyList_New(0));
    if (!list) return list;
    me->children = std::move(list).value();
  }
  if (PyList_Append(me->children.get(), obj->get()) < 0) return py::err(py::Error::fetch());
  return obj;
}

Ref get_label(const PyTree& t) { return or_none(t.label); }
void set_label(PyTree& t, Borrowed v) { t.label = Ref::borrow(v); }
Ref get_style(const PyTree& t) { return or_none(t.style); }
Result<py::Unit> set_style(PyTree& t, Borrowed v) { return py::assign(t.style, style_object, v); }
Ref get_guide_style(const PyTree& t) { return or_none(t.guide_style); }
Result<py::Unit> set_guide_style(PyTree& t, Borrowed v) { return py::assign(t.guide_style, style_object, v); }
// Hands out the node's own list, not a copy, so appending to it from Python changes the tree
// without passing through `add`.
Result<Ref> get_children(const PyTree& t) {
  if (t.children) return t.children;
  return py::checked(PyList_New(0));
}
// Checks only that the value is a list. It is shared with the caller and its elements may change
// at any time, so their type is checked in `to_renderable`.
Result<py::Unit> set_children(PyTree& t, Borrowed v) {
  if (!PyList_Check(v.get())) return py::err(std::move(py::not_an_instance(v, "list").while_processing("children")));
  t.children = Ref::borrow(v);
  return py::Unit{};
}
bool get_expanded(const PyTree& t) { return t.expanded; }
void set_expanded(PyTree& t, bool v) { t.expanded = v; }
bool get_highlight(const PyTree& t) { return t.highlight; }
void set_highlight(PyTree& t, bool v) { t.highlight = v; }
bool get_hide_root(const PyTree& t) { return t.hide_root; }
void set_hide_root(PyTree& t, bool v) { t.hide_root = v; }

struct Node {
  vorn::Cell label;
  vorn::StyleType style;
  vorn::StyleType guide_style;
  bool expanded = true;
  // Positions in the `nodes` vector of `to_renderable`. Indexes stay valid when that vector grows
  // and moves its elements; pointers would not.
  std::vector<std::size_t> children;
};

// `highlight` comes from the caller and not from `t.highlight`, so that one flag can apply to the
// whole tree.
Result<Node> convert_node(const PyTree& t, bool highlight) {
  Node n;
  // The fields are taken before any Python code runs.
  Ref label = or_none(t.label), style = t.style, guide = t.guide_style;
  n.expanded = t.expanded;
  Result<std::optional<vorn::Text>> text = text::as_text(label);
  if (!text) return py::err(std::move(text).error());
  if (*text) {
    n.label = vorn::Cell(std::move(**text));
  } else {
    // Trial conversion: its result is thrown away, but a label that cannot be rendered fails here
    // with its Python error, before the cell is made. The cell then holds the Python object
    // itself.
    auto check = renderable::to_renderable(label, highlight);
    if (!check) return py::err(std::move(check).error());
    check->reset();
    n.label = vorn::Cell(renderable::PyRenderable::shared(label, highlight));
  }
  Result<std::optional<vorn::StyleType>> s = style_value(style);
  if (!s) return py::err(std::move(s).error());
  // When `style_value` yields no value, an empty style is used.
  n.style = s->value_or(vorn::StyleType(vorn::Style()));
  Result<std::optional<vorn::StyleType>> g = style_value(guide);
  if (!g) return py::err(std::move(g).error());
  n.guide_style = g->value_or(vorn::StyleType(vorn::Style()));
  return n;
}

// Works in two passes. For a root R with children A and B, where A has a child C, the walk gives
// R=0, A=1, C=2, B=3, with child indexes {1, 3} for R and {2} for A. The trees are then built in
// the order 3, 2, 1, 0.
Result<std::unique_ptr<vorn::Renderable>> to_renderable(const PyTree& root) {
  // The root's flag governs every node; the flags stored on the children are not read in this
  // conversion.
  const bool h = root.highlight;
  std::vector<Node> nodes;
  Result<Node> first = convert_node(root, h);
  if (!first) return py::err(std::move(first).error());
  nodes.push_back(std::move(first).value());

  // One list being walked: an owned reference to it, the index of the node it belongs to, and the
  // position of the next element.
  struct Entry {
    Ref list;
    std::size_t parent;
    Py_ssize_t next;
  };
  std::vector<Entry> work;
  // The lists now on the work stack, that is, those of the current node's ancestors. A list leaves
  // the set when its walk ends, so a subtree placed twice side by side is drawn twice, and only
  // real nesting in itself is refused. The raw pointers stay valid because the stack entries own
  // the lists.
  std::unordered_set<PyObject*> path;
  if (root.children) {
    work.push_back(Entry{root.children, 0, 0});
    path.insert(root.children.get());
  }
  while (!work.empty()) {
    Entry& top = work.back();
    // The size is read again on each turn, since converting a label can run Python code that
    // changes the list.
    if (top.next >= PyList_Size(top.list.get())) {
      path.erase(top.list.get());
      work.pop_back();
      continue;
    }
    // An owned reference, so the child survives even if Python code run during its conversion
    // removes it from the list.
    Ref element = Ref::borrow(PyList_GetItem(top.list.get(), top.next));
    // Advanced before the push below, which may move the entries and leave `top` dangling; `top`
    // must not be used after that push.
    ++top.next;
    const std::size_t parent = top.parent;
    const PyTree* child = py::instance_value<PyTree>(element);
    if (!child) return py::err(py::not_an_instance(element, "Tree"));
    // Fetched once, before `convert_node` can run Python code, so the list checked against `path`
    // is the same one that is walked later.
    Ref child_list = child->children;
    // After `t.children.append(t)`, the root's list is already in `path` when its own element is
    // reached, and the walk ends in a RecursionError instead of going on forever.
    if (child_list && path.count(child_list.get()))
      return py::err(py::Error(&recursion_error_type, "a Tree cannot contain itself"));
    Result<Node> node = convert_node(*child, h);
    if (!node) return py::err(std::move(node).error());
    const std::size_t index = nodes.size();
    nodes.push_back(std::move(node).value());
    nodes[parent].children.push_back(index);
    if (child_list) {
      path.insert(child_list.get());
      work.push_back(Entry{std::move(child_list), index, 0});
    }
  }

  // Built from the last converted node to the first: children come after
  // their parent, so each node's children are ready when it is built.
  std::vector<std::optional<vorn::Tree>> built(nodes.size());
  // The test compares before it decrements, so the unsigned index stops after 0 without wrapping:
  // four nodes give 3, 2, 1, 0.
  for (std::size_t i = nodes.size(); i-- > 0;) {
    Node& n = nodes[i];
    vorn::Tree t(std::move(n.label));
    t.style = std::move(n.style);
    t.guide_style = std::move(n.guide_style);
    t.expanded = n.expanded;
    t.highlight = h;
    t.children.reserve(n.children.size());
    // Although nodes are built backwards, the indexes were recorded in list order, so children
    // keep their order. Each child has exactly one parent entry and can be moved out; the reset
    // frees the emptied shell at once.
    for (std::size_t c : n.children) {
      t.add_tree(std::move(*built[c]));
      built[c].reset();
    }
    built[i].emplace(std::move(t));
  }
  // Only the root's flag is used. Entry 0 always exists, because the root is converted before the
  // walk begins.
  built[0]->hide_root = root.hide_root;
  return std::unique_ptr<vorn::Renderable>(new vorn::Tree(std::move(*built[0])));
}

// Built on the first call and shared by later ones, so `register_tree` sets its attributes on the
// very type that instances use.
const py::Class<PyTree>& tree_class() {
  static const py::Class<PyTree> cls(
      "pyvorn.tree.Tree", "`pyvorn.tree.Tree`: a renderable tree structure."
      "\n"
      "\n"
      "Arguments:\n"
      "  label             the node's content.\n"
      "  style=None        the node's style.\n"
      "  guide_style=None  the style of the guide lines.\n"
      "  expanded=True     show the children.\n"
      "  highlight=False   Highlight string labels.\n"
      "  hide_root=False   draw the children without the root.",
      {
          py::init<&make>("Tree(label, *, style=None, guide_style=None, expanded=True, highlight=False, "
                          "hide_root=False)"),
          py::method<&add>("add", "add($self, label, *, style=None, guide_style=None, expanded=True, highlight=False)",
                           "Add a child tree, returning it so it can be added to in turn."
                           "\n"
                           "\n"
                           "Arguments:\n"
                           "  label             the node's content.\n"
                           "  style=None        the node's style.\n"
                           "  guide_style=None  the style of the guide lines.\n"
                           "  expanded=True     show the children.\n"
                           "  highlight=False   Highlight string labels."),
          py::property<&get_label, &set_label>("label", "The node's content.", "label"),
          py::property<&get_style, &set_style>("style", "The node's style.", "style"),
          py::property<&get_guide_style, &set_guide_style>("guide_style", "The style of the guide lines.",
                                                           "guide_style"),
          py::property<&get_children, &set_children>("children", "The child trees, in order.", "children"),
          py::property<&get_expanded, &set_expanded>("expanded", "Show the children.", "expanded"),
          py::property<&get_highlight, &set_highlight>("highlight", "Highlight string labels.", "highlight"),
          py::property<&get_hide_root, &set_hide_root>("hide_root", "Draw the children without the root.",
                                                       "hide_root"),
      });
  return cls;
}

// The order matters: blank space, a continuing line, a branch with more siblings below, and the
// last branch. Each string is four characters wide, so levels line up.
Result<Ref> guides(const char* a, const char* b, const char* c, const char* d) {
  return py::checked(Py_BuildValue("(ssss)", a, b, c, d));
}

}  // namespace

py::Result<py::Unit> register_tree(PyObject* module) {
  py::Result<py::Unit> r = renderable::add_renderable_class_later<&to_renderable, &tree_class>(module, "Tree");
  if (!r) return r;
  PyObject* type = reinterpret_cast<PyObject*>(tree_class().type());
  Result<Ref> g1 = guides("    ", "│   ", "├── ", "└── ");
  Result<Ref> g2 = guides("    ", "┃   ", "┣━━ ", "┗━━ ");
  Result<Ref> g3 = guides("    ", "║   ", "╠══ ", "╚══ ");
  Result<Ref> ascii = guides("    ", "|   ", "+-- ", "`-- ");
  for (Result<Ref>* g : {&g1, &g2, &g3, &ascii}) {
    if (!*g) return py::err(std::move(*g).error());
  }
  // The "O" format makes the list take references of its own, so the local ones can be released on
  // return. `TREE_GUIDES` is a list of three tuples, `ASCII_GUIDES` a single tuple.
  Result<Ref> list = py::checked(Py_BuildValue("[OOO]", g1->get(), g2->get(), g3->get()));
  if (!list) return py::err(std::move(list).error());
  if (PyObject_SetAttrString(type, "TREE_GUIDES", list->get()) < 0 ||
      PyObject_SetAttrString(type, "ASCII_GUIDES", ascii->get()) < 0)
    return py::err(py::Error::fetch());
  return py::Unit{};
}

}  // namespace pyvorn_native::renderables
