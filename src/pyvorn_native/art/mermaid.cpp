// The Python face of the Mermaid reader and renderable.
#include "pyvorn_native/art/mermaid.h"

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "pyvorn_native/errors.h"
#include "pyvorn_native/py/class.h"
#include "pyvorn_native/py/gil.h"
#include "pyvorn_native/py/module.h"
#include "pyvorn_native/py/object.h"
#include "pyvorn_native/renderable/registry.h"
#include "vorn/utf8.h"
#include "vorn_diagram/graph.h"
#include "vorn_mermaid/flowchart.h"
#include "vorn_mermaid/mermaid.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::art::mermaid {

namespace {

namespace fc = vorn_mermaid::flowchart;
namespace g = vorn_diagram::graph;

using py::Borrowed;
using py::Ref;
using py::Result;

// ---- helpers shared by the classes

Result<std::string> repr_text(std::string_view text) {
  // Quoting is left to Python's own repr, so quotes, backslashes and unprintable characters come
  // out as a Python user expects. A failure to build the str or to take its repr goes back to the
  // caller as an error.
  Result<Ref> s = py::new_str(text);
  if (!s) return py::err(std::move(s).error());
  return py::repr_of(*s);
}

// Absent text becomes a bare None, while a text that happens to read None comes out in quotes, so
// the two can be told apart in a repr.
Result<std::string> repr_optional(const std::optional<std::string>& text) {
  if (!text) return std::string("None");
  return repr_text(*text);
}

// The number goes through a Python float so that it prints the way Python prints it: 20.0 stays
// 20.0, where fmt's plain formatting would shorten it to 20.
Result<std::string> repr_number(double value) {
  Result<Ref> f = py::checked(PyFloat_FromDouble(value));
  if (!f) return py::err(std::move(f).error());
  return py::repr_of(*f);
}

// An option trimmed, ASCII letters lower-cased and "_" read as "-".
std::string normalized(std::string_view text) {
  // The trimmed text is copied into a string of its own because the loop below edits it in place.
  std::string out(vorn::utf8::trim_unicode_space(text));
  for (char& c : out) {
    // Just the bytes A to Z change. The bytes of a multi-byte UTF-8 character lie above that range
    // and pass through untouched, so " MMDC " becomes "mmdc" and "A_b" becomes "a-b".
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '_') c = '-';
  }
  return out;
}

// Matching works on the normalised text, so " Text " selects AsText, but the error quotes the
// caller's own spelling: "SVG" gives "invalid backend 'SVG'; expected text or mmdc". Both
// constructors reach this through settings().
Result<vorn_mermaid::DrawBackend> backend_arg(const std::string& text) {
  const std::string n = normalized(text);
  if (n == "text") return vorn_mermaid::DrawBackend::AsText;
  if (n == "mmdc") return vorn_mermaid::DrawBackend::Mmdc;
  Result<std::string> shown = repr_text(text);
  if (!shown) return py::err(std::move(shown).error());
  return py::err(py::value_error(fmt::format("invalid {} {}; expected {}", "backend", *shown, "text or mmdc")));
}

// Gives the canonical spelling back to the backend getters, whatever form the caller typed: an
// object built with " MMDC " reports "mmdc". A value other than Mmdc reads as "text", so a new
// enumerator needs its own case here as well as in backend_arg.
std::string_view backend_name(vorn_mermaid::DrawBackend b) {
  return b == vorn_mermaid::DrawBackend::Mmdc ? "mmdc" : "text";
}

// A new exception of `type` carrying `kind` (and `line` when given).
py::Error kinded(py::TypeGetter type, std::string message, std::string_view kind, std::optional<std::size_t> line,
                 bool with_line) {
  py::Error error(type, std::move(message));
  // The attributes have to be set on a real exception object, so the instance is made here instead
  // of when the error is raised. If that fails, the Python error now pending replaces the one
  // being built.
  Ref instance = error.instance();
  if (!instance) return py::Error::fetch();
  Result<Ref> k = py::new_str(kind);
  if (!k) return std::move(k).error();
  if (PyObject_SetAttrString(instance.get(), "kind", k->get()) < 0) return py::Error::fetch();
  // with_line decides whether the attribute exists at all, and line decides its value. A parse
  // error without a position thus has line set to None, while a layout error has no line attribute
  // set here.
  if (with_line) {
    Ref value = Ref::none();
    if (line) {
      Result<Ref> n = py::checked(PyLong_FromSize_t(*line));
      if (!n) return std::move(n).error();
      value = std::move(*n);
    }
    if (PyObject_SetAttrString(instance.get(), "line", value.get()) < 0) return py::Error::fetch();
  }
  // The error is rebuilt around this same instance; returning one made from the type and message
  // again would lose the attributes set above.
  return py::Error::of_instance(instance);
}

