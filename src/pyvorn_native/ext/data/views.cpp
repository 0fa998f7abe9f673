// The printable data views: Explorer, TableView, FlatView, SearchResults,
// DataDiffView and ConfigFileView.
#include <fmt/format.h>

#include <algorithm>

#include "pyvorn_native/convert.h"
#include "pyvorn_native/ext/common.h"
#include "pyvorn_native/ext/data/classes.h"
#include "vorn/console.h"
#include "vorn/protocol.h"
#include "vorn_ext/data/config.h"
#include "vorn_ext/data/diff.h"
#include "vorn_ext/data/flatten.h"
#include "vorn_ext/data/table.h"

namespace pyvorn_native::ext::data {

using py::Borrowed;
using py::Ref;
using vorn_ext::data::explorer::ExplorerView;

namespace {

// Takes the error by value, tags it with the argument's name and hands it back, so a failing
// conversion can be labelled within the return statement itself.
py::Error named(py::Error e, const char* name) {
  e.while_processing(name);
  return e;
}

// Shared by the constructor and the `view` setter, so both accept the same spellings. Only ASCII
// capitals are folded, independent of locale: in "TREE" the 'T' becomes 'T' - 'A' + 'a' = 't', and
// the whole name matches "tree".
py::Result<ExplorerView> view_kind(std::string_view name) {
  std::string normal(name);
  for (char& c : normal) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '-') c = '_';
  }
  if (normal == "tree") return ExplorerView::Tree;
  if (normal == "table") return ExplorerView::Table;
  // Quotes the name as the caller wrote it, not the folded copy.
  return py::err(py::value_error(
      fmt::format("invalid view {}; expected tree, table", vorn::protocol::quote_literal(name))));
}

// Parses the texts in order and stops at the first bad one, returning its error and no partial
// list. Duplicates are kept, and an empty input gives an empty list.
py::Result<std::vector<Path>> fold_paths(Borrowed obj) {
  py::Result<std::vector<std::string>> texts = common::strings(obj);
  if (!texts) return py::err(std::move(texts).error());
  std::vector<Path> out;
  for (const std::string& t : *texts) {
    py::Result<Path> p = path(t);
    if (!p) return py::err(std::move(p).error());
    out.push_back(std::move(*p));
  }
  return out;
}

// ---- Explorer

py::Result<PyExplorer> explorer_new(Borrowed data, std::optional<std::size_t> max_depth,
                                    std::optional<std::size_t> max_length, std::optional<std::size_t> max_string,
                                    bool show_paths, bool show_types, Borrowed fold, Borrowed highlight,
                                    std::optional<std::string> root_label, std::string view) {
  // Filled step by step as a local value; an early return drops it, so a half-built explorer never
  // reaches Python.
  PyExplorer e;
  e.max_depth = max_depth;
  e.max_length = max_length;
  e.max_string = max_string;
  e.show_paths = show_paths;
  e.show_types = show_types;
  e.root_label = std::move(root_label);
  // Fold paths are parsed before `data` is converted. If both are bad, the caller sees the fold
  // error.
  if (fold && !fold.is_none()) {
    py::Result<std::vector<Path>> f = fold_paths(fold);
    if (!f) return py::err(std::move(f).error());
    e.folded = std::move(*f);
  }
  py::Result<NodeRef> n = node_arg(data);
  if (!n) return py::err(std::move(n).error());
  // From here the explorer holds its own NodeRef, whose owner `explorer_renderable` later shares
  // with the view it makes.
  e.ref = std::move(*n);
  if (highlight && !highlight.is_none()) {
    py::Result<Highlights> h = highlight_pairs(highlight);
    if (!h) return py::err(std::move(h).error());
    e.highlights = std::move(*h);
  }
  // Checked last, so a bad view name is reported only once the other arguments have been accepted.
  py::Result<ExplorerView> v = view_kind(view);
  if (!v) return py::err(std::move(v).error());
  e.view = *v;
  return e;
}

