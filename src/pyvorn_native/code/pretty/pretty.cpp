/*
 * Exposes the pretty printer to Python: a renderable class, a node class, the functions that walk,
 * format and print objects, and a replacement display hook. Every route starts from a Node tree,
 * either walked from an object under length, string and depth limits or copied from a Python-held
 * node. The renderable keeps its settings as given and turns them into a Layout when it is
 * converted for rendering; the print function and the display hook build such a renderable and
 * call the console's own `print`. Registration creates the layout class first, then adds the
 * classes, the converter and the functions.
 */
#include "pyvorn_native/code/pretty/pretty.h"

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pyvorn_native/code/pretty/layout.h"
#include "pyvorn_native/convert.h"
#include "pyvorn_native/limits.h"
#include "pyvorn_native/py/py.h"
#include "pyvorn_native/renderable/object.h"
#include "pyvorn_native/renderable/registry.h"
#include "pyvorn_native/renderable/state.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::code::pretty {

namespace {

// Passed to walk_object as its last argument by convert_pretty, traverse_tree and
// pretty_for_print.
constexpr std::size_t PRETTY_FRAMES = 12;
// The counterpart of PRETTY_FRAMES that pretty_repr_fn passes to walk_object.
constexpr std::size_t REPR_FRAMES = 8;

// Callers ask for this check just when the tree has a container to break open: the indent has no
// effect on an atom, so an oversized value is accepted there.
py::Result<py::Unit> check_indent_size(uint64_t indent_size) {
  return limits::check_alloc("indent_size", indent_size, limits::MAX_DIMENSION);
}

// Both a missing text and one that converts to Default come back as absent, so the layout does not
// override the justification in either case.
py::Result<std::optional<vorn::Justify>> justify_of(const std::optional<std::string>& text) {
  std::optional<std::string_view> view;
  if (text) view = *text;
  py::Result<vorn::Justify> j = convert::justify(view);
  if (!j) return py::err(std::move(j).error());
  if (*j == vorn::Justify::Default) return std::optional<vorn::Justify>();
  return std::optional<vorn::Justify>(*j);
}

// Unlike justify_of, a missing text is not converted at all; a present one either converts or
// returns the error.
py::Result<std::optional<vorn::Overflow>> overflow_of(const std::optional<std::string>& text) {
  if (!text) return std::optional<vorn::Overflow>();
  py::Result<vorn::Overflow> o = convert::overflow(*text);
  if (!o) return py::err(std::move(o).error());
  return std::optional<vorn::Overflow>(*o);
}

// ---- Pretty

struct PyPretty {
  // Visited and cleared for the garbage collector together with the highlighter, since a shown
  // object may refer back to its Pretty.
  py::Ref object;
  py::Ref highlighter;  // null or None: none stored
  uint64_t indent_size = 4;
  // The justify and overflow names stay as text so that the properties return what was given;
  // convert_pretty parses them again at each rendering.
  std::optional<std::string> justify;
  std::optional<std::string> overflow;
  // Three states: false by default, true, or absent, which follows the console options.
  std::optional<bool> no_wrap = false;
  bool indent_guides = false;
  std::optional<uint64_t> max_length, max_string, max_depth;
  bool expand_all = false;
  uint64_t margin = 0;
  bool insert_line = false;

