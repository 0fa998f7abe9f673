// The Python face of the diagram graph and the DOT reader.
#include "pyvorn_native/diagram/diagram.h"

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "pyvorn_native/errors.h"
#include "pyvorn_native/py/class.h"
#include "pyvorn_native/py/gil.h"
#include "pyvorn_native/py/module.h"
#include "pyvorn_native/py/object.h"
#include "pyvorn_native/renderable/registry.h"
#include "vorn/protocol.h"
#include "vorn_diagram/diagram.h"
#include "vorn_diagram/dot.h"
#include "vorn_diagram/layout.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::diagram {

namespace g = vorn_diagram::graph;
namespace dot = vorn_diagram::dot;

using py::Borrowed;
using py::Ref;
using py::Result;

// Finds the position of a word in names and returns it, so callers can turn it into an enumerator.
// The names must be given in lower case with underscores, since the input is brought to that form
// before the comparison: "Double-Circle" becomes "double_circle", which is position 6 in the list
// of shapes.
py::Result<std::size_t> choice(std::string_view kind, std::string_view text,
                               std::initializer_list<std::string_view> names) {
  std::string key(text);
  for (char& c : key) {
    // ASCII letters are lowered by hand, so the result does not depend on the locale and other
    // bytes stay as they are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '-') c = '_';
  }
  std::size_t i = 0;
  std::string accepted;
  for (std::string_view name : names) {
    if (key == name) return i;
    // Counts the name just rejected and puts a comma before each one but the first. The list is
    // complete only when no name matched, which is when the message needs it.
    if (i++ > 0) accepted += ", ";
    accepted += name;
  }
  // Quotes the text as the caller wrote it, not the normalised key.
  return py::err(py::value_error(
      fmt::format("invalid {} {}; expected {}", kind, vorn::protocol::quote_literal(text), accepted)));
}