// The explorer exclusively borrowed for a change made by a method that
// returns the explorer itself.
template <typename Change>
py::Result<Ref> change_explorer(Borrowed self, Change&& change) {
  // The borrow is taken before the explorer is looked up and lasts until the function returns, so
  // `change` runs with exclusive access. If the object is already borrowed, the call fails with an
  // error instead of changing state another user is reading.
  py::ExclusiveBorrow hold(self.get());
  if (!hold.ok()) return py::err(py::already_borrowed());
  PyExplorer* e = py::instance_value<PyExplorer>(self);
  // No PyExplorer value inside the object is reported as an uninitialised instance, before
  // `change` can dereference it.
  if (!e) return py::err(py::not_initialised());
  change(*e);
  // Hands back the same Python object, not a copy, which is what lets calls be chained:
  // `e.fold(a).highlight(b, s)` changes a single explorer.
  return Ref::borrow(self);
}

// The path is parsed before the borrow is taken, so a bad path leaves the explorer as it was.
// Folding the same path twice stores it twice.
py::Result<Ref> explorer_fold(Borrowed self, std::string_view at) {
  py::Result<Path> p = path(at);
  if (!p) return py::err(std::move(p).error());
  // The lambda moves out of `p`, which works because `change_explorer` runs it at most once and
  // before this function returns.
  return change_explorer(self, [&](PyExplorer& e) { e.folded.push_back(std::move(*p)); });
}

// Both path and style are converted before the explorer is touched. The pair is thus added whole
// or not at all, and the exclusive borrow covers just the append.
py::Result<Ref> explorer_highlight(Borrowed self, std::string_view at, Borrowed style_obj) {
  py::Result<Path> p = path(at);
  if (!p) return py::err(std::move(p).error());
  py::Result<vorn::Style> s = required_style(style_obj);
  if (!s) return py::err(std::move(s).error());
  return change_explorer(self, [&](PyExplorer& e) { e.highlights.emplace_back(std::move(*p), std::move(*s)); });
}

// Builds the Python node from the stored reference when asked; no setter goes with it, so an
// explorer stays on the document it was made for.
py::Result<Ref> explorer_node(const PyExplorer& e) { return data_node(e.ref); }
// Reports the canonical lower-case name whatever spelling was set: after `view = "TABLE"` this
// reads back as "table".
std::string explorer_view(const PyExplorer& e) { return e.view == ExplorerView::Tree ? "tree" : "table"; }
// Assigns only after the name has parsed, so an invalid value raises and the previous view stays
// in force.
py::Result<py::Unit> set_explorer_view(PyExplorer& e, std::string_view name) {
  py::Result<ExplorerView> v = view_kind(name);
  if (!v) return py::err(std::move(v).error());
  e.view = *v;
  return py::Unit{};
}
std::optional<std::size_t> explorer_max_depth(const PyExplorer& e) { return e.max_depth; }
// None and 0 are distinct here: None empties the optional, while 0 is stored as a value. The
// length and string limits below work the same way.
void set_explorer_max_depth(PyExplorer& e, std::optional<std::size_t> v) { e.max_depth = v; }
std::optional<std::size_t> explorer_max_length(const PyExplorer& e) { return e.max_length; }
void set_explorer_max_length(PyExplorer& e, std::optional<std::size_t> v) { e.max_length = v; }
std::optional<std::size_t> explorer_max_string(const PyExplorer& e) { return e.max_string; }
void set_explorer_max_string(PyExplorer& e, std::optional<std::size_t> v) { e.max_string = v; }
bool explorer_show_paths(const PyExplorer& e) { return e.show_paths; }
void set_explorer_show_paths(PyExplorer& e, bool v) { e.show_paths = v; }
bool explorer_show_types(const PyExplorer& e) { return e.show_types; }
void set_explorer_show_types(PyExplorer& e, bool v) { e.show_types = v; }
std::optional<std::string> explorer_root_label(const PyExplorer& e) { return e.root_label; }
// An empty string still counts as a label; None is what hands the choice back to the view, since
// `explorer_renderable` then sets no label.
void set_explorer_root_label(PyExplorer& e, std::optional<std::string> v) { e.root_label = std::move(v); }