// Turns a parser failure into MermaidParseError, with a kind string that Python callers can
// compare. KINDS is indexed by the numeric value of the enumerator, so its order has to follow the
// declaration of ParseError::Kind, and a new kind needs an entry here to keep the index in range.
py::Error parse_error(const fc::ParseError& e) {
  static constexpr std::string_view KINDS[] = {"empty", "unsupported", "too_large", "syntax"};
  // A line number is passed on for syntax errors alone; for the other kinds the attribute is None.
  const bool syntax = e.kind() == fc::ParseError::Kind::Syntax;
  return kinded(&errors::MermaidParseError::type, e.display(), KINDS[static_cast<std::size_t>(e.kind())],
                syntax ? std::optional<std::size_t>(e.line()) : std::nullopt, true);
}

// Builds a Python list of count items by calling make(i) for i from 0 upwards. make returns a
// Result<Ref>, and the first failure ends the loop and is returned in place of the list. A count
// of 0 gives an empty list.
template <typename Make>
Result<Ref> new_list(std::size_t count, Make&& make) {
  // PyList_New leaves the slots null, so the list must not reach Python code before the loop has
  // filled them.
  Result<Ref> list = py::checked(PyList_New(static_cast<Py_ssize_t>(count)));
  if (!list) return list;
  for (std::size_t i = 0; i < count; ++i) {
    Result<Ref> item = make(i);
    // Leaving here drops the partly filled list. That works because freeing a list skips null
    // slots and releases the items already stored.
    if (!item) return item;
    // PyList_SetItem takes over the reference it is given, hence release(): if the Ref kept its
    // own claim, the item would be released twice.
    PyList_SetItem(list->get(), static_cast<Py_ssize_t>(i), std::move(item).value().release());
  }
  return list;
}

// ---- MmdcOptions

struct MmdcOptions {
  std::string program = "mmdc";
  double timeout = 20.0;
  // The limits are byte counts: 65536 is 64 * 1024 and 16777216 is 16 * 1024 * 1024.
  std::uint64_t max_input = 65536;
  std::uint64_t max_output = 16777216;
  std::optional<std::string> puppeteer_config;
  std::string background = "white";
};

// An argument left out or passed as nullopt keeps the default written in the struct, so the
// defaults for program, the limits and background live in one place. timeout is a plain double and
// is checked before anything is stored.
Result<MmdcOptions> mmdc_new(std::optional<std::string> program, double timeout, std::optional<std::uint64_t> max_input,
                             std::optional<std::uint64_t> max_output, std::optional<std::string> puppeteer_config,
                             std::optional<std::string> background) {
  // Written as !(timeout > 0) and not as timeout <= 0 because comparisons with NaN are false: this
  // form rejects NaN together with zero and negative values. Infinity is caught by isfinite, and
  // 1e9 itself is already too large.
  if (!(timeout > 0) || !std::isfinite(timeout) || timeout >= 1e9) {
    return py::err(py::value_error("timeout must be a positive, finite number of seconds"));
  }
  MmdcOptions o;
  if (program) o.program = std::move(*program);
  o.timeout = timeout;
  if (max_input) o.max_input = *max_input;
  if (max_output) o.max_output = *max_output;
  // Assigned without a test because nullopt is a meaningful value here, namely no settings file,
  // and is also the member's default.
  o.puppeteer_config = std::move(puppeteer_config);
  if (background) o.background = std::move(*background);
  return o;
}