namespace {

// The position is cast straight to the enumerator, so the list must stand in the declaration order
// of g::Shape. A new shape has to take the same place in both, or names after it would select the
// wrong outline.
Result<g::Shape> shape_arg(std::string_view text) {
  auto r = choice("shape", text,
                  {"rect", "round", "stadium", "subroutine", "cylinder", "circle", "double_circle", "asymmetric",
                   "rhombus", "hexagon", "parallelogram", "parallelogram_alt", "trapezoid", "trapezoid_alt"});
  if (!r) return py::err(std::move(r).error());
  return static_cast<g::Shape>(*r);
}

// Relies on the same match between list order and g::Stroke as shape_arg does for shapes.
Result<g::Stroke> stroke_arg(std::string_view text) {
  auto r = choice("stroke", text, {"solid", "thick", "dotted", "invisible"});
  if (!r) return py::err(std::move(r).error());
  return static_cast<g::Stroke>(*r);
}

// Python's None and the word "none" both give Head::None. The other words are cast by position, so
// their order follows g::Head.
Result<g::Head> head_arg(const std::optional<std::string>& text) {
  if (!text) return g::Head::None;
  auto r = choice("head", *text, {"none", "arrow", "circle", "cross"});
  if (!r) return py::err(std::move(r).error());
  return static_cast<g::Head>(*r);
}

Result<g::Direction> direction_arg(std::string_view text) {
  auto r = choice("direction", text, {"td", "tb", "bt", "lr", "rl"});
  if (!r) return py::err(std::move(r).error());
  // Two words, "td" and "tb", mean the same direction, so positions and enumerators do not line up
  // and a table is used in place of a cast. It needs one entry for each word above, in the same
  // order: "lr" is position 3 and gives LR.
  static constexpr g::Direction BY_INDEX[] = {g::Direction::TD, g::Direction::TD, g::Direction::BT,
                                              g::Direction::LR, g::Direction::RL};
  return BY_INDEX[*r];
}

// Goes through a Python str so that quotes and escapes in the text come out as Python's own repr
// writes them.
Result<std::string> repr_text(std::string_view text) {
  Result<Ref> s = py::new_str(text);
  if (!s) return py::err(std::move(s).error());
  return py::repr_of(*s);
}

// A missing text prints as a bare None, which keeps it apart from a label that is the word None,
// printed in quotes.
Result<std::string> repr_optional(const std::optional<std::string>& text) {
  if (!text) return std::string("None");
  return repr_text(*text);
}

// An absent text gives Python's None, and an empty Ref means that making the str failed, so a
// caller must test the result before using it.
Ref optional_str(std::string_view text, bool present) {
  if (!present) return Ref::none();
  Result<Ref> s = py::new_str(text);
  if (!s) return Ref();
  return std::move(s).value();
}

// A list made of `count` items by `make` (each a new reference or an error).
template <typename Make>
Result<Ref> new_list(std::size_t count, Make&& make) {
  // The slots of a new list are null until they are set. If make fails halfway, the early return
  // drops the partly filled list, which frees the items placed so far and passes over the null
  // slots.
  Result<Ref> list = py::checked(PyList_New(static_cast<Py_ssize_t>(count)));
  if (!list) return list;
  for (std::size_t i = 0; i < count; ++i) {
    Result<Ref> item = make(i);
    if (!item) return item;
    // PyList_SetItem takes over the reference, so the item is released to it; keeping it here as
    // well would drop it twice.
    PyList_SetItem(list->get(), static_cast<Py_ssize_t>(i), std::move(item).value().release());
  }
  return list;
}

Result<Ref> lines_list(const std::vector<std::string>& lines) { return py::new_str_list(lines); }

py::Error layout_error(const vorn_diagram::layout::DrawError& e) {
  return errors::DiagramLayoutError::new_err(e.described());
}

// ---- DiagramNode, DiagramEdge

struct DiagramNode {
  // Held by value, so the Python object stays valid and unchanged when the graph it was read from
  // changes or goes away.
  g::Node node;
};

std::string node_id(const DiagramNode& n) { return n.node.id; }
std::string node_label(const DiagramNode& n) { return n.node.label; }
std::string node_shape(const DiagramNode& n) { return std::string(g::shape_name(n.node.shape)); }
// Each of the three texts can fail on its own, and the first failure in field order is the one
// returned. A node "a" with the default label and shape prints as DiagramNode(id='a', label='a',
// shape='rect').
Result<std::string> node_repr(const DiagramNode& n) {
  auto id = repr_text(n.node.id), label = repr_text(n.node.label), shape = repr_text(g::shape_name(n.node.shape));
  if (!id) return id;
  if (!label) return label;
  if (!shape) return shape;
  return fmt::format("DiagramNode(id={}, label={}, shape={})", *id, *label, *shape);
}

const py::Class<DiagramNode>& node_class() {
  // A function-local static: the class description is built at the first call and shared by later
  // ones. The table has no init entry, unlike the one of Graph; instances are made by graph_nodes.
  static const py::Class<DiagramNode> cls("pyvorn.diagram.DiagramNode", "A node of a `Graph` (read-only).",
                                          {
                                              py::getter<&node_id>("id", "The node's id."),
                                              py::getter<&node_label>("label", "The text drawn in its box."),
                                              py::getter<&node_shape>("shape", "The outline's name."),
                                              py::repr<&node_repr>(),
                                          });
  return cls;
}

struct DiagramEdge {
  // A copy of the edge, whose source and target are positions in the graph's node list rather than
  // ids.
  g::Edge edge;
};

std::uint64_t edge_source(const DiagramEdge& e) { return e.edge.source; }
std::uint64_t edge_target(const DiagramEdge& e) { return e.edge.target; }
std::optional<std::string> edge_label(const DiagramEdge& e) { return e.edge.label; }
std::string edge_stroke(const DiagramEdge& e) { return std::string(g::stroke_name(e.edge.stroke)); }
// Maps the absent head to no value, so that Python sees None, the same value that graph_edge
// accepts for an end without a mark.
std::optional<std::string> head_text(g::Head h) {
  if (h == g::Head::None) return std::nullopt;
  return std::string(g::head_name(h));
}
std::optional<std::string> edge_start(const DiagramEdge& e) { return head_text(e.edge.start); }
std::optional<std::string> edge_end(const DiagramEdge& e) { return head_text(e.edge.end); }
std::uint64_t edge_length(const DiagramEdge& e) { return e.edge.min_length; }
Result<std::string> edge_repr(const DiagramEdge& e) {
  auto label = repr_optional(e.edge.label), stroke = repr_text(g::stroke_name(e.edge.stroke)),
       start = repr_optional(head_text(e.edge.start)), end = repr_optional(head_text(e.edge.end));
  // The four results are of one type, so a loop over their addresses can hand back whichever
  // failed first; past it each one can be dereferenced.
  for (auto* r : {&label, &stroke, &start, &end}) {
    if (!*r) return std::move(*r);
  }
  return fmt::format("DiagramEdge(source={}, target={}, label={}, stroke={}, start={}, end={}, length={})",
                     e.edge.source, e.edge.target, *label, *stroke, *start, *end, e.edge.min_length);
}

const py::Class<DiagramEdge>& edge_class() {
  static const py::Class<DiagramEdge> cls(
      "pyvorn.diagram.DiagramEdge", "An edge of a `Graph` (read-only).",
      {
          py::getter<&edge_source>("source", "The index of the tail node."),
          py::getter<&edge_target>("target", "The index of the head node."),
          py::getter<&edge_label>("label", "The text drawn beside the edge, or `None`."),
          py::getter<&edge_stroke>("stroke", "The line style's name."),
          py::getter<&edge_start>("start", "The mark at the source end, or `None`."),
          py::getter<&edge_end>("end", "The mark at the target end, or `None`."),
          py::getter<&edge_length>("length", "The fewest ranks the edge spans."),
          py::repr<&edge_repr>(),
      });
  return cls;
}

// ---- Graph

struct PyGraph {
  g::Graph graph;
};

Result<PyGraph> graph_new(std::string direction) {
  // An unknown direction word fails here, before a graph exists.
  auto d = direction_arg(direction);
  if (!d) return py::err(std::move(d).error());
  return PyGraph{g::Graph(*d)};
}

// Runs `change` on the graph behind `self` under an exclusive borrow; the
// result is `self`.
template <typename Change>
Result<Ref> changed(Borrowed self, Change&& change) {
  // Gives null when the object holds no native graph yet, for instance in a subclass whose
  // __init__ did not call the base one.
  PyGraph* graph = py::instance_value<PyGraph>(self);
  if (!graph) return py::err(py::not_initialised());
  // The borrow lasts until the function returns, so it covers the whole change. When the graph is
  // already in use the call fails at once with an error instead of waiting.
  py::ExclusiveBorrow hold(self.get());
  if (!hold.ok()) return py::err(py::already_borrowed());
  // The change has no way to report a failure, so callers check their arguments first; a refused
  // argument then leaves the graph as it was.
  change(graph->graph);
  // Returns a new reference to the same object, which is what lets calls be chained:
  // g.node("a").node("b").
  return Ref::borrow(self);
}

Result<Ref> graph_node(Borrowed self, std::string id, std::optional<std::string> label, std::string shape) {
  auto s = shape_arg(shape);
  if (!s) return py::err(std::move(s).error());
  // Copies the id while it still holds its text, because the lambda below moves it into the node.
  // An empty label is still a label and is kept; only a missing one is replaced by the id.
  std::string text = label ? std::move(*label) : id;
  return changed(self, [&](g::Graph& graph) { graph.add_node(g::Node{std::move(id), std::move(text), *s}); });
}

// The shared last step of graph_edge and graph_link. It checks nothing itself, so the stroke and
// heads must be converted already and the length must be at least 1.
Result<Ref> add_edge(Borrowed self, std::string source, std::string target, std::optional<std::string> label,
                     g::Stroke stroke, g::Head start, g::Head end, std::uint64_t length) {
  return changed(self, [&](g::Graph& graph) {
    graph.edge(source, target).stroke(stroke).heads(start, end).min_length(length);
    // The label call names no edge, so it has to follow the creation of its edge within the same
    // change. Under the one exclusive borrow no other call can add an edge in between.
    if (label) graph.label(std::move(*label));
  });
}

// Converts and checks the arguments in turn, then leaves the change to add_edge. end is taken as a
// raw object because it has three cases that an optional string cannot tell apart: left out, None,
// and a word.
Result<Ref> graph_edge(Borrowed self, std::string source, std::string target, std::optional<std::string> label,
                       std::string stroke, std::optional<std::string> start, Borrowed end,
                       std::uint64_t min_length) {
  auto s = stroke_arg(stroke);
  if (!s) return py::err(std::move(s).error());
  auto a = head_arg(start);
  if (!a) return py::err(std::move(a).error());
  // This value stands when end was left out, which gives the usual arrow at the target; an
  // explicit None removes it in the branch below.
  g::Head e = g::Head::Arrow;
  if (end && end.is_none()) {
    e = g::Head::None;
  } else if (end) {
    Result<std::string> text = py::From<std::string>::convert(end);
    // end is converted by hand here, so the name of the argument is added to the error by hand
    // too.
    if (!text) return py::err(std::move(std::move(text).error().while_processing("end")));
    auto h = head_arg(*text);
    if (!h) return py::err(std::move(h).error());
    e = *h;
  }
  // An edge must span at least one rank, so 0 is refused before the graph is touched.
  if (min_length == 0) return py::err(py::value_error("min_length must be at least 1"));
  return add_edge(self, std::move(source), std::move(target), std::move(label), *s, *a, e, min_length);
}

Result<Ref> graph_link(Borrowed self, std::string source, std::string target, std::optional<std::string> label) {
  // The same as an edge with a solid stroke, no head at either end and a length of 1, all valid by
  // construction, so there is nothing to check.
  return add_edge(self, std::move(source), std::move(target), std::move(label), g::Stroke::Solid, g::Head::None,
                  g::Head::None, 1);
}

// An unknown id is not an error: it gives no value, which Python sees as None. The check keeps
// position 0, a valid index, apart from a missing node.
std::optional<std::uint64_t> graph_node_index(const PyGraph& self, std::string id) {
  auto i = self.graph.node_index(id);
  if (!i) return std::nullopt;
  return *i;
}

std::string graph_direction(const PyGraph& self) { return std::string(g::direction_name(self.graph.direction())); }
Result<py::Unit> set_graph_direction(PyGraph& self, std::string text) {
  // Converted before it is stored, so a wrong word raises and leaves the old direction in place.
  auto d = direction_arg(text);
  if (!d) return py::err(std::move(d).error());
  self.graph.set_direction(*d);
  return py::Unit{};
}

std::uint64_t graph_label_width(const PyGraph& self) { return self.graph.label_width(); }
void set_graph_label_width(PyGraph& self, std::uint64_t cells) { self.graph.set_label_width(static_cast<std::size_t>(cells)); }

Result<Ref> graph_nodes(const PyGraph& self) {
  const auto& nodes = self.graph.nodes();
  // Each read of the property builds a new list of new objects, so two reads give equal nodes that
  // are not the same objects, and editing the list does not change the graph.
  return new_list(nodes.size(), [&](std::size_t i) { return py::checked(py::wrap_new_instance(DiagramNode{nodes[i]})); });
}

Result<Ref> graph_edges(const PyGraph& self) {
  const auto& edges = self.graph.edges();
  return new_list(edges.size(), [&](std::size_t i) { return py::checked(py::wrap_new_instance(DiagramEdge{edges[i]})); });
}

// The length of a graph is its number of nodes; edges do not count. A graph without nodes is
// therefore false in a Python condition.
Py_ssize_t graph_len(const PyGraph& self) { return static_cast<Py_ssize_t>(self.graph.nodes().size()); }

std::string graph_repr(const PyGraph& self) {
  return fmt::format("<Graph {} nodes={} edges={}>", g::direction_name(self.graph.direction()),
                     self.graph.nodes().size(), self.graph.edges().size());
}

const py::Class<PyGraph>& graph_class() {
  // The signature of edge shows end=... because leaving it out and passing None mean different
  // things; graph_edge tells them apart.
  static const py::Class<PyGraph> cls(
      "pyvorn.diagram.Graph",
      "A graph to lay out and draw. `node` and `edge` add to it and return it, so calls chain; an edge to an id "
      "with no node adds one labelled with its id."
      "\n"
      "\n"
      "Arguments:\n"
      "  direction=\"TD\"  the flow of the layers: \"TD\", \"BT\", \"LR\" or \"RL\".",
      {
          py::init<&graph_new>("Graph(direction=\"TD\")"),
          py::method<&graph_node>("node", "node($self, id, label=None, *, shape=\"rect\")",
                                  "Add a node labelled `label` (default: its id), or relabel and\nreshape the node "
                                  "`id`."
                                  "\n"
                                  "\n"
                                  "Arguments:\n"
                                  "  id            the node's id.\n"
                                  "  label=None    the text in the node, or None for the id.\n"
                                  "  shape=\"rect\"  the node's shape."),
          py::method<&graph_edge>(
              "edge", "edge($self, source, target, *, label=None, stroke=\"solid\", start=None, end=..., min_length=1)",
              "Add an edge from `source` to `target`. `start` and `end` are the heads at each end\n(`None` or "
              "\"arrow\", \"circle\", \"cross\"); `min_length` is the ranks it spans at least."
              "\n"
              "\n"
              "Arguments:\n"
              "  source          the id of the node it leaves.\n"
              "  target          the id of the node it reaches.\n"
              "  label=None      the text on the edge, or None.\n"
              "  stroke=\"solid\"  the line's stroke.\n"
              "  start=None      the head at the source end, or None for none.\n"
              "  end=...         the head at the target end (an arrow when omitted; None:\n"
              "                  none).\n"
              "  min_length=1    the fewest layers it spans."),
          py::method<&graph_link>("link", "link($self, source, target, *, label=None)",
                                  "An undirected edge: a solid line with no heads."
                                  "\n"
                                  "\n"
                                  "Arguments:\n"
                                  "  source      the id of the node it leaves.\n"
                                  "  target      the id of the node it reaches.\n"
                                  "  label=None  the text on the link, or None."),
          py::method<&graph_node_index>("node_index", "node_index($self, id)", "The index of the node `id`, or `None`."),
          py::property<&graph_direction, &set_graph_direction>("direction",
                                                               "The flow of the layers: \"TD\", \"BT\", \"LR\" or \"RL\"."),
          py::property<&graph_label_width, &set_graph_label_width>(
              "label_width", "The width in cells at which node and edge labels wrap, words kept whole; 0 never "
                             "wraps (default 30)."),
          py::getter<&graph_nodes>("nodes", "The nodes, in order (new objects)."),
          py::getter<&graph_edges>("edges", "The edges, in order (new objects)."),
          py::len<&graph_len>(),
          py::repr<&graph_repr>(),
      });
  return cls;
}

// ---- Diagram and draw_graph

struct PyDiagram {
  // The diagram's own copy, made at construction: nodes added to the original Graph afterwards do
  // not appear in it.
  g::Graph graph;
  // Three states: true for ASCII, false for box drawing, and no value to leave the choice to the
  // console at render time.
  std::optional<bool> ascii;
};

PyDiagram diagram_new(const PyGraph& graph, std::optional<bool> ascii) { return PyDiagram{graph.graph, ascii}; }

// Hands out another copy, so changing the returned Graph does not alter the diagram.
PyGraph diagram_graph(const PyDiagram& self) { return PyGraph{self.graph}; }
std::optional<bool> diagram_ascii(const PyDiagram& self) { return self.ascii; }

// Used by both draw_graph and Diagram.drawing. The layout runs without the GIL, and its outcome is
// turned into Python objects after the GIL is back.
Result<Ref> draw_lines(const g::Graph& graph, bool ascii) {
  // Declared outside the block because the result is made inside it and read after it; the
  // optional allows for that without a default-made result.
  std::optional<vorn_diagram::layout::DrawResult> drawn;
  {
    // Copied while the GIL is still held. Once it is released another thread may change the
    // caller's graph, and the layout must not read it then.
    g::Graph copy = graph;
    // Lasts to the end of the block, so the GIL is held again before the error or the list of
    // strings below is created.
    py::AllowThreads nogil;
    drawn.emplace(vorn_diagram::layout::draw(copy, ascii));
  }
  // The optional has been filled by now; the second test is on the draw result inside it, which
  // holds either the lines or a layout error.
  if (!*drawn) return py::err(layout_error(drawn->error()));
  return lines_list(drawn->value().lines);
}

// Draws by the argument given here; the ascii choice stored in the diagram is for rendering on a
// console.
Result<Ref> diagram_drawing(const PyDiagram& self, bool ascii) { return draw_lines(self.graph, ascii); }

std::string diagram_repr(const PyDiagram& self) {
  return fmt::format("<Diagram nodes={} edges={}>", self.graph.nodes().size(), self.graph.edges().size());
}

// Passes the three-state ascii choice on undecided, so the renderable can settle it when the
// console is known. register_ hands this function over together with the class.
std::unique_ptr<vorn::Renderable> diagram_renderable(const PyDiagram& self) {
  return std::make_unique<vorn_diagram::diagram::Diagram>(self.graph, self.ascii);
}

const py::Class<PyDiagram>& diagram_class() {
  static const py::Class<PyDiagram> cls(
      "pyvorn.diagram.Diagram",
      "A `Graph` drawn with box-drawing characters or ASCII, measuring to its drawing and cropped, never wrapped, "
      "when given less room."
      "\n"
      "\n"
      "Arguments:\n"
      "  graph       A copy of the graph.\n"
      "  ascii=None  draw in ASCII (`True`), box drawing (`False`), or as the console\n"
      "              decides (`None`).",
      {
          py::init<&diagram_new>("Diagram(graph, *, ascii=None)"),
          py::getter<&diagram_graph>("graph", "A copy of the graph."),
          py::getter<&diagram_ascii>("ascii", "Draw in ASCII (`True`), box drawing (`False`), or as the console "
                                              "decides (`None`)."),
          py::method<&diagram_drawing>("drawing", "drawing($self, ascii=False)",
                                       "The whole drawing, uncropped, as lines. Raises `DiagramLayoutError`\nwhen the "
                                       "graph is too large to draw."
                                       "\n"
                                       "\n"
                                       "Arguments:\n"
                                       "  ascii=False  draw in ASCII (`True`), box drawing (`False`), or as the\n"
                                       "               console decides (`None`)."),
          py::repr<&diagram_repr>(),
      });
  return cls;
}

Result<Ref> draw_graph(const PyGraph& graph, bool ascii) { return draw_lines(graph.graph, ascii); }

// ---- Dot, DotGraph, DotCluster, parse_dot

struct PyDot {
  // Kept as plain text and not parsed at construction, so a faulty source is accepted here and
  // shows up when it is parsed or rendered.
  std::string source;
  std::optional<bool> ascii;
};

PyDot dot_new(std::string source, std::optional<bool> ascii) { return PyDot{std::move(source), ascii}; }
std::string dot_source(const PyDot& self) { return self.source; }
std::optional<bool> dot_ascii(const PyDot& self) { return self.ascii; }
std::string dot_repr(const PyDot& self) { return fmt::format("<Dot {} bytes>", self.source.size()); }

std::unique_ptr<vorn::Renderable> dot_renderable(const PyDot& self) {
  return std::make_unique<dot::Dot>(self.source, self.ascii);
}

struct PyDotGraph {
  // The whole parse result by value; the getters below copy out of it, so what they return does
  // not depend on this object living on.
  dot::DotGraph graph;
};

struct PyDotCluster {
  dot::Cluster cluster;
};

// Makes the Python exception, then sets line and construct on the instance, which the message
// alone could not carry. If a step on the way fails, that failure is returned in place of the
// DotError.
py::Error dot_error(const dot::DotError& e) {
  py::Error error = errors::DotError::new_err(e.display());
  Ref instance = error.instance();
  if (!instance) return py::Error::fetch();
  Result<Ref> line = py::checked(PyLong_FromSize_t(e.line()));
  if (!line) return std::move(line).error();
  // No construct means a plain syntax error and becomes Python's None. None is a real object, so
  // the test on the next line catches only a str that could not be made.
  Ref construct = e.construct() ? optional_str(*e.construct(), true) : Ref::none();
  if (!construct) return py::Error::fetch();
  // Either call returns -1 with an exception set. The || stops after the first failure, so the
  // second call does not run with an exception pending.
  if (PyObject_SetAttrString(instance.get(), "line", line->get()) < 0 ||
      PyObject_SetAttrString(instance.get(), "construct", construct.get()) < 0) {
    return py::Error::fetch();
  }
  return py::Error::of_instance(instance);
}

// The one place where a parse failure becomes a Python error, so parse_dot and Dot.parsed raise
// the same exception with the same attributes.
Result<PyDotGraph> parse_source(const std::string& source) {
  auto r = dot::parse(source);
  if (!r) return py::err(dot_error(r.error()));
  return PyDotGraph{std::move(r).value()};
}

Result<PyDotGraph> dot_parsed(const PyDot& self) { return parse_source(self.source); }
Result<PyDotGraph> parse_dot(std::string source) { return parse_source(source); }

// Wraps a copy as an ordinary Graph, which can be extended or drawn without touching the parse
// result.
PyGraph dotgraph_graph(const PyDotGraph& self) { return PyGraph{self.graph.graph}; }
bool dotgraph_directed(const PyDotGraph& self) { return self.graph.directed; }
bool dotgraph_strict(const PyDotGraph& self) { return self.graph.strict; }
std::optional<std::string> dotgraph_name(const PyDotGraph& self) { return self.graph.name; }
std::optional<std::string> dotgraph_label(const PyDotGraph& self) { return self.graph.label; }
Result<Ref> dotgraph_clusters(const PyDotGraph& self) {
  const auto& clusters = self.graph.clusters;
  return new_list(clusters.size(),
                  [&](std::size_t i) { return py::checked(py::wrap_new_instance(PyDotCluster{clusters[i]})); });
}
Result<Ref> dotgraph_notes(const PyDotGraph& self) { return py::new_str_list(self.graph.notes); }
std::string dotgraph_repr(const PyDotGraph& self) {
  return fmt::format("<DotGraph {} nodes={} edges={}>", self.graph.directed ? "digraph" : "graph",
                     self.graph.graph.nodes().size(), self.graph.graph.edges().size());
}

std::string cluster_id(const PyDotCluster& self) { return self.cluster.id; }
std::optional<std::string> cluster_label(const PyDotCluster& self) { return self.cluster.label; }
Result<Ref> cluster_nodes(const PyDotCluster& self) {
  const auto& nodes = self.cluster.nodes;
  // Gives positions as ints, not node objects; they index the nodes list of the graph that belongs
  // to the same DotGraph.
  return new_list(nodes.size(), [&](std::size_t i) { return py::checked(PyLong_FromSize_t(nodes[i])); });
}
// The node positions are written as a Python list: 0 and 2 give [0, 2], and an empty cluster gives
// [].
Result<std::string> cluster_repr(const PyDotCluster& self) {
  auto id = repr_text(self.cluster.id), label = repr_optional(self.cluster.label);
  if (!id) return id;
  if (!label) return label;
  std::string nodes = "[";
  for (std::size_t i = 0; i < self.cluster.nodes.size(); ++i) {
    if (i > 0) nodes += ", ";
    nodes += std::to_string(self.cluster.nodes[i]);
  }
  nodes += "]";
  return fmt::format("DotCluster(id={}, label={}, nodes={})", *id, *label, nodes);
}

const py::Class<PyDot>& dot_class() {
  static const py::Class<PyDot> cls(
      "pyvorn.diagram.Dot",
      "A DOT source drawn natively as text. What the parser refuses renders as the source under a note; "
      "`parse_dot` raises instead."
      "\n"
      "\n"
      "Arguments:\n"
      "  source      the DOT source.\n"
      "  ascii=None  draw in ASCII (`True`), box drawing (`False`), or as the console\n"
      "              decides (`None`).",
      {
          py::init<&dot_new>("Dot(source, *, ascii=None)"),
          py::getter<&dot_source>("source", "The DOT source."),
          py::getter<&dot_ascii>("ascii", "Draw in ASCII (`True`), box drawing (`False`), or as the console "
                                          "decides (`None`)."),
          py::method<&dot_parsed>("parsed", "parsed($self)", "The parsed graph; raises `DotError` as `parse_dot` does."),
          py::repr<&dot_repr>(),
      });
  return cls;
}

const py::Class<PyDotGraph>& dotgraph_class() {
  // No init entry here either: instances come out of parse_source.
  static const py::Class<PyDotGraph> cls(
      "pyvorn.diagram.DotGraph", "A parsed DOT source; made by `parse_dot` and `Dot.parsed`.",
      {
          py::getter<&dotgraph_graph>("graph", "The graph to draw (a copy)."),
          py::getter<&dotgraph_directed>("directed", "`digraph` (`True`) or `graph`."),
          py::getter<&dotgraph_strict>("strict", ""),
          py::getter<&dotgraph_name>("name", ""),
          py::getter<&dotgraph_label>("label", ""),
          py::getter<&dotgraph_clusters>("clusters", ""),
          py::getter<&dotgraph_notes>("notes", "What was accepted but is not drawn (shown under the drawing)."),
          py::repr<&dotgraph_repr>(),
      });
  return cls;
}

const py::Class<PyDotCluster>& cluster_class() {
  static const py::Class<PyDotCluster> cls("pyvorn.diagram.DotCluster", "A cluster subgraph of a `DotGraph`.",
                                           {
                                               py::getter<&cluster_id>("id", ""),
                                               py::getter<&cluster_label>("label", ""),
                                               py::getter<&cluster_nodes>("nodes", "Indexes into the graph's `nodes`."),
                                               py::repr<&cluster_repr>(),
                                           });
  return cls;
}

}  // namespace

