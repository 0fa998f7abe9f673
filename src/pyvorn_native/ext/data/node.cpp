// Python values as document nodes and back, path texts, the JSON text of a
// node, and the Python class DataNode.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "pyvorn_native/ext/data/classes.h"
#include "pyvorn_native/renderable/state.h"
#include "vorn/protocol.h"
#include "vorn_ext/data/explorer.h"

namespace pyvorn_native::ext::data {

using py::Borrowed;
using py::Ref;
using vorn_ext::data::Map;
using vorn_ext::data::Seq;
using vorn_ext::data::Value;

namespace {

// A function rather than the pointer itself, because PyExc_RecursionError is a variable of the
// interpreter and is read here only when the function is called.
PyObject* recursion_error_type() { return PyExc_RecursionError; }

py::Error too_deep() { return too_deep_error(); }

}  // namespace

py::Error too_deep_error() {
  return py::Error(&recursion_error_type,
                   fmt::format("maximum recursion depth exceeded: a document nests at most {} levels", MAX_LEVELS));
}

// Walks the tree with a heap list of (node, level) pairs. The order of visits does not matter
// since only the largest level is kept. For {"a": [1]} the map is 1, the list 2 and the number 3,
// so the result is 3.
std::size_t node_depth(const Node& root) {
  std::size_t deepest = 0;
  std::vector<std::pair<const Node*, std::size_t>> work{{&root, 1}};
  while (!work.empty()) {
    auto [n, d] = work.back();
    work.pop_back();
    deepest = std::max(deepest, d);
    if (const Seq* s = n->value.as_seq()) {
      for (const Node& c : *s) work.emplace_back(&c, d + 1);
    } else if (const Map* m = n->value.as_map()) {
      for (const auto& [k, c] : *m) work.emplace_back(&c, d + 1);
    }
  }
  return deepest;
}

namespace {

// Strict conversion: a str with a lone surrogate has no UTF-8 form and gives Python's encoding
// error. The bytes belong to the str object, so they are copied out, with their length so that an
// embedded NUL does not cut the text.
py::Result<std::string> utf8_of(PyObject* s) {
  Py_ssize_t n = 0;
  const char* p = PyUnicode_AsUTF8AndSize(s, &n);
  if (!p) return py::err(py::Error::fetch());
  return std::string(p, static_cast<std::size_t>(n));
}

// Looks the module up on each call; after the first import Python answers from its table of loaded
// modules.
py::Result<Ref> dataclasses_attr(const char* name) {
  py::Result<Ref> mod = py::import("dataclasses");
  if (!mod) return mod;
  return py::getattr(*mod, name);
}

// One container of the Python value being converted.
struct InFrame {
  enum class Kind : std::uint8_t { List, Tuple, Dict, Iter, Fields };
  Kind kind;
  Ref obj;    // the container, kept alive
  Ref extra;  // Iter: the iterator; Fields: the tuple of fields
  // For List and Tuple the index of the next item, for Dict the opaque cursor of PyDict_Next,
  // which is not an entry number. Iter and Fields leave it at 0.
  Py_ssize_t pos = 0;
  Py_ssize_t size = 0;  // Dict: its size when the conversion began
  Node node;            // the seq or map being filled
  // Set by next_child and moved out by attach. It waits here, in the parent's frame, while a
  // nested container is being filled in frames above.
  std::string key;      // Dict and Fields: the key of the entry being converted
};

// Converts one value: a finished node in `out`, or a new frame on `stack`.
// `level` is the nesting depth the value would render at: each level of the
// value counts as one nested rendering, so a value nested deeper than the
// recursion limit allows (a list holding itself) meets the nesting guard's
// RecursionError, whose first level the caller entered.
py::Result<py::Unit> start(Borrowed v, std::size_t level, std::vector<InFrame>& stack, std::optional<Node>& out,
                           std::size_t base) {
  // The value at `base` is covered by the guard python_node already holds, so only deeper levels
  // are checked.
  if (level > base) {
    py::Result<py::Unit> allowed = renderable::check_level(level - 1);
    if (!allowed) return py::err(std::move(allowed).error());
  }
  // `level` starts from the nesting depth already in force, not from 1, so a conversion begun
  // inside other nested work has fewer of the 512 levels left.
  if (level > MAX_LEVELS) return py::err(too_deep());
  PyObject* o = v.get();
  if (const PyDataNode* dn = py::instance_value<PyDataNode>(v)) {
    // The root of the inserted tree sits at `level`, so its deepest node lands on level + depth -
    // 1. A tree of depth 3 still fits at level 510 (512) but fails at level 511 (513).
    if (node_depth(*dn->ref) + level - 1 > MAX_LEVELS) return py::err(too_deep());
    out = *dn->ref;
    return py::Unit{};
  }
  if (o == Py_None) {
    out = Node(Value::null());
    return py::Unit{};
  }
  // Must come before the int test: bool is a subclass of int in Python, so True would otherwise
  // become the integer 1.
  if (PyBool_Check(o)) {
    out = Node(Value::boolean(o == Py_True));
    return py::Unit{};
  }
  if (PyLong_Check(o)) {
    int overflow = 0;
    long long i = PyLong_AsLongLongAndOverflow(o, &overflow);
    // No overflow means the number fits 64 signed bits. A result of -1 is then either the real
    // value or the error mark, and only PyErr_Occurred tells them apart.
    if (overflow == 0) {
      if (i == -1 && PyErr_Occurred()) return py::err(py::Error::fetch());
      out = Node(Value::integer(i));
      return py::Unit{};
    }
    // Numbers from 2^63 to 2^64 - 1 become unsigned integers. 2^64 fails here as well and ends up
    // as the string "18446744073709551616"; a number below -2^63 skips this branch and goes
    // straight to its string.
    if (overflow > 0) {
      unsigned long long u = PyLong_AsUnsignedLongLong(o);
      if (!(u == static_cast<unsigned long long>(-1) && PyErr_Occurred())) {
        out = Node(Value::uinteger(u));
        return py::Unit{};
      }
      // The OverflowError has to be cleared before str() runs, since Python code must not be
      // called with an exception pending.
      PyErr_Clear();
    }
    py::Result<std::string> s = py::str_of(v);
    if (!s) return py::err(std::move(s).error());
    out = Node(Value::str(std::move(*s)));
    return py::Unit{};
  }
  // NaN and the infinities are kept as floats here; they turn into null only when JSON is written
  // or compared.
  if (PyFloat_Check(o)) {
    double d = PyFloat_AsDouble(o);
    if (d == -1.0 && PyErr_Occurred()) return py::err(py::Error::fetch());
    out = Node(Value::floating(d));
    return py::Unit{};
  }
  if (PyUnicode_Check(o)) {
    py::Result<std::string> s = utf8_of(o);
    if (!s) return py::err(std::move(s).error());
    out = Node(Value::str(std::move(*s)));
    return py::Unit{};
  }
  if (PyDict_Check(o)) {
    // Only an empty map is made now; the entries are read one at a time by next_child. The size is
    // noted so that a later change can be detected.
    InFrame f{InFrame::Kind::Dict, Ref::borrow(v), Ref(), 0, PyDict_Size(o), Node(Value::map({})), {}};
    f.node.value.as_map()->reserve(static_cast<std::size_t>(f.size));
    stack.push_back(std::move(f));
    return py::Unit{};
  }
  if (PyList_Check(o) || PyTuple_Check(o)) {
    const bool list = PyList_Check(o);
    InFrame f{list ? InFrame::Kind::List : InFrame::Kind::Tuple, Ref::borrow(v), Ref(), 0, 0, Node(Value::seq({})), {}};
    // The size only reserves space. next_child reads the current size again for each item, so a
    // list that changes meanwhile is not read past its end.
    f.node.value.as_seq()->reserve(static_cast<std::size_t>(list ? PyList_Size(o) : PyTuple_Size(o)));
    stack.push_back(std::move(f));
    return py::Unit{};
  }
  // Dates and times are recognised by having an `isoformat` method, not by type. The test comes
  // before the dataclass and iterable tests, so an object that also fits one of those still
  // becomes a datetime. The method must return a str, else the conversion fails.
  py::Result<Ref> iso = py::optional_attr(v, "isoformat");
  if (!iso) return py::err(std::move(iso).error());
  if (*iso) {
    py::Result<Ref> text = py::call(*iso);
    if (!text) return py::err(std::move(text).error());
    py::Result<std::string> s = py::from_python<std::string>(*text);
    if (!s) return py::err(std::move(s).error());
    out = Node(Value::datetime(std::move(*s)));
    return py::Unit{};
  }
  py::Result<Ref> is_dataclass = dataclasses_attr("is_dataclass");
  if (!is_dataclass) return py::err(std::move(is_dataclass).error());
  // is_dataclass is true for a dataclass type as well as for its instances, but a type does not
  // hold the field values. Types therefore skip this branch and are tried as iterables, then as
  // text.
  if (!PyType_Check(o)) {
    py::Result<Ref> answer = py::call(*is_dataclass, v);
    if (!answer) return py::err(std::move(answer).error());
    py::Result<bool> yes = py::truth(*answer);
    if (!yes) return py::err(std::move(yes).error());
    if (*yes) {
      py::Result<Ref> fields_fn = dataclasses_attr("fields");
      if (!fields_fn) return py::err(std::move(fields_fn).error());
      py::Result<Ref> fields = py::call(*fields_fn, v);
      if (!fields) return py::err(std::move(fields).error());
      py::Result<Ref> it = py::checked(PyObject_GetIter(fields->get()));
      if (!it) return py::err(std::move(it).error());
      // The frame keeps an iterator over the field descriptions in `extra` and the instance in
      // `obj`; the values are read from the instance one by one.
      stack.push_back(InFrame{InFrame::Kind::Fields, Ref::borrow(v), std::move(*it), 0, 0, Node(Value::map({})), {}});
      return py::Unit{};
    }
  }
  // Any other iterable becomes a sequence, so a set or generator works and a generator is used up.
  // bytes land here too: b"ab" becomes [97, 98].
  if (PyObject* it = PyObject_GetIter(o)) {
    stack.push_back(InFrame{InFrame::Kind::Iter, Ref::borrow(v), Ref::steal(it), 0, 0, Node(Value::seq({})), {}});
    return py::Unit{};
  }
  // A TypeError means the object is not iterable and its str() is used instead. Other exceptions
  // come from the object's own code and are passed on.
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) return py::err(py::Error::fetch());
  PyErr_Clear();
  py::Result<std::string> s = py::str_of(v);
  if (!s) return py::err(std::move(s).error());
  out = Node(Value::str(std::move(*s)));
  return py::Unit{};
}

// The next child of the top frame (null when it is exhausted), its key set.
py::Result<Ref> next_child(InFrame& f) {
  switch (f.kind) {
    case InFrame::Kind::List: {
      // The size is read afresh because converting an earlier item can run Python code that alters
      // the list: a shortened list ends early, and appended items are still converted.
      if (f.pos >= PyList_Size(f.obj.get())) return Ref();
      // PyList_GetItem gives a borrowed reference; a reference of our own keeps the item alive
      // even if the list drops it during conversion.
      return Ref::borrow(Borrowed(PyList_GetItem(f.obj.get(), f.pos++)));
    }
    case InFrame::Kind::Tuple: {
      if (f.pos >= PyTuple_Size(f.obj.get())) return Ref();
      return Ref::borrow(Borrowed(PyTuple_GetItem(f.obj.get(), f.pos++)));
    }
    case InFrame::Kind::Dict: {
      // Checked before each step because the PyDict_Next cursor is only meaningful while the dict
      // keeps its size. The message is the one Python's own iteration gives.
      if (PyDict_Size(f.obj.get()) != f.size)
        return py::err(py::runtime_error("dictionary changed size during iteration"));
      PyObject *k = nullptr, *val = nullptr;
      if (!PyDict_Next(f.obj.get(), &f.pos, &k, &val)) return Ref();
      // Both references are taken before str_of runs, since a key's __str__ may execute code that
      // removes the entry.
      Ref key = Ref::borrow(Borrowed(k));
      Ref value = Ref::borrow(Borrowed(val));
      // Keys that are not str are turned into text, so different keys can meet: {1: "a", "1": "b"}
      // yields two entries named "1". Both stay in the map, and the JSON text shows only the last,
      // {"1":"b"}.
      py::Result<std::string> text = PyUnicode_Check(k) ? utf8_of(k) : py::str_of(key);
      if (!text) return py::err(std::move(text).error());
      f.key = std::move(*text);
      return value;
    }
    case InFrame::Kind::Iter: {
      Ref item = Ref::steal(PyIter_Next(f.extra.get()));
      // PyIter_Next returns null both at the end and on failure; the pending exception is what
      // separates them.
      if (!item && PyErr_Occurred()) return py::err(py::Error::fetch());
      return item;
    }
    case InFrame::Kind::Fields: {
      Ref field = Ref::steal(PyIter_Next(f.extra.get()));
      if (!field) {
        if (PyErr_Occurred()) return py::err(py::Error::fetch());
        return Ref();
      }
      py::Result<Ref> name = py::getattr(field, "name");
      if (!name) return name;
      py::Result<std::string> text = py::from_python<std::string>(*name);
      if (!text) return py::err(std::move(text).error());
      // Reads the attribute from the instance, so a field that was never given a value fails with
      // AttributeError instead of being left out.
      py::Result<Ref> value = py::checked(PyObject_GetAttr(f.obj.get(), name->get()));
      if (!value) return value;
      f.key = std::move(*text);
      return value;
    }
  }
  return Ref();
}

// A frame's node is either a seq or a map, so not being a seq is enough to pick the map. The key
// is moved out, which is fine because next_child sets a new one for each map entry.
void attach(InFrame& f, Node child) {
  if (Seq* s = f.node.value.as_seq()) {
    s->push_back(std::move(child));
  } else {
    f.node.value.as_map()->emplace_back(std::move(f.key), std::move(child));
  }
}

// ---- node to Python

py::Result<Ref> scalar_to_python(const Node& n) {
  // Containers come back as a new empty list or dict; filling them is the work of node_to_python.
  const Value& v = n.value;
  switch (v.kind()) {
    case Value::Kind::Null: return Ref::none();
    case Value::Kind::Bool: return Ref::borrow(Borrowed(*v.as_bool() ? Py_True : Py_False));
    case Value::Kind::Int: return py::checked(PyLong_FromLongLong(*v.as_int()));
    case Value::Kind::UInt: return py::checked(PyLong_FromUnsignedLongLong(*v.as_uint()));
    case Value::Kind::Float:
      // An integer too long for 64 bits is an int, as Python reads it.
      if (n.meta->number_text) return py::checked(PyLong_FromString(n.meta->number_text->c_str(), nullptr, 10));
      return py::checked(PyFloat_FromDouble(*v.as_float()));
    case Value::Kind::Str: return py::new_str(*v.as_str());
    case Value::Kind::DateTime: return py::new_str(v.as_datetime()->text);
    case Value::Kind::Seq: return py::checked(PyList_New(0));
    case Value::Kind::Map: return py::checked(PyDict_New());
  }
  return Ref::none();
}

// `container` is a second reference to an object that already sits in its parent, so adding to it
// here also completes the parent's value.
struct OutFrame {
  const Node* node;
  std::size_t index;
  Ref container;
};

// ---- JSON text

void write_string(std::string& out, std::string_view s) {
  static constexpr char HEX[] = "0123456789abcdef";
  out.push_back('"');
  // `run` marks where the bytes not yet copied begin, so plain text is appended in whole
  // stretches. For a"b the quote at index 1 flushes a, sets `run` to 2 and writes the escape; the
  // append after the loop adds b.
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        out += "\\u00";
        out.push_back(HEX[c >> 4]);
        out.push_back(HEX[c & 15]);
    }
  }
  out.append(s.data() + run, s.size() - run);
  out.push_back('"');
}