std::string mmdc_program(const MmdcOptions& o) { return o.program; }
double mmdc_timeout(const MmdcOptions& o) { return o.timeout; }
std::uint64_t mmdc_max_input(const MmdcOptions& o) { return o.max_input; }
std::uint64_t mmdc_max_output(const MmdcOptions& o) { return o.max_output; }
std::optional<std::string> mmdc_puppeteer(const MmdcOptions& o) { return o.puppeteer_config; }
std::string mmdc_background(const MmdcOptions& o) { return o.background; }
// The text fields and the timeout go through Python's repr and can fail, so they are gathered as
// Results first. The two limits are integers that fmt prints directly.
Result<std::string> mmdc_repr(const MmdcOptions& o) {
  auto program = repr_text(o.program), timeout = repr_number(o.timeout), config = repr_optional(o.puppeteer_config),
       background = repr_text(o.background);
  // Hands back the first failure in the order listed. The format call below dereferences the four
  // Results, which is valid only once this loop has found a value in each.
  for (auto* r : {&program, &timeout, &config, &background}) {
    if (!*r) return std::move(*r);
  }
  return fmt::format("MmdcOptions(program={}, timeout={}, max_input={}, max_output={}, puppeteer_config={}, "
                     "background={})",
                     *program, *timeout, o.max_input, o.max_output, *config, *background);
}

// The class object is a function-local static, built on the first call and shared by later ones.
// register_ passes this function itself, not the object, to add_class_later; the other class
// functions follow the same pattern.
const py::Class<MmdcOptions>& mmdc_class() {
  static const py::Class<MmdcOptions> cls(
      "pyvorn.mermaid.MmdcOptions", "Settings of Mermaid's own command-line program (not used by this build)."
      "\n"
      "\n"
      "Arguments:\n"
      "  program=...            the program to run.\n"
      "  timeout=20.0           seconds to wait for it.\n"
      "  max_input=...          the largest source sent, in bytes.\n"
      "  max_output=...         the largest picture accepted, in bytes.\n"
      "  puppeteer_config=None  A browser settings file, or `None`.\n"
      "  background=...         the picture's background colour.",
      {
          py::init<&mmdc_new>("MmdcOptions(*, program=..., timeout=20.0, max_input=..., max_output=..., "
                              "puppeteer_config=None, background=...)"),
          py::getter<&mmdc_program>("program", "The program to run."),
          py::getter<&mmdc_timeout>("timeout", "Seconds to wait for it."),
          py::getter<&mmdc_max_input>("max_input", "The largest source sent, in bytes."),
          py::getter<&mmdc_max_output>("max_output", "The largest picture accepted, in bytes."),
          py::getter<&mmdc_puppeteer>("puppeteer_config", "A browser settings file, or `None`."),
          py::getter<&mmdc_background>("background", "The picture's background colour."),
          py::repr<&mmdc_repr>(),
      });
  return cls;
}

// There are three outcomes: a missing argument or None succeeds with an empty optional, an
// MmdcOptions succeeds with a copy, and anything else is an error that names the mmdc argument.
// Callers must therefore test the Result first and the optional inside it second.
Result<std::optional<MmdcOptions>> mmdc_arg(Borrowed obj) {
  if (!obj || obj.is_none()) return std::optional<MmdcOptions>();
  const MmdcOptions* o = py::instance_value<MmdcOptions>(obj);
  if (!o) return py::err(std::move(py::not_an_instance(obj, "MmdcOptions").while_processing("mmdc")));
  return std::optional<MmdcOptions>(*o);
}

// Wraps a new copy on each read, so Python code gets an object separate from the stored options,
// and two reads of the same attribute give two distinct objects. If wrapping fails, an empty Ref
// is returned, which is different from the None given for unset options.
Ref mmdc_value(const std::optional<MmdcOptions>& o) {
  if (!o) return Ref::none();
  Result<Ref> made = py::checked(py::wrap_new_instance(MmdcOptions(*o)));
  return made ? std::move(made).value() : Ref();
}

// ---- Mermaid and MermaidFences

struct Settings {
  std::optional<MmdcOptions> mmdc;
  vorn_mermaid::DrawBackend backend = vorn_mermaid::DrawBackend::AsText;
  // This has three states: true for ASCII, false for box drawing, and unset to leave the choice to
  // the console. Turning it into a plain bool would lose the last one.
  std::optional<bool> ascii;
};