// ---- TableView

py::Result<PyTableView> table_view_new(Borrowed data, Borrowed columns, Borrowed headers, Borrowed justify,
                                       std::optional<std::string> title, std::optional<std::size_t> max_rows,
                                       std::optional<std::size_t> max_string) {
  // Arguments are converted in the order headers, justify, data, columns, and the first failure is
  // the one reported. Nothing is looked up in the data here, so a header or justification for a
  // column that does not exist is accepted and simply stored.
  PyTableView v;
  v.title = std::move(title);
  v.max_rows = max_rows;
  v.max_string = max_string;
  if (headers && !headers.is_none()) {
    py::Result<std::vector<std::pair<std::string, Ref>>> items = pair_items(headers);
    if (!items) return py::err(named(std::move(items).error(), "headers"));
    // Pairs keep the order in which they were given, and a repeated column is stored again;
    // duplicates are left for the view to settle at render time.
    for (auto& [column, text] : *items) {
      py::Result<std::string> t = py::from_python<std::string>(text);
      if (!t) return py::err(named(std::move(t).error(), "headers"));
      v.headers.emplace_back(column, std::move(*t));
    }
  }
  if (justify && !justify.is_none()) {
    py::Result<std::vector<std::pair<std::string, Ref>>> items = pair_items(justify);
    if (!items) return py::err(named(std::move(items).error(), "justify"));
    for (auto& [column, name] : *items) {
      // The view reads the text of the Python string held by `name`. It is used up by
      // `convert::justify` within this pass of the loop, while `items` still keeps that string
      // alive.
      py::Result<std::string_view> t = py::from_python<std::string_view>(name);
      if (!t) return py::err(named(std::move(t).error(), "justify"));
      py::Result<vorn::Justify> j = convert::justify(*t);
      // This error is passed on without the "justify" label that the two type errors above
      // receive.
      if (!j) return py::err(std::move(j).error());
      v.justify.emplace_back(column, *j);
    }
  }
  py::Result<NodeRef> n = node_arg(data);
  if (!n) return py::err(std::move(n).error());
  v.ref = std::move(*n);
  // An omitted `columns` leaves the optional empty, and the view then keeps its own choice. An
  // empty list is different: it is stored, and `table_view_renderable` passes it on as the wanted
  // columns.
  if (columns && !columns.is_none()) {
    py::Result<std::vector<std::string>> c = common::strings(columns);
    if (!c) return py::err(named(std::move(c).error(), "columns"));
    v.columns = std::move(*c);
  }
  return v;
}

// ---- FlatView

py::Result<PyFlatView> flat_view_new(Borrowed data, bool show_types, std::optional<std::size_t> max_string) {
  py::Result<NodeRef> n = node_arg(data);
  if (!n) return py::err(std::move(n).error());
  return PyFlatView{std::move(*n), show_types, max_string};
}

// ---- SearchResults

py::Result<PySearchResults> search_results_new(Borrowed data, Borrowed query, std::size_t context,
                                               std::size_t max_string, Borrowed kwargs) {
  py::Result<NodeRef> n = node_arg(data);
  if (!n) return py::err(std::move(n).error());
  py::Result<vorn_ext::data::search::SearchQuery> q = query_arg(query, kwargs);
  if (!q) return py::err(std::move(q).error());
  return PySearchResults{std::move(*n), std::move(*q), context, max_string};
}

// Runs the whole search on each call and counts the hits; nothing is cached, so the cost grows
// with the document. Callers that need the number repeatedly should keep it.
std::size_t search_results_len(const PySearchResults& r) {
  return vorn_ext::data::search::search(*r.ref, r.query).size();
}