// Adds the exceptions, classes, functions and constant of this module to m, and stops at the first
// failure with that error. What was added before it stays on m.
py::Result<py::Unit> register_(PyObject* m) {
  if (auto r = errors::add_family(m, errors::Family::Diagram); !r) return r;
  if (auto r = py::add_class_later<&node_class>(m, "DiagramNode"); !r) return r;
  if (auto r = py::add_class_later<&edge_class>(m, "DiagramEdge"); !r) return r;
  if (auto r = py::add_class_later<&graph_class>(m, "Graph"); !r) return r;
  // Diagram and Dot are registered together with the function that makes their native renderable,
  // as they can be printed; the other classes are plain values and go through add_class_later.
  if (auto r = renderable::add_renderable_class_later<&diagram_renderable, &diagram_class>(m, "Diagram"); !r) return r;
  if (auto r = renderable::add_renderable_class_later<&dot_renderable, &dot_class>(m, "Dot"); !r) return r;
  if (auto r = py::add_class_later<&dotgraph_class>(m, "DotGraph"); !r) return r;
  if (auto r = py::add_class_later<&cluster_class>(m, "DotCluster"); !r) return r;
  // Static because CPython function objects point at their method definitions instead of copying
  // them, so the table has to outlive the module's functions.
  static const py::Functions fns{{
      py::function<&draw_graph>("draw_graph", "draw_graph(graph, ascii=False)",
                                "Lay out and draw `graph` as lines of text; raises `DiagramLayoutError` when it is "
                                "too large to draw."
                                "\n"
                                "\n"
                                "Arguments:\n"
                                "  graph        the Graph.\n"
                                "  ascii=False  draw in ASCII (True), box drawing (False), or as the console\n"
                                "               decides (None)."),
      py::function<&parse_dot>("parse_dot", "parse_dot(source)",
                               "Parse a DOT source into a `DotGraph`. A `DotError` has `line`, and `construct` for a "
                               "construct the parser does not support (a node port, an HTML-like label and so on), "
                               "`None` for a syntax error."),
  }};
  if (auto r = py::add_functions(m, fns); !r) return r;
  // Exposes the layout's own limit, so Python code can read the bound from the same constant the
  // native side defines.
  Result<Ref> limit = py::checked(PyLong_FromUnsignedLongLong(vorn_diagram::layout::MAX_EDGE_LENGTH));
  if (!limit) return py::err(std::move(limit).error());
  return py::add(m, "DIAGRAM_MAX_EDGE_LENGTH", std::move(limit).value());
}

}  // namespace pyvorn_native::diagram