// Checks the arguments shared by Mermaid and MermaidFences, so both accept the same spellings and
// raise the same errors. The backend is checked before mmdc; if both are wrong, the caller sees
// the backend error.
Result<Settings> settings(const std::string& backend, std::optional<bool> ascii, Borrowed mmdc) {
  Settings s;
  auto b = backend_arg(backend);
  if (!b) return py::err(std::move(b).error());
  s.backend = *b;
  s.ascii = ascii;
  auto m = mmdc_arg(mmdc);
  if (!m) return py::err(std::move(m).error());
  s.mmdc = std::move(*m);
  return s;
}

struct PyMermaid {
  std::string source;
  Settings settings;
};

// The source is stored as given and is not parsed here, so a source with a syntax error still
// makes an object.
Result<PyMermaid> mermaid_new(std::string source, std::string backend, std::optional<bool> ascii, Borrowed mmdc) {
  auto s = settings(backend, ascii, mmdc);
  if (!s) return py::err(std::move(s).error());
  return PyMermaid{std::move(source), std::move(*s)};
}

std::string mermaid_source(const PyMermaid& m) { return m.source; }
std::string mermaid_backend(const PyMermaid& m) { return std::string(backend_name(m.settings.backend)); }
std::optional<bool> mermaid_ascii(const PyMermaid& m) { return m.settings.ascii; }
Ref mermaid_mmdc(const PyMermaid& m) { return mmdc_value(m.settings.mmdc); }
// The count is in UTF-8 bytes and not in characters: a source holding just "é" shows as 2 bytes.
std::string mermaid_repr(const PyMermaid& m) { return fmt::format("<Mermaid {} bytes>", m.source.size()); }

// Makes a new renderable from the stored fields at each call and gives ownership to the caller.
// register_ pairs this function with mermaid_class. The mmdc options are not handed over; they
// stay on the Python object for its getter.
std::unique_ptr<vorn::Renderable> mermaid_renderable(const PyMermaid& m) {
  return std::make_unique<vorn_mermaid::Mermaid>(m.source, m.settings.backend, m.settings.ascii);
}

const py::Class<PyMermaid>& mermaid_class() {
  static const py::Class<PyMermaid> cls(
      "pyvorn.mermaid.Mermaid",
      "A Mermaid source drawn as text; what cannot be drawn prints as its source under a note."
      "\n"
      "\n"
      "Arguments:\n"
      "  source          the Mermaid source.\n"
      "  backend=\"text\"  \"text\" or \"mmdc\".\n"
      "  ascii=None      draw in ASCII (`True`), box drawing (`False`), or as the\n"
      "                  console decides (`None`).\n"
      "  mmdc=None       A copy of the `MmdcOptions`, or `None`.",
      {
          py::init<&mermaid_new>("Mermaid(source, *, backend=\"text\", ascii=None, mmdc=None)"),
          py::getter<&mermaid_source>("source", "The Mermaid source."),
          py::getter<&mermaid_backend>("backend", "\"text\" or \"mmdc\"."),
          py::getter<&mermaid_ascii>("ascii", "Draw in ASCII (`True`), box drawing (`False`), or as the console "
                                              "decides (`None`)."),
          py::getter<&mermaid_mmdc>("mmdc", "A copy of the `MmdcOptions`, or `None`."),
          py::repr<&mermaid_repr>(),
      });
  return cls;
}

struct PyFences {
  Settings settings;
};

Result<PyFences> fences_new(std::string backend, std::optional<bool> ascii, Borrowed mmdc) {
  auto s = settings(backend, ascii, mmdc);
  if (!s) return py::err(std::move(s).error());
  return PyFences{std::move(*s)};
}

// The settings play no part in the answer, which is why the object parameter has no name.
bool fences_accepts(const PyFences&, std::string language) {
  return vorn::utf8::equals_ascii_lower(language, "mermaid");
}

// Builds a PyMermaid and leaves the drawing to it. The last two parameters are the console and the
// options named in the Python signature; they are accepted so that callers can pass them, and are
// ignored.
Result<Ref> fences_render(const PyFences& f, std::string language, std::string code, Borrowed, Borrowed) {
  // The language is tested again because Python code can call render_fence without calling accepts
  // first. Another language gives None and not an error.
  if (!vorn::utf8::equals_ascii_lower(language, "mermaid")) return Ref::none();
  // The code string is moved because it belongs to this call, but the settings are copied because
  // the fences object goes on to serve further fences.
  return py::checked(py::wrap_new_instance(PyMermaid{std::move(code), f.settings}));
}