// Runs the search at every render over its own copy of the inputs.
class OwnedResults final : public vorn::Renderable {
 public:
  // Takes the parts by value, so the caller decides between copying and moving, and the renderable
  // ends up with its own set.
  explicit OwnedResults(PySearchResults parts) : parts_(std::move(parts)) {}
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override {
    // The view is a local over the node and query in `parts_`, so it lives just for this render.
    // Context and string limit must be set before `vorn_render` is called, or the view would use
    // its own defaults.
    vorn_ext::data::search::SearchResults view(*parts_.ref, parts_.query);
    view.context = parts_.context;
    view.max_string = parts_.max_string;
    return view.vorn_render(console, options);
  }
  vorn::Measurement measure(const vorn::Console&, const vorn::ConsoleOptions& options) const override {
    (void)vorn_ext::data::search::search(*parts_.ref, parts_.query);
    // Minimum and maximum are both the full width on offer, so the results claim the whole line
    // and do not shrink to their content: with 80 columns available this is 80 and 80.
    return vorn::Measurement{options.max_width, options.max_width};
  }

 private:
  // Holds the NodeRef along with the query, so rendering does not depend on the Python
  // SearchResults object still existing.
  PySearchResults parts_;
};

// ---- DataDiffView

py::Result<PyDataDiffView> diff_view_new(Borrowed old, Borrowed new_) {
  // `old` is converted before `new_`, and the order is kept in the result. Swapping the two would
  // turn additions into removals.
  py::Result<NodeRef> a = node_arg(old);
  if (!a) return py::err(std::move(a).error());
  py::Result<NodeRef> b = node_arg(new_);
  if (!b) return py::err(std::move(b).error());
  return PyDataDiffView{std::move(*a), std::move(*b)};
}

// Computes the full difference to count its entries, again on each call. Two equal documents give
// 0, which makes the Python object falsy in a truth test.
std::size_t diff_view_len(const PyDataDiffView& v) {
  return vorn_ext::data::diff::DiffView(*v.old, *v.new_).changes.size();
}

// ---- ConfigFileView

py::Result<PyConfigFileView> config_view_new(Borrowed data, Borrowed redaction, Borrowed title) {
  PyConfigFileView v;
  if (redaction && !redaction.is_none()) {
    const PyRedaction* r = py::instance_value<PyRedaction>(redaction);
    if (!r) return py::err(named(py::not_an_instance(redaction, "Redaction"), "redaction"));
    // Copies the rules out of the Python object, so this view does not refer back to it.
    v.redaction = r->core;
  }
  // The title arrives as a raw handle and is converted here, which allows a wrong type to be
  // reported under the name "title".
  py::Result<std::optional<std::string>> t = py::from_python<std::optional<std::string>>(title);
  if (!t) return py::err(named(std::move(t).error(), "title"));
  v.title = std::move(*t);
  py::Result<NodeRef> n = node_arg(data);
  if (!n) return py::err(std::move(n).error());
  v.ref = std::move(*n);
  return v;
}

}  // namespace

// Takes a snapshot of the explorer: settings, folds and highlights are copied into the engine
// view, so later changes in Python show up only in a renderable made after them. The SharedView
// also holds the document's owner, since the engine view is built from `e.ref.node` and must not
// outlive it.
std::unique_ptr<vorn::Renderable> explorer_renderable(const PyExplorer& e) {
  auto out = std::make_unique<SharedView<vorn_ext::data::explorer::Explorer>>(
      e.ref.owner, vorn_ext::data::explorer::Explorer(e.ref.node));
  // Must be a reference to the view inside the wrapper; settings made on a copy would be lost.
  vorn_ext::data::explorer::Explorer& x = out->view();
  // The limits are assigned even when empty, so None from Python overrides whatever the engine
  // view starts with.
  x.max_depth = e.max_depth;
  x.max_length = e.max_length;
  x.max_string = e.max_string;
  x.show_paths = e.show_paths;
  x.show_types = e.show_types;
  x.view = e.view;
  // Folds and highlights are replayed in the order they were added.
  for (const Path& p : e.folded) x.fold(p);
  for (const auto& [p, s] : e.highlights) x.highlight(p, s);
  // Guarded, unlike the limits above, so that a missing label leaves the view's own in place.
  if (e.root_label) x.root_label = e.root_label;
  return out;
}