void write_float(std::string& out, double d) {
  // JSON has no spelling for NaN or the infinities.
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  // Remembers where this number starts. The search below must not look at text written earlier,
  // which may well contain a dot or an e.
  const std::size_t at = out.size();
  fmt::format_to(std::back_inserter(out), "{}", d);
  // Keeps a float recognisable as one: 3.0 is formatted as "3" and becomes "3.0", while "0.5" and
  // "1e+20" are left alone.
  if (out.find_first_of(".eE", at) == std::string::npos) out += ".0";
}

void write_scalar(std::string& out, const Node& n) {
  const Value& v = n.value;
  switch (v.kind()) {
    case Value::Kind::Null: out += "null"; break;
    case Value::Kind::Bool: out += *v.as_bool() ? "true" : "false"; break;
    case Value::Kind::Int: fmt::format_to(std::back_inserter(out), "{}", *v.as_int()); break;
    case Value::Kind::UInt: fmt::format_to(std::back_inserter(out), "{}", *v.as_uint()); break;
    case Value::Kind::Float:
      // The stored digits are written as they are, because a double could not hold them all:
      // 18446744073709551617 would lose its last digit.
      if (n.meta->number_text) out += *n.meta->number_text;
      else write_float(out, *v.as_float());
      break;
    case Value::Kind::Str: write_string(out, *v.as_str()); break;
    case Value::Kind::DateTime: write_string(out, v.as_datetime()->text); break;
    case Value::Kind::Seq: out += "[]"; break;
    case Value::Kind::Map: out += "{}"; break;
  }
}

