// The capture of an exception, its chain and its group members.
#include "pyvorn_native/code/traceback/capture.h"

#include <fmt/format.h>

#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "pyvorn_native/code/traceback/model.h"
#include "pyvorn_native/code/traceback/traceback.h"
#include "pyvorn_native/py/assign.h"

namespace pyvorn_native::code::traceback {

namespace {

using py::Borrowed;
using py::Ref;
using py::Result;
using py::Unit;

std::string* import_cwd = nullptr;

// The modules and functions one capture uses.
struct Tools {
  Ref group_type;  // null when the interpreter has no exception groups
  Ref syntax_error_type;
  Ref isabs, join;
  Ref isfunction, isclass;
  Ref walk_tb;
  Ref lazycache;
  Ref traverse;
  Ref node;  // the pretty printer's Node class
  bool positions = false;
};

Result<Tools> tools() {
  Tools t;
  Result<Ref> builtins = py::import("builtins");
  if (!builtins) return py::err(std::move(builtins).error());
  using py::assign;
  if (auto r = assign(t.group_type, py::optional_attr, *builtins, "BaseExceptionGroup"); !r)
    return py::err(std::move(r).error());
  if (auto r = assign(t.syntax_error_type, py::getattr, *builtins, "SyntaxError"); !r)
    return py::err(std::move(r).error());
  const std::tuple<Ref Tools::*, const char*, const char*> imports[] = {
      {&Tools::isabs, "os.path", "isabs"},          {&Tools::join, "os.path", "join"},
      {&Tools::isfunction, "inspect", "isfunction"}, {&Tools::isclass, "inspect", "isclass"},
      {&Tools::walk_tb, "traceback", "walk_tb"},    {&Tools::lazycache, "linecache", "lazycache"},
  };
  for (const auto& [field, module, name] : imports) {
    if (auto r = assign(t.*field, py::import_attr, module, name); !r) return py::err(std::move(r).error());
  }
  Result<Ref> version = py::import_attr("sys", "version_info");
  if (!version) return py::err(std::move(version).error());
  Ref major_obj = Ref::steal(PySequence_GetItem(version->get(), 0));
  if (!major_obj) return py::err(py::Error::fetch());
  Result<long long> major = py::from_python<long long>(major_obj);
  if (!major) return py::err(std::move(major).error());
  Ref minor_obj = Ref::steal(PySequence_GetItem(version->get(), 1));
  if (!minor_obj) return py::err(py::Error::fetch());
  Result<long long> minor = py::from_python<long long>(minor_obj);
  if (!minor) return py::err(std::move(minor).error());
  t.positions = (*major == 3 && *minor > 10) || *major > 3;
  return t;
}

Result<bool> is_instance(Borrowed obj, const Ref& cls) {
  if (!cls) return false;
  int r = PyObject_IsInstance(obj.get(), cls.get());
  if (r < 0) return py::err(py::Error::fetch());
  return r == 1;
}

// attribute-or-default: the attribute, or `fallback` when it is falsy.
Result<Ref> attr_or(Borrowed obj, const char* name, Borrowed fallback) {
  Result<Ref> v = py::getattr(obj, name);
  if (!v) return v;
  Result<bool> t = py::truth(*v);
  if (!t) return py::err(std::move(t).error());
  return *t ? std::move(*v) : Ref::borrow(fallback);
}

// Whether an error met while reading what an exception or a frame offers
// for show (its notes, a syntax error's details, a locals mapping, a local's
// value) is set aside, so that the traceback is drawn all the same: any
// error but a Ctrl-C, which stops the drawing as it stops the program.
bool set_aside(const py::Error& e) { return !e.matches(PyExc_KeyboardInterrupt); }

// `what(value)` as text, or "<{name} {what}() failed>" when it raises, as the
// interpreter writes a note it cannot show.
std::string text_or_failure(Borrowed value, bool use_repr, std::string_view name) {
  Ref made = Ref::steal(use_repr ? PyObject_Repr(value.get()) : PyObject_Str(value.get()));
  if (made) {
    if (Result<std::string> t = py::utf8_escaping_surrogates(made)) return std::move(*t);
  }
  PyErr_Clear();
  return fmt::format("<{} {}() failed>", name, use_repr ? "repr" : "str");
}

Result<bool> is_note_sequence(Borrowed notes) {
  if (PyList_Check(notes.get()) || PyTuple_Check(notes.get())) return true;
  if (PyUnicode_Check(notes.get()) || PyBytes_Check(notes.get())) return false;
  Result<Ref> sequence = py::import_attr("collections.abc", "Sequence");
  if (!sequence) return py::err(std::move(sequence).error());
  int r = PyObject_IsInstance(notes.get(), sequence->get());
  if (r < 0) return py::err(py::Error::fetch());
  return r == 1;
}

// The notes of an exception as the interpreter prints them: each item of a
// sequence of notes (an item that is not a str through str()), or else one
// note, the repr of what __notes__ holds; what cannot be read says so in its
// place, where it would have failed the whole traceback.
Result<std::vector<std::string>> notes_of(Borrowed exc_value) {
  std::vector<std::string> out;
  Result<Ref> notes = py::optional_attr(exc_value, "__notes__");
  if (!notes) {
    py::Error e = std::move(notes).error();
    if (!set_aside(e)) return py::err(std::move(e));
    Ref exc = e.instance();
    PyErr_Clear();
    out.push_back("Ignored error getting __notes__: " +
                  (exc ? text_or_failure(exc, true, "__notes__") : std::string("<__notes__ repr() failed>")));
    return out;
  }
  if (!*notes || notes->is_none()) return out;
  Result<bool> sequence = is_note_sequence(*notes);
  if (!sequence) {
    if (!set_aside(sequence.error())) return py::err(std::move(sequence).error());
    sequence = false;
  }
  if (!*sequence) {
    out.push_back(text_or_failure(*notes, true, "__notes__"));
    return out;
  }
  Result<Unit> r = py::for_each(*notes, [&](Borrowed note) -> Result<Unit> {
    Result<std::string> text = PyUnicode_Check(note.get()) ? py::utf8_escaping_surrogates(note)
                                                           : Result<std::string>(text_or_failure(note, false, "note"));
    if (!text) return py::err(std::move(text).error());
    out.push_back(std::move(*text));
    return Unit{};
  });
  // A sequence that fails part way keeps the notes read before.
  if (!r && !set_aside(r.error())) return py::err(std::move(r).error());
  return out;
}

Result<Ref> syntax_error_of(Borrowed exc_value, const std::vector<std::string>& notes) {
  Ref zero = Ref::steal(PyLong_FromLong(0));
  Result<Ref> question = py::new_str("?");
  Result<Ref> empty = py::new_str("");
  if (!zero || !question || !empty) return py::err(py::Error::fetch());
  SyntaxErrorInfo info;
  Result<Ref> offset = attr_or(exc_value, "offset", zero);
  if (!offset) return py::err(std::move(offset).error());
  Result<std::int64_t> o = py::from_python<std::int64_t>(*offset);
  if (!o) return py::err(std::move(o).error());
  Result<Ref> filename = attr_or(exc_value, "filename", *question);
  if (!filename) return py::err(std::move(filename).error());
  Result<std::string> f = file_name_text(*filename);
  if (!f) return py::err(std::move(f).error());
  Result<Ref> lineno = attr_or(exc_value, "lineno", zero);
  if (!lineno) return py::err(std::move(lineno).error());
  Result<std::int64_t> l = py::from_python<std::int64_t>(*lineno);
  if (!l) return py::err(std::move(l).error());
  Result<Ref> text = attr_or(exc_value, "text", *empty);
  if (!text) return py::err(std::move(text).error());
  Result<std::string> tx = shown_text(*text);
  if (!tx) return py::err(std::move(tx).error());
  Result<Ref> msg = py::getattr(exc_value, "msg");
  if (!msg) return py::err(std::move(msg).error());
  Result<Ref> m_str = py::checked(PyObject_Str(msg->get()));
  if (!m_str) return py::err(std::move(m_str).error());
  Result<std::string> m = shown_text(*m_str);
  if (!m) return py::err(std::move(m).error());
  info.offset = *o;
  info.filename = std::move(*f);
  info.lineno = *l;
  info.line = std::move(*tx);
  info.msg = std::move(*m);
  info.notes = notes;
  return new_syntax_error(std::move(info));
}

using Position = std::optional<std::array<std::int64_t, 4>>;

// The positions already read in one walk, by code object and instruction: the
// frames of a recursion share both, and each read walks the code's positions
// up to the instruction.
using Positions = std::map<std::pair<PyObject*, std::uint64_t>, Position>;

Result<Position> position_at(Borrowed code, std::uint64_t lasti);

// The position of the instruction the exception passed through: lasti // 2
// entries into co_positions(). The traceback entry's tb_lasti is that
// instruction; the frame's f_lasti is where a frame still running (the one
// printing the exception it handles) is now. The code objects in `seen` are
// those of the frames being walked, alive as long as the walk.
Result<Position> position_of(Borrowed holder, bool from_traceback, Borrowed code, Positions& seen) {
  Result<Ref> lasti = py::getattr(holder, from_traceback ? "tb_lasti" : "f_lasti");
  if (!lasti) return py::err(std::move(lasti).error());
  // A traceback made by hand (types.TracebackType) may name no instruction,
  // with a negative tb_lasti: it has no position, as the interpreter reads it.
  if (from_traceback) {
    Result<std::int64_t> signed_lasti = py::from_python<std::int64_t>(*lasti);
    if (!signed_lasti) return py::err(std::move(signed_lasti).error());
    if (*signed_lasti < 0) return Position();
  }
  Result<std::uint64_t> n = py::from_python<std::uint64_t>(*lasti);
  if (!n) return py::err(std::move(n).error());
  const std::pair<PyObject*, std::uint64_t> key{code.get(), *n};
  if (auto found = seen.find(key); found != seen.end()) return found->second;
  Result<Position> p = position_at(code, *n);
  if (!p) return p;
  seen.emplace(key, *p);
  return p;
}

Result<Position> position_at(Borrowed code, std::uint64_t lasti) {
  using Out = Position;
  const std::uint64_t* n = &lasti;
  Result<Ref> positions = py::call_method(code, "co_positions");
  if (!positions) return py::err(std::move(positions).error());
  Ref it = Ref::steal(PyObject_GetIter(positions->get()));
  if (!it) return py::err(py::Error::fetch());
  Ref entry;
  for (std::uint64_t i = 0; i <= *n / 2; ++i) {
    entry = Ref::steal(PyIter_Next(it.get()));
    if (!entry) {
      if (PyErr_Occurred()) return py::err(py::Error::fetch());
      return Out();
    }
  }
  if (!PyTuple_Check(entry.get()) || PyTuple_Size(entry.get()) != 4) return Out();
  std::array<std::int64_t, 4> v{};
  for (Py_ssize_t i = 0; i < 4; ++i) {
    PyObject* item = PyTuple_GetItem(entry.get(), i);
    if (!PyLong_Check(item)) return Out();
    Result<std::int64_t> x = py::from_python<std::int64_t>(item);
    if (!x) return py::err(std::move(x).error());
    v[static_cast<std::size_t>(i)] = *x;
  }
  // (start line, end line, start column, end column) to ((line, column), (line, column)).
  return Out(std::array<std::int64_t, 4>{v[0], v[2], v[1], v[3]});
}

Result<bool> marker_value(Borrowed f_locals, const char* name) {
  Result<Ref> get = py::getattr(f_locals, "get");
  if (!get) return py::err(std::move(get).error());
  Result<Ref> key = py::new_str(name);
  if (!key) return py::err(std::move(key).error());
  Result<Ref> v = py::call(*get, *key);
  if (!v) return py::err(std::move(v).error());
  return py::truth(*v);
}

// Whether a frame's locals hold a true value under `name`; a locals mapping
// that cannot answer (code run with a mapping of its own) marks nothing.
Result<bool> marker(Borrowed f_locals, const char* name) {
  Result<bool> marked = marker_value(f_locals, name);
  if (!marked && set_aside(marked.error())) return false;
  return marked;
}

// The node shown for a local whose value the walk could not show (its
// __class__, __len__ or items raising, or a repr raising SystemExit), as a
// failing repr is shown.
Result<Ref> unshown_node(const Tools& t, py::Error e) {
  Ref exc = e.instance();
  PyErr_Clear();
  Result<Ref> text = py::new_str(exc ? safe_str(exc) : std::string("<exception str() failed>"));
  if (!text) return text;
  Result<std::string> quoted = py::repr_of(*text);
  if (!quoted) return py::err(std::move(quoted).error());
  Result<Ref> shown = py::new_str(fmt::format("<repr-error {}>", *quoted));
  if (!shown) return shown;
  return py::call_kw(t.node, {}, {{"value_repr", *shown}});
}

// Whether the value is a function or a class (not shown among the locals);
// a value that cannot tell is neither.
Result<bool> hidden_kind(const Tools& t, Borrowed value) {
  for (const Ref* test : {&t.isfunction, &t.isclass}) {
    Result<Ref> yes = py::call(*test, value);
    Result<bool> b = false;
    if (yes) b = py::truth(*yes);
    else b = py::err(std::move(yes).error());
    if (!b && set_aside(b.error())) return false;
    if (!b || *b) return b;
  }
  return false;
}

// The frame's locals as pretty-print trees. A mapping that cannot list them
// shows none; a value that cannot be walked shows the error it raised.
Result<Ref> locals_of(const Tools& t, Borrowed f_locals, const LocalsOptions& o) {
  Result<Ref> dict = py::checked(PyDict_New());
  if (!dict) return dict;
  Result<Ref> items = py::call_method(f_locals, "items");
  if (!items) {
    if (set_aside(items.error())) return dict;
    return py::err(std::move(items).error());
  }
  Ref traverse = t.traverse;
  auto limit = [](const std::optional<std::size_t>& v) -> Ref {
    return v ? Ref::steal(PyLong_FromSize_t(*v)) : Ref::none();
  };
  Ref max_length = limit(o.locals_max_length), max_string = limit(o.locals_max_string),
      max_depth = limit(o.locals_max_depth);
  if (!max_length || !max_string || !max_depth) return py::err(py::Error::fetch());
  Result<Unit> r = py::for_each(*items, [&](Borrowed pair) -> Result<Unit> {
    Ref key = Ref::steal(PySequence_GetItem(pair.get(), 0));
    Ref value = Ref::steal(PySequence_GetItem(pair.get(), 1));
    if (!key || !value) return py::err(py::Error::fetch());
    // A name that is not a str (a mapping of its own) is shown by its str().
    Ref name_obj = key;
    if (!PyUnicode_Check(key.get())) {
      Result<Ref> named = py::new_str(safe_str(key));
      if (!named) return py::err(std::move(named).error());
      name_obj = std::move(*named);
    }
    Result<std::string> name = shown_text(name_obj);
    if (!name) return py::err(std::move(name).error());
    if (o.locals_hide_dunder && name->size() > 1 && name->starts_with("__")) return Unit{};
    if (o.locals_hide_sunder && !name->empty() && (*name)[0] == '_') return Unit{};
    Result<bool> hidden = hidden_kind(t, value);
    if (!hidden) return py::err(std::move(hidden).error());
    if (*hidden) return Unit{};
    Result<Ref> node = py::call_kw(traverse, {value},
                                   {{"max_length", max_length}, {"max_string", max_string}, {"max_depth", max_depth}});
    if (!node) {
      if (!set_aside(node.error())) return py::err(std::move(node).error());
      node = unshown_node(t, std::move(node).error());
      if (!node) return py::err(std::move(node).error());
    }
    if (PyDict_SetItem(dict->get(), name_obj.get(), node->get()) < 0) return py::err(py::Error::fetch());
    return Unit{};
  });
  if (!r) {
    // A mapping whose listing fails part way keeps the locals read before.
    if (!set_aside(r.error())) return py::err(std::move(r).error());
  }
  return dict;
}

Result<Ref> frames_of(const Tools& t, Borrowed tb, const LocalsOptions& o, const std::string& base) {
  Result<Ref> frames = py::checked(PyList_New(0));
  if (!frames) return frames;
  if (!tb || tb.is_none()) return frames;
  Result<Ref> walk = py::call(t.walk_tb, tb);
  if (!walk) return py::err(std::move(walk).error());
  Positions seen;
  // The traceback entry of each walked frame, followed along tb_next.
  Ref entry = Ref::borrow(tb.get());
  Result<Unit> r = py::for_each(*walk, [&](Borrowed item) -> Result<Unit> {
    Ref frame = Ref::steal(PySequence_GetItem(item.get(), 0));
    Ref lineno_obj = Ref::steal(PySequence_GetItem(item.get(), 1));
    if (!frame || !lineno_obj) return py::err(py::Error::fetch());
    Ref here;
    if (entry && !entry.is_none()) {
      Result<Ref> tb_frame = py::getattr(entry, "tb_frame");
      if (!tb_frame) return py::err(std::move(tb_frame).error());
      if (tb_frame->get() == frame.get()) here = entry;
      Result<Ref> next = py::getattr(entry, "tb_next");
      if (!next) return py::err(std::move(next).error());
      entry = std::move(*next);
    }
    Result<Ref> code = py::getattr(frame, "f_code");
    if (!code) return py::err(std::move(code).error());
    Result<Ref> co_filename = py::getattr(*code, "co_filename");
    if (!co_filename) return py::err(std::move(co_filename).error());
    Result<std::string> filename = file_name_text(*co_filename);
    if (!filename) return py::err(std::move(filename).error());
    std::optional<std::array<std::int64_t, 4>> position;
    if (t.positions) {
      Result<std::optional<std::array<std::int64_t, 4>>> p =
          here ? position_of(here, true, *code, seen) : position_of(frame, false, *code, seen);
      if (!p) return py::err(std::move(p).error());
      position = *p;
    }
    if (!filename->empty() && (*filename)[0] != '<') {
      // The module's loader serves the source of a file that cannot be
      // opened (a module imported from a zip archive), as the interpreter's
      // own tracebacks read it.
      Result<Ref> f_globals = py::getattr(frame, "f_globals");
      if (!f_globals) return py::err(std::move(f_globals).error());
      if (Result<Ref> lazy = py::call(t.lazycache, *co_filename, *f_globals); !lazy)
        return py::err(std::move(lazy).error());
      Result<Ref> abs = py::call(t.isabs, *co_filename);
      if (!abs) return py::err(std::move(abs).error());
      Result<bool> is_abs = py::truth(*abs);
      if (!is_abs) return py::err(std::move(is_abs).error());
      if (!*is_abs) {
        Result<Ref> b = py::new_str(base);
        if (!b) return py::err(std::move(b).error());
        Result<Ref> joined = py::call(t.join, *b, *co_filename);
        if (!joined) return py::err(std::move(joined).error());
        Result<std::string> j = file_name_text(*joined);
        if (!j) return py::err(std::move(j).error());
        *filename = std::move(*j);
      }
    }
    Result<Ref> f_locals = py::getattr(frame, "f_locals");
    if (!f_locals) return py::err(std::move(f_locals).error());
    Result<bool> omit = marker(*f_locals, "_vorn_traceback_omit");
    if (!omit) return py::err(std::move(omit).error());
    if (*omit) return Unit{};
    Frame rec;
    if (o.show_locals) {
      Result<Ref> locals = locals_of(t, *f_locals, o);
      if (!locals) return py::err(std::move(locals).error());
      rec.locals = std::move(*locals);
    }
    Result<Ref> co_name = py::getattr(*code, "co_name");
    if (!co_name) return py::err(std::move(co_name).error());
    Result<std::string> name = shown_text(*co_name);
    if (!name) return py::err(std::move(name).error());
    // From Python 3.12 a frame whose instruction has no line (code with an
    // empty line table) walks with the line None; the interpreter's own
    // traceback prints it as line -1, as 3.11 gives it.
    Result<std::int64_t> lineno =
        lineno_obj.is_none() ? Result<std::int64_t>(-1) : py::from_python<std::int64_t>(lineno_obj);
    if (!lineno) return py::err(std::move(lineno).error());
    rec.filename = filename->empty() ? std::string("?") : std::move(*filename);
    rec.lineno = *lineno;
    rec.name = std::move(*name);
    rec.last_instruction = position;
    Result<Ref> obj = new_frame(std::move(rec));
    if (!obj) return py::err(std::move(obj).error());
    if (PyList_Append(frames->get(), obj->get()) < 0) return py::err(py::Error::fetch());
    Result<bool> guard = marker(*f_locals, "_vorn_traceback_guard");
    if (!guard) return py::err(std::move(guard).error());
    if (*guard && PyList_SetSlice(frames->get(), 0, PyList_Size(frames->get()), nullptr) < 0)
      return py::err(py::Error::fetch());
    return Unit{};
  });
  if (!r) return py::err(std::move(r).error());
  return frames;
}

}  // namespace

Result<std::string> file_name_text(Borrowed s) {
  if (!PyUnicode_Check(s.get())) return py::from_python<std::string>(s);
  Py_ssize_t n = 0;
  if (const char* p = PyUnicode_AsUTF8AndSize(s.get(), &n)) return std::string(p, static_cast<std::size_t>(n));
  PyErr_Clear();
  Ref bytes = Ref::steal(PyUnicode_AsEncodedString(s.get(), "utf-8", "surrogateescape"));
  if (!bytes) {
    PyErr_Clear();
    return py::utf8_escaping_surrogates(s);
  }
  char* p = nullptr;
  if (PyBytes_AsStringAndSize(bytes.get(), &p, &n) < 0) return py::err(py::Error::fetch());
  return std::string(p, static_cast<std::size_t>(n));
}

void set_import_cwd(std::string cwd) {
  if (!import_cwd) import_cwd = new std::string(std::move(cwd));  // kept for the life of the process
}

namespace {

// The exceptions drawn anywhere in one traceback (every chain's, every
// group's members'), so that a chain that reaches one drawn elsewhere (a
// member whose cause is its own group, say) ends there.
struct Captured {
  std::set<PyObject*> objects;
  std::vector<Ref> refs;
  int depth = 0;  // of the groups whose members are being captured

