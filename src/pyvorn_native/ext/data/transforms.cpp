// Redaction and the document transforms Select, Filter, Highlight and Redact.
#include "pyvorn_native/errors.h"
#include "pyvorn_native/ext/common.h"
#include "pyvorn_native/ext/data/classes.h"
#include "pyvorn_native/style/convert.h"
#include "vorn_ext/data/select.h"
#include "vorn_ext/data/transform.h"

namespace pyvorn_native::ext::data {

using py::Borrowed;
using py::Ref;
using vorn_ext::data::redact::Redaction;
namespace tf = vorn_ext::data::transform;

namespace {

// Builds the redaction in three steps: the starting set picked by `secrets`, then the patterns,
// then the mask. A null handle or None for `patterns` skips the second step, and a failed string
// conversion returns before a PyRedaction exists.
py::Result<PyRedaction> redaction_new(Borrowed patterns, bool secrets, std::optional<std::string> mask) {
  Redaction r = secrets ? Redaction::secrets() : Redaction();
  if (patterns && !patterns.is_none()) {
    py::Result<std::vector<std::string>> more = common::strings(patterns);
    if (!more) return py::err(std::move(more).error());
    // The patterns go to the same Redaction that `secrets` may already have filled, so the order
    // of these steps matters.
    r.patterns(*more);
  }
  // The test is for presence, not content: an empty string replaces the mask, while None leaves
  // the one the Redaction was constructed with.
  if (mask) r.mask = std::move(*mask);
  return PyRedaction{std::move(r)};
}

PyRedaction redaction_secrets() { return PyRedaction{Redaction::secrets()}; }
// Asks the core directly, so Python gets the answer of the same rule object that Redact and
// ConfigFileView copy.
bool redaction_matches(const PyRedaction& r, std::string_view key) { return r.core.matches_key(key); }

// The engine document of a transform's argument.
py::Result<tf::Document> document_of(Borrowed document) {
  // A PyDocument is tried first because it carries more than a node. Its highlights and label are
  // copied across, so they still reach the next transform when the result of one apply is passed
  // to another. Other values go through `node_arg` and bring just a node.
  if (const PyDocument* d = py::instance_value<PyDocument>(document)) {
    tf::Document out(*d->ref);
    out.highlights = d->highlights;
    out.label = d->label;
    return out;
  }
  py::Result<NodeRef> n = node_arg(document);
  if (!n) return py::err(std::move(n).error());
  return tf::Document(**n);
}

// Shared tail of the four apply functions: convert the argument, run the transform, wrap the
// result. Conversion errors pass through unchanged, while a failure of the transform itself is
// raised as TransformError with the engine's message.
py::Result<PyDocument> apply_document(const ::vorn_ext::transform::Transform<tf::Document>& t, Borrowed document) {
  py::Result<tf::Document> d = document_of(document);
  if (!d) return py::err(std::move(d).error());
  // `document_of` made this document for the call, so it can be moved in; `d` must not be read
  // afterwards.
  auto r = t.apply(std::move(*d));
  if (!r) return py::err(errors::TransformError::new_err(r.error().message));
  tf::Document out = std::move(r).value();
  // The new node gets a NodeRef of its own, and highlights and label travel with it, which keeps
  // the result usable as input to a further transform.
  return PyDocument{NodeRef::own(std::move(out.node)), std::move(out.highlights), std::move(out.label)};
}

// Compiles the expression just to validate it, then keeps the text. A bad expression therefore
// fails when the Python object is constructed, not at the first apply.
py::Result<PySelect> select_new(std::string expression) {
  auto t = tf::Select::make(expression);
  if (!t) return py::err(select_error(t.error()));
  // The string is moved only after `make` has read it; moving it earlier would validate an emptied
  // string.
  return PySelect{std::move(expression)};
}
// Follows the same pattern as `select_new`: the compiled filter is dropped and the checked text is
// kept for `filter_apply`.
py::Result<PyFilter> filter_new(std::string expression) {
  auto t = tf::Filter::make(expression);
  if (!t) return py::err(select_error(t.error()));
  return PyFilter{std::move(expression)};
}
py::Result<PyHighlight> highlight_new(std::string expression, Borrowed style_obj) {
  vorn::Style s;
  // A missing style or None means "reverse". A given style that resolves to nothing is a different
  // case: `s` then stays a default-constructed Style.
  if (!style_obj || style_obj.is_none()) {
    py::Result<vorn::Style> parsed = style::parse_style("reverse");
    if (!parsed) return py::err(std::move(parsed).error());
    s = std::move(*parsed);
  } else {
    py::Result<std::optional<vorn::Style>> resolved = style::resolved_style(style_obj);
    if (!resolved) return py::err(std::move(resolved).error());
    if (*resolved) s = std::move(**resolved);
  }
  // Runs after the style is settled, so when both arguments are bad the style error is the one
  // reported.
  auto t = tf::Highlight::make(expression, s);
  if (!t) return py::err(select_error(t.error()));
  return PyHighlight{std::move(expression), std::move(s)};
}
// With no argument this equals passing `Redaction.secrets()`. Anything else must be a Redaction
// instance; a plain list of patterns is refused with an error that names the `redaction` argument.
py::Result<PyRedact> redact_new(Borrowed redaction) {
  if (!redaction || redaction.is_none()) return PyRedact{Redaction::secrets()};
  const PyRedaction* r = py::instance_value<PyRedaction>(redaction);
  if (!r) {
    py::Error e = py::not_an_instance(redaction, "Redaction");
    e.while_processing("redaction");
    return py::err(std::move(e));
  }
  // Copies the rules, so the Redact keeps its own set apart from the Python Redaction it was
  // given.
  return PyRedact{r->core};
}

// Transforms are made again from their kept parts: each was validated when
// its Python object was built.
py::Result<PyDocument> select_apply(const PySelect& s, Borrowed document) {
  auto t = tf::Select::make(s.expression);
  // The result must be checked before `*t` is used, even though the constructor accepted this same
  // text.
  if (!t) return py::err(select_error(t.error()));
  return apply_document(*t, document);
}
py::Result<PyDocument> filter_apply(const PyFilter& f, Borrowed document) {
  auto t = tf::Filter::make(f.expression);
  if (!t) return py::err(select_error(t.error()));
  return apply_document(*t, document);
}
py::Result<PyDocument> highlight_apply(const PyHighlight& h, Borrowed document) {
  // Uses the style already resolved by `highlight_new`, so no Python style object is consulted at
  // apply time.
  auto t = tf::Highlight::make(h.expression, h.style);
  if (!t) return py::err(select_error(t.error()));
  return apply_document(*t, document);
}
py::Result<PyDocument> redact_apply(const PyRedact& r, Borrowed document) {
  // The engine transform takes shared ownership of its rules, so it is given a fresh copy for this
  // call and `r` stays untouched.
  tf::Redact t(std::make_shared<Redaction>(r.core));
  return apply_document(t, document);
}

// __call__ is apply under its own row.
py::Result<PyDocument> select_call(const PySelect& s, Borrowed d) { return select_apply(s, d); }
py::Result<PyDocument> filter_call(const PyFilter& f, Borrowed d) { return filter_apply(f, d); }
py::Result<PyDocument> highlight_call(const PyHighlight& h, Borrowed d) { return highlight_apply(h, d); }
py::Result<PyDocument> redact_call(const PyRedact& r, Borrowed d) { return redact_apply(r, d); }

std::string select_expression(const PySelect& s) { return s.expression; }
std::string filter_expression(const PyFilter& f) { return f.expression; }
std::string highlight_expression(const PyHighlight& h) { return h.expression; }

}  // namespace

// The class object is a function-local static: built on the first call, with initialisation
// guarded by the language, and returned by reference to the same object from then on.
const py::Class<PyRedaction>& redaction_class() {
  static const py::Class<PyRedaction> cls(
      "pyvorn.ext.data.Redaction",
      "`Redaction(patterns=(), *, secrets=False, mask=\"********\")`: masks\nstring and number leaves whose key "
      "matches a pattern (substring, or a\nglob with `*`/`?`; case-insensitive, `-` and `_` alike).",
      {
          py::init<&redaction_new>("Redaction(patterns=None, *, secrets=False, mask=None)"),
          py::staticmethod<&redaction_secrets>("secrets", "secrets()",
                                               "Common secret key names (`password`, `token`, `api_key`, ...)."),
          py::method<&redaction_matches>("matches_key", "matches_key($self, key)", "Whether `key` would be masked."),
      });
  return cls;
}

// `apply` and `__call__` are separate rows leading to the same code, so `Select("$.a")(doc)` and
// `Select("$.a").apply(doc)` give the same result.
const py::Class<PySelect>& select_class() {
  static const py::Class<PySelect> cls(
      "pyvorn.ext.data.Select", "`Select(expression)`: narrow a document to what a JSONPath selects.",
      {
          py::init<&select_new>("Select(expression)"),
          py::getter<&select_expression>("expression", ""),
          py::method<&select_apply>("apply", "apply($self, document)", "The nodes of `document` the expression selects."),
          py::call<&select_call>("__call__($self, document)"),
      });
  return cls;
}

const py::Class<PyFilter>& filter_class() {
  static const py::Class<PyFilter> cls(
      "pyvorn.ext.data.Filter",
      "`Filter(expression)`: keep what a JSONPath selects and the containers\nabove it.",
      {
          py::init<&filter_new>("Filter(expression)"),
          py::getter<&filter_expression>("expression", ""),
          py::method<&filter_apply>("apply", "apply($self, document)", "`document` keeping what the expression matches."),
          py::call<&filter_call>("__call__($self, document)"),
      });
  return cls;
}

const py::Class<PyHighlight>& highlight_class() {
  static const py::Class<PyHighlight> cls(
      "pyvorn.ext.data.Highlight",
      "`Highlight(expression, style=\"reverse\")`: style the tree lines of what a\nJSONPath selects.",
      {
          py::init<&highlight_new>("Highlight(expression, style=None)"),
          py::getter<&highlight_expression>("expression", ""),
          py::method<&highlight_apply>("apply", "apply($self, document)", "`document` with what the expression matches marked."),
          py::call<&highlight_call>("__call__($self, document)"),
      });
  return cls;
}

// Unlike the three expression transforms, this table has no getter row: the rules kept in a Redact
// are not exposed.
const py::Class<PyRedact>& redact_class() {
  static const py::Class<PyRedact> cls(
      "pyvorn.ext.data.Redact", "`Redact(redaction=None)`: mask values (default: `Redaction.secrets()`).",
      {
          py::init<&redact_new>("Redact(redaction=None)"),
          py::method<&redact_apply>("apply", "apply($self, document)", "`document` with the values of secret-looking keys masked."),
          py::call<&redact_call>("__call__($self, document)"),
      });
  return cls;
}

}  // namespace pyvorn_native::ext::data