// The entries of a map as JSON writes them: each key once, at its first
// place, with the value of its last entry. Null when the keys are unique.
std::unique_ptr<std::vector<std::size_t>> json_members(const Map& m) {
  bool repeated = false;
  // Up to 12 keys are compared pairwise, at most 66 comparisons, and a map with unique keys
  // returns without allocating. Larger maps, and small ones with a repeat, go on to the hash
  // table.
  if (m.size() <= 12) {
    for (std::size_t i = 1; i < m.size() && !repeated; ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (m[i].first == m[j].first) {
          repeated = true;
          break;
        }
      }
    }
    if (!repeated) return nullptr;
  }
  // Holds the index of each key's last entry, as later ones overwrite earlier ones. For the keys
  // a, b, a it is a=2, b=1, and the walk below produces the order 2, 1: a stays first but has its
  // last value.
  std::unordered_map<std::string_view, std::size_t> last;
  last.reserve(m.size());
  for (std::size_t i = 0; i < m.size(); ++i) last[m[i].first] = i;
  if (last.size() == m.size()) return nullptr;
  auto order = std::make_unique<std::vector<std::size_t>>();
  for (std::size_t i = 0; i < m.size(); ++i) {
    auto it = last.find(m[i].first);
    if (it->second == static_cast<std::size_t>(-1)) continue;  // written already
    order->push_back(it->second);
    it->second = static_cast<std::size_t>(-1);
  }
  return order;
}

