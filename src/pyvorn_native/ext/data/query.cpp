// Queries over documents: search, JSONPath selection, flatten and unflatten,
// leaf differences, and the small classes that carry their inputs and results.
#include <fmt/format.h>

#include "pyvorn_native/errors.h"
#include "pyvorn_native/ext/data/classes.h"
#include "pyvorn_native/py/messages.h"
#include "vorn/protocol.h"
#include "vorn_ext/data/diff.h"
#include "vorn_ext/data/flatten.h"
#include "vorn_ext/data/select.h"

namespace pyvorn_native::ext::data {

using py::Borrowed;
using py::Ref;
using vorn_ext::data::search::SearchQuery;

namespace {

// Shared by query_new and query_arg, so a query without conditions gives the same message
// whichever way it was made.
py::Error needs_condition() { return py::value_error("a SearchQuery needs key=, path=, value= or text="); }

py::Result<PySearchQuery> query_new(std::optional<std::string> key, std::optional<std::string> path_pattern,
                                    std::optional<std::string> value, std::optional<std::string> text,
                                    bool case_insensitive) {
  // Tests presence, not content: an empty string counts as a condition. `case_insensitive` only
  // modifies the others, so SearchQuery(case_insensitive=True) on its own is a ValueError.
  if (!key && !path_pattern && !value && !text) return py::err(needs_condition());
  SearchQuery q;
  q.key = std::move(key);
  q.path = std::move(path_pattern);
  q.value = std::move(value);
  q.text = std::move(text);
  q.case_insensitive = case_insensitive;
  return PySearchQuery{std::move(q)};
}

// The hit refers to a node inside `doc`, so the match gets a child reference of that document
// rather than a tree of its own. Path and match kind are stored as text.
py::Result<Ref> to_match(const NodeRef& doc, const vorn_ext::data::search::SearchMatch& m) {
  return py::checked(py::to_python(PySearchMatch{m.path.fmt(), doc.child(m.node),
                                                 std::string(vorn_ext::data::search::matched_on_name(m.matched_on))}));
}

// Data is converted before the query is examined, so when both are bad the data error is reported.
// No hits gives an empty list, not None.
py::Result<Ref> search(Borrowed data, Borrowed query, Borrowed kwargs) {
  py::Result<NodeRef> doc = node_arg(data);
  if (!doc) return py::err(std::move(doc).error());
  py::Result<SearchQuery> q = query_arg(query, kwargs);
  if (!q) return py::err(std::move(q).error());
  std::vector<vorn_ext::data::search::SearchMatch> hits = vorn_ext::data::search::search(**doc, *q);
  // PyList_New(n) starts with n empty slots, and each must be filled before the list reaches
  // Python code. On an early return the list is dropped instead; freeing a list with unfilled
  // slots is allowed.
  py::Result<Ref> list = py::checked(PyList_New(static_cast<Py_ssize_t>(hits.size())));
  if (!list) return list;
  for (std::size_t i = 0; i < hits.size(); ++i) {
    py::Result<Ref> m = to_match(*doc, hits[i]);
    if (!m) return m;
    // PyList_SetItem steals the reference, hence release(); keeping ownership in `m` as well would
    // drop it twice.
    PyList_SetItem(list->get(), static_cast<Py_ssize_t>(i), m->release());
  }
  return list;
}

// Builds the (path text, DataNode) tuple that both select and flatten return. The caller decides
// whether `ref` is a child of a document or owns its node.
py::Result<Ref> path_node_pair(const std::string& text, NodeRef ref) {
  py::Result<Ref> p = py::new_str(text);
  if (!p) return p;
  py::Result<Ref> n = data_node(std::move(ref));
  if (!n) return n;
  return py::tuple_of({*p, *n});
}

py::Result<Ref> select(Borrowed data, std::string_view expression, std::string_view backend) {
  py::Result<NodeRef> doc = node_arg(data);
  if (!doc) return py::err(std::move(doc).error());
  vorn_ext::data::select::Selectors registry;
  // Compiling takes both the backend name and the expression, so a failure in either comes back
  // from this call. Errors from running the compiled selector take the same route through
  // select_error.
  auto compiled = registry.compile(backend, expression);
  if (!compiled) return py::err(select_error(compiled.error()));
  auto hits = (*compiled)->select(**doc);
  if (!hits) return py::err(select_error(hits.error()));
  py::Result<Ref> list = py::checked(PyList_New(static_cast<Py_ssize_t>(hits->size())));
  if (!list) return list;
  for (std::size_t i = 0; i < hits->size(); ++i) {
    // Each hit is a (path, node) pair. The node lies in the queried document, so it is wrapped
    // with doc->child, as in to_match.
    py::Result<Ref> pair = path_node_pair((*hits)[i].first.fmt(), doc->child((*hits)[i].second));
    if (!pair) return pair;
    PyList_SetItem(list->get(), static_cast<Py_ssize_t>(i), pair->release());
  }
  return list;
}

py::Result<Ref> selector_backends() {
  // Asks a default Selectors, the same kind of registry that select builds, so the names listed
  // are those select can compile for.
  return py::new_str_list(vorn_ext::data::select::Selectors().names());
}

py::Result<Ref> flatten(Borrowed data) {
  py::Result<NodeRef> doc = node_arg(data);
  if (!doc) return py::err(std::move(doc).error());
  vorn_ext::data::flatten::Leaves leaves = vorn_ext::data::flatten::flatten(**doc);
  py::Result<Ref> list = py::checked(PyList_New(static_cast<Py_ssize_t>(leaves.size())));
  if (!list) return list;
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    // Leaves come with nodes of their own, so each is moved out of the vector and owned by its
    // NodeRef. The vector entry must not be read after this; the path text is taken first.
    py::Result<Ref> pair = path_node_pair(leaves[i].first.fmt(), NodeRef::own(std::move(leaves[i].second)));
    if (!pair) return pair;
    PyList_SetItem(list->get(), static_cast<Py_ssize_t>(i), pair->release());
  }
  return list;
}

// Takes an iterable of (path, value) 2-tuples; unlike pair_items, it has no branch for a dict. The
// first half must be a str that parses as a path, the second whatever node_arg accepts.
py::Result<Ref> unflatten(Borrowed leaves) {
  vorn_ext::data::flatten::Leaves pairs;
  py::Result<py::Unit> r = py::for_each(leaves, [&](Borrowed item) -> py::Result<py::Unit> {
    if (!PyTuple_Check(item.get())) return py::err(py::not_an_instance(item, "tuple"));
    const Py_ssize_t n = PyTuple_Size(item.get());
    if (n != 2) return py::err(py::tuple_length(2, static_cast<std::size_t>(n)));
    py::Result<std::string_view> text = py::from_python<std::string_view>(Borrowed(PyTuple_GetItem(item.get(), 0)));
    if (!text) return py::err(std::move(text).error());
    py::Result<Path> p = path(*text);
    if (!p) return py::err(std::move(p).error());
    // Values may be nested themselves, which is why the depth test below adds both parts: a path
    // of 3 segments with a value of depth 2 counts as 5. A sum equal to MAX_LEVELS still passes.
    py::Result<NodeRef> value = node_arg(Borrowed(PyTuple_GetItem(item.get(), 1)));
    if (!value) return py::err(std::move(value).error());
    // The rebuilt document nests as deep as its longest path plus its value.
    if (p->segments().size() + node_depth(**value) > MAX_LEVELS) return py::err(too_deep_error());
    pairs.emplace_back(std::move(*p), **value);
    return py::Unit{};
  });
  if (!r) return py::err(std::move(r).error());
  // Runs only after all pairs were accepted. Pairs that are valid singly may still not fit
  // together, so the rebuild has its own error path.
  auto rebuilt = vorn_ext::data::flatten::unflatten(std::move(pairs));
  if (!rebuilt) return py::err(py::unflatten_error(rebuilt.error()));
  return data_node(NodeRef::own(std::move(*rebuilt)));
}

// Both arguments are converted before the comparison, `old` first, and two documents without
// differences give an empty list.
py::Result<Ref> diff_data(Borrowed old, Borrowed new_) {
  py::Result<NodeRef> a = node_arg(old);
  if (!a) return py::err(std::move(a).error());
  py::Result<NodeRef> b = node_arg(new_);
  if (!b) return py::err(std::move(b).error());
  vorn_ext::data::diff::DiffView changes = vorn_ext::data::diff::diff(**a, **b);
  py::Result<Ref> list = py::checked(PyList_New(static_cast<Py_ssize_t>(changes.changes.size())));
  if (!list) return list;
  for (std::size_t i = 0; i < changes.changes.size(); ++i) {
    auto& c = changes.changes[i];
    // Both sides start unset, and only those the change carries are filled in, each moved into a
    // NodeRef of its own. The DataChange thus doesn't refer back to either input document.
    PyDataChange d{c.path.fmt(), std::string(vorn_ext::data::diff::change_kind_name(c.kind)), std::nullopt,
                   std::nullopt};
    if (c.old) d.old = NodeRef::own(std::move(*c.old));
    if (c.new_) d.new_ = NodeRef::own(std::move(*c.new_));
    py::Result<Ref> obj = py::checked(py::to_python(std::move(d)));
    if (!obj) return obj;
    PyList_SetItem(list->get(), static_cast<Py_ssize_t>(i), obj->release());
  }
  return list;
}

std::string match_path(const PySearchMatch& m) { return m.path; }
py::Result<Ref> match_node(const PySearchMatch& m) { return data_node(m.ref); }
std::string match_on(const PySearchMatch& m) { return m.matched_on; }
// The node is left out, so the text doesn't grow with the size of the matched subtree.
std::string match_repr(const PySearchMatch& m) {
  return fmt::format("SearchMatch(path={}, matched_on={})", vorn::protocol::quote_literal(m.path),
                     vorn::protocol::quote_literal(m.matched_on));
}

std::string change_path(const PyDataChange& c) { return c.path; }
std::string change_kind(const PyDataChange& c) { return c.kind; }
// A missing side reads as None. A side that is present is returned through data_node whatever it
// holds, so a null in the data is not confused with absence.
py::Result<Ref> change_old(const PyDataChange& c) { return c.old ? data_node(*c.old) : Ref::none(); }
py::Result<Ref> change_new(const PyDataChange& c) { return c.new_ ? data_node(*c.new_) : Ref::none(); }
// Shows path and kind only; the old and new values are available through their getters.
std::string change_repr(const PyDataChange& c) {
  return fmt::format("DataChange(path={}, kind={})", vorn::protocol::quote_literal(c.path),
                     vorn::protocol::quote_literal(c.kind));
}

// A keyword condition of `search`: a str when present.
py::Result<std::optional<std::string>> kw_text(Borrowed kwargs, const char* name) {
  // Absent keywords, whether there is no dict at all or just no such key, give an empty optional
  // and not an error.
  if (!kwargs) return std::optional<std::string>();
  // The reference is borrowed from the dict, so it is not released here, and the text is converted
  // while the dict still holds it.
  PyObject* v = PyDict_GetItemString(kwargs.get(), name);
  if (!v) return std::optional<std::string>();
  py::Result<std::string> s = py::from_python<std::string>(Borrowed(v));
  if (!s) return py::err(std::move(s).error());
  return std::optional<std::string>(std::move(*s));
}

}  // namespace