// Every optional setting here is applied only when present; otherwise the engine view keeps its
// defaults. A new field should follow the same rule, or None would start to overwrite them.
std::unique_ptr<vorn::Renderable> table_view_renderable(const PyTableView& v) {
  auto out = std::make_unique<SharedView<vorn_ext::data::table::TableView>>(
      v.ref.owner, vorn_ext::data::table::TableView(v.ref.node));
  vorn_ext::data::table::TableView& t = out->view();
  if (v.columns) t.with_columns(*v.columns);
  for (const auto& [column, text] : v.headers) t.header(column, text);
  for (const auto& [column, j] : v.justify) {
    // Replaces an existing entry instead of adding a second, so the last setting for a column
    // wins. Given ("n", left) and then ("n", right), the first is appended and the second
    // overwrites it, leaving one entry with right.
    auto it = std::find_if(t.justify.begin(), t.justify.end(), [&](const auto& p) { return p.first == column; });
    if (it != t.justify.end()) {
      it->second = j;
    } else {
      t.justify.emplace_back(column, j);
    }
  }
  if (v.title) t.title = v.title;
  if (v.max_rows) t.max_rows = v.max_rows;
  if (v.max_string) t.max_string = v.max_string;
  return out;
}

std::unique_ptr<vorn::Renderable> flat_view_renderable(const PyFlatView& v) {
  auto out = std::make_unique<SharedView<vorn_ext::data::flatten::FlatView>>(
      v.ref.owner, vorn_ext::data::flatten::FlatView(v.ref.node));
  out->view().show_types = v.show_types;
  // Assigned without a test, so an empty limit replaces the view's default, unlike in
  // `table_view_renderable`.
  out->view().max_string = v.max_string;
  return out;
}

std::unique_ptr<vorn::Renderable> search_results_renderable(const PySearchResults& v) {
  // Copies the parts, query included, so the renderable stands apart from `v`.
  return std::make_unique<OwnedResults>(v);
}

std::unique_ptr<vorn::Renderable> data_diff_view_renderable(const PyDataDiffView& v) {
  // The changes are worked out by the constructor, as `diff_view_len` shows by reading them
  // straight after building one.
  return std::make_unique<vorn_ext::data::diff::DiffView>(*v.old, *v.new_);
}

std::unique_ptr<vorn::Renderable> config_file_view_renderable(const PyConfigFileView& v) {
  // Configured as a local first and moved into the SharedView at the end, so title and redactor
  // have to be set before that move.
  vorn_ext::data::config::ConfigFileView view(v.ref.node);
  if (v.title) view.with_title(*v.title);
  // The view takes sole ownership of its redactor, so it gets a new copy and the one in `v` stays
  // available for the next render.
  if (v.redaction) view.with_redactor(std::make_unique<vorn_ext::data::redact::Redaction>(*v.redaction));
  return std::make_unique<SharedView<vorn_ext::data::config::ConfigFileView>>(v.ref.owner, std::move(view));
}

