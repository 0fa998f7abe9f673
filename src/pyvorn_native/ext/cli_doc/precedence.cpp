// The Python classes ConfigLayer, Precedence and PrecedenceExplanation.
#include "pyvorn_native/ext/cli_doc/classes.h"
#include "pyvorn_native/ext/common.h"

namespace pyvorn_native::ext::cli_doc {

using model::precedence::Layer;
using py::Borrowed;
using py::Ref;

namespace {

// Builds one layer. Null or None for values gives a layer that sets nothing, which still counts as
// a layer once it is added to a Precedence.
py::Result<PyConfigLayer> layer_new(std::string name, Borrowed values, std::optional<std::string> origin) {
  Layer l(std::move(name), std::move(origin));
  if (values && !values.is_none()) {
    py::Result<std::vector<std::pair<std::string, Ref>>> pairs = common::pairs(values);
    if (!pairs) {
      py::Error e = std::move(pairs).error();
      e.while_processing("values");
      return py::err(std::move(e));
    }
    // Each value is stored as the text str_of gives for it, so the layer holds no references to
    // the caller's objects. Pairs keep their order, and a repeated key is appended again, not
    // merged here.
    for (auto& [key, value] : *pairs) {
      py::Result<std::string> text = py::str_of(value);
      if (!text) return py::err(std::move(text).error());
      l.values.emplace_back(std::move(key), std::move(*text));
    }
  }
  return PyConfigLayer{std::move(l)};
}

// Adds the layers in the order they are iterated, which the class text defines as lowest first, so
// passing the same layers reversed changes which one wins. If an item is not a ConfigLayer, the
// partly filled p is discarded and the error returned.
py::Result<PyPrecedence> precedence_new(Borrowed layers) {
  PyPrecedence p;
  py::Result<py::Unit> read = py::for_each(layers, [&](Borrowed item) -> py::Result<py::Unit> {
    const PyConfigLayer* l = py::instance_value<PyConfigLayer>(item);
    if (!l) return py::err(py::not_an_instance(item, "ConfigLayer"));
    p.core.add_layer(l->core);
    return py::Unit{};
  });
  if (!read) return py::err(std::move(read).error());
  return p;
}

// Resolves again on each call and returns a list of (key, value) tuples in the order the model
// yields them. Two layers that both set "color" contribute one resolved value here; the overridden
// one is reported through explain.
py::Result<Ref> precedence_resolve(const PyPrecedence& p) {
  py::Result<Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  for (const model::precedence::Resolved& r : p.core.resolve()) {
    // new_str and tuple_of return the same Result type as this method, so a failed one can be
    // returned directly without rewrapping its error.
    py::Result<Ref> key = py::new_str(r.key);
    if (!key) return key;
    py::Result<Ref> value = py::new_str(r.value);
    if (!value) return value;
    py::Result<Ref> pair = py::tuple_of({*key, *value});
    if (!pair) return pair;
    // The list takes its own reference to the tuple, so the local Ref may release it at the end of
    // the pass.
    if (PyList_Append(list->get(), pair->get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

// A key the model cannot explain is not an error: the empty optional is returned, and no exception
// is raised.
std::optional<PyPrecedenceExplanation> precedence_explain(const PyPrecedence& p, std::string key) {
  std::optional<model::precedence::Explanation> e = p.core.explain(key);
  if (!e) return std::nullopt;
  return PyPrecedenceExplanation{std::move(*e)};
}

std::string explanation_key(const PyPrecedenceExplanation& e) { return e.core.resolved.key; }
std::string explanation_value(const PyPrecedenceExplanation& e) { return e.core.resolved.value; }
std::size_t explanation_winner(const PyPrecedenceExplanation& e) { return e.core.resolved.winner; }
// Lists what the winner overrode as (layer index, value) tuples. The index makes it possible to
// tell apart layers that share a name, or that held equal values for the key.
py::Result<Ref> explanation_shadowed(const PyPrecedenceExplanation& e) {
  py::Result<Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  for (const auto& [index, value] : e.core.resolved.shadowed) {
    py::Result<Ref> i = py::checked(PyLong_FromSize_t(index));
    if (!i) return i;
    py::Result<Ref> v = py::new_str(value);
    if (!v) return v;
    py::Result<Ref> pair = py::tuple_of({*i, *v});
    if (!pair) return pair;
    if (PyList_Append(list->get(), pair->get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

}  // namespace

// The table is drawn from a separate view object made at this moment, whereas an Explanation is
// itself a renderable and is simply copied below.
std::unique_ptr<vorn::Renderable> precedence_renderable(const PyPrecedence& v) {
  return std::make_unique<model::precedence::PrecedenceView>(v.core.view());
}
std::unique_ptr<vorn::Renderable> precedence_explanation_renderable(const PyPrecedenceExplanation& v) {
  return std::make_unique<model::precedence::Explanation>(v.core);
}

// As instance_value checks items against this type, Precedence accepts only objects made from this
// class, not bare dicts or pairs.
const py::Class<PyConfigLayer>& config_layer_class() {
  static const py::Class<PyConfigLayer> cls(
      "pyvorn.ext.cli_doc.ConfigLayer",
      "`Layer(name, values=None, *, origin=None)`: one source of settings\n(`values` a dict or `(key, value)` "
      "pairs).",
      {py::init<&layer_new>("ConfigLayer(name, values=None, *, origin=None)")});
  return cls;
}

const py::Class<PyPrecedence>& precedence_class() {
  static const py::Class<PyPrecedence> cls(
      "pyvorn.ext.cli_doc.Precedence",
      "`Precedence(layers)`: settings from several layers (lowest first),\nresolved. Renders as a table showing "
      "which layer won each key.",
      {
          py::init<&precedence_new>("Precedence(layers)"),
          py::method<&precedence_resolve>("resolve", "resolve($self)", "`{key: value}` after every layer."),
          py::method<&precedence_explain>("explain", "explain($self, key)",
                                          "How `key` was resolved, or `None` if no layer sets it."),
      });
  return cls;
}

// The member list has getters but no py::init: the values are made by Precedence.explain, and
// Python code reads them without being given a setter here.
const py::Class<PyPrecedenceExplanation>& precedence_explanation_class() {
  static const py::Class<PyPrecedenceExplanation> cls(
      "pyvorn.ext.cli_doc.PrecedenceExplanation", "How one key was resolved: renders its layers, winner first.",
      {
          py::getter<&explanation_key>("key", ""),
          py::getter<&explanation_value>("value", ""),
          py::getter<&explanation_winner>("winner", "The winning layer's index."),
          py::getter<&explanation_shadowed>("shadowed", "`(layer index, value)` the winner overrode."),
      });
  return cls;
}

}  // namespace pyvorn_native::ext::cli_doc