struct JsonFrame {
  const Node* node;
  std::unique_ptr<std::vector<std::size_t>> members;  // map: the entries to write, when keys repeat
  std::size_t next = 0;
  std::size_t count = 0;
};

// Needs `members` to be set already, since with repeated keys fewer entries are written than the
// map holds. The node must be a seq or a map.
std::size_t json_count(const JsonFrame& f) {
  if (f.members) return f.members->size();
  if (const Seq* s = f.node->value.as_seq()) return s->size();
  return f.node->value.as_map()->size();
}

// ---- equality of JSON values

// 0 null (non-finite floats too), 1 bool, 2 integer, 3 float, 4 string, 5 array, 6 object.
int json_kind(const Node& n) {
  switch (n.value.kind()) {
    case Value::Kind::Null: return 0;
    case Value::Kind::Bool: return 1;
    // Signed and unsigned integers share a kind and are compared by value. Integers and floats do
    // not, so 1 and 1.0 are unequal.
    case Value::Kind::Int:
    case Value::Kind::UInt: return 2;
    case Value::Kind::Float: return std::isfinite(*n.value.as_float()) ? 3 : 0;
    // A datetime counts as its text, so it equals a plain string with the same characters, just as
    // the two look alike in JSON.
    case Value::Kind::Str:
    case Value::Kind::DateTime: return 4;
    case Value::Kind::Seq: return 5;
    case Value::Kind::Map: return 6;
  }
  return 0;
}

// Only for nodes of kind 4: whatever is not a string is taken to be a datetime without a check.
std::string_view text_of(const Node& n) {
  if (const vorn_ext::data::Str* s = n.value.as_str()) return *s;
  return n.value.as_datetime()->text;
}