// A query that is not None decides alone; the keywords are read only without one. A SearchQuery is
// used as stored, since query_new already made sure it has a condition, and a plain str becomes a
// `text` condition.
py::Result<SearchQuery> query_arg(Borrowed query, Borrowed kwargs) {
  if (query && !query.is_none()) {
    if (const PySearchQuery* q = py::instance_value<PySearchQuery>(query)) return q->core;
    if (PyUnicode_Check(query.get())) {
      py::Result<std::string> s = py::from_python<std::string>(query);
      if (!s) return py::err(std::move(s).error());
      SearchQuery q;
      q.text = std::move(*s);
      return q;
    }
    return py::err(py::type_error("query must be a SearchQuery or a str"));
  }
  // Folds None into the null handle, so that the tests below need to check one form of "no
  // keywords" and the dict calls never get None.
  if (kwargs && kwargs.is_none()) kwargs = Borrowed();
  SearchQuery q;
  if (kwargs) {
    // Without this keyword the SearchQuery default stays in place. Finding it doesn't count as a
    // condition for the check at the end.
    if (PyObject* ci = PyDict_GetItemString(kwargs.get(), "case_insensitive")) {
      py::Result<bool> b = py::from_python<bool>(Borrowed(ci));
      if (!b) return py::err(std::move(b).error());
      q.case_insensitive = *b;
    }
  }
  // The two arrays run in parallel: at i = 2 the keyword "value" is stored in q.value. A new
  // condition needs an entry at the same index in both, a higher loop bound, and a place in the
  // presence checks here and in query_new.
  std::optional<std::string>* fields[] = {&q.key, &q.path, &q.value, &q.text};
  const char* names[] = {"key", "path", "value", "text"};
  for (int i = 0; i < 4; ++i) {
    py::Result<std::optional<std::string>> s = kw_text(kwargs, names[i]);
    if (!s) return py::err(std::move(s).error());
    *fields[i] = std::move(*s);
  }
  if (!q.key && !q.path && !q.value && !q.text) return py::err(needs_condition());
  return q;
}