  bool has(PyObject* o) const { return objects.count(o) != 0; }
  void add(const Ref& o) {
    if (objects.insert(o.get()).second) refs.push_back(o);
  }
};

Result<Ref> extract_into(Borrowed exc_type, Borrowed exc_value, Borrowed traceback, const LocalsOptions& options,
                         Borrowed visited, Captured& captured) {
  Ref seen_set;
  if (visited && !visited.is_none()) {
    seen_set = Ref::borrow(visited);
  } else {
    Result<Ref> s = py::checked(PySet_New(nullptr));
    if (!s) return s;
    seen_set = std::move(*s);
  }
  Result<Tools> t = tools();
  if (!t) return py::err(std::move(t).error());
  Result<Ref> traverse = py::import_attr("pyvorn._native", "traverse");
  if (!traverse) return py::err(std::move(traverse).error());
  t->traverse = std::move(*traverse);
  Result<Ref> node = py::import_attr("pyvorn._native", "Node");
  if (!node) return py::err(std::move(node).error());
  t->node = std::move(*node);
  const std::string base = import_cwd ? *import_cwd : std::string();
  Result<Ref> stacks = py::checked(PyList_New(0));
  if (!stacks) return stacks;
  Ref type = Ref::borrow(exc_type), value = Ref::borrow(exc_value), tb = Ref::borrow(traceback);
  bool is_cause = false;
  // The chain's groups, whose members are captured once the chain is: an
  // exception that both the chain and a member's chain reach is drawn in
  // the chain, as the interpreter draws it.
  struct Group {
    Ref members;
    Ref into;  // the stack's list of member traces
  };
  std::vector<Group> groups;
  for (;;) {
    captured.add(value);
    // Each exception of the chain carries its own notes.
    Result<std::vector<std::string>> notes = notes_of(value);
    if (!notes) return py::err(std::move(notes).error());
    Result<Ref> exceptions = py::checked(PyList_New(0));
    if (!exceptions) return exceptions;
    Result<bool> group = is_instance(value, t->group_type);
    if (!group) return py::err(std::move(group).error());
    if (*group) {
      Result<Ref> members = py::getattr(value, "exceptions");
      if (!members) return py::err(std::move(members).error());
      groups.push_back({std::move(*members), *exceptions});
    }
    Ref syntax_error;
    Result<bool> is_se = is_instance(value, t->syntax_error_type);
    if (!is_se) return py::err(std::move(is_se).error());
    if (*is_se) {
      // Details of the wrong types (a SyntaxError made by hand, its line a
      // str, its file bytes) give the plain exception line, as the
      // interpreter prints such an error.
      Result<Ref> se = syntax_error_of(value, *notes);
      if (se) syntax_error = std::move(*se);
      else if (!set_aside(se.error())) return py::err(std::move(se).error());
    }
    Result<Ref> frames = frames_of(*t, tb, options, base);
    if (!frames) return py::err(std::move(frames).error());
    Result<Ref> type_name = py::getattr(type, "__name__");
    if (!type_name) return py::err(std::move(type_name).error());
    Result<ExcStack> stack = ExcStack::make(safe_str(*type_name), safe_str(value), std::move(syntax_error), is_cause,
                                            std::move(*frames), std::move(*notes), *group, std::move(*exceptions));
    if (!stack) return py::err(std::move(stack).error());
    Result<Ref> stack_obj = new_stack(std::move(*stack));
    if (!stack_obj) return py::err(std::move(stack_obj).error());
    if (PyList_Append(stacks->get(), stack_obj->get()) < 0) return py::err(py::Error::fetch());
    Ref next;
    Result<Ref> cause = py::optional_attr(value, "__cause__");
    if (!cause) return py::err(std::move(cause).error());
    if (*cause && !cause->is_none() && cause->get() != value.get()) {
      next = std::move(*cause);
      is_cause = true;
    } else {
      Result<Ref> context = py::getattr(value, "__context__");
      if (!context) return py::err(std::move(context).error());
      Result<Ref> suppress = py::optional_attr(value, "__suppress_context__");
      if (!suppress) return py::err(std::move(suppress).error());
      bool suppressed = false;
      if (*suppress) {
        Result<bool> s = py::truth(*suppress);
        if (!s) return py::err(std::move(s).error());
        suppressed = *s;
      }
      if (!context->is_none() && !suppressed) {
        next = std::move(*context);
        is_cause = false;
      }
    }
    // A group's members and the group itself are followed to their causes
    // and contexts as any exception is. A chain that comes back to an
    // exception already captured (of this chain or drawn elsewhere in the
    // traceback) ends there.
    if (!next || captured.has(next.get())) break;
    type = Ref::borrow(reinterpret_cast<PyObject*>(Py_TYPE(next.get())));
    Result<Ref> next_tb = py::getattr(next, "__traceback__");
    if (!next_tb) return py::err(std::move(next_tb).error());
    tb = std::move(*next_tb);
    value = std::move(next);
  }
  LocalsOptions nested = options;
  nested.locals_max_string = 80;
  nested.locals_max_depth.reset();
  if (captured.depth >= MOST_NESTED_GROUPS) groups.clear();
  ++captured.depth;
  for (const Group& g : groups) {
    Result<Unit> r = py::for_each(g.members, [&](Borrowed member) -> Result<Unit> {
      int in = PySequence_Contains(seen_set.get(), member.get());
      if (in < 0) return py::err(py::Error::fetch());
      if (in) return Unit{};
      Result<Ref> add = py::call_method(seen_set, "add", member);
      if (!add) return py::err(std::move(add).error());
      Result<Ref> member_tb = py::getattr(member, "__traceback__");
      if (!member_tb) return py::err(std::move(member_tb).error());
      Ref member_type = Ref::borrow(reinterpret_cast<PyObject*>(Py_TYPE(member.get())));
      Result<Ref> sub = extract_into(member_type, member, *member_tb, nested, seen_set, captured);
      if (!sub) return py::err(std::move(sub).error());
      if (PyList_Append(g.into.get(), sub->get()) < 0) return py::err(py::Error::fetch());
      return Unit{};
    });
    if (!r) return py::err(std::move(r).error());
  }
  --captured.depth;
  return new_trace(std::move(*stacks));
}

}  // namespace

Result<Ref> extract(Borrowed exc_type, Borrowed exc_value, Borrowed traceback, const LocalsOptions& options,
                    Borrowed visited) {
  Captured captured;
  return extract_into(exc_type, exc_value, traceback, options, visited, captured);
}

}  // namespace pyvorn_native::code::traceback