// Each key with the value of its last entry.
std::unordered_map<std::string_view, const Node*> last_values(const Map& m) {
  std::unordered_map<std::string_view, const Node*> out;
  out.reserve(m.size());
  for (const auto& [k, v] : m) out[k] = &v;
  return out;
}

// Compares what the JSON text would say: position, comment and other metadata play no part, and
// neither does the order of map entries. With repeated keys the last one counts, so {"a":1,"a":2}
// equals {"a":2}. Pairs still to compare wait in a heap list, and the first difference ends the
// search.
bool json_equal(const Node& a, const Node& b) {
  std::vector<std::pair<const Node*, const Node*>> work{{&a, &b}};
  while (!work.empty()) {
    auto [x, y] = work.back();
    work.pop_back();
    const int kx = json_kind(*x);
    if (kx != json_kind(*y)) return false;
    switch (kx) {
      // Two nulls have nothing more to compare. NaN is in this kind, so NaN equals NaN and null
      // here, unlike in Python.
      case 0: break;
      case 1:
        if (*x->value.as_bool() != *y->value.as_bool()) return false;
        break;
      case 2: {
        const std::int64_t* xi = x->value.as_int();
        const std::int64_t* yi = y->value.as_int();
        if (xi && yi) {
          if (*xi != *yi) return false;
        } else if (!xi && !yi) {
          if (*x->value.as_uint() != *y->value.as_uint()) return false;
        } else {
          // A UInt holds only values above the signed range; but compare by value anyway.
          const std::int64_t s = xi ? *xi : *yi;
          const std::uint64_t u = xi ? *y->value.as_uint() : *x->value.as_uint();
          // The sign is tested first because the cast would turn -1 into 2^64 - 1 and match that
          // unsigned value.
          if (s < 0 || static_cast<std::uint64_t>(s) != u) return false;
        }
        break;
      }
      case 3:
        if (*x->value.as_float() != *y->value.as_float()) return false;
        break;
      case 4:
        if (text_of(*x) != text_of(*y)) return false;
        break;
      case 5: {
        const Seq& sx = *x->value.as_seq();
        const Seq& sy = *y->value.as_seq();
        if (sx.size() != sy.size()) return false;
        for (std::size_t i = 0; i < sx.size(); ++i) work.emplace_back(&sx[i], &sy[i]);
        break;
      }
      case 6: {
        auto mx = last_values(*x->value.as_map());
        auto my = last_values(*y->value.as_map());
        // With equal numbers of distinct keys, finding each key of x in y is enough to show that
        // the key sets are the same.
        if (mx.size() != my.size()) return false;
        for (const auto& [k, v] : mx) {
          auto it = my.find(k);
          if (it == my.end()) return false;
          // The pointers lead into the two trees, not into the temporary tables, so they stay
          // valid after `mx` and `my` are gone.
          work.emplace_back(v, it->second);
        }
        break;
      }
    }
  }
  return true;
}

// ---- DataNode members

py::Result<Ref> from_python(Borrowed value) {
  py::Result<Node> n = python_node(value);
  if (!n) return py::err(std::move(n).error());
  return data_node(NodeRef::own(std::move(*n)));
}

py::Result<Ref> to_python(const PyDataNode& n) { return node_to_python(*n.ref); }

std::string to_json(const PyDataNode& n, std::optional<std::uint64_t> indent) {
  return node_json(*n.ref, indent ? std::optional<std::size_t>(static_cast<std::size_t>(*indent)) : std::nullopt);
}

// Keys are listed as stored, so a repeated key shows up each time. A seq or scalar gives an empty
// list.
py::Result<Ref> keys(const PyDataNode& n) {
  py::Result<Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  if (const Map* m = n.ref->value.as_map()) {
    for (const auto& [k, v] : *m) {
      py::Result<Ref> s = py::new_str(k);
      if (!s) return s;
      if (PyList_Append(list->get(), s->get()) < 0) return py::err(py::Error::fetch());
    }
  }
  return list;
}

// A hit becomes a new DataNode on the same shared tree. When the key is missing and no fallback
// was passed, the null `fallback` is replaced by None.
py::Result<Ref> get(const PyDataNode& n, std::string_view key, Borrowed fallback) {
  if (const Node* c = n.ref->get(key)) return data_node(n.ref.child(c));
  return Ref::borrow(fallback ? fallback : Borrowed(Py_None));
}

py::Result<Ref> at(const PyDataNode& n, std::string_view text) {
  py::Result<Path> p = path(text);
  if (!p) return py::err(std::move(p).error());
  // Text that is not a path raises ValueError above; a well-formed path that leads nowhere gives
  // None.
  if (const Node* c = n.ref->at(*p)) return data_node(n.ref.child(c));
  return Ref::none();
}

py::Result<Ref> walk(const PyDataNode& n) {
  // The nodes are gathered first and turned into Python objects afterwards, so a failure can be
  // returned from the loop. The pointers hold because `n` keeps the unchanging tree alive.
  std::vector<std::pair<std::string, const Node*>> visited;
  n.ref->walk([&](const Path& p, const Node& c) { visited.emplace_back(p.fmt(), &c); });
  py::Result<Ref> list = py::checked(PyList_New(static_cast<Py_ssize_t>(visited.size())));
  if (!list) return list;
  for (std::size_t i = 0; i < visited.size(); ++i) {
    py::Result<Ref> p = py::new_str(visited[i].first);
    if (!p) return p;
    py::Result<Ref> d = data_node(n.ref.child(visited[i].second));
    if (!d) return d;
    py::Result<Ref> pair = py::tuple_of({*p, *d});
    if (!pair) return pair;
    // PyList_SetItem takes over the reference, hence the release(). The list was created at full
    // length, and each slot is filled once.
    PyList_SetItem(list->get(), static_cast<Py_ssize_t>(i), pair->release());
  }
  return list;
}