  // A non-zero result from the visitor must be returned at once, as the collector's protocol
  // requires.
  int traverse(visitproc visit, void* arg) const {
    if (int e = object.visit(visit, arg)) return e;
    return highlighter.visit(visit, arg);
  }
  void clear() {
    // Set to None rather than to null, so the `_object` getter still has an object to return after
    // the collector has broken a cycle.
    object = py::Ref::none();
    highlighter.reset();
  }
};

const py::Class<PyPretty>& pretty_class();

// `no_wrap=...`: omitted gives False, None follows the console options.
py::Result<std::optional<bool>> no_wrap_of(py::Borrowed value) {
  // A null handle stands for an omitted argument and must be tested before None, as the two give
  // different results.
  if (!value) return std::optional<bool>(false);
  if (value.is_none()) return std::optional<bool>();
  py::Result<bool> b = py::from_python<bool>(value);
  if (!b) return py::err(std::move(b).error().while_processing("no_wrap"));
  return std::optional<bool>(*b);
}

py::Result<PyPretty> pretty_new(py::Borrowed object, py::Borrowed highlighter, uint64_t indent_size,
                                std::optional<std::string> justify, std::optional<std::string> overflow,
                                py::Borrowed no_wrap, bool indent_guides, std::optional<uint64_t> max_length,
                                std::optional<uint64_t> max_string, std::optional<uint64_t> max_depth, bool expand_all,
                                uint64_t margin, bool insert_line) {
  // The converted justify and overflow values are used just to reject bad names here; the instance
  // stores the original strings.
  py::Result<std::optional<vorn::Justify>> j = justify_of(justify);
  if (!j) return py::err(std::move(j).error());
  py::Result<std::optional<vorn::Overflow>> o = overflow_of(overflow);
  if (!o) return py::err(std::move(o).error());
  py::Result<std::optional<bool>> nw = no_wrap_of(no_wrap);
  if (!nw) return py::err(std::move(nw).error());
  PyPretty p;
  p.object = py::Ref::borrow(object);
  // None is stored as null, the state in which the getter makes a fresh highlighter and the
  // conversion falls back to the built-in one.
  if (highlighter && !highlighter.is_none()) p.highlighter = py::Ref::borrow(highlighter);
  p.indent_size = indent_size;
  p.justify = std::move(justify);
  p.overflow = std::move(overflow);
  p.no_wrap = *nw;
  p.indent_guides = indent_guides;
  p.max_length = max_length;
  p.max_string = max_string;
  p.max_depth = max_depth;
  p.expand_all = expand_all;
  p.margin = margin;
  p.insert_line = insert_line;
  return p;
}

std::optional<std::size_t> size_of(const std::optional<uint64_t>& v) {
  if (!v) return std::nullopt;
  return static_cast<std::size_t>(*v);
}

Limits limits_of(const PyPretty& p) { return Limits{size_of(p.max_length), size_of(p.max_string), size_of(p.max_depth)}; }

// The nesting depth of containers below `obj` that a walk would expand (a
// dict's values and the items of lists, tuples and sets), without recursion.
py::Result<std::size_t> container_depth(py::Borrowed obj, const Limits& limits) {
  // With a depth limit of 0 no container is expanded, so there is nothing to count and the
  // object's children are not fetched.
  if (limits.max_depth && *limits.max_depth == 0) return std::size_t{0};
  py::Result<std::optional<std::vector<py::Ref>>> root = walked_children(obj, limits.max_length);
  if (!root) return py::err(std::move(root).error());
  // Anything that has no children to walk has depth 0; a list of plain numbers has depth 1 and
  // `[[1], 2]` has depth 2.
  if (!*root) return std::size_t{0};
  // A container on the current path: its children, a reference to itself, the next child to look
  // at, the greatest depth finished below it, and whether the depth limit cut something off
  // beneath it.
  struct Open {
    std::vector<py::Ref> kids;
    py::Ref id;
    std::size_t next = 0;
    std::size_t child_depth = 0;
    bool cut = false;
  };
  // Depths of finished containers, so one shared by several parents is walked once. The stored
  // reference keeps the object alive; otherwise its address could be reused by a new object and
  // give a false hit.
  std::unordered_map<const PyObject*, std::pair<py::Ref, std::size_t>> memo;
  // Holds exactly the containers on the stack, so its size is also the current nesting level.
  std::unordered_set<const PyObject*> open;
  std::vector<Open> stack;
  stack.push_back(Open{std::move(**root), py::Ref::borrow(obj)});
  open.insert(obj.get());
  for (;;) {
    Open& top = stack.back();
    if (top.next < top.kids.size()) {
      // Takes its own reference, because the child is later moved into a stack entry and `top`
      // does not survive a push.
      py::Ref child = top.kids[top.next++];
      auto hit = memo.find(child.get());
      if (hit != memo.end()) {
        top.child_depth = std::max(top.child_depth, hit->second.second);
        continue;
      }
      // A child that is already on the path closes a cycle; following it would not end, so it adds
      // no depth.
      if (open.count(child.get())) continue;
      py::Result<std::optional<std::vector<py::Ref>>> kids = walked_children(child, limits.max_length);
      if (!kids) return py::err(std::move(kids).error());
      if (!*kids) continue;
      // For a limit of 2, a container inside the root is entered at size 1 (1 < 2), while one
      // inside that container is not (2 < 2 is false) and marks its parent as cut.
      if (!limits.max_depth || open.size() < *limits.max_depth) {
        // Must come before the push, which moves `child` away. The push may also reallocate the
        // stack, so `top` is not used again in this round.
        open.insert(child.get());
        stack.push_back(Open{std::move(**kids), std::move(child)});
      } else {
        top.cut = true;
      }
      continue;
    }
    // Moved out before pop_back, because `top` refers to the entry that is about to go.
    Open done = std::move(stack.back());
    stack.pop_back();
    open.erase(done.id.get());
    std::size_t depth = done.child_depth + 1;
    // A depth reached under a cut is not remembered: the same container met nearer the root may be
    // expanded further and come out deeper.
    if (!done.cut) memo[done.id.get()] = {done.id, depth};
    // The last entry to finish is the root, so this is the way out of the loop on success.
    if (stack.empty()) return depth;
    stack.back().child_depth = std::max(stack.back().child_depth, depth);
    // A cut passes up to the parent, whose depth depends on the shortened child and must not be
    // remembered either.
    stack.back().cut = stack.back().cut || done.cut;
  }
}

// Makes sure that showing the object at the present nesting leaves enough frames, before the real
// walk starts. The estimate comes from the depth of the object's containers and the running Python
// version.
py::Result<py::Unit> check_budget(py::Borrowed obj, const Limits& limits) {
  std::size_t d = renderable::depth();
  // Below a nesting of 32 the check passes at once, sparing ordinary prints the extra walk over
  // the object.
  if (d < 32) return py::Unit{};
  py::Result<std::size_t> c = container_depth(obj, limits);
  if (!c) return py::err(std::move(c).error());
  unsigned long version = Py_Version;
  // Py_Version holds the major version in its top byte and the minor in the next: 0x030C0000 gives
  // 3 and 12.
  unsigned minor = (version >> 16) & 0xff, major = (version >> 24) & 0xff;
  std::size_t frames;
  // For a container depth of 2 this gives 4 frames on Python 3.12 and later (the larger of 3 and
  // 4), 6 on 3.11 and 7 on older versions.
  if (major > 3 || minor >= 12) frames = std::max<std::size_t>(*c + 1, 4);
  else if (minor == 11) frames = *c + 4;
  else frames = *c + 5;
  return renderable::check_frames(d, frames);
}

// The conversion of a Pretty for rendering (its converter in the registry).
renderable::RenderableResult convert_pretty(py::Borrowed obj) {
  // Filled with a copy under a shared borrow that ends with the block below, so the steps after it
  // work on fixed settings and their own references and do not hold the Pretty borrowed.
  PyPretty settings;
  {
    PyPretty* value = py::instance_value<PyPretty>(obj);
    if (!value) return py::err(py::not_an_instance(obj, "Pretty"));
    py::SharedBorrow hold(obj.get());
    if (!hold.ok()) return py::err(py::already_mutably_borrowed());
    settings = *value;
  }
  const Limits limits = limits_of(settings);
  // Has to precede the walk, whose use of the stack it is there to bound.
  py::Result<py::Unit> budget = check_budget(settings.object, limits);
  if (!budget) return py::err(std::move(budget).error());
  py::Result<Node> tree = walk_object(settings.object, limits, PRETTY_FRAMES);
  if (!tree) return py::err(std::move(tree).error());
  // Comes after the walk because the tree tells whether the indent matters: `Pretty(5)` renders
  // with an indent that a list would be refused for.
  if (tree->expandable()) {
    py::Result<py::Unit> ok = check_indent_size(settings.indent_size);
    if (!ok) return py::err(std::move(ok).error());
  }
  py::Result<std::string> label = type_repr(settings.object);
  if (!label) return py::err(std::move(label).error());
  // Parsed here again although the constructor checked it, because the property setters store new
  // text unchecked; a bad name set later is reported at this point.
  py::Result<std::optional<vorn::Justify>> j = justify_of(settings.justify);
  if (!j) return py::err(std::move(j).error());
  py::Result<std::optional<vorn::Overflow>> o = overflow_of(settings.overflow);
  if (!o) return py::err(std::move(o).error());
  py::Result<Highlight> highlight = Highlight::from_arg(settings.highlighter);
  if (!highlight) return py::err(std::move(highlight).error());
  Layout layout;
  layout.node = std::move(tree).value();
  layout.type_label = std::move(label).value();
  layout.indent_size = static_cast<std::size_t>(settings.indent_size);
  // Held to the largest signed 64-bit value, so that a huge unsigned margin does not turn negative
  // when it is used in signed arithmetic.
  layout.margin = static_cast<std::size_t>(std::min<uint64_t>(settings.margin, INT64_MAX));
  layout.indent_guides = settings.indent_guides;
  layout.expand_all = settings.expand_all;
  layout.insert_line = settings.insert_line;
  layout.no_wrap = settings.no_wrap;
  layout.justify = *j;
  layout.overflow = *o;
  // A Python highlighter can raise, so its layout goes through a Python object; the other two
  // kinds cannot fail and use the engine renderable directly.
  if (highlight->kind() == Highlight::Kind::Python) {
    py::Result<py::Ref> view = new_pretty_layout(std::move(highlight).value(), std::move(layout));
    if (!view) return py::err(std::move(view).error());
    return std::unique_ptr<vorn::Renderable>(new renderable::PyRenderable(*view, std::nullopt));
  }
  return std::unique_ptr<vorn::Renderable>(new NativePretty(std::move(highlight).value(), std::move(layout)));
}

py::Ref pretty_object(const PyPretty& p) { return p.object; }
// When none is set, each read makes a new highlighter and does not store it, so changes made to
// the returned object do not affect the rendering.
py::Result<py::Ref> pretty_highlighter(const PyPretty& p) {
  if (p.highlighter && !p.highlighter.is_none()) return p.highlighter;
  py::Result<py::Ref> cls = py::import_attr("pyvorn._native", "ReprHighlighter");
  if (!cls) return cls;
  return py::call(*cls);
}

// Defines a getter and a setter for one field. The setter stores the value without checking its
// range or name; convert_pretty finds a bad one when the Pretty is next rendered.
#define PRETTY_FIELD(field, type)                                   \
  type get_##field(const PyPretty& p) { return p.field; }          \
  void set_##field(PyPretty& p, type value) { p.field = std::move(value); }
// The object and the highlighter have no setter, so they stay fixed once the Pretty is made.
PRETTY_FIELD(indent_size, uint64_t)
PRETTY_FIELD(justify, std::optional<std::string>)
PRETTY_FIELD(overflow, std::optional<std::string>)
PRETTY_FIELD(no_wrap, std::optional<bool>)
PRETTY_FIELD(indent_guides, bool)
PRETTY_FIELD(max_length, std::optional<uint64_t>)
PRETTY_FIELD(max_string, std::optional<uint64_t>)
PRETTY_FIELD(max_depth, std::optional<uint64_t>)
PRETTY_FIELD(expand_all, bool)
PRETTY_FIELD(margin, uint64_t)
PRETTY_FIELD(insert_line, bool)
#undef PRETTY_FIELD

const py::Class<PyPretty>& pretty_class() {
  // Built on the first call and then shared. Subclasses are allowed, which is why
  // streamed_renderable compares the exact type while is_pretty accepts derived ones.
  static const py::Class<PyPretty> cls(
      "pyvorn.pretty.Pretty", "`pyvorn.pretty.Pretty`: a renderable that pretty-prints any object."
      "\n"
      "\n"
      "Arguments:\n"
      "  _object              the object to show.\n"
      "  highlighter=None     the highlighter (a new ReprHighlighter when none is\n"
      "                       set).\n"
      "  indent_size=4        spaces per nesting level.\n"
      "  justify=None         the justification, or None.\n"
      "  overflow=None        the overflow method, or None.\n"
      "  no_wrap=...          whether lines are left unwrapped (None: the console's).\n"
      "  indent_guides=False  whether indent guides are drawn.\n"
      "  max_length=None      elements shown per container, or None.\n"
      "  max_string=None      characters shown of a string, or None.\n"
      "  max_depth=None       nesting levels expanded, or None.\n"
      "  expand_all=False     whether every container is broken open.\n"
      "  margin=0             cells taken off the width.\n"
      "  insert_line=False    whether a blank line goes before a result of several\n"
      "                       lines.",
      {
          py::init<&pretty_new>(
              "Pretty(_object, highlighter=None, *, indent_size=4, justify=None, overflow=None, no_wrap=..., "
              "indent_guides=False, max_length=None, max_string=None, max_depth=None, expand_all=False, margin=0, "
              "insert_line=False)"),
          py::getter<&pretty_object>("_object", "The object shown."),
          py::getter<&pretty_highlighter>("highlighter", "The highlighter (a new ReprHighlighter when none is set)."),
          py::property<&get_indent_size, &set_indent_size>("indent_size", "Spaces per nesting level."),
          py::property<&get_justify, &set_justify>("justify", "The justification, or None."),
          py::property<&get_overflow, &set_overflow>("overflow", "The overflow method, or None."),
          py::property<&get_no_wrap, &set_no_wrap>("no_wrap", "Whether lines are left unwrapped (None: the console's)."),
          py::property<&get_indent_guides, &set_indent_guides>("indent_guides", "Whether indent guides are drawn."),
          py::property<&get_max_length, &set_max_length>("max_length", "Elements shown per container, or None."),
          py::property<&get_max_string, &set_max_string>("max_string", "Characters shown of a string, or None."),
          py::property<&get_max_depth, &set_max_depth>("max_depth", "Nesting levels expanded, or None."),
          py::property<&get_expand_all, &set_expand_all>("expand_all", "Whether every container is broken open."),
          py::property<&get_margin, &set_margin>("margin", "Cells taken off the width."),
          py::property<&get_insert_line, &set_insert_line>("insert_line",
                                                           "Whether a blank line goes before a result of several lines."),
      },
      py::ClassOptions{.subclassable = true});
  return cls;
}

// Makes the instance directly, without the checks of pretty_new, so the caller must supply valid
// names: pprint_fn uses a fixed overflow and the display hook's was checked at installation.
py::Result<py::Ref> new_pretty(PyPretty p) {
  PyTypeObject* type = pretty_class().type();
  if (!type) return py::err(py::Error::fetch());
  return py::checked(py::new_instance(type, std::move(p)));
}

// ---- Node

struct PyNode {
  // Held by value: each Python Node owns a whole tree of its own, and trees are copied when they
  // pass between Node objects.
  Node node;
};

const py::Class<PyNode>& node_class();

// Takes over the tree without copying it; a caller that wants to keep its own must pass a deep
// clone.
py::Result<py::Ref> wrap_node(Node node) {
  PyTypeObject* type = node_class().type();
  if (!type) return py::err(py::Error::fetch());
  return py::checked(py::new_instance(type, PyNode{std::move(node)}));
}

// Copies of the trees of a sequence of Node objects (not a str).
py::Result<std::vector<Node>> copy_children(py::Borrowed seq) {
  // Tested first because a str passes PySequence_Check and would otherwise be taken apart into
  // characters.
  if (PyUnicode_Check(seq.get())) return py::err(py::not_an_instance(seq, "Sequence"));
  if (!PySequence_Check(seq.get())) return py::err(py::not_an_instance(seq, "Sequence"));
  std::vector<Node> out;
  py::Result<py::Unit> r = py::for_each(seq, [&](py::Borrowed item) -> py::Result<py::Unit> {
    PyNode* n = py::instance_value<PyNode>(item);
    if (!n) return py::err(py::not_an_instance(item, "Node"));
    // Held while the item's tree is copied, so that the tree is not changed under the copy; an
    // item that is being changed at that moment gives an error.
    py::SharedBorrow hold(item.get());
    if (!hold.ok()) return py::err(py::already_mutably_borrowed());
    // The new parent receives a full copy, so later changes to the Python item do not show up in
    // it.
    out.push_back(n->node.deep_clone());
    return py::Unit{};
  });
  if (!r) return py::err(std::move(r).error());
  return out;
}

py::Result<PyNode> node_new(std::optional<std::string> key_repr, std::optional<std::string> value_repr,
                            std::optional<std::string> open_brace, std::optional<std::string> close_brace,
                            std::optional<std::string> empty, bool last, bool is_tuple, bool is_namedtuple,
                            py::Borrowed children, std::optional<std::string> key_separator,
                            std::optional<std::string> separator) {
  Node n;
  // Omitted texts become empty strings, which the token stream reads as no key and no value text.
  n.key_repr = key_repr.value_or("");
  n.value_repr = value_repr.value_or("");
  n.open_brace = open_brace.value_or("");
  n.close_brace = close_brace.value_or("");
  n.empty = empty.value_or("");
  n.last = last;
  n.is_tuple = is_tuple;
  n.is_namedtuple = is_namedtuple;
  // The separators differ from the other texts: when omitted they keep the defaults of Node, ": "
  // and ", ", while an explicit empty string is kept as empty.
  if (key_separator) n.key_separator = *key_separator;
  if (separator) n.separator = *separator;
  if (children && !children.is_none()) {
    py::Result<std::vector<Node>> kids = copy_children(children);
    if (!kids) return py::err(std::move(kids).error().while_processing("children"));
    n.children.emplace(std::move(kids).value());
  }
  return PyNode{std::move(n)};
}

// Gives None for an atom and otherwise a new list of copied nodes. Changing that list or its nodes
// leaves this tree as it was; the list has to be assigned back. Each read copies the whole
// subtree.
py::Result<py::Ref> node_get_children(const PyNode& self) {
  if (!self.node.children) return py::Ref::none();
  py::Result<py::Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  for (const Node& k : self.node.children->items) {
    py::Result<py::Ref> wrapped = wrap_node(k.deep_clone());
    if (!wrapped) return wrapped;
    if (PyList_Append(list->get(), wrapped->get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

py::Result<py::Unit> node_set_children(PyNode& self, py::Borrowed value) {
  // None makes the node an atom, while an empty list leaves children present, so that the node
  // prints its `empty` text.
  if (value.is_none()) {
    self.node.children.reset();
    return py::Unit{};
  }
  // The copies are finished before the old children are replaced, so a bad item leaves the node
  // unchanged.
  py::Result<std::vector<Node>> kids = copy_children(value);
  if (!kids) return py::err(std::move(kids).error());
  self.node.children.emplace(std::move(kids).value());
  return py::Unit{};
}

// Defines a property pair for one field of the wrapped node. The strings are plain here, not
// optional as in node_new: resetting a separator to its default means assigning that text.
#define NODE_FIELD(field, type)                                  \
  type node_get_##field(const PyNode& p) { return p.node.field; } \
  void node_set_##field(PyNode& p, type value) { p.node.field = std::move(value); }
NODE_FIELD(key_repr, std::string)
NODE_FIELD(value_repr, std::string)
NODE_FIELD(open_brace, std::string)
NODE_FIELD(close_brace, std::string)
NODE_FIELD(empty, std::string)
NODE_FIELD(key_separator, std::string)
NODE_FIELD(separator, std::string)
NODE_FIELD(last, bool)
NODE_FIELD(is_tuple, bool)
NODE_FIELD(is_namedtuple, bool)
#undef NODE_FIELD

py::Result<std::string> node_render(const PyNode& self, int64_t max_width, uint64_t indent_size, bool expand_all) {
  // An atom or an empty container has no level to indent, so the size is checked just for a node
  // that can break open.
  if (self.node.expandable()) {
    py::Result<py::Unit> ok = check_indent_size(indent_size);
    if (!ok) return py::err(std::move(ok).error());
  }
  // The width is signed: with a negative one no container with children fits, so each of them
  // breaks open.
  return render(self.node, max_width, static_cast<std::size_t>(indent_size), expand_all);
}

// Collects the tokens into a list and returns its iterator, so changes to the node during the
// iteration do not disturb it.
py::Result<py::Ref> node_iter_tokens(const PyNode& self) {
  py::Result<py::Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  // Carries a Python error out of the callback, which can return just true or false; false stops
  // the token walk and the error is picked up after it.
  py::Result<py::Unit> status = py::Unit{};
  for_each_token(self.node, [&](std::string_view t) {
    py::Result<py::Ref> s = py::new_str(t);
    if (!s) {
      status = py::err(std::move(s).error());
      return false;
    }
    if (PyList_Append(list->get(), s->get()) < 0) {
      status = py::err(py::Error::fetch());
      return false;
    }
    return true;
  }, nullptr);
  if (!status) return py::err(std::move(status).error());
  return py::checked(PyObject_GetIter(list->get()));
}

bool node_check_length(const PyNode& self, int64_t start_length, int64_t max_length) {
  return check_length(self.node, start_length, max_length);
}

// The text is on a single line whatever its length; `render` is the method that breaks lines.
std::string node_str(const PyNode& self) { return one_line(self.node); }

// Children appear as a literal `...`, so the repr does not grow with the tree and the result
// cannot be evaluated back to the node.
std::string node_repr(const PyNode& self) {
  const Node& n = self.node;
  auto flag = [](bool b) { return b ? "True" : "False"; };
  return fmt::format(
      "Node(key_repr={}, value_repr={}, open_brace={}, close_brace={}, empty={}, last={}, is_tuple={}, "
      "is_namedtuple={}, children=..., key_separator={}, separator={})",
      convert::quoted(n.key_repr), convert::quoted(n.value_repr), convert::quoted(n.open_brace),
      convert::quoted(n.close_brace), convert::quoted(n.empty), flag(n.last), flag(n.is_tuple),
      flag(n.is_namedtuple), convert::quoted(n.key_separator), convert::quoted(n.separator));
}

py::Result<py::Ref> node_compare(const PyNode& self, py::Borrowed other, int op) {
  // Nodes have no order, so the other comparisons are left to Python, which raises TypeError if
  // the other operand does not handle them either.
  if (op != Py_EQ && op != Py_NE) return py::not_implemented();
  // Stays false when the other operand is not a Node, so `==` gives False and `!=` gives True for
  // it.
  bool same = false;
  if (PyNode* o = py::instance_value<PyNode>(other)) {
    py::SharedBorrow hold(other.get());
    if (!hold.ok()) return py::err(py::already_mutably_borrowed());
    same = equal(self.node, o->node);
  }
  // Unequal nodes under `!=` give false == false, hence True; equal nodes under `!=` give true ==
  // false, hence False.
  return py::Ref::borrow((same == (op == Py_EQ)) ? Py_True : Py_False);
}

const py::Class<PyNode>& node_class() {
  // Unhashable, because nodes compare by content and that content can be changed through the
  // properties, so a hash could not stay in step with equality.
  static const py::Class<PyNode> cls(
      "pyvorn.pretty.Node", "`pyvorn.pretty.Node`: one node of the tree `traverse` builds."
      "\n"
      "\n"
      "Arguments:\n"
      "  key_repr=...         the key's repr (in a dict).\n"
      "  value_repr=...       the value's repr.\n"
      "  open_brace=...       the text opening a container.\n"
      "  close_brace=...      the text closing it.\n"
      "  empty=...            the text of an empty container.\n"
      "  last=False           the last child of its parent.\n"
      "  is_tuple=False       a tuple (one child keeps its comma).\n"
      "  is_namedtuple=False  a named tuple.\n"
      "  children=None        the child nodes, or None.\n"
      "  key_separator=...    the text between key and value.\n"
      "  separator=...        the text between children.",
      {
          py::init<&node_new>(
              "Node(key_repr=..., value_repr=..., open_brace=..., close_brace=..., empty=..., last=False, "
              "is_tuple=False, is_namedtuple=False, children=None, key_separator=..., separator=...)"),
          py::property<&node_get_key_repr, &node_set_key_repr>("key_repr", ""),
          py::property<&node_get_value_repr, &node_set_value_repr>("value_repr", ""),
          py::property<&node_get_open_brace, &node_set_open_brace>("open_brace", ""),
          py::property<&node_get_close_brace, &node_set_close_brace>("close_brace", ""),
          py::property<&node_get_empty, &node_set_empty>("empty", ""),
          py::property<&node_get_last, &node_set_last>("last", ""),
          py::property<&node_get_is_tuple, &node_set_is_tuple>("is_tuple", ""),
          py::property<&node_get_is_namedtuple, &node_set_is_namedtuple>("is_namedtuple", ""),
          py::property<&node_get_children, &node_set_children>(
              "children", "The children, as copies (assign a list to change them)."),
          py::property<&node_get_key_separator, &node_set_key_separator>("key_separator", ""),
          py::property<&node_get_separator, &node_set_separator>("separator", ""),
          py::method<&node_render>("render", "render($self, max_width=80, indent_size=4, expand_all=False)", "The node as text: lines no wider than `max_width` where they fit, nested\n" "levels indented by `indent_size` spaces; `expand_all=True` puts every\n" "container's items on lines of their own."
          "\n"
          "\n"
          "Arguments:\n"
          "  max_width=80      the widest a line may be.\n"
          "  indent_size=4     spaces per nesting level.\n"
          "  expand_all=False  break every container onto lines."),
          py::method<&node_iter_tokens>("iter_tokens", "iter_tokens($self)", "The node's text pieces in order, as strings."),
          py::method<&node_check_length>("check_length", "check_length($self, start_length, max_length)", "Whether the node fits on one line of `max_length` columns after\n" "`start_length` columns already used."),
          py::str<&node_str>(),
          py::repr<&node_repr>(),
          py::richcompare<&node_compare>(),
          py::unhashable(),
      });
  return cls;
}

// ---- functions

py::Result<py::Ref> traverse_fn(py::Borrowed object, std::optional<uint64_t> max_length,
                                std::optional<uint64_t> max_string, std::optional<uint64_t> max_depth) {
  // Goes through traverse_tree, which counts a nesting level around the walk.
  py::Result<Node> tree = traverse_tree(object, Limits{size_of(max_length), size_of(max_string), size_of(max_depth)});
  if (!tree) return py::err(std::move(tree).error());
  return wrap_node(std::move(tree).value());
}

py::Result<std::string> pretty_repr_fn(py::Borrowed object, int64_t max_width, uint64_t indent_size,
                                       std::optional<uint64_t> max_length, std::optional<uint64_t> max_string,
                                       std::optional<uint64_t> max_depth, bool expand_all) {
  // Filled in one of two ways: a Node from Python is copied and the length, string and depth
  // limits are not applied to it, while another object is walked under those limits.
  Node tree;
  if (PyNode* given = py::instance_value<PyNode>(object)) {
    py::SharedBorrow hold(object.get());
    if (!hold.ok()) return py::err(py::already_mutably_borrowed());
    tree = given->node.deep_clone();
  } else {
    // Lasts for the walk and is given back at the end of this branch, before the text is laid out;
    // if no further level can be entered, the error is returned.
    py::Result<renderable::Nesting> level = renderable::Nesting::enter();
    if (!level) return py::err(std::move(level).error());
    py::Result<Node> walked =
        walk_object(object, Limits{size_of(max_length), size_of(max_string), size_of(max_depth)}, REPR_FRAMES);
    if (!walked) return py::err(std::move(walked).error());
    tree = std::move(walked).value();
  }
  // Covers both sources of the tree, as a given Node can be as deep as a walked one.
  if (tree.expandable()) {
    py::Result<py::Unit> ok = check_indent_size(indent_size);
    if (!ok) return py::err(std::move(ok).error());
  }
  return render(tree, max_width, static_cast<std::size_t>(indent_size), expand_all);
}

// Wraps the object in a Pretty and hands it to the console, so layout and highlighting happen
// while the console renders. No highlighter is set, which selects the built-in one.
py::Result<py::Unit> pprint_fn(py::Borrowed object, py::Borrowed console, bool indent_guides,
                               std::optional<uint64_t> max_length, std::optional<uint64_t> max_string,
                               std::optional<uint64_t> max_depth, bool expand_all) {
  py::Result<py::Ref> target = console_or_global(console);
  if (!target) return py::err(std::move(target).error());
  PyPretty p;
  p.object = py::Ref::borrow(object);
  // A fixed valid name, as new_pretty does not check it. Together with `soft_wrap` below it leaves
  // long lines as the layout made them.
  p.overflow = "ignore";
  p.indent_guides = indent_guides;
  p.max_length = max_length;
  p.max_string = max_string;
  p.max_depth = max_depth;
  p.expand_all = expand_all;
  py::Result<py::Ref> view = new_pretty(std::move(p));
  if (!view) return py::err(std::move(view).error());
  // Looked up as a Python attribute, so a console subclass that overrides `print` is respected.
  py::Result<py::Ref> print = py::getattr(*target, "print");
  if (!print) return py::err(std::move(print).error());
  py::Result<py::Ref> done = py::call_kw(*print, {*view}, {{"soft_wrap", Py_True}});
  if (!done) return py::err(std::move(done).error());
  return py::Unit{};
}

// ---- the display hook

struct DisplayHook {
  // The settings object bound to the installed hook function, which keeps it alive. The console is
  // the one Python object it holds, so it is the one the collector has to visit.
  py::Ref console;
  std::optional<std::string> overflow;
  bool crop = false;
  bool indent_guides = false;
  std::optional<uint64_t> max_length, max_string, max_depth;
  bool expand_all = false;

  int traverse(visitproc visit, void* arg) const { return console.visit(visit, arg); }
  void clear() { console = py::Ref::none(); }
};

const py::Class<DisplayHook>& display_hook_class() {
  // Has no methods or properties: it exists so that the hook's settings can travel as a Python
  // object.
  static const py::Class<DisplayHook> cls("pyvorn.pretty._DisplayHookState",
                                          "The settings captured by pretty_install.", {});
  return cls;
}

py::Result<py::Unit> run_display_hook(const DisplayHook& hook, py::Borrowed value) {
  py::Result<py::Ref> builtins = py::import("builtins");
  if (!builtins) return py::err(std::move(builtins).error());
  // Cleared before printing and set to the value at the end, as Python's own sys.displayhook does.
  // If anything in between fails, `_` stays None.
  if (PyObject_SetAttrString(builtins->get(), "_", Py_None) < 0) return py::err(py::Error::fetch());
  py::Ref shown;
  // An object that can render itself is printed as it is, and the length, depth, guide and
  // overflow settings do not apply to it; `crop` still does.
  if (is_vorn_renderable(value)) {
    shown = py::Ref::borrow(value);
  } else {
    PyPretty p;
    p.object = py::Ref::borrow(value);
    // Already checked by pretty_install_fn, so it can go to new_pretty unchecked.
    p.overflow = hook.overflow;
    p.indent_guides = hook.indent_guides;
    p.max_length = hook.max_length;
    p.max_string = hook.max_string;
    p.max_depth = hook.max_depth;
    p.expand_all = hook.expand_all;
    py::Result<py::Ref> view = new_pretty(std::move(p));
    if (!view) return py::err(std::move(view).error());
    shown = std::move(view).value();
  }
  py::Result<py::Ref> print = py::getattr(hook.console, "print");
  if (!print) return py::err(std::move(print).error());
  py::Result<py::Ref> done = py::call_kw(*print, {shown}, {{"crop", hook.crop ? Py_True : Py_False}});
  if (!done) return py::err(std::move(done).error());
  // Reached once printing has succeeded, so `_` refers to a value that was shown.
  if (PyObject_SetAttrString(builtins->get(), "_", value.get()) < 0) return py::err(py::Error::fetch());
  return py::Unit{};
}

PyObject* display_hook(PyObject* self, PyObject* args, PyObject*) {
  // C++ exceptions must not cross into the interpreter's C code, so whatever is thrown is turned
  // into a Python exception and null is returned.
  try {
    // `self` is the settings object that pretty_install_fn bound to the function.
    const DisplayHook* hook = py::instance_value<DisplayHook>(self);
    if (!hook) return py::raise(py::internal_failure("the display hook lost its settings"));
    py::Borrowed value = PyTuple_Size(args) > 0 ? PyTuple_GetItem(args, 0) : Py_None;
    // A None result prints nothing and leaves `_` as it was, as in the standard prompt. A call
    // without arguments is treated the same way.
    if (value.is_none()) return py::Ref::none().release();
    // The value is borrowed from the argument tuple; this reference holds it through the printing,
    // which runs Python code.
    py::Ref keep = py::Ref::borrow(value);
    py::Result<py::Unit> r = run_display_hook(*hook, value);
    if (!r) return py::raise(std::move(r).error());
    return py::Ref::none().release();
  } catch (...) {
    py::raise_current_cxx_exception();
    return nullptr;
  }
}

// Kept in static storage because CPython's function object points to the definition instead of
// copying it. METH_KEYWORDS makes the interpreter pass the third argument, and the cast through
// void* covers the difference in signature.
PyMethodDef DISPLAY_HOOK_DEF = {"display_hook", reinterpret_cast<PyCFunction>(reinterpret_cast<void*>(&display_hook)),
                                METH_VARARGS | METH_KEYWORDS,
                                "Replacement sys.displayhook which prettifies objects with pyvorn."};

py::Result<py::Unit> pretty_install_fn(py::Borrowed console, std::optional<std::string> overflow, bool crop,
                                       bool indent_guides, std::optional<uint64_t> max_length,
                                       std::optional<uint64_t> max_string, std::optional<uint64_t> max_depth,
                                       bool expand_all) {
  if (overflow) {
    // Converted just to test the name, so that a bad one fails at installation and not each time a
    // value is shown.
    py::Result<vorn::Overflow> o = convert::overflow(*overflow);
    if (!o) return py::err(std::move(o).error());
  }
  // The console is settled now and kept by the hook, so a console that becomes the global one
  // later is not picked up.
  py::Result<py::Ref> target = console_or_global(console);
  if (!target) return py::err(std::move(target).error());
  PyTypeObject* type = display_hook_class().type();
  if (!type) return py::err(py::Error::fetch());
  // Initialised by position: the order must match the fields of DisplayHook, where several
  // neighbours share a type and a swap would compile.
  DisplayHook hook{std::move(target).value(), std::move(overflow), crop, indent_guides,
                   max_length, max_string, max_depth, expand_all};
  py::Result<py::Ref> state = py::checked(py::new_instance(type, std::move(hook)));
  if (!state) return py::err(std::move(state).error());
  // The function owns a reference to `state` as its self, so the settings live as long as the hook
  // does.
  py::Result<py::Ref> fn = py::checked(PyCFunction_NewEx(&DISPLAY_HOOK_DEF, state->get(), nullptr));
  if (!fn) return py::err(std::move(fn).error());
  py::Result<py::Ref> sys = py::import("sys");
  if (!sys) return py::err(std::move(sys).error());
  // Comes last, so a failure in an earlier step leaves the previous display hook in place.
  if (PyObject_SetAttrString(sys->get(), "displayhook", fn->get()) < 0) return py::err(py::Error::fetch());
  return py::Unit{};
}

}  // namespace

py::Result<py::Ref> console_or_global(py::Borrowed console) {
  if (console && !console.is_none()) return py::Ref::borrow(console);
  // Imported at the time of the call, and not reached at all when a console was given.
  py::Result<py::Ref> get = py::import_attr("pyvorn", "get_console");
  if (!get) return get;
  return py::call(*get);
}

py::Result<Node> traverse_tree(py::Borrowed obj, const Limits& limits) {
  // Held until the walk returns, so a walk started from within another one counts as one level
  // deeper.
  py::Result<renderable::Nesting> level = renderable::Nesting::enter();
  if (!level) return py::err(std::move(level).error());
  return walk_object(obj, limits, PRETTY_FRAMES);
}

bool is_pretty(py::Borrowed obj) {
  // Null as long as the class has not been created; no object can be a Pretty then, so the answer
  // is false without creating it.
  PyTypeObject* type = py::ClassInfo<PyPretty>::type;
  return type && obj && PyObject_TypeCheck(obj.get(), type);
}

py::Result<std::unique_ptr<vorn::Renderable>> streamed_renderable(py::Borrowed obj) {
  PyTypeObject* type = py::ClassInfo<PyPretty>::type;
  // An exact type match is needed: a subclass may render itself differently. A null pointer
  // without an error tells the caller that the object is not handled here.
  if (!type || !obj || Py_TYPE(obj.get()) != type) return std::unique_ptr<vorn::Renderable>();
  renderable::RenderableResult made = convert_pretty(obj);
  if (!made) return made;
  // A Pretty with a Python highlighter converts to another renderable, which is dropped here and
  // reported as null, although the object has already been walked. A failed conversion is returned
  // as an error above.
  if (!dynamic_cast<const NativePretty*>(made->get())) return std::unique_ptr<vorn::Renderable>();
  return made;
}

py::Result<std::unique_ptr<vorn::Renderable>> pretty_for_print(py::Borrowed obj, bool highlight) {
  // The lambda limits the nesting level to the walk itself; it is given back before the type label
  // is read and the layout is built.
  py::Result<Node> tree = [&]() -> py::Result<Node> {
    py::Result<renderable::Nesting> level = renderable::Nesting::enter();
    if (!level) return py::err(std::move(level).error());
    return walk_object(obj, Limits{}, PRETTY_FRAMES);
  }();
  if (!tree) return py::err(std::move(tree).error());
  py::Result<std::string> label = type_repr(obj);
  if (!label) return py::err(std::move(label).error());
  Layout layout;
  layout.node = std::move(tree).value();
  layout.type_label = std::move(label).value();
  // Matches the default of Pretty; left absent, it would follow the console options. The remaining
  // options keep the Layout defaults, so the indent is 4 and needs no check.
  layout.no_wrap = false;
  return std::unique_ptr<vorn::Renderable>(
      new NativePretty(highlight ? Highlight::repr() : Highlight::none(), std::move(layout)));
}

py::Result<py::Unit> register_(PyObject* module) {
  // Done first because a Pretty with a Python highlighter needs this class as soon as it is
  // rendered.
  py::Result<py::Unit> r = make_pretty_layout_class();
  if (!r) return r;
  r = py::add_class_later<&pretty_class>(module, "Pretty");
  if (!r) return r;
  // Enters the address of the type slot, not its present value, which may still be null at this
  // point.
  renderable::enter(&py::ClassInfo<PyPretty>::type, &convert_pretty);
  r = py::add_class_later<&node_class>(module, "Node");
  if (!r) return r;
  // Static, since CPython function objects refer to their definitions for as long as they live.
  static const py::Functions fns{{
      py::function<&traverse_fn>("traverse", "traverse(_object, max_length=None, max_string=None, max_depth=None)",
                                 "`pyvorn.pretty.traverse`: the tree of `Node`s a pretty print lays out for\n"
                                 "`_object`, cut at the given lengths and depth."
                                 "\n"
                                 "\n"
                                 "Arguments:\n"
                                 "  _object          the object.\n"
                                 "  max_length=None  the most elements shown of a container, or None for all.\n"
                                 "  max_string=None  the most characters shown of a string, or None for all.\n"
                                 "  max_depth=None   the most nesting levels shown, or None for all."),
      py::function<&pretty_repr_fn>(
          "pretty_repr",
          "pretty_repr(_object, *, max_width=80, indent_size=4, max_length=None, max_string=None, max_depth=None, "
          "expand_all=False)",
          "`pyvorn.pretty.pretty_repr`: a repr expanded onto lines to fit `max_width`."
          "\n"
          "\n"
          "Arguments:\n"
          "  _object           the object.\n"
          "  max_width=80      the widest a line may be.\n"
          "  indent_size=4     spaces per nesting level.\n"
          "  max_length=None   the most elements shown of a container, or None for all.\n"
          "  max_string=None   the most characters shown of a string, or None for all.\n"
          "  max_depth=None    the most nesting levels shown, or None for all.\n"
          "  expand_all=False  break every container onto lines."),
      py::function<&pprint_fn>("pprint",
                               "pprint(_object, *, console=None, indent_guides=True, max_length=None, max_string=None, "
                               "max_depth=None, expand_all=False)",
                               "`pyvorn.pretty.pprint`: pretty-print an object, with indent guides."
                               "\n"
                               "\n"
                               "Arguments:\n"
                               "  _object             the object to print.\n"
                               "  console=None        the console to use; None: a new or the global console.\n"
                               "  indent_guides=True  draw indent guides.\n"
                               "  max_length=None     the most elements shown of a container, or None for all.\n"
                               "  max_string=None     the most characters shown of a string, or None for all.\n"
                               "  max_depth=None      the most nesting levels shown, or None for all.\n"
                               "  expand_all=False    break every container onto lines."),
      py::function<&pretty_install_fn>(
          "pretty_install",
          "pretty_install(console=None, overflow=\"ignore\", crop=False, indent_guides=False, max_length=None, "
          "max_string=None, max_depth=None, expand_all=False)",
          "`pyvorn.pretty.install`: pretty-print values in the REPL (`sys.displayhook`)."
          "\n"
          "\n"
          "Arguments:\n"
          "  console=None         the console to print on, or None for the global one.\n"
          "  overflow=\"ignore\"    the overflow method of the output, or None.\n"
          "  crop=False           crop lines to the console's width.\n"
          "  indent_guides=False  draw indent guides.\n"
          "  max_length=None      the most elements shown of a container, or None for\n"
          "                       all.\n"
          "  max_string=None      the most characters shown of a string, or None for all.\n"
          "  max_depth=None       the most nesting levels shown, or None for all.\n"
          "  expand_all=False     break every container onto lines."),
  }};
  return py::add_functions(module, fns);
}

}  // namespace pyvorn_native::code::pretty