// The `property` rows pair a getter with a setter and can be assigned from Python, whereas `node`
// is a getter alone and is read-only. The constructor's signature text has to stay in step with
// the parameters of `explorer_new`.
const py::Class<PyExplorer>& explorer_class() {
  static const py::Class<PyExplorer> cls(
      "pyvorn.ext.data.Explorer",
      "`Explorer(data, *, max_depth=None, ...)`: a width-aware tree (or table)\nof a document, folding deep "
      "containers and cutting long strings.",
      {
          py::init<&explorer_new>("Explorer(data, *, max_depth=None, max_length=None, max_string=None, "
                                  "show_paths=False, show_types=False, fold=None, highlight=None, root_label=None, "
                                  "view=\"tree\")"),
          py::getter<&explorer_node>("node", ""),
          py::property<&explorer_view, &set_explorer_view>("view", ""),
          py::property<&explorer_max_depth, &set_explorer_max_depth>("max_depth", "", "max_depth"),
          py::property<&explorer_max_length, &set_explorer_max_length>("max_length", "", "max_length"),
          py::property<&explorer_max_string, &set_explorer_max_string>("max_string", "", "max_string"),
          py::property<&explorer_show_paths, &set_explorer_show_paths>("show_paths", "", "show_paths"),
          py::property<&explorer_show_types, &set_explorer_show_types>("show_types", "", "show_types"),
          py::property<&explorer_root_label, &set_explorer_root_label>("root_label", "", "root_label"),
          py::method<&explorer_fold>("fold", "fold($self, at)", "Fold the container at `path`. Returns the explorer."),
          py::method<&explorer_highlight>("highlight", "highlight($self, at, style)",
                                          "Style the tree line at `path`. Returns the explorer."),
      });
  return cls;
}

// Only a constructor is listed: the settings are given once and are not offered as attributes,
// unlike those of Explorer.
const py::Class<PyTableView>& table_view_class() {
  static const py::Class<PyTableView> cls(
      "pyvorn.ext.data.TableView",
      "`TableView(data, *, columns=None, headers=None, justify=None, title=None,\nmax_rows=None, max_string=None)`: "
      "records (a list of maps) as a table.",
      {
          py::init<&table_view_new>("TableView(data, *, columns=None, headers=None, justify=None, title=None, "
                                    "max_rows=None, max_string=None)"),
      });
  return cls;
}

const py::Class<PyFlatView>& flat_view_class() {
  static const py::Class<PyFlatView> cls(
      "pyvorn.ext.data.FlatView",
      "`FlatView(data, *, show_types=False, max_string=None)`: leaves as a\n`path | value` table.",
      {
          py::init<&flat_view_new>("FlatView(data, *, show_types=False, max_string=None)"),
      });
  return cls;
}

// The `len` row makes `len(results)` run a search through `search_results_len`.
const py::Class<PySearchResults>& search_results_class() {
  static const py::Class<PySearchResults> cls(
      "pyvorn.ext.data.SearchResults",
      "`SearchResults(data, query=None, *, context=0, max_string=80, key=, ...)`:\nthe hits with their paths and "
      "matches highlighted.",
      {
          py::init<&search_results_new>("SearchResults(data, query=None, *, context=0, max_string=80, **kwargs)"),
          py::len<&search_results_len>(),
      });
  return cls;
}

const py::Class<PyDataDiffView>& data_diff_view_class() {
  static const py::Class<PyDataDiffView> cls(
      "pyvorn.ext.data.DataDiffView", "`DataDiffView(old, new)`: the leaf differences as `+`/`-`/`~` lines.",
      {
          py::init<&diff_view_new>("DataDiffView(old, new)"),
          py::len<&diff_view_len>(),
      });
  return cls;
}

// As with the other class functions, the static is built once, on first use, and the returned
// reference stays valid afterwards.
const py::Class<PyConfigFileView>& config_file_view_class() {
  static const py::Class<PyConfigFileView> cls(
      "pyvorn.ext.data.ConfigFileView",
      "`ConfigFileView(data, *, redaction=None, title=None)`: INI and dotenv\nfiles as `section | key | value | "
      "comment`.",
      {
          py::init<&config_view_new>("ConfigFileView(data, *, redaction=None, title=None)"),
      });
  return cls;
}

}  // namespace pyvorn_native::ext::data