// Converts a selector error to a Python SelectError whose `column` is a number, or None when the
// error has no column.
py::Error select_error(const vorn_ext::data::select::SelectError& error) {
  py::Error e = errors::SelectError::new_err(error.fmt());
  Ref exc = e.instance();
  if (!exc) return py::Error::fetch();
  // PyLong_FromSize_t returns a new reference, so it is stolen rather than borrowed. It is null on
  // failure, and the next line then clears that error and returns the exception without the
  // attribute.
  Ref column = error.column ? Ref::steal(PyLong_FromSize_t(*error.column)) : Ref::none();
  if (!column || PyObject_SetAttrString(exc.get(), "column", column.get()) < 0) PyErr_Clear();
  return py::Error::of_instance(exc);
}

// The Python keyword `path` arrives as `path_pattern` in query_new. All the arguments are
// keyword-only, so the order matters only between the signature text and the C++ parameters.
const py::Class<PySearchQuery>& search_query_class() {
  static const py::Class<PySearchQuery> cls(
      "pyvorn.ext.data.SearchQuery",
      "`SearchQuery(*, key=None, path=None, value=None, text=None,\ncase_insensitive=False)`: criteria that must "
      "all match.",
      {
          py::init<&query_new>("SearchQuery(*, key=None, path=None, value=None, text=None, case_insensitive=False)"),
      });
  return cls;
}