py::Result<Ref> redacted(const PyDataNode& n, const PyRedaction& r) {
  return data_node(NodeRef::own(n.ref->redacted(r.core)));
}

std::size_t length(const PyDataNode& n) {
  if (const Seq* s = n.ref->value.as_seq()) return s->size();
  if (const Map* m = n.ref->value.as_map()) return m->size();
  return 0;
}

py::Result<Ref> getitem(const PyDataNode& n, Borrowed key) {
  if (PyUnicode_Check(key.get())) {
    py::Result<std::string_view> k = py::from_python<std::string_view>(key);
    if (!k) return py::err(std::move(k).error());
    if (const Node* c = n.ref->get(*k)) return data_node(n.ref.child(c));
    // The exception is built with the original key object as its argument, so Python code sees the
    // key itself and not a message about it.
    Ref exc = Ref::steal(PyObject_CallFunctionObjArgs(PyExc_KeyError, key.get(), nullptr));
    if (!exc) return py::err(py::Error::fetch());
    return py::err(py::Error::of_instance(exc));
  }
  py::Result<std::int64_t> i = py::from_python<std::int64_t>(key);
  if (!i) return py::err(std::move(i).error());
  std::int64_t index = *i;
  // Negative indexes count from the end: with 3 items -1 becomes 2, while -4 becomes -1 and is
  // refused below.
  if (index < 0) index += static_cast<std::int64_t>(length(n));
  const Seq* s = n.ref->value.as_seq();
  // An integer index works on a seq only; a map or scalar gives the same IndexError. The sign is
  // tested before the cast to unsigned, which would hide it.
  if (!s || index < 0 || static_cast<std::uint64_t>(index) >= s->size())
    return py::err(py::index_error("data node index out of range"));
  return data_node(n.ref.child(&(*s)[static_cast<std::size_t>(index)]));
}

// Iteration as Python's item-by-index protocol would give it: a seq's items,
// nothing for a map or a scalar.
py::Result<Ref> iterate(const PyDataNode& n) {
  // All items are wrapped in a list up front and the list's iterator is returned; it needs no
  // further access to this object.
  py::Result<Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  if (const Seq* s = n.ref->value.as_seq()) {
    for (const Node& item : *s) {
      py::Result<Ref> d = data_node(n.ref.child(&item));
      if (!d) return d;
      if (PyList_Append(list->get(), d->get()) < 0) return py::err(py::Error::fetch());
    }
  }
  return py::checked(PyObject_GetIter(list->get()));
}

py::Result<bool> contains(const PyDataNode& n, Borrowed key) {
  py::Result<std::string_view> k = py::from_python<std::string_view>(key);
  // A key that is not a str raises an error naming the argument "key", where a Python dict would
  // answer False.
  if (!k) {
    py::Error e = std::move(k).error();
    e.while_processing("key");
    return py::err(std::move(e));
  }
  return n.ref->value.as_map() && n.ref->get(*k) != nullptr;
}

// Ordering operators are left to Python, which raises TypeError when neither side handles them.
// Another type is simply unequal: == gives False and != gives True, without asking the other
// object.
Ref compare(const PyDataNode& n, Borrowed other, int op) {
  if (op != Py_EQ && op != Py_NE) return py::not_implemented();
  const PyDataNode* o = py::instance_value<PyDataNode>(other);
  bool equal = o && json_equal(*n.ref, *o->ref);
  return Ref::borrow(Borrowed((equal == (op == Py_EQ)) ? Py_True : Py_False));
}

std::string repr(const PyDataNode& n) {
  std::string json = node_json(*n.ref, std::nullopt);
  // Cut to 60 characters (not bytes).
  std::size_t chars = 0, at = 0;
  // Bytes of the form 10xxxxxx continue a character and are not counted. The loop stops on the
  // first byte of character 61, so the cut never splits a character, and text of exactly 60
  // characters reaches the end and gets no ellipsis.
  for (; at < json.size(); ++at) {
    if ((static_cast<unsigned char>(json[at]) & 0xC0) == 0x80) continue;
    if (chars == 60) break;
    ++chars;
  }
  if (at < json.size()) {
    json.resize(at);
    json += "\u2026";
  }
  return fmt::format("<DataNode {} {}>", n.ref->value.type_name(), json);
}