std::string fences_backend(const PyFences& f) { return std::string(backend_name(f.settings.backend)); }
std::optional<bool> fences_ascii(const PyFences& f) { return f.settings.ascii; }
Ref fences_mmdc(const PyFences& f) { return mmdc_value(f.settings.mmdc); }

const py::Class<PyFences>& fences_class() {
  static const py::Class<PyFences> cls(
      "pyvorn.mermaid.MermaidFences", "Draws \"mermaid\" fences of a `Markdown` document."
      "\n"
      "\n"
      "Arguments:\n"
      "  backend=\"text\"  \"text\" or \"mmdc\".\n"
      "  ascii=None      the ASCII setting.\n"
      "  mmdc=None       A copy of the `MmdcOptions`, or `None`.",
      {
          py::init<&fences_new>("MermaidFences(*, backend=\"text\", ascii=None, mmdc=None)"),
          py::method<&fences_accepts>("accepts", "accepts($self, language)",
                                      "Whether `language` is \"mermaid\" in any letter case."),
          py::method<&fences_render>("render_fence", "render_fence($self, language, code, console=None, options=None)",
                                     "A `Mermaid` of `code` for a \"mermaid\" fence, else `None`."
                                     "\n"
                                     "\n"
                                     "Arguments:\n"
                                     "  language      the fence's language.\n"
                                     "  code          the fence's text.\n"
                                     "  console=None  the console.\n"
                                     "  options=None  the render options."),
          py::getter<&fences_backend>("backend", "\"text\" or \"mmdc\"."),
          py::getter<&fences_ascii>("ascii", "The ASCII setting."),
          py::getter<&fences_mmdc>("mmdc", "A copy of the `MmdcOptions`, or `None`."),
      });
  return cls;
}

// ---- Flowchart and its records

struct FlowchartNode {
  // The record holds its own copy of the node, so it stays valid after the Flowchart it came from
  // is gone.
  g::Node node;
};
struct FlowchartEdge {
  // The source and target in here are indexes into the chart's node list, not ids, so an edge
  // record needs its chart's nodes to be resolved.
  g::Edge edge;
};
struct PyFlowchart {
  fc::Flowchart chart;
};
struct MermaidDiagram {
  vorn_diagram::layout::Drawing drawing;
};

std::string fnode_id(const FlowchartNode& n) { return n.node.id; }
std::string fnode_label(const FlowchartNode& n) { return n.node.label; }
std::string fnode_shape(const FlowchartNode& n) { return std::string(g::shape_name(n.node.shape)); }
Result<std::string> fnode_repr(const FlowchartNode& n) {
  auto id = repr_text(n.node.id), label = repr_text(n.node.label), shape = repr_text(g::shape_name(n.node.shape));
  for (auto* r : {&id, &label, &shape}) {
    if (!*r) return std::move(*r);
  }
  return fmt::format("FlowchartNode(id={}, label={}, shape={})", *id, *label, *shape);
}

// Maps the missing mark to nullopt, which the getters hand to Python as None, instead of giving
// out the name of the None enumerator as a string.
std::optional<std::string> head_text(g::Head h) {
  if (h == g::Head::None) return std::nullopt;
  return std::string(g::head_name(h));
}
std::uint64_t fedge_source(const FlowchartEdge& e) { return e.edge.source; }
std::uint64_t fedge_target(const FlowchartEdge& e) { return e.edge.target; }
std::optional<std::string> fedge_label(const FlowchartEdge& e) { return e.edge.label; }
std::string fedge_stroke(const FlowchartEdge& e) { return std::string(g::stroke_name(e.edge.stroke)); }
std::optional<std::string> fedge_start(const FlowchartEdge& e) { return head_text(e.edge.start); }
std::optional<std::string> fedge_end(const FlowchartEdge& e) { return head_text(e.edge.end); }
std::uint64_t fedge_length(const FlowchartEdge& e) { return e.edge.min_length; }
// Label, start and end may be absent and print as a bare None; the stroke has a name in every case
// and is printed quoted.
Result<std::string> fedge_repr(const FlowchartEdge& e) {
  auto label = repr_optional(e.edge.label), stroke = repr_text(g::stroke_name(e.edge.stroke)),
       start = repr_optional(head_text(e.edge.start)), end = repr_optional(head_text(e.edge.end));
  for (auto* r : {&label, &stroke, &start, &end}) {
    if (!*r) return std::move(*r);
  }
  return fmt::format("FlowchartEdge(source={}, target={}, label={}, stroke={}, start={}, end={}, length={})",
                     e.edge.source, e.edge.target, *label, *stroke, *start, *end, e.edge.min_length);
}

