// The native values of the data module's Python classes ("pyvorn.ext.data")
// and the conversions they share.
//
// Documents are immutable once made, so every Python object that shows a
// document shares it: a `NodeRef` keeps the tree alive and points at one node
// inside it. Handing out a sub-node (indexing, `walk`, search hits) therefore
// copies nothing.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pyvorn_native/py/py.h"
#include "vorn/justify.h"
#include "vorn/style.h"
#include "vorn_ext/data/node.h"
#include "vorn_ext/data/redact.h"
#include "vorn_ext/data/search.h"
#include "vorn_ext/data/explorer.h"

namespace vorn_ext::data::select {
struct SelectError;
}  // namespace vorn_ext::data::select

namespace pyvorn_native::ext::data {

using vorn_ext::data::Node;
using vorn_ext::data::Path;

// A node inside a shared, never-changed tree.
struct NodeRef {
  std::shared_ptr<const Node> owner;
  const Node* node = nullptr;

  static NodeRef own(Node n) {
    auto p = std::make_shared<const Node>(std::move(n));
    const Node* at = p.get();
    return NodeRef{std::move(p), at};
  }
  // A sub-node of the same tree.
  NodeRef child(const Node* at) const { return NodeRef{owner, at}; }
  const Node& operator*() const { return *node; }
  const Node* operator->() const { return node; }
};

// The deepest a document may nest, counting its root as level 1.
inline constexpr std::size_t MAX_LEVELS = 512;

struct PyDataNode {
  NodeRef ref;
};

using Highlights = std::vector<std::pair<Path, vorn::Style>>;

struct PyDocument {
  NodeRef ref;
  Highlights highlights;
  std::optional<std::string> label;
};

struct PyDataJson {
  std::string json;
};

struct PySearchQuery {
  vorn_ext::data::search::SearchQuery core;
};
struct PySearchMatch {
  std::string path;
  NodeRef ref;
  std::string matched_on;
};
struct PyDataChange {
  std::string path;
  std::string kind;
  std::optional<NodeRef> old;
  std::optional<NodeRef> new_;
};

struct PyRedaction {
  vorn_ext::data::redact::Redaction core;
};
struct PySelect {
  std::string expression;
};
struct PyFilter {
  std::string expression;
};
struct PyHighlight {
  std::string expression;
  vorn::Style style;
};
struct PyRedact {
  vorn_ext::data::redact::Redaction core;
};

struct PyExplorer {
  NodeRef ref;
  std::optional<std::size_t> max_depth, max_length, max_string;
  std::vector<Path> folded;
  Highlights highlights;
  std::optional<std::string> root_label;
  bool show_paths = false, show_types = false;
  vorn_ext::data::explorer::ExplorerView view = vorn_ext::data::explorer::ExplorerView::Tree;
};
struct PyTableView {
  NodeRef ref;
  std::optional<std::size_t> max_rows, max_string;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::pair<std::string, vorn::Justify>> justify;
  std::optional<std::vector<std::string>> columns;
  std::optional<std::string> title;
};
struct PyFlatView {
  NodeRef ref;
  bool show_types = false;
  std::optional<std::size_t> max_string;
};
struct PySearchResults {
  NodeRef ref;
  vorn_ext::data::search::SearchQuery query;
  std::size_t context = 0;
  std::size_t max_string = 80;
};
struct PyDataDiffView {
  NodeRef old, new_;
};
struct PyConfigFileView {
  NodeRef ref;
  std::optional<vorn_ext::data::redact::Redaction> redaction;
  std::optional<std::string> title;
};

// ---- conversions (node.cpp)

// A Python value as a document node, converted with an explicit stack: no
// native recursion per level of Python nesting. A value nesting deeper than
// MAX_LEVELS (a container holding itself included) fails with RecursionError.
py::Result<Node> python_node(py::Borrowed value);
// A DataNode's tree shared, a Document's node shared, anything else converted.
py::Result<NodeRef> node_arg(py::Borrowed value);
// A node as plain Python values (explicit stack as well).
py::Result<py::Ref> node_to_python(const Node& node);
// Path text to a Path; ValueError "invalid path {quoted}: {message}".
py::Result<Path> path(std::string_view text);
// The compact JSON text, or the pretty form with `indent` spaces per level.
std::string node_json(const Node& node, std::optional<std::size_t> indent);
// The number of levels of a tree (a scalar is 1), measured without recursion.
std::size_t node_depth(const Node& root);
// RecursionError "maximum recursion depth exceeded: a document nests at most 512 levels".
py::Error too_deep_error();
// A new DataNode object for a node inside a shared tree.
py::Result<py::Ref> data_node(NodeRef ref);

// (path, style) pairs from a dict or an iterable of 2-tuples; a style of None
// is TypeError "a style is required".
py::Result<Highlights> highlight_pairs(py::Borrowed obj);
// A style argument resolved at once; None is TypeError "a style is required".
py::Result<vorn::Style> required_style(py::Borrowed obj);
// (str, object) pairs from a dict or an iterable of 2-tuples.
py::Result<std::vector<std::pair<std::string, py::Ref>>> pair_items(py::Borrowed obj);

// A selection error as SelectError with its `column` attribute.
py::Error select_error(const vorn_ext::data::select::SelectError& error);
// A query object, a str, or keyword conditions.
py::Result<vorn_ext::data::search::SearchQuery> query_arg(py::Borrowed query, py::Borrowed kwargs);

// ---- classes

const py::Class<PyDataNode>& data_node_class();
std::unique_ptr<vorn::Renderable> data_node_renderable(const PyDataNode& n);
const py::Class<PyDocument>& document_class();
std::unique_ptr<vorn::Renderable> document_renderable(const PyDocument& d);
const py::Class<PyDataJson>& data_json_class();
py::Result<std::unique_ptr<vorn::Renderable>> data_json_renderable(const PyDataJson& j);

const py::Class<PySearchQuery>& search_query_class();
const py::Class<PySearchMatch>& search_match_class();
const py::Class<PyDataChange>& data_change_class();

const py::Class<PyRedaction>& redaction_class();
const py::Class<PySelect>& select_class();
const py::Class<PyFilter>& filter_class();
const py::Class<PyHighlight>& highlight_class();
const py::Class<PyRedact>& redact_class();

const py::Class<PyExplorer>& explorer_class();
std::unique_ptr<vorn::Renderable> explorer_renderable(const PyExplorer& e);
const py::Class<PyTableView>& table_view_class();
std::unique_ptr<vorn::Renderable> table_view_renderable(const PyTableView& v);
const py::Class<PyFlatView>& flat_view_class();
std::unique_ptr<vorn::Renderable> flat_view_renderable(const PyFlatView& v);
const py::Class<PySearchResults>& search_results_class();
std::unique_ptr<vorn::Renderable> search_results_renderable(const PySearchResults& v);
const py::Class<PyDataDiffView>& data_diff_view_class();
std::unique_ptr<vorn::Renderable> data_diff_view_renderable(const PyDataDiffView& v);
const py::Class<PyConfigFileView>& config_file_view_class();
std::unique_ptr<vorn::Renderable> config_file_view_renderable(const PyConfigFileView& v);

// A shared tree kept alive beside an engine view that borrows it.
template <typename View>
class SharedView final : public vorn::Renderable {
 public:
  SharedView(std::shared_ptr<const Node> owner, View view) : owner_(std::move(owner)), view_(std::move(view)) {}
  View& view() { return view_; }
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override {
    return view_.vorn_render(console, options);
  }
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override {
    return view_.measure(console, options);
  }

 private:
  std::shared_ptr<const Node> owner_;
  View view_;
};

// Module functions, each its own table so that registration keeps its order.
const py::Functions& parse_data_function();
const py::Functions& detect_format_function();
const py::Functions& format_for_function();
const py::Functions& flatten_function();
const py::Functions& unflatten_function();
const py::Functions& search_function();
const py::Functions& select_function();
const py::Functions& selector_backends_function();
const py::Functions& diff_data_function();

}  // namespace pyvorn_native::ext::data
