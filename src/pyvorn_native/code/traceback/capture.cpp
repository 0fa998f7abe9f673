// The capture of an exception, its chain and its group members.
#include "pyvorn_native/code/traceback/capture.h"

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

Result<std::vector<std::string>> notes_of(Borrowed exc_value) {
  Result<Ref> notes = py::optional_attr(exc_value, "__notes__");
  if (!notes) return py::err(std::move(notes).error());
  if (!*notes) return std::vector<std::string>();
  Result<bool> t = py::truth(*notes);
  if (!t) return py::err(std::move(t).error());
  if (!*t) return std::vector<std::string>();
  return string_list(*notes);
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
  Result<std::string> f = py::from_python<std::string>(*filename);
  if (!f) return py::err(std::move(f).error());
  Result<Ref> lineno = attr_or(exc_value, "lineno", zero);
  if (!lineno) return py::err(std::move(lineno).error());
  Result<std::int64_t> l = py::from_python<std::int64_t>(*lineno);
  if (!l) return py::err(std::move(l).error());
  Result<Ref> text = attr_or(exc_value, "text", *empty);
  if (!text) return py::err(std::move(text).error());
  Result<std::string> tx = py::from_python<std::string>(*text);
  if (!tx) return py::err(std::move(tx).error());
  Result<Ref> msg = py::getattr(exc_value, "msg");
  if (!msg) return py::err(std::move(msg).error());
  Result<std::string> m = py::str_of(*msg);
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

Result<bool> marker(Borrowed f_locals, const char* name) {
  Result<Ref> get = py::getattr(f_locals, "get");
  if (!get) return py::err(std::move(get).error());
  Result<Ref> key = py::new_str(name);
  if (!key) return py::err(std::move(key).error());
  Result<Ref> v = py::call(*get, *key);
  if (!v) return py::err(std::move(v).error());
  return py::truth(*v);
}

Result<Ref> locals_of(const Tools& t, Borrowed f_locals, const LocalsOptions& o) {
  Result<Ref> dict = py::checked(PyDict_New());
  if (!dict) return dict;
  Result<Ref> items = py::call_method(f_locals, "items");
  if (!items) return py::err(std::move(items).error());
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
    Result<std::string> name = py::from_python<std::string>(key);
    if (!name) return py::err(std::move(name).error());
    if (o.locals_hide_dunder && name->size() > 1 && name->starts_with("__")) return Unit{};
    if (o.locals_hide_sunder && !name->empty() && (*name)[0] == '_') return Unit{};
    for (const Ref* test : {&t.isfunction, &t.isclass}) {
      Result<Ref> yes = py::call(*test, value);
      if (!yes) return py::err(std::move(yes).error());
      Result<bool> b = py::truth(*yes);
      if (!b) return py::err(std::move(b).error());
      if (*b) return Unit{};
    }
    Result<Ref> node = py::call_kw(traverse, {value},
                                   {{"max_length", max_length}, {"max_string", max_string}, {"max_depth", max_depth}});
    if (!node) return py::err(std::move(node).error());
    if (PyDict_SetItem(dict->get(), key.get(), node->get()) < 0) return py::err(py::Error::fetch());
    return Unit{};
  });
  if (!r) return py::err(std::move(r).error());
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
    Result<std::string> filename = py::from_python<std::string>(*co_filename);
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
        Result<std::string> j = py::str_of(*joined);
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
    Result<std::string> name = py::from_python<std::string>(*co_name);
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
      Result<Ref> se = syntax_error_of(value, *notes);
      if (!se) return py::err(std::move(se).error());
      syntax_error = std::move(*se);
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