std::string chart_direction(const PyFlowchart& f) { return std::string(g::direction_name(f.chart.direction)); }
// Builds a new list with a copy of each node on every read. Changing that list leaves the chart as
// it was, and a loop that reads chart.nodes[i] repeats the whole copy each time round, so callers
// do better to keep the list. The edges getter works the same way.
Result<Ref> chart_nodes(const PyFlowchart& f) {
  return new_list(f.chart.nodes.size(),
                  [&](std::size_t i) { return py::checked(py::wrap_new_instance(FlowchartNode{f.chart.nodes[i]})); });
}
Result<Ref> chart_edges(const PyFlowchart& f) {
  return new_list(f.chart.edges.size(),
                  [&](std::size_t i) { return py::checked(py::wrap_new_instance(FlowchartEdge{f.chart.edges[i]})); });
}
Result<Ref> chart_notes(const PyFlowchart& f) { return py::new_str_list(f.chart.notes); }
std::string chart_repr(const PyFlowchart& f) {
  return fmt::format("<Flowchart {} nodes={} edges={}>", g::direction_name(f.chart.direction), f.chart.nodes.size(),
                     f.chart.edges.size());
}

Result<Ref> diagram_lines(const MermaidDiagram& d) { return py::new_str_list(d.drawing.lines); }
std::uint64_t diagram_width(const MermaidDiagram& d) { return d.drawing.width; }
// Newlines go between lines and not after the last one: the lines "a" and "b" give "a\nb", and a
// drawing without lines gives an empty string.
std::string diagram_str(const MermaidDiagram& d) {
  std::string out;
  for (std::size_t i = 0; i < d.drawing.lines.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out += d.drawing.lines[i];
  }
  return out;
}
// Shows width by height, the height being the number of lines: three lines with a width of 12 give
// "<MermaidDiagram 12x3>".
std::string diagram_repr(const MermaidDiagram& d) {
  return fmt::format("<MermaidDiagram {}x{}>", d.drawing.width, d.drawing.lines.size());
}

// No py::init entry is listed for this class or for the edge, chart and diagram classes below.
// Their instances are made in C++, by the chart getters, parse_flowchart and draw_flowchart.
const py::Class<FlowchartNode>& fnode_class() {
  static const py::Class<FlowchartNode> cls("pyvorn.mermaid.FlowchartNode", "A node of a `Flowchart`.",
                                            {
                                                py::getter<&fnode_id>("id", "The node's id."),
                                                py::getter<&fnode_label>("label", "Its label."),
                                                py::getter<&fnode_shape>("shape", "Its shape's name."),
                                                py::repr<&fnode_repr>(),
                                            });
  return cls;
}

const py::Class<FlowchartEdge>& fedge_class() {
  static const py::Class<FlowchartEdge> cls(
      "pyvorn.mermaid.FlowchartEdge", "An edge of a `Flowchart`.",
      {
          py::getter<&fedge_source>("source", "The index of the source node."),
          py::getter<&fedge_target>("target", "The index of the target node."),
          py::getter<&fedge_label>("label", "The link's label, or `None`."),
          py::getter<&fedge_stroke>("stroke", "The line style's name."),
          py::getter<&fedge_start>("start", "The start mark, or `None`."),
          py::getter<&fedge_end>("end", "The end mark, or `None`."),
          py::getter<&fedge_length>("length", "The edge's minimum length."),
          py::repr<&fedge_repr>(),
      });
  return cls;
}