// No constructor is listed: the matches are made by to_match during a search.
const py::Class<PySearchMatch>& search_match_class() {
  static const py::Class<PySearchMatch> cls("pyvorn.ext.data.SearchMatch", "One search hit.",
                                            {
                                                py::getter<&match_path>("path", ""),
                                                py::getter<&match_node>("node", ""),
                                                py::getter<&match_on>("matched_on", ""),
                                                py::repr<&match_repr>(),
                                            });
  return cls;
}

// As with SearchMatch, there is no constructor entry; diff_data creates the instances. `old` and
// `new` go through getters that can return None.
const py::Class<PyDataChange>& data_change_class() {
  static const py::Class<PyDataChange> cls("pyvorn.ext.data.DataChange",
                                           "One leaf-level difference between two documents.",
                                           {
                                               py::getter<&change_path>("path", ""),
                                               py::getter<&change_kind>("kind", ""),
                                               py::getter<&change_old>("old", ""),
                                               py::getter<&change_new>("new", ""),
                                               py::repr<&change_repr>(),
                                           });
  return cls;
}

const py::Functions& flatten_function() {
  static const py::Functions fns{{
      py::function<&flatten>("flatten", "flatten(data)", "`flatten(data)`: the leaves as `(path, DataNode)` pairs."),
  }};
  return fns;
}

const py::Functions& unflatten_function() {
  static const py::Functions fns{{
      py::function<&unflatten>("unflatten", "unflatten(leaves)",
                               "`unflatten(leaves)`: rebuild a document from `(path, value)` pairs."),
  }};
  return fns;
}

// The binding passes `query` and the collected keywords on as they are; query_arg does the
// checking and decides between them.
const py::Functions& search_function() {
  static const py::Functions fns{{
      py::function<&search>("search", "search(data, query=None, **kwargs)",
                            "`search(data, query=None, *, key=, path=, value=, text=,\ncase_insensitive=)`: every "
                            "node that matches, in document order."),
  }};
  return fns;
}

// The default backend is written only in this signature text, as the C++ select has no default of
// its own.
const py::Functions& select_function() {
  static const py::Functions fns{{
      py::function<&select>("select", "select(data, expression, *, backend=\"jsonpath\")",
                            "`select(data, expression, *, backend=\"jsonpath\")`: the `(path, node)`\npairs a "
                            "JSONPath expression selects."),
  }};
  return fns;
}

const py::Functions& selector_backends_function() {
  static const py::Functions fns{{
      py::function<&selector_backends>(
          "selector_backends", "selector_backends()",
          "`selector_backends()`: the selection languages available (`[\"jsonpath\"]`)."),
  }};
  return fns;
}

// Python sees the second parameter as `new`; the C++ side calls it `new_` because `new` is a
// reserved word there.
const py::Functions& diff_data_function() {
  static const py::Functions fns{{
      py::function<&diff_data>("diff_data", "diff_data(old, new)",
                               "`diff_data(old, new)`: the differences leaf by leaf, in document order."),
  }};
  return fns;
}

}  // namespace pyvorn_native::ext::data