std::string type_name(const PyDataNode& n) { return std::string(n.ref->value.type_name()); }
bool is_container(const PyDataNode& n) { return n.ref->is_container(); }
// None can mean a container or a real null; is_container tells them apart.
py::Result<Ref> value(const PyDataNode& n) {
  if (n.ref->is_container()) return Ref::none();
  return scalar_to_python(*n.ref);
}
py::Result<Ref> position(const PyDataNode& n) {
  const vorn_ext::data::MetaPosition p = n.ref->meta->position;
  if (!p) return Ref::none();
  // The "n" format reads a Py_ssize_t from the variable arguments, so the casts must give exactly
  // that type.
  return py::checked(Py_BuildValue("(nn)", static_cast<Py_ssize_t>(p->line), static_cast<Py_ssize_t>(p->column)));
}
std::optional<std::string> anchor(const PyDataNode& n) { return n.ref->meta->anchor; }
std::optional<std::string> alias(const PyDataNode& n) { return n.ref->meta->alias; }
std::optional<std::string> comment(const PyDataNode& n) { return n.ref->meta->comment; }
std::optional<std::string> xml_kind(const PyDataNode& n) {
  if (!n.ref->meta->xml_kind) return std::nullopt;
  return std::string(vorn_ext::data::xml_kind_name(*n.ref->meta->xml_kind));
}

}  // namespace

py::Result<Node> python_node(Borrowed value) {
  // The guard is held until the function returns. `base` is read after it, so it already counts
  // this level.
  py::Result<renderable::Nesting> guard = renderable::Nesting::enter();
  if (!guard) return py::err(std::move(guard).error());
  const std::size_t base = renderable::depth();
  std::vector<InFrame> stack;
  std::optional<Node> done;
  py::Result<py::Unit> r = start(value, base, stack, done, base);
  if (!r) return py::err(std::move(r).error());
  std::size_t steps = 0;
  // Each round attaches a finished node to the frame below it, then asks the top frame for its
  // next child. For [1, [2]]: 1 is attached, [2] gets a frame, 2 is attached to it, the inner seq
  // is finished and attached to the outer one, and the outer seq, with no frame left, is returned.
  // While `done` is empty the stack is not, so back() is valid.
  for (;;) {
    if (done) {
      if (stack.empty()) return std::move(*done);
      attach(stack.back(), std::move(*done));
      done.reset();
    }
    // Every 65536 steps pending signals are handled, so Ctrl-C can interrupt a very large or
    // endless iterable.
    if ((++steps & 0xFFFF) == 0 && PyErr_CheckSignals() < 0) return py::err(py::Error::fetch());
    py::Result<Ref> child = next_child(stack.back());
    if (!child) return py::err(std::move(child).error());
    if (!*child) {
      done = std::move(stack.back().node);
      stack.pop_back();
      continue;
    }
    // The frames on the stack are the containers around the child, so a direct child of the
    // outermost container is at base + 1.
    r = start(*child, base + stack.size(), stack, done, base);
    if (!r) return py::err(std::move(r).error());
  }
}

py::Result<Ref> node_to_python(const Node& root) {
  // Takes one nesting level for the whole tree, however deep, because the loop below does not
  // recurse.
  py::Result<renderable::Nesting> guard = renderable::Nesting::enter();
  if (!guard) return py::err(std::move(guard).error());
  py::Result<Ref> top = scalar_to_python(root);
  if (!top || !root.is_container()) return top;
  std::vector<OutFrame> stack;
  stack.push_back(OutFrame{&root, 0, *top});
  while (!stack.empty()) {
    OutFrame& f = stack.back();
    const Node* child = nullptr;
    const std::string* key = nullptr;
    if (const Seq* s = f.node->value.as_seq()) {
      if (f.index < s->size()) child = &(*s)[f.index];
    } else if (const Map* m = f.node->value.as_map()) {
      if (f.index < m->size()) {
        key = &(*m)[f.index].first;
        child = &(*m)[f.index].second;
      }
    }
    if (!child) {
      stack.pop_back();
      continue;
    }
    // Advanced before anything is pushed: push_back may move the frames, after which `f` must not
    // be used.
    ++f.index;
    py::Result<Ref> obj = scalar_to_python(*child);
    if (!obj) return obj;
    if (key) {
      py::Result<Ref> k = py::new_str(*key);
      if (!k) return k;
      // A repeated key replaces the earlier value but keeps its place in the dict, which matches
      // the order and values node_json writes.
      if (PyDict_SetItem(f.container.get(), k->get(), obj->get()) < 0) return py::err(py::Error::fetch());
    } else if (PyList_Append(f.container.get(), obj->get()) < 0) {
      return py::err(py::Error::fetch());
    }
    // The child was put into its parent while still empty and is filled later through this
    // reference.
    if (child->is_container()) stack.push_back(OutFrame{child, 0, std::move(*obj)});
  }
  return top;
}

py::Result<NodeRef> node_arg(Borrowed value) {
  // Shares the existing tree instead of converting it. From a Document only the node is taken, not
  // its highlights or label.
  if (const PyDataNode* n = py::instance_value<PyDataNode>(value)) return n->ref;
  if (const PyDocument* d = py::instance_value<PyDocument>(value)) return d->ref;
  py::Result<Node> n = python_node(value);
  if (!n) return py::err(std::move(n).error());
  return NodeRef::own(std::move(*n));
}

py::Result<Path> path(std::string_view text) {
  vorn::Result<Path, std::string> p = Path::from_str(text);
  if (!p) {
    return py::err(
        py::value_error(fmt::format("invalid path {}: {}", vorn::protocol::quote_literal(text), p.error())));
  }
  return std::move(*p);
}