const py::Class<PyFlowchart>& chart_class() {
  static const py::Class<PyFlowchart> cls(
      "pyvorn.mermaid.Flowchart", "A parsed Mermaid flowchart.",
      {
          py::getter<&chart_direction>("direction", "\"TD\", \"BT\", \"LR\" or \"RL\"."),
          py::getter<&chart_nodes>("nodes", "The nodes, in order of first mention."),
          py::getter<&chart_edges>("edges", "The edges, in order."),
          py::getter<&chart_notes>("notes", "What the text drawing simplifies, shown under the drawing."),
          py::repr<&chart_repr>(),
      });
  return cls;
}

const py::Class<MermaidDiagram>& diagram_class() {
  static const py::Class<MermaidDiagram> cls("pyvorn.mermaid.MermaidDiagram", "A flowchart drawn as lines of text.",
                                             {
                                                 py::getter<&diagram_lines>("lines", "The drawing's lines."),
                                                 py::getter<&diagram_width>("width", "The widest line in cells."),
                                                 py::str<&diagram_str>(),
                                                 py::repr<&diagram_repr>(),
                                             });
  return cls;
}

// ---- functions

Result<PyFlowchart> parse_flowchart(std::string source) {
  auto r = fc::parse(source);
  // The parser reports failure as a value, and parse_error turns it into the Python exception with
  // kind and line set.
  if (!r) return py::err(parse_error(r.error()));
  return PyFlowchart{std::move(r).value()};
}

// Takes either a parsed Flowchart or a str, which is parsed here first. A str can therefore raise
// MermaidParseError as well as MermaidLayoutError, while a Flowchart has its parsing behind it.
Result<MermaidDiagram> draw_flowchart(Borrowed chart, bool ascii) {
  // Drawing works on a private copy because it runs without the GIL; during that time another
  // thread could drop the Python object that owns the original chart.
  fc::Flowchart copy;
  if (const PyFlowchart* f = py::instance_value<PyFlowchart>(chart)) {
    copy = f->chart;
  } else if (chart && PyUnicode_Check(chart.get())) {
    Result<std::string> text = py::From<std::string>::convert(chart);
    if (!text) return py::err(std::move(text).error());
    auto parsed = fc::parse(*text);
    if (!parsed) return py::err(parse_error(parsed.error()));
    copy = std::move(parsed).value();
  } else {
    return py::err(py::type_error("expected a Flowchart or Mermaid source"));
  }
  // Declared outside the block so that the result outlives the GIL release, and wrapped in an
  // optional so that it can start empty and be filled inside.
  std::optional<vorn::Result<vorn_diagram::layout::Drawing, std::string>> drawn;
  {
    // The GIL is released until the closing brace, which lets other Python threads run during a
    // long layout. Nothing between here and the brace may touch a Python object or build a
    // py::Error; that is why the failure is examined after the block.
    py::AllowThreads nogil;
    drawn.emplace(vorn_mermaid::layout::draw(copy, ascii));
  }
  if (!*drawn) {
    // A layout failure is reported with the single kind "too_large" and the drawer's own reason in
    // the message. It concerns the whole chart and no one source line, so with_line is false.
    return py::err(kinded(&errors::MermaidLayoutError::type, fmt::format("too large to draw: {}", drawn->error()),
                          "too_large", std::nullopt, false));
  }
  return MermaidDiagram{std::move(*drawn).value()};
}

std::string clean_label(std::string text) { return fc::clean_label(text); }

Result<Ref> mmdc_render_png(std::string, Borrowed options) {
  // The options are checked first, so a wrong object is reported as such before the error about
  // the missing backend. The source parameter is unnamed because nothing is rendered.
  if (auto o = mmdc_arg(options); !o) return py::err(std::move(o).error());
  return py::err(py::not_implemented_error(
      "this pyvorn build has no mmdc backend; build pyvorn-py with the `mmdc` feature"));
}

}  // namespace

// Gives the C++ side a native renderer for a MermaidFences object, built from its backend and
// ascii settings, so fences need not go through the Python render_fence method. For an object of
// another type the result is nullopt, which is an answer and not an error, and leaves the caller
// free to treat the object differently.
std::optional<std::shared_ptr<const vorn::FenceRenderer>> engine_fences(Borrowed obj) {
  const PyFences* f = py::instance_value<PyFences>(obj);
  if (!f) return std::nullopt;
  return std::shared_ptr<const vorn::FenceRenderer>(
      std::make_shared<const vorn_mermaid::MermaidFences>(f->settings.backend, f->settings.ascii));
}

