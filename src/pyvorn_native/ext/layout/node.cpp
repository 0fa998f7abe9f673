// The Python classes LayoutNode and Overflowing, and fit_segments.
#include <fmt/format.h>

#include "pyvorn_native/ext/layout/classes.h"
#include "pyvorn_native/limits.h"
#include "pyvorn_native/renderable/object.h"
#include "pyvorn_native/renderable/state.h"
#include "pyvorn_native/segment/segment.h"
#include "vorn_ext/layout/overflow.h"
#include "vorn_ext/layout/overflowing.h"

namespace pyvorn_native::ext::layout {

namespace node = vorn_ext::layout::node;
using py::Ref;

// Holds layout trees as Python objects and turns them into engine trees, wraps a renderable with
// an overflow policy, and fits segments into lines. Making a node checks its options and stores
// references; build() makes a new engine tree each time a node is validated or rendered, and
// leaves are converted only then. Options are read in two steps, typed() for the Python types and
// resolved() for sizes and names, and split() reads its children between the two. The overflow
// wrapper and fit_segments share just the overflow name reader with the nodes.
int PyLayoutNode::traverse(visitproc visit, void* arg) const {
  // A nonzero answer from visit has to be passed back at once; the collector uses it to stop the
  // walk.
  if (int r = renderable.visit(visit, arg)) return r;
  for (const Ref& child : children) {
    if (int r = child.visit(visit, arg)) return r;
  }
  return 0;
}

void PyLayoutNode::clear() {
  renderable.reset();
  // Dropping a reference can run Python code that reaches this node again. The children are moved
  // to a local first, so such code finds an empty list and not one that is half destroyed. The
  // clear() below is there because a moved-from vector has no guaranteed content.
  std::vector<Ref> gone = std::move(children);
  children.clear();
}

namespace {

py::Result<bool> flag(py::Borrowed obj, const char* name) {
  py::Result<bool> b = py::from_python<bool>(obj);
  if (!b) return py::err(std::move(b.error().while_processing(name)));
  return *b;
}

py::Error noted(py::Error e, const char* name) {
  e.while_processing(name);
  return e;
}

// The keyword arguments every node takes, read in their order.
struct NodeOptions {
  Size width, height;
  bool content_width = false, content_height = false;
  Align horizontal = Align::Start, vertical = Align::Start;
  OverflowPolicy overflow = OverflowPolicy::Fold;
};

// Borrowed references only: the caller's arguments must stay alive until both reading steps are
// done.
struct RawOptions {
  py::Borrowed width, height, content_width, content_height, align, overflow;
};

// Step one: the types of the flags, the alignment pair and the overflow name.
struct TypedOptions {
  bool content_width = false, content_height = false;
  // Left empty when no alignment was passed, in which case resolved() keeps Start for both
  // directions.
  std::optional<std::pair<std::string, std::string>> align;
  std::string overflow = "fold";
};

// The reading order decides which error is seen when several arguments are wrong. A content_width
// of the wrong type is reported before an invalid width, although width comes first in the
// signature.
py::Result<TypedOptions> typed(const RawOptions& raw) {
  TypedOptions t;
  py::Result<bool> cw = flag(raw.content_width, "content_width");
  if (!cw) return py::err(std::move(cw).error());
  py::Result<bool> ch = flag(raw.content_height, "content_height");
  if (!ch) return py::err(std::move(ch).error());
  t.content_width = *cw;
  t.content_height = *ch;
  if (raw.align && !raw.align.is_none()) {
    if (!PyTuple_Check(raw.align.get())) return py::err(noted(py::not_an_instance(raw.align, "tuple"), "align"));
    Py_ssize_t n = PyTuple_Size(raw.align.get());
    // The length is settled before the items are read, so indexes 0 and 1 below exist.
    // PyTuple_GetItem returns borrowed references, so there is nothing to release.
    if (n != 2)
      return py::err(noted(py::type_error(fmt::format("expected a tuple of 2 names, got {} items", n)), "align"));
    py::Result<std::string> h = py::from_python<std::string>(PyTuple_GetItem(raw.align.get(), 0));
    if (!h) return py::err(noted(std::move(h).error(), "align"));
    py::Result<std::string> v = py::from_python<std::string>(PyTuple_GetItem(raw.align.get(), 1));
    if (!v) return py::err(noted(std::move(v).error(), "align"));
    t.align.emplace(std::move(*h), std::move(*v));
  }
  py::Result<std::string> o = py::from_python<std::string>(raw.overflow);
  if (!o) return py::err(noted(std::move(o).error(), "overflow"));
  t.overflow = std::move(*o);
  return t;
}

// Step two: the sizes, then the alignment names, then the overflow name.
py::Result<NodeOptions> resolved(const RawOptions& raw, const TypedOptions& t) {
  NodeOptions o;
  o.content_width = t.content_width;
  o.content_height = t.content_height;
  // Sizes are read before the names, so an invalid width is reported ahead of an unknown alignment
  // or overflow name.
  py::Result<Size> w = size_arg(raw.width);
  if (!w) return py::err(noted(std::move(w).error(), "width"));
  py::Result<Size> h = size_arg(raw.height);
  if (!h) return py::err(noted(std::move(h).error(), "height"));
  o.width = *w;
  o.height = *h;
  if (t.align) {
    py::Result<Align> a = alignment(t.align->first);
    if (!a) return py::err(std::move(a).error());
    py::Result<Align> b = alignment(t.align->second);
    if (!b) return py::err(std::move(b).error());
    o.horizontal = *a;
    o.vertical = *b;
  }
  py::Result<OverflowPolicy> p = overflow_name(t.overflow);
  if (!p) return py::err(std::move(p).error());
  o.overflow = *p;
  return o;
}

// Both make_leaf and split() store their options through here. An option added to NodeOptions but
// not copied here would silently keep the node's default.
void apply(PyLayoutNode& n, const NodeOptions& o) {
  n.width = o.width;
  n.height = o.height;
  n.content_width = o.content_width;
  n.content_height = o.content_height;
  n.align_horizontal = o.horizontal;
  n.align_vertical = o.vertical;
  n.overflow = o.overflow;
}

py::Result<PyLayoutNode> make_leaf(py::Borrowed renderable, py::Borrowed width, py::Borrowed height,
                                   py::Borrowed content_width, py::Borrowed content_height, py::Borrowed align,
                                   py::Borrowed overflow) {
  RawOptions raw{width, height, content_width, content_height, align, overflow};
  py::Result<TypedOptions> t = typed(raw);
  if (!t) return py::err(std::move(t).error());
  py::Result<NodeOptions> o = resolved(raw, *t);
  if (!o) return py::err(std::move(o).error());
  PyLayoutNode n;
  // Stored without converting it, so an object that can't be rendered is accepted here and
  // reported when the tree is built.
  n.renderable = Ref::borrow(renderable);
  apply(n, *o);
  return n;
}

// Errors come in a fixed order: option types, then the children, then the axis name, then sizes
// and names. The children are therefore iterated even when the axis name turns out to be unknown.
py::Result<PyLayoutNode> split(std::string_view axis, py::Borrowed children, py::Borrowed width,
                               py::Borrowed height, py::Borrowed content_width, py::Borrowed content_height,
                               py::Borrowed align, py::Borrowed overflow) {
  RawOptions raw{width, height, content_width, content_height, align, overflow};
  py::Result<TypedOptions> t = typed(raw);
  if (!t) return py::err(std::move(t).error());
  PyTypeObject* node_type = py::class_type<PyLayoutNode>();
  if (!node_type) return py::err(py::Error::fetch());
  std::vector<Ref> kids;
  py::Result<py::Unit> read = py::for_each(children, [&](py::Borrowed item) -> py::Result<py::Unit> {
    // Subclass instances count as nodes too. The node is shared and not copied, so the same object
    // may appear under several parents or twice under one.
    if (PyObject_TypeCheck(item.get(), node_type)) {
      kids.push_back(Ref::borrow(item));
      return py::Unit{};
    }
    // Any other item is wrapped in a leaf with default options. The leaf is made into a Python
    // object because children holds Python references, and build() expects each of them to be a
    // LayoutNode.
    PyLayoutNode leaf;
    leaf.renderable = Ref::borrow(item);
    py::Result<Ref> made = py::checked(py::to_python(std::move(leaf)));
    if (!made) return py::err(std::move(made).error());
    kids.push_back(std::move(*made));
    return py::Unit{};
  });
  if (!read) return py::err(std::move(read).error());
  py::Result<Axis> a = axis_name(axis);
  if (!a) return py::err(std::move(a).error());
  py::Result<NodeOptions> o = resolved(raw, *t);
  if (!o) return py::err(std::move(o).error());
  PyLayoutNode n;
  n.axis = *a;
  n.children = std::move(kids);
  apply(n, *o);
  return n;
}

// No size and "content" both give the default constraint here; build() tells "content" apart
// through the content flags.
Constraint engine_constraint(const Size& s) { return s.kind == Size::Kind::Given ? s.constraint : Constraint{}; }

// The engine tree of a node: one nesting level per node; leaves converted now.
// The most nodes one engine tree is built from. A node shared by several
// parents is built once for each use, so a handful of Python nodes that each
// hold the one below twice make an engine tree that doubles with every level.
constexpr uint64_t MAX_BUILT_NODES = 1000000;

// Recursive, with built_nodes shared by the whole walk. For a chain of 20 nodes in which each
// holds the next one twice, the walk would come to 1 + 2 + 4 + ... + 524288 = 1048575 nodes, which
// is over the limit although only 20 Python objects exist.
py::Result<node::LayoutNode> build(const PyLayoutNode& n, uint64_t& built_nodes) {
  // Held until this call returns, so it measures depth along the parents being built, while
  // built_nodes measures the total.
  py::Result<renderable::Nesting> level = renderable::Nesting::enter();
  if (!level) return py::err(std::move(level).error());
  // Counted before the node's content is converted, so the walk stops without doing the work for
  // the node that goes over.
  if (auto r = limits::check_size("the nodes of a layout tree", ++built_nodes, MAX_BUILT_NODES); !r) {
    return py::err(std::move(r).error());
  }
  std::optional<node::LayoutNode> out;
  if (n.renderable) {
    py::Result<std::unique_ptr<vorn::Renderable>> r = renderable::to_renderable(n.renderable);
    if (!r) return py::err(std::move(r).error());
    out.emplace(std::shared_ptr<const vorn::Renderable>(std::move(*r)));
  } else {
    std::vector<node::LayoutNode> kids;
    kids.reserve(n.children.size());
    for (const Ref& child : n.children) {
      const PyLayoutNode* c = py::instance_value<PyLayoutNode>(child);
      // split() puts only LayoutNode objects in this list, so a null here stands for a node object
      // that has no native value.
      if (!c) return py::err(py::not_initialised());
      // c points into the child, and converting its leaves can run Python code. The borrow is held
      // across the recursive call so that the child can't be changed meanwhile.
      py::SharedBorrow hold(child.get());
      if (!hold.ok()) return py::err(py::already_mutably_borrowed());
      py::Result<node::LayoutNode> built = build(*c, built_nodes);
      if (!built) return py::err(std::move(built).error());
      kids.push_back(std::move(*built));
    }
    out.emplace(node::LayoutNode::split(n.axis, std::move(kids)));
  }
  out->width = engine_constraint(n.width);
  out->height = engine_constraint(n.height);
  // content_width=True and width="content" set the same flag. With content_width=True and width=8
  // the engine gets both the flag and the fixed constraint.
  out->content_width = n.content_width || n.width.kind == Size::Kind::Content;
  out->content_height = n.content_height || n.height.kind == Size::Kind::Content;
  out->align_horizontal = n.align_horizontal;
  out->align_vertical = n.align_vertical;
  out->overflow = n.overflow;
  return std::move(*out);
}

py::Result<node::LayoutNode> build(const PyLayoutNode& n) {
  // The count starts at zero for each tree, so the limit applies to one build and not to the life
  // of the node.
  uint64_t built_nodes = 0;
  return build(n, built_nodes);
}

py::Result<py::Unit> validate(const PyLayoutNode& n) {
  // The whole tree is built just to be checked and is then dropped. Errors from converting a leaf
  // therefore come out of validate() as well, not only constraint errors.
  py::Result<node::LayoutNode> tree = build(n);
  if (!tree) return py::err(std::move(tree).error());
  if (std::optional<node::ConstraintError> e = tree->validate()) return py::err(constraint_error(*e));
  return py::Unit{};
}

py::Result<PyOverflowing> make_overflowing(py::Borrowed renderable, std::string_view overflow) {
  // The policy name is settled at construction, while the renderable is stored unconverted until
  // it is rendered.
  py::Result<OverflowPolicy> p = overflow_name(overflow);
  if (!p) return py::err(std::move(p).error());
  return PyOverflowing{Ref::borrow(renderable), *p};
}

// The name is produced from the stored policy, not from the string that was passed in.
std::string_view overflowing_policy(const PyOverflowing& o) { return vorn_ext::layout::overflow::policy_name(o.overflow); }

py::Result<Ref> fit_segments(py::Borrowed segments, std::size_t width, std::string_view overflow) {
  // The segments are read before the overflow name, so with both wrong the error is the one about
  // the segments.
  py::Result<std::vector<vorn::Segment>> s = segments_arg(segments);
  if (!s) return py::err(std::move(s).error());
  py::Result<OverflowPolicy> p = overflow_name(overflow);
  if (!p) return py::err(std::move(p).error());
  vorn::Lines lines = vorn_ext::layout::overflow::fit_segments(*s, width, *p);
  py::Result<Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  // Each engine line becomes one entry of the list. A failure part way drops the list with the
  // entries made so far.
  for (const vorn::Line& line : lines) {
    py::Result<Ref> l = segment::to_python(line);
    if (!l) return l;
    if (PyList_Append(list->get(), l->get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

// Shared by the signatures of the constructor and of split(). It lists the keywords in the order
// in which both functions take their trailing parameters, and the three lists have to be changed
// together.
constexpr const char* NODE_KEYWORDS =
    "width=None, height=None, content_width=False, content_height=False, align=None, overflow=\"fold\"";

}  // namespace

py::Result<std::unique_ptr<vorn::Renderable>> layout_node_renderable(const PyLayoutNode& n) {
  py::Result<node::LayoutNode> tree = build(n);
  if (!tree) return py::err(std::move(tree).error());
  // The tree is checked here too, so a node on which Python never called validate() still raises a
  // ConstraintError before anything is drawn.
  if (std::optional<node::ConstraintError> e = tree->validate()) return py::err(constraint_error(*e));
  return std::unique_ptr<vorn::Renderable>(std::make_unique<node::LayoutNode>(std::move(*tree)));
}

py::Result<std::unique_ptr<vorn::Renderable>> overflowing_renderable(const PyOverflowing& o) {
  // The reference is empty in a value that was never filled in and after clear(), so it is tested
  // before the conversion.
  if (!o.renderable) return py::err(py::not_initialised());
  py::Result<std::unique_ptr<vorn::Renderable>> inner = renderable::to_renderable(o.renderable);
  if (!inner) return inner;
  return std::unique_ptr<vorn::Renderable>(std::make_unique<vorn_ext::layout::overflowing::Overflowing>(
      std::shared_ptr<const vorn::Renderable>(std::move(*inner)), o.overflow));
}

const py::Class<PyLayoutNode>& layout_node_class() {
  // Both signature texts are static and declared ahead of the class. They are ready when it is
  // built and, as statics are destroyed in reverse order, they outlive it.
  static const std::string init_sig = fmt::format("LayoutNode(renderable, *, {})", NODE_KEYWORDS);
  static const std::string split_sig = fmt::format("split(axis, children, *, {})", NODE_KEYWORDS);
  static const py::Class<PyLayoutNode> cls(
      "pyvorn.ext.layout.LayoutNode",
      "`LayoutNode(renderable)` (a leaf) or `LayoutNode.split(axis, children)`,\n"
      "with `width=`, `height=` (`Constraint`s, `int`s for fixed sizes, or\n"
      "`\"content\"` to fit the content), `align=(horizontal, vertical)` and\n"
      "`overflow=`. Sizes are allocated by constraint, not ratio, and every\n"
      "cell stays inside its slot.",
      {
          py::init<&make_leaf>(init_sig),
          py::staticmethod<&split>("split", split_sig, "Children side by side (`horizontal`) or stacked (`vertical`)."),
          py::method<&validate>("validate", "validate($self)", "Check every constraint (raises `ConstraintError`)."),
      });
  return cls;
}

const py::Class<PyOverflowing>& overflowing_class() {
  static const py::Class<PyOverflowing> cls(
      "pyvorn.ext.layout.Overflowing",
      "`Overflowing(renderable, overflow=\"fold\")`: any renderable with one\n"
      "overflow policy (`wrap`, `fold`, `crop`, `ellipsis`, `visible`) applied\n"
      "to every line; output that fits is unchanged.",
      {
          py::init<&make_overflowing>("Overflowing(renderable, overflow=\"fold\")"),
          py::getter<&overflowing_policy>("overflow", "The overflow policy's name."),
      });
  return cls;
}

const py::Functions& fit_segments_function() {
  // Built on the first call and shared by later ones.
  static const py::Functions fns{{
      py::function<&fit_segments>("fit_segments", "fit_segments(segments, width, overflow=\"fold\")",
                                  "`fit_segments(segments, width, overflow=\"fold\")`: `Segment`s laid out\n"
                                  "in lines of at most `width` cells, styles kept."),
  }};
  return fns;
}

}  // namespace pyvorn_native::ext::layout