std::string node_json(const Node& root, std::optional<std::size_t> indent) {
  std::string out;
  if (!root.is_container()) {
    write_scalar(out, root);
    return out;
  }
  // Call only when `indent` has a value, as it is dereferenced here. An indent of 0 still breaks
  // lines, just without spaces.
  auto newline = [&](std::size_t level) {
    out.push_back('\n');
    out.append(level * *indent, ' ');
  };
  std::vector<JsonFrame> stack;
  auto open = [&](const Node& n) {
    const bool seq = n.value.as_seq() != nullptr;
    JsonFrame f{&n, seq ? std::unique_ptr<std::vector<std::size_t>>() : json_members(*n.value.as_map()), 0, 0};
    f.count = json_count(f);
    // An empty container is written whole and gets no frame, so it stays on one line even in the
    // pretty form. The caller therefore cannot assume that the stack has grown.
    if (f.count == 0) {
      out += seq ? "[]" : "{}";
      return;
    }
    out.push_back(seq ? '[' : '{');
    stack.push_back(std::move(f));
  };
  open(root);
  while (!stack.empty()) {
    JsonFrame& f = stack.back();
    const bool seq = f.node->value.as_seq() != nullptr;
    if (f.next == f.count) {
      // The frame is still on the stack here, so its bracket goes one level left of its children.
      // With indent 2, in {"a":[1]} the 1 is written at stack size 2 after 4 spaces, and the
      // closing ] after 2.
      if (indent) newline(stack.size() - 1);
      out.push_back(seq ? ']' : '}');
      stack.pop_back();
      continue;
    }
    if (f.next > 0) out.push_back(',');
    if (indent) newline(stack.size());
    const Node* child;
    if (seq) {
      child = &(*f.node->value.as_seq())[f.next];
    } else {
      // With repeated keys `next` counts through `members`, which holds the real entry indexes;
      // otherwise it is the entry index itself.
      const auto& entry = (*f.node->value.as_map())[f.members ? (*f.members)[f.next] : f.next];
      write_string(out, entry.first);
      out += indent ? ": " : ":";
      child = &entry.second;
    }
    // Must happen before open(), since `f` may be dangling afterwards.
    ++f.next;
    if (child->is_container()) {
      open(*child);  // may reallocate the stack: `f` is not used after this
    } else {
      write_scalar(out, *child);
    }
  }
  return out;
}

py::Result<Ref> data_node(NodeRef ref) { return py::checked(py::to_python(PyDataNode{std::move(ref)})); }

// The view points at this node, which may lie deep inside the tree, so the owner of the whole tree
// is stored with it and the view can outlive the DataNode.
std::unique_ptr<vorn::Renderable> data_node_renderable(const PyDataNode& n) {
  return std::make_unique<SharedView<vorn_ext::data::explorer::Explorer>>(
      n.ref.owner, vorn_ext::data::explorer::Explorer(n.ref.node));
}

// The class description is built on the first call and the same object is returned from then on;
// C++ makes that first initialisation safe across threads.
const py::Class<PyDataNode>& data_node_class() {
  static const py::Class<PyDataNode> cls(
      "pyvorn.ext.data.DataNode",
      "A node of a parsed document: a value (scalar, sequence or map) and where\nit came from (position, YAML "
      "anchor or alias, comment, XML kind).",
      {
          py::staticmethod<&from_python>("from_python", "from_python(value)",
                                         "A document from a Python value (`dict`, `list`, scalars, dataclasses)."),
          py::method<&to_python>("to_python", "to_python($self)",
                                 "The value as plain Python (`dict`, `list`, scalars; dates as `str`)."),
          py::method<&to_json>("to_json", "to_json($self, *, indent=None)",
                               "The value as JSON text (non-finite floats become `null`); `indent`\npretty-prints "
                               "with that many spaces per level."),
          py::method<&keys>("keys", "keys($self)", "The keys of a map (empty otherwise)."),
          py::method<&get>("get", "get($self, key, default=None)", "The value of `key` in a map, or `default`."),
          py::method<&at>("at", "at($self, path)", "The node at a path (`servers[0].name`), or `None`."),
          py::method<&walk>("walk", "walk($self)", "Every node with its path, parents before children."),
          py::method<&redacted>("redacted", "redacted($self, redaction)", "A copy with secrets masked by a `Redaction`."),
          py::len<&length>(),
          py::getitem<&getitem>(),
          py::contains<&contains>(),
          py::iter<&iterate>(),
          py::richcompare<&compare>(),
          py::unhashable(),
          py::repr<&repr>(),
          py::getter<&type_name>("type_name", "`null`, `bool`, `int`, `float`, `str`, `datetime`, `seq` or `map`."),
          py::getter<&is_container>("is_container", ""),
          py::getter<&value>("value", "The scalar value (`None` for a container; use `to_python`)."),
          py::getter<&position>("position", "`(line, column)` in the source, 1-based, when known."),
          py::getter<&anchor>("anchor", "The YAML anchor defined on this node."),
          py::getter<&alias>("alias", "For a YAML alias, the anchor it refers to."),
          py::getter<&comment>("comment", "The comment attached to this entry (INI and dotenv)."),
          py::getter<&xml_kind>("xml_kind", "For XML: `element`, `attribute` or `text`."),
      });
  return cls;
}

}  // namespace pyvorn_native::ext::data