// Adds everything to the module m and stops at the first failure, returning its error. Names added
// before that point are not removed again.
py::Result<py::Unit> register_(PyObject* m) {
  if (auto r = errors::add_family(m, errors::Family::Mermaid); !r) return r;
  if (auto r = py::add_class_later<&mmdc_class>(m, "MmdcOptions"); !r) return r;
  // Mermaid is registered through the renderable helper because it can be printed itself; the
  // helper receives mermaid_renderable as the way to get from the Python value to a
  // vorn::Renderable.
  if (auto r = renderable::add_renderable_class_later<&mermaid_renderable, &mermaid_class>(m, "Mermaid"); !r) return r;
  if (auto r = py::add_class_later<&fences_class>(m, "MermaidFences"); !r) return r;
  if (auto r = py::add_class_later<&chart_class>(m, "Flowchart"); !r) return r;
  if (auto r = py::add_class_later<&fnode_class>(m, "FlowchartNode"); !r) return r;
  if (auto r = py::add_class_later<&fedge_class>(m, "FlowchartEdge"); !r) return r;
  if (auto r = py::add_class_later<&diagram_class>(m, "MermaidDiagram"); !r) return r;
  // Static so that the table outlives this call: CPython function objects keep a pointer to their
  // method definition and do not copy it.
  static const py::Functions fns{{
      py::function<&parse_flowchart>("parse_flowchart", "parse_flowchart(source)",
                                     "Parse a Mermaid flowchart; raises `MermaidParseError` (with `kind` and `line`)."
                                     "\n"
                                     "\n"
                                     "Arguments:\n"
                                     "  source  the Mermaid source."),
      py::function<&draw_flowchart>("draw_flowchart", "draw_flowchart(chart, ascii=False)",
                                    "Draw a `Flowchart` (or Mermaid source) as a `MermaidDiagram`, uncropped."
                                    "\n"
                                    "\n"
                                    "Arguments:\n"
                                    "  chart        the parsed flowchart.\n"
                                    "  ascii=False  draw in ASCII (True), box drawing (False), or as the console\n"
                                    "               decides (None)."),
      py::function<&clean_label>("mermaid_clean_label", "mermaid_clean_label(text)",
                                 "A label as drawn: <br> forms to line breaks, #name; entities decoded, control "
                                 "characters removed."
                                 "\n"
                                 "\n"
                                 "Arguments:\n"
                                 "  text  the label as written."),
      py::function<&mmdc_render_png>("mmdc_render_png", "mmdc_render_png(source, options=None)",
                                     "Render through mmdc (not available in this build)."
                                     "\n"
                                     "\n"
                                     "Arguments:\n"
                                     "  source        the Mermaid source.\n"
                                     "  options=None  the MmdcOptions, or None for the defaults."),
  }};
  if (auto r = py::add_functions(m, fns); !r) return r;
  // Py_False is a shared object that this code does not own, so Ref::borrow is used to make a Ref
  // from the borrowed pointer. The value agrees with mmdc_render_png, which ends in an error even
  // for valid options.
  if (auto r = py::add(m, "MERMAID_HAS_MMDC", Ref::borrow(Borrowed(Py_False))); !r) return r;
  // The limits are taken from the parser's own constants, so the numbers Python sees follow a
  // change made there. The names are string literals and outlive the loop that uses them.
  const std::pair<const char*, std::uint64_t> limits[] = {{"MERMAID_MAX_SOURCE", fc::MAX_SOURCE},
                                                          {"MERMAID_MAX_NODES", fc::MAX_NODES},
                                                          {"MERMAID_MAX_EDGES", fc::MAX_EDGES},
                                                          {"MERMAID_MAX_LINK_LENGTH", fc::MAX_LINK_LENGTH}};
  for (const auto& [name, value] : limits) {
    Result<Ref> n = py::checked(PyLong_FromUnsignedLongLong(value));
    if (!n) return py::err(std::move(n).error());
    if (auto r = py::add(m, name, std::move(n).value()); !r) return r;
  }
  return py::Unit{};
}

}  // namespace pyvorn_native::art::mermaid
