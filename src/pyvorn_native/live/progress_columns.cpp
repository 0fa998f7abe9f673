// ProgressColumn and the built-in column classes, the cell conversion, column
// options, text templates and the size formatting the columns share.
#include "pyvorn_native/py/py.h"

#include <structmember.h>

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "pyvorn_native/convert.h"
#include "pyvorn_native/errors.h"
#include "pyvorn_native/live/progress.h"
#include "pyvorn_native/live/progress_bar.h"
#include "pyvorn_native/live/progress_internal.h"
#include "pyvorn_native/renderable/cast.h"
#include "pyvorn_native/renderable/object.h"
#include "pyvorn_native/renderable/str.h"
#include "pyvorn_native/style/convert.h"
#include "pyvorn_native/text/text.h"
#include "vorn/pyformat.h"
#include "vorn/spinner.h"
#include "vorn/spinner_data.h"
#include "vorn/table.h"
#include "vorn_ext/diagnostic/structured_event.h"
#include "vorn_ext/sanitize.h"

namespace pyvorn_native::live::progress {
namespace {

using py::Borrowed;
using py::Ref;
using namespace progress_detail;


// ---- the base state

// What a column drew for one task: the time of the render and what `render`
// returned; the native road of the built-in classes may keep the cell alone
// (`result` null), with the text it shows as `key` so that an unchanged text
// reuses the cell. The key is shared, so that an entry copied out of the
// cache and the entry that replaces it hold one string.
// What a cell read from a task's state alone, through the Task class's own
// getters (task_read_is_pure), in values whose use is fixed by the value:
// the same again while the task's state is the same. A template column
// keeps the filled-in string, a bar the amounts.
struct TaskReads {
  const PyObject* task = nullptr;  // identity only: the stamp names the state of this one task
  // Names one state of the task. Because a stamp is not carried over to another task, a new task
  // at the same address cannot match an old entry.
  std::uint64_t stamp = 0;
  Ref source;       // a template: the str filled in
  std::string raw;   // a template: the string it gave
  std::string safe;  // a template: that string with its controls made inert
  Ref total, completed;  // a bar: as it takes them, None or at least 0
  bool started = false;
};

// One cache entry per column and task. stamp is the task's clock at the draw, to which still_fresh
// adds max_refresh. A draw fills either cell or result, so a reader tries cell first and converts
// result otherwise. keyed says that key describes the cell; a bar's entry has a cell but no key,
// since its picture depends on the time.
struct Drawn {
  Ref stamp;
  Ref result;
  std::optional<vorn::Cell> cell;  // text or bar cells only: no Python object in them
  std::shared_ptr<const std::string> key;
  bool keyed = false;
  std::shared_ptr<const TaskReads> reads;
};

// Whether `key` is `pieces` one after the other.
bool key_is(const std::shared_ptr<const std::string>& key, std::initializer_list<std::string_view> pieces) {
  // Compares piece by piece without joining the pieces, so an unchanged cell costs no allocation.
  // When the rest of the key is shorter than a piece, substr gives the shorter rest and the
  // comparison fails. Text left over after the last piece also means a different key.
  if (!key) return false;
  std::string_view rest(*key);
  for (std::string_view p : pieces) {
    if (rest.substr(0, p.size()) != p) return false;
    rest.remove_prefix(p.size());
  }
  return rest.empty();
}

// Joins the pieces in the order key_is walks them; the two must be given the same list. The
// lengths are added up first so that the string is allocated once.
std::shared_ptr<const std::string> make_key(std::initializer_list<std::string_view> pieces) {
  std::size_t n = 0;
  for (std::string_view p : pieces) n += p.size();
  std::string key;
  key.reserve(n);
  for (std::string_view p : pieces) key += p;
  return std::make_shared<const std::string>(std::move(key));
}

// A format string read into literal text and `{task.NAME:SPEC}` fields, so
// that it is filled without str.format's own parse of `task`.
struct Template {
  // The literal comes before the field: "{task.percentage:>3.0f}%" gives a piece with an empty
  // literal, the name percentage and the spec, and then a last piece with the literal "%" and a
  // null name.
  struct Piece {
    std::string literal;
    Ref name;  // null: the literal alone (the last piece)
    Ref spec;
    // A spec of the form [>][WIDTH].PRECISIONf: its width (0 for none) and
    // precision; a precision of -1 for any other spec.
    int fixed_width = 0;
    // -1 sends the field through PyObject_Format; 0 or more lets append_fixed write the digits
    // itself.
    int fixed_precision = -1;
    bool locale_free = false;  // no "n" in the format (a form that follows the locale)
  };
  Ref source;  // the str these pieces were read from (held, so its identity names it)
  std::shared_ptr<const std::vector<Piece>> pieces;
  bool simple = false;  // false: a form left to str.format
};

// State shared by every column class. cache_mu guards the drawn cells, the parsed templates and
// the bar styles, flag_mu guards no_wrap, and column_mu guards table_column. None of them is held
// while Python code runs, since that code may call the same column again. The settings a user
// sees, such as style or markup, are not fields here but ordinary attributes in dict.
struct ColumnBase {
  Ref dict;  // the instance dictionary; first, so that its offset is shared by every column class
  mutable Mutex cache_mu;
  std::unordered_map<std::int64_t, Drawn> cache;
  Template templates[2];  // under cache_mu: text_format, text_format_no_percentage
  // Under cache_mu: a bar column's four style objects and their engine styles.
  Ref bar_style_objects[4];
  // Goes index by index with bar_style_objects in the order style, complete, finished, pulse. An
  // entry has meaning only while the object at its index is the one the column holds now.
  vorn::StyleType bar_styles[4];
  mutable Mutex flag_mu;
  bool no_wrap = false;
  mutable Mutex column_mu;
  Ref table_column;
  // While the tasks grid draws the column's cells: its class keeps none of
  // the names of its settings and reads attributes the usual way, so the
  // settings in its dictionary are what reading them gives.
  // Read and written with the GIL held.
  bool plain_settings = false;

  int traverse(visitproc visit, void* arg) const {
    if (int e = dict.visit(visit, arg)) return e;
    // A mutex may be held when the collector runs, and waiting for it here could hang the process.
    // References behind a held lock are left out of this pass and so look as if something outside
    // still held them.
    if (column_mu.try_lock()) {
      Guard g(column_mu, std::adopt_lock);
      if (int e = table_column.visit(visit, arg)) return e;
    }
    if (cache_mu.try_lock()) {
      Guard g(cache_mu, std::adopt_lock);
      for (const auto& entry : cache) {
        if (int e = entry.second.stamp.visit(visit, arg)) return e;
        if (int e = entry.second.result.visit(visit, arg)) return e;
      }
      for (const Ref& r : bar_style_objects)
        if (int e = r.visit(visit, arg)) return e;
    }
    return 0;
  }
  void clear() {
    // Everything is swapped into locals that outlive the guards, so the objects are released with
    // no mutex held. A finalizer run by that release may come back to this column.
    std::unordered_map<std::int64_t, Drawn> old;
    Template old_templates[2];
    Ref old_styles[4];
    Ref column, d;
    if (cache_mu.try_lock()) {
      Guard g(cache_mu, std::adopt_lock);
      old.swap(cache);
      for (int i = 0; i < 2; ++i) std::swap(old_templates[i], templates[i]);
      // Only the style objects are taken out. With null objects bar_cell finds no match, so the
      // engine styles left in bar_styles are not used again before they are read anew.
      for (int i = 0; i < 4; ++i) old_styles[i].swap(bar_style_objects[i]);
    }
    if (column_mu.try_lock()) {
      Guard g(column_mu, std::adopt_lock);
      column.swap(table_column);
    }
    d.swap(dict);
  }
};

// One C++ type per Python class (the class layer keys its types by them).
template <int N>
struct Derived : ColumnBase {};

// The "dots" spinner is a placeholder that lasts until spinner_init puts in the chosen one. The
// spinner has its own mutex so that drawing a frame does not block the cell cache.
struct SpinnerState : ColumnBase {
  mutable Mutex spinner_mu;
  vorn::Spinner spinner = vorn::Spinner::create("dots");
};

// The values index builtins and are also the template arguments that make the column state types
// distinct. KINDS is the count, so a new kind goes before it and needs a case in draw.
enum : int { TEXT, TASK_PROGRESS, BAR, TIME_REMAINING, TIME_ELAPSED, FILE_SIZE, TOTAL_FILE_SIZE, TRANSFER_SPEED,
             DOWNLOAD, MOFN, RENDERABLE, SPINNER, KINDS };

// The built-in column classes and the `render` each holds as made, so that a
// column of exactly that class whose render nobody replaced is drawn by the
// class's own code without a call through Python.
struct Builtin {
  PyTypeObject* type = nullptr;
  PyObject* render = nullptr;  // a strong reference, kept for the process
};
// An entry stays empty until its class is made. Its null type matches no object, so column_road
// cannot pick a class that does not exist yet.
Builtin builtins[KINDS];
// ProgressColumn.get_table_column and __call__ as made, kept for the process.
PyObject* base_table_column_fn = nullptr;
PyObject* base_call_fn = nullptr;

// Records the class and its render the first time and ignores later calls, so a render that
// somebody replaced in between is not taken for the original. When render cannot be read the class
// is still returned, but its entry stays empty and its columns are drawn by calling them.
PyTypeObject* remember(int kind, PyTypeObject* type) {
  if (!type || builtins[kind].type) return type;
  PyObject* render = PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "render");
  if (!render) {
    PyErr_Clear();
    return type;
  }
  builtins[kind] = Builtin{type, render};
  return type;
}

// CPython finds the instance dictionary through this offset. It is the offset of the whole
// storage, which works because dict is the first member of ColumnBase.
constexpr Py_ssize_t DICT_OFFSET = static_cast<Py_ssize_t>(offsetof(py::Instance<ColumnBase>, storage));
// The base class alone declares __dictoffset__ and the others inherit it. If a derived state began
// at another offset, CPython would read some other field as the dictionary pointer.
static_assert(offsetof(py::Instance<SpinnerState>, storage) == offsetof(py::Instance<ColumnBase>, storage));
static_assert(offsetof(py::Instance<Derived<0>>, storage) == offsetof(py::Instance<ColumnBase>, storage));

// Null for an object that is not a column; functions that take an arbitrary object have to test
// for it.
ColumnBase* base_of(Borrowed o) { return py::instance_value<ColumnBase>(o); }

// The common end of the column initialisers. An absent table_column and None are both stored as
// null, which get_table_column reads as "make one". The swapped-out column is held by a local that
// outlives the guard, so calling __init__ a second time releases the old one unlocked.
py::Result<py::Unit> init_base(Borrowed self, Borrowed table_column, bool no_wrap) {
  ColumnBase* b = base_of(self);
  if (!b) return py::err(py::not_an_instance(self, "ProgressColumn"));
  Ref column = (table_column && !table_column.is_none()) ? Ref::borrow(table_column) : Ref();
  {
    Guard g(b->column_mu);
    b->table_column.swap(column);
  }
  Guard g(b->flag_mu);
  b->no_wrap = no_wrap;
  return py::Unit{};
}

// Settings are stored by normal attribute assignment, so users can read and change them, and a
// subclass's property or __setattr__ takes part.
py::Result<py::Unit> set(Borrowed self, const char* name, Borrowed value) {
  if (PyObject_SetAttrString(self.get(), name, value.get()) < 0) return fail<py::Unit>();
  return py::Unit{};
}
py::Result<py::Unit> set_str(Borrowed self, const char* name, std::string_view value) {
  py::Result<Ref> s = py::new_str(value);
  if (!s) return py::err(std::move(s).error());
  return set(self, name, *s);
}
template <py::NameText Name>
py::Result<Ref> attr(Borrowed o) {
  return py::getattr_named<Name>(o);
}
// The truth of a value read, or its error.
py::Result<bool> truth_of(py::Result<Ref> v) {
  if (!v) return py::err(std::move(v).error());
  return py::truth(*v);
}
template <py::NameText Name>
py::Result<bool> attr_truth(Borrowed o) {
  return truth_of(attr<Name>(o));
}

// self.NAME of a column setting: taken from the column's dictionary while its
// settings are plain (ColumnBase::plain_settings), read as an attribute
// otherwise and when the dictionary does not hold it.
template <py::NameText Name>
py::Result<Ref> setting(Borrowed self) {
  const ColumnBase* b = base_of(self);
  if (b && b->dict && b->plain_settings) {
    // A name that could not be made or a failed lookup is cleared here, and the ordinary attribute
    // read below decides the outcome.
    PyObject* key = py::name<Name>();
    PyObject* found = key ? PyDict_GetItemWithError(b->dict.get(), key) : nullptr;  // borrowed
    if (found) return Ref::borrow(found);
    PyErr_Clear();
  }
  return attr<Name>(self);
}
template <py::NameText Name>
py::Result<bool> setting_truth(Borrowed o) {
  return truth_of(setting<Name>(o));
}

// task.NAME: the task's field itself where task_field gives it.
template <py::NameText Name>
py::Result<Ref> task_attr(Borrowed task) {
  // A null field means the shortcut does not apply, for instance when no grid is being drawn, and
  // is not an error.
  if (Ref field = task_field(task, py::name<Name>())) return field;
  return attr<Name>(task);
}

py::Result<Ref> py_int(Borrowed o) { return py::checked(PyNumber_Long(o.get())); }
// int(o.name); a None value gives a null Ref when `none_ok`.
template <py::NameText Name>
py::Result<Ref> int_attr(Borrowed o, bool none_ok) {
  // With none_ok a successful result can hold a null Ref, which stands for None. Callers test the
  // Ref as well as the result before using it.
  py::Result<Ref> v = attr<Name>(o);
  if (!v) return v;
  if (none_ok && v->is_none()) return Ref();
  return py_int(*v);
}

// format(value, spec) as Python computes it, so integers of any size and the value's own
// __format__ work.
py::Result<std::string> format_obj(Borrowed value, const char* spec) {
  py::Result<Ref> s = py::new_str(spec);
  if (!s) return py::err(std::move(s).error());
  py::Result<Ref> r = py::checked(PyObject_Format(value.get(), s->get()));
  if (!r) return py::err(std::move(r).error());
  return py::str_of(*r);
}

// A new Python Text of `plain` with `style` as its base style.
py::Result<Ref> text_obj(std::string_view plain, const char* style) {
  return text::from_core(vorn::Text::styled(plain, vorn::StyleType(style)));
}

// ---- ProgressColumn

template <typename T>
py::Result<T> column_new(Borrowed, Borrowed) {
  // Ignores its arguments so that a Python subclass may take any constructor arguments; the
  // settings arrive later through __init__.
  return T{};
}

py::Result<py::Unit> base_init(Borrowed self, Borrowed table_column) { return init_base(self, table_column, false); }

py::Result<Ref> base_render(Borrowed, Borrowed) {
  return py::err(
      py::not_implemented_error("ProgressColumn.render is abstract: subclass ProgressColumn and implement render(task)"));
}

// Keeps what was drawn for the task (the replaced entry is released after
// unlocking).
void keep_drawn(ColumnBase* b, std::int64_t key, Drawn drawn) {
  Guard g(b->cache_mu);
  // An id not seen before gets an empty entry from operator[], which the swap then fills.
  std::swap(b->cache[key], drawn);
}

struct CallStart {
  Ref now, max_refresh;
  std::int64_t key = 0;
};
// What every call of a column reads first, in this order: the task's time,
// the column's max_refresh and the task's id.
py::Result<CallStart> call_start(Borrowed self, Borrowed task) {
  // The reads run Python code and may fail, and the first failure ends the call before the cache
  // is touched. An id that does not fit into 64 bits is such a failure, because the cache is keyed
  // by it.
  CallStart c;
  py::Result<Ref> now = task_time(task);
  if (!now) return py::err(std::move(now).error());
  c.now = std::move(*now);
  // Read as a normal attribute because the default sits on the class: None on ProgressColumn and
  // 0.5 on TimeRemainingColumn. An instance or subclass may have its own.
  py::Result<Ref> max_refresh = attr<"max_refresh">(self);
  if (!max_refresh) return py::err(std::move(max_refresh).error());
  c.max_refresh = std::move(*max_refresh);
  py::Result<Ref> id_obj = task_attr<"id">(task);
  if (!id_obj) return py::err(std::move(id_obj).error());
  py::Result<std::int64_t> key = py::from_python<std::int64_t>(*id_obj);
  if (!key) return py::err(std::move(key).error());
  c.key = *key;
  return c;
}

// What the column drew last for the task, when it is still fresh: drawn
// less than `max_refresh` seconds before `now` while the task has completed
// nothing. `prev` is the entry kept for the task, if any.
py::Result<bool> still_fresh(const std::optional<Drawn>& prev, Borrowed task, const CallStart& start) {
  // Without max_refresh nothing is reused on account of time, and every call draws.
  if (start.max_refresh.is_none()) return false;
  py::Result<Ref> completed = task_attr<"completed">(task);
  if (!completed) return py::err(std::move(completed).error());
  py::Result<bool> done = py::truth(*completed);
  if (!done) return done;
  // Progress outranks the time limit: once completed is true as a Python value the cell is drawn
  // again however recent the last one is.
  if (*done || !prev) return false;
  py::Result<Ref> until = py::checked(PyNumber_Add(prev->stamp.get(), start.max_refresh.get()));
  if (!until) return py::err(std::move(until).error());
  // With a stamp of 10.0 and max_refresh 0.5 the entry is fresh at 10.4, since 10.5 is greater,
  // and stale at exactly 10.5. The sum and the comparison are Python's, so the clock may return
  // any type that supports them.
  int yes = PyObject_RichCompareBool(until->get(), start.now.get(), Py_GT);
  if (yes < 0) return fail<bool>();
  return yes != 0;
}

// Returns a copy so that the caller can draw without the lock. The copy shares the key and the
// kept reads and holds its own references, so a concurrent forget_task or redraw cannot take them
// away.
std::optional<Drawn> kept_drawn(ColumnBase* b, std::int64_t key) {
  Guard g(b->cache_mu);
  auto it = b->cache.find(key);
  if (it == b->cache.end()) return std::nullopt;
  return it->second;
}

// column(task) from Python: read the time, the limit and the id, reuse a fresh entry, otherwise
// call render and keep its result. No lock is held during render, so two threads may both draw the
// same task, and the later one's entry stays.
py::Result<Ref> column_call(Borrowed self, Borrowed task) {
  ColumnBase* b = base_of(self);
  py::Result<CallStart> start = call_start(self, task);
  if (!start) return py::err(std::move(start).error());
  std::optional<Drawn> prev = kept_drawn(b, start->key);
  py::Result<bool> fresh = still_fresh(prev, task, *start);
  if (!fresh) return py::err(std::move(fresh).error());
  if (*fresh) {
    if (prev->result) return prev->result;
    // Drawn by the grid as a text cell alone: the same text as a new Text.
    const vorn::Text* text = prev->cell ? prev->cell->text() : nullptr;
    // A bar cell has no text, so the call goes on to render even though the entry is fresh.
    if (text) return text::from_core(*text);
  }
  // Called by name, so a subclass's render or one set on the instance is used.
  py::Result<Ref> result = py::call_method<"render">(self, task);
  if (!result) return result;
  // Kept without a cell and key, so a later draw by the grid builds its text anew rather than
  // comparing with this entry.
  keep_drawn(b, start->key, Drawn{start->now, *result, std::nullopt, nullptr, false, nullptr});
  return result;
}

// Gives the column the user passed, the same object each time. Without one it makes a new Column
// on each call, with no_wrap set when the class asks for it, and gives None when there is no
// Column class to use.
py::Result<Ref> get_table_column(Borrowed self) {
  ColumnBase* b = base_of(self);
  Ref column;
  {
    Guard g(b->column_mu);
    column = b->table_column;
  }
  if (column) return column;
  bool no_wrap;
  {
    Guard g(b->flag_mu);
    no_wrap = b->no_wrap;
  }
  py::Result<Ref> native = py::held_module<"pyvorn._native">();
  if (!native) return native;
  // The module makes no "Column" on first use: one is there only when put
  // in its namespace, which is read without raising.
  PyObject* space = PyModule_GetDict(native->get());  // borrowed
  PyObject* key = py::name<"Column">();
  PyObject* found = !space ? nullptr : key ? PyDict_GetItem(space, key) : PyDict_GetItemString(space, "Column");  // borrowed
  if (!found) {
    PyErr_Clear();
    return Ref::none();
  }
  Ref cls = Ref::borrow(found);
  py::Result<Ref> made = no_wrap ? py::call_kw(cls, {}, {{"no_wrap", Py_True}}) : py::call(cls);
  // A Column class that cannot be called this way counts as absent, so the grid falls back to the
  // defaults instead of failing.
  if (!made) return Ref::none();
  return made;
}

// ---- template columns

// `str(tmpl.format(task=task))`.
py::Result<std::string> python_format(Borrowed tmpl, Borrowed task) {
  // The format method is looked up on the object, so a template that is not a str works as long as
  // it has one.
  py::Result<Ref> format = attr<"format">(tmpl);
  if (!format) return py::err(std::move(format).error());
  py::Result<Ref> formatted = py::call_kw(*format, {}, {{"task", task}});
  if (!formatted) return py::err(std::move(formatted).error());
  return py::str_of(*formatted);
}

// Accepts one plain ASCII name. A dot, a bracket or an exclamation mark fails the test, so
// "{task.fields[x]}" and "{task.description!r}" are left to str.format.
bool is_name(std::string_view s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// Reads a format spec that right-aligns a float's fixed-point digits in a
// field of spaces ([>][WIDTH].PRECISIONf: the alignment a number takes
// anyway, no fill, sign, "#", zero padding or grouping, at most two digits a
// number) into `piece`; any other spec leaves it as it is.
void read_fixed_spec(std::string_view spec, Template::Piece& piece) {
  // Together with append_fixed's buffer this bounds the output: with at most 99 decimals the
  // digits of any finite double fit.
  constexpr std::uint64_t MOST = 99;
  const auto read = vorn::pyformat::parse_spec(spec, std::nullopt, '>');
  if (!read.ok()) return;
  const vorn::pyformat::FormatSpec& f = read.value();
  // Each condition rules out a form append_fixed cannot write: ">3.0f" passes with width 3 and
  // precision 0 and ".1f" with width 0 and precision 1, while ",.1f" fails for its grouping and
  // "+.1f" for its sign.
  if (f.type != 'f' || f.fill != U' ' || f.align != '>' || f.sign || f.z || f.alternate ||
      f.grouping != vorn::pyformat::Grouping::None || !f.precision || *f.precision > MOST ||
      f.width.value_or(0) > MOST)
    return;
  piece.fixed_width = static_cast<int>(f.width.value_or(0));
  piece.fixed_precision = static_cast<int>(*f.precision);
}

// `value` (a float) as format(value, spec) gives it for a spec read by
// read_fixed_spec, appended to `out`: false, with nothing appended, when the
// value is not a finite float of the exact type. The digits are the value
// correctly rounded, as str.format gives them.
bool append_fixed(std::string& out, PyObject* value, const Template::Piece& p) {
  // A float subclass may have its own __format__, so only the exact type is handled here.
  if (!PyFloat_CheckExact(value)) return false;
  const double x = PyFloat_AsDouble(value);
  // Infinity and nan go back to Python's formatting, which has its own spelling for them.
  if (!std::isfinite(x)) return false;
  // The largest double has 309 digits before the point; with a sign, the point and 99 decimals
  // that is 410 characters.
  char buf[512];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, p.fixed_precision);
  if (r.ec != std::errc()) return false;
  const std::size_t n = static_cast<std::size_t>(r.ptr - buf);
  // Width only pads and does not cut. With width 3 and precision 0, 42.6 becomes " 43" and 1234.0
  // stays "1234".
  if (n < static_cast<std::size_t>(p.fixed_width)) out.append(static_cast<std::size_t>(p.fixed_width) - n, ' ');
  out.append(buf, n);
  return true;
}

// The pieces of a format string made of literal text ("{{" and "}}" for
// braces) and fields `{task.NAME}` or `{task.NAME:SPEC}` with a plain ASCII
// name and a spec without braces; nothing for any other form (a conversion,
// an index, a nested field, a stray brace), which str.format then reads.
std::optional<std::vector<Template::Piece>> parse_template(std::string_view s) {
  // One pass over the string, collecting literal text until a field ends the piece. Giving up at
  // any doubtful form matters more than covering many: whatever is accepted must come out as
  // str.format would write it, including the errors for malformed input.
  std::vector<Template::Piece> pieces;
  std::string literal;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '}') {
      if (i + 1 < s.size() && s[i + 1] == '}') {
        literal += '}';
        i += 2;
        continue;
      }
      return std::nullopt;
    }
    if (c != '{') {
      literal += c;
      ++i;
      continue;
    }
    if (i + 1 < s.size() && s[i + 1] == '{') {
      literal += '{';
      i += 2;
      continue;
    }
    // The next brace must close the field. An opening brace means a nested field in the spec, and
    // no brace at all means the field is unfinished.
    const std::size_t end = s.find_first_of("{}", i + 1);
    if (end == std::string_view::npos || s[end] == '{') return std::nullopt;
    const std::string_view field = s.substr(i + 1, end - i - 1);
    const std::size_t colon = field.find(':');
    // Without a colon find gives npos and substr takes the whole field. "task.percentage:>3.0f"
    // splits into the name "task.percentage" and the spec ">3.0f".
    const std::string_view name = field.substr(0, colon);
    const std::string_view spec = colon == std::string_view::npos ? std::string_view() : field.substr(colon + 1);
    constexpr std::string_view prefix = "task.";
    // Also turns away "{}", "{task}" and fields of other names.
    if (name.substr(0, prefix.size()) != prefix || !is_name(name.substr(prefix.size()))) return std::nullopt;
    py::Result<Ref> n = py::new_str(name.substr(prefix.size()));
    py::Result<Ref> sp = py::new_str(spec);
    // Running out of memory here is not reported. The error is cleared, and str.format gets the
    // template.
    if (!n || !sp) {
      PyErr_Clear();
      return std::nullopt;
    }
    // task_field and task_read_is_pure expect interned names. PyUnicode_InternInPlace takes over
    // the reference and may put another object in its place, which is why the Ref gives up its
    // pointer first and a new one takes the result.
    PyObject* interned = n->release();
    PyUnicode_InternInPlace(&interned);
    pieces.push_back({std::move(literal), Ref::steal(interned), std::move(*sp)});
    // Looks for the letter anywhere in the spec, so a spec that has it merely as a fill character
    // is treated as following the locale too. That costs a refill but cannot give a stale text.
    pieces.back().locale_free = spec.find('n') == std::string_view::npos;
    read_fixed_spec(spec, pieces.back());
    literal.clear();
    i = end + 1;
  }
  // Added even when the literal is empty: the loops over the pieces stop at this null name.
  pieces.push_back({std::move(literal), Ref(), Ref()});
  return pieces;
}

// Whether format(value, spec) is fixed by the value: a str, int or float of
// the exact type, a bool or None, with a spec that does not follow the locale.
bool fixed_format(PyObject* value, const Template::Piece& p) {
  return p.locale_free && (PyUnicode_CheckExact(value) || PyLong_CheckExact(value) || PyFloat_CheckExact(value) ||
                           PyBool_Check(value) || value == Py_None);
}

// `str(tmpl.format(task=task))`: a format string of the plain form is read
// once per column (slot 0 text_format, 1 text_format_no_percentage) and
// filled field by field as str.format fills it, `format(task.NAME, SPEC)`.
// A template filled from the task's state alone is kept in `*kept`; the
// string kept in `prev` is taken again while the task's state is the same.
py::Result<std::string> fill_template(Borrowed column, int slot, Borrowed tmpl, Borrowed task,
                                      const std::shared_ptr<const TaskReads>* prev = nullptr,
                                      std::shared_ptr<const TaskReads>* kept = nullptr) {
  ColumnBase* b = base_of(column);
  // A str subclass may override format, so anything but an exact str takes the general way.
  if (!b || !PyUnicode_CheckExact(tmpl.get())) return python_format(tmpl, task);
  std::shared_ptr<const std::vector<Template::Piece>> pieces;
  bool known = false, simple = false;
  {
    Guard g(b->cache_mu);
    const Template& t = b->templates[slot];
    // Comparing addresses is enough because t.source keeps the str alive, so its address cannot be
    // given to another one. Assigning a new text_format fails the test and causes a new parse.
    if (t.source.get() == tmpl.get()) {
      known = true;
      simple = t.simple;
      pieces = t.pieces;
    }
  }
  if (!known) {
    // Parsing runs outside the lock; two threads may parse the same template, which only costs
    // time.
    py::Result<std::string_view> text = py::from_python<std::string_view>(tmpl);
    if (!text) return python_format(tmpl, task);
    std::optional<std::vector<Template::Piece>> parsed = parse_template(*text);
    simple = parsed.has_value();
    if (parsed) pieces = std::make_shared<const std::vector<Template::Piece>>(std::move(*parsed));
    // made is declared before the guard, so after the swap the previous template's objects are
    // released once the lock is gone. A template that did not parse is stored as well, with simple
    // false, so it is not tried again on each draw.
    Template made{Ref::borrow(tmpl), pieces, simple};
    Guard g(b->cache_mu);
    std::swap(b->templates[slot], made);
  }
  if (!simple) return python_format(tmpl, task);
  std::uint64_t stamp = 0;
  bool pure = false;
  if (kept) {
    stamp = task_stamp(task);
    // A stamp of 0 means that task is not a Task, so there is no state to compare and nothing is
    // kept.
    pure = stamp != 0;
    for (const Template::Piece& p : *pieces) {
      if (!pure || !p.name) break;
      // Every field must be one whose value comes from the task's state alone. A field such as
      // elapsed depends on the clock and would go stale under an unchanged stamp.
      pure = task_read_is_pure(task, p.name.get());
    }
    const TaskReads* last = prev ? prev->get() : nullptr;
    // All four must agree: a pure read, the same task, the same state and the same template
    // object. The fields are then not read at all and the earlier string is returned.
    if (pure && last && last->task == task.get() && last->stamp == stamp && last->source.get() == tmpl.get()) {
      *kept = *prev;
      return last->raw;
    }
  }
  std::string out;
  for (const Template::Piece& p : *pieces) {
    out += p.literal;
    if (!p.name) break;
    Ref field = task_field(task, p.name.get());
    py::Result<Ref> value = field ? py::Result<Ref>(std::move(field))
                                  : py::checked(PyObject_GetAttr(task.get(), p.name.get()));
    if (!value) return py::err(std::move(value).error());
    // Purity is given up as soon as one value has a type whose formatting may run other code; the
    // text is still right for this draw but is not kept.
    pure = pure && fixed_format(value->get(), p);
    // When append_fixed declines it has added nothing, so the general formatting below can follow
    // without a double output.
    if (p.fixed_precision >= 0 && append_fixed(out, value->get(), p)) continue;
    py::Result<Ref> shown = py::checked(PyObject_Format(value->get(), p.spec.get()));
    if (!shown) return py::err(std::move(shown).error());
    // The view points into shown, which lives until the end of this turn of the loop.
    py::Result<std::string_view> piece = py::from_python<std::string_view>(*shown);
    if (!piece) return py::err(std::move(piece).error());
    out += *piece;
  }
  // The stamp is read again: reading the fields ran no code that changed them.
  if (pure && task_stamp(task) == stamp) {
    TaskReads reads;
    reads.task = task.get();
    reads.stamp = stamp;
    reads.source = Ref::borrow(tmpl);
    reads.raw = out;
    // Made inert once, when the reads are kept, so draws that reuse them skip the scan. raw stays
    // beside it for the way through a highlighter, which does its own.
    reads.safe = vorn_ext::sanitize::sanitize_terminal_controls(out);
    *kept = std::make_shared<const TaskReads>(std::move(reads));
  }
  return out;
}

// The text of a template column for the filled-in string `s` (its controls
// already made inert): console markup when `markup`, then the base style and
// the justification.
py::Result<vorn::Text> template_text(const std::string& s, bool markup, Borrowed style, Borrowed justify) {
  vorn::Text text;
  if (markup) {
    py::Result<vorn::Text> t = renderable::render_str_with(s, true, true, false, {}, nullptr, std::nullopt);
    if (!t) return py::err(std::move(t).error());
    text = std::move(*t);
  } else {
    text = vorn::Text(s);
  }
  // An empty result leaves the base style of the text as it is, such as one that markup brought
  // in.
  py::Result<std::optional<vorn::StyleType>> st = style::style_type(style);
  if (!st) return py::err(std::move(st).error());
  if (*st) text.set_base_style(std::move(**st));
  if (!justify.is_none()) {
    py::Result<std::string_view> j = py::from_python<std::string_view>(justify);
    if (!j) return py::err(std::move(j).error());
    py::Result<vorn::Justify> jj = convert::justify(*j);
    if (!jj) return py::err(std::move(jj).error());
    // A justify of None and one that names the default both leave the text's own setting in place.
    if (*jj != vorn::Justify::Default) text.set_justify(*jj);
  }
  return text;
}

// The Text of a template column for the filled-in string `filled`.
py::Result<Ref> finish_text(Borrowed column, py::Result<std::string> s) {
  if (!s) return py::err(std::move(s).error());
  // Descriptions and fields come from anywhere: no control sequence of
  // theirs may reach the terminal.
  *s = vorn_ext::sanitize::sanitize_terminal_controls(*s);
  py::Result<bool> markup = attr_truth<"markup">(column);
  if (!markup) return py::err(std::move(markup).error());
  py::Result<Ref> style = attr<"style">(column);
  if (!style) return style;
  py::Result<Ref> justify = attr<"justify">(column);
  if (!justify) return justify;
  py::Result<vorn::Text> text = template_text(*s, *markup, *style, *justify);
  if (!text) return py::err(std::move(text).error());
  py::Result<Ref> out = text::from_core(std::move(*text));
  if (!out) return out;
  py::Result<Ref> highlighter = attr<"highlighter">(column);
  if (!highlighter) return highlighter;
  py::Result<bool> has = py::truth(*highlighter);
  if (!has) return py::err(std::move(has).error());
  if (*has) {
    // The return value is dropped: the highlighter is expected to change the Text it is given, and
    // out is what goes back to the caller.
    py::Result<Ref> r = py::call_method<"highlight">(*highlighter, *out);
    if (!r) return r;
  }
  return out;
}

// Passes no place for kept reads, so a render called from Python fills the template each time and
// leaves the cache to its caller.
py::Result<Ref> format_text(Borrowed column, int slot, Borrowed tmpl, Borrowed task) {
  return finish_text(column, fill_template(column, slot, tmpl, task));
}

py::Result<py::Unit> store_text_settings(Borrowed self, Borrowed style, std::string_view justify, bool markup,
                                         Borrowed highlighter) {
  py::Result<py::Unit> r = set_str(self, "justify", justify);
  if (!r) return r;
  // None is stored as the name "none", so self.style is a usable style when it is read back.
  if (style.is_none())
    r = set_str(self, "style", "none");
  else
    r = set(self, "style", style);
  if (!r) return r;
  r = set(self, "markup", bool_obj(markup));
  if (!r) return r;
  return set(self, "highlighter", highlighter);
}

py::Result<py::Unit> text_init(Borrowed self, Borrowed text_format, Borrowed style, std::string_view justify,
                               bool markup, Borrowed highlighter, Borrowed table_column) {
  py::Result<py::Unit> r = set(self, "text_format", text_format);
  if (!r) return r;
  r = store_text_settings(self, style, justify, markup, highlighter);
  if (!r) return r;
  // Text columns ask for no_wrap by default; the other built-in columns do not.
  return init_base(self, table_column, true);
}

py::Result<Ref> text_render(Borrowed self, Borrowed task) {
  py::Result<Ref> tmpl = attr<"text_format">(self);
  if (!tmpl) return tmpl;
  return format_text(self, 0, *tmpl, task);
}

// Stores the same attributes as text_init plus its own two, so it does not call the TextColumn
// initialiser. A setting added there has to be added here as well.
py::Result<py::Unit> task_progress_init(Borrowed self, std::string_view text_format,
                                        std::string_view text_format_no_percentage, Borrowed style,
                                        std::string_view justify, bool markup, Borrowed highlighter,
                                        Borrowed table_column, bool show_speed) {
  py::Result<py::Unit> r = set_str(self, "text_format_no_percentage", text_format_no_percentage);
  if (!r) return r;
  r = set(self, "show_speed", bool_obj(show_speed));
  if (!r) return r;
  r = set_str(self, "text_format", text_format);
  if (!r) return r;
  r = store_text_settings(self, style, justify, markup, highlighter);
  if (!r) return r;
  return init_base(self, table_column, true);
}

// For 2500.0 the whole part 2500 picks the unit 1000 with suffix index 1, and 2500.0 / 1000 shown
// with one decimal gives "2.5×10³ it/s". None gives an empty text in the same style.
py::Result<Ref> speed_text(Borrowed speed) {
  if (speed.is_none()) return text_obj("", "progress.percentage");
  double v = PyFloat_AsDouble(speed.get());
  // The conversion's own error is replaced by one that names the speed.
  if (v == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    return py::err(py::type_error("speed must be a number").while_processing("speed"));
  }
  py::Result<Ref> f = py::checked(PyFloat_FromDouble(v));
  if (!f) return f;
  // The unit is chosen from the integer part, while the quotient below uses the full float.
  py::Result<Ref> whole = py_int(*f);
  if (!whole) return whole;
  static const char* const suffixes[] = {"", "×10³", "×10⁶", "×10⁹", "×10¹²"};
  py::Result<std::pair<Ref, std::size_t>> unit = pick_unit_and_suffix(*whole, 5, 1000);
  if (!unit) return py::err(std::move(unit).error());
  py::Result<Ref> q = py::checked(PyNumber_TrueDivide(f->get(), unit->first.get()));
  if (!q) return q;
  py::Result<std::string> shown = format_obj(*q, ".1f");
  if (!shown) return py::err(std::move(shown).error());
  return text_obj(*shown + suffixes[unit->second] + " it/s", "progress.percentage");
}

py::Result<Ref> render_speed(py::TypeArg, Borrowed speed) { return speed_text(speed); }

// Three cases: a known total fills text_format, an unknown total with show_speed shows the speed,
// and an unknown total without it fills text_format_no_percentage. draw repeats this choice for
// the grid, so a change here belongs there too.
py::Result<Ref> task_progress_render(Borrowed self, Borrowed task) {
  py::Result<Ref> total = attr<"total">(task);
  if (!total) return total;
  if (total->is_none()) {
    py::Result<bool> show = attr_truth<"show_speed">(self);
    if (!show) return py::err(std::move(show).error());
    if (*show) {
      py::Result<Ref> speed = finished_speed_or_speed(task);
      if (!speed) return speed;
      Ref value = *speed;
      if (!value.is_none()) {
        py::Result<Ref> f = py::checked(PyNumber_Float(value.get()));
        if (!f) return f;
        value = std::move(*f);
      }
      // Called through self so that a subclass can replace render_speed; it receives a float or
      // None.
      return py::call_method<"render_speed">(self, value);
    }
    py::Result<Ref> tmpl = attr<"text_format_no_percentage">(self);
    if (!tmpl) return tmpl;
    // Slot 1 keeps this parsed template apart from text_format's, so a column whose tasks differ
    // in having a total does not parse again for each row.
    return format_text(self, 1, *tmpl, task);
  }
  py::Result<Ref> tmpl = attr<"text_format">(self);
  if (!tmpl) return tmpl;
  return format_text(self, 0, *tmpl, task);
}

// ---- the bar

py::Result<py::Unit> bar_init(Borrowed self, Borrowed bar_width, Borrowed style, Borrowed complete_style,
                              Borrowed finished_style, Borrowed pulse_style, Borrowed table_column) {
  py::Result<py::Unit> r = set(self, "bar_width", bar_width);
  if (!r) return r;
  struct S {
    const char* name;
    Borrowed value;
    const char* fallback;
  };
  for (S s : {S{"style", style, "bar.back"}, S{"complete_style", complete_style, "bar.complete"},
              S{"finished_style", finished_style, "bar.finished"}, S{"pulse_style", pulse_style, "bar.pulse"}}) {
    // A style given as None is stored as its default name. bar_width is stored as given and is
    // checked when the bar is drawn.
    r = s.value.is_none() ? set_str(self, s.name, s.fallback) : set(self, s.name, s.value);
    if (!r) return r;
  }
  return init_base(self, table_column, false);
}

// max(0, v): v when `v > 0`, else the int 0 (the comparison max itself makes).
py::Result<Ref> max_zero(Borrowed v) {
  py::Result<Ref> zero = py::checked(PyLong_FromLong(0));
  if (!zero) return zero;
  int above = PyObject_RichCompareBool(v.get(), zero->get(), Py_GT);
  if (above < 0) return fail<Ref>();
  // -5 becomes 0, and 3.5 is returned as the same object. nan is not greater than 0, so it becomes
  // 0 as well.
  return above ? Ref::borrow(v) : std::move(*zero);
}

// What a bar column reads from itself and the task, in this order.
struct BarInputs {
  // Ready for a bar: total is None or at least 0, completed is at least 0, width is None or an int
  // of at least 1, time is a float, and styles follow the order of bar_style_types.
  Ref total, completed, width, time;
  bool started = false;
  Ref styles[4];
};

bool exact_amount(Borrowed v) { return PyLong_CheckExact(v.get()) || PyFloat_CheckExact(v.get()); }

// The bar's inputs. With `kept`, the task's amounts are kept there when they
// can be taken again for the same state, and taken from `prev` when that was
// kept for this state.
py::Result<BarInputs> bar_inputs(Borrowed self, Borrowed task, const std::shared_ptr<const TaskReads>* prev = nullptr,
                                 std::shared_ptr<const TaskReads>* kept = nullptr) {
  BarInputs in;
  std::uint64_t stamp = 0;
  bool pure = false, reused = false;
  if (kept) {
    stamp = task_stamp(task);
    // All three values have to come from the task's state alone, because they are kept and reused
    // together.
    pure = stamp != 0 && task_read_is_pure(task, py::name<"total">()) &&
           task_read_is_pure(task, py::name<"completed">()) && task_read_is_pure(task, py::name<"started">());
    const TaskReads* last = prev ? prev->get() : nullptr;
    // A kept entry with a source belongs to a filled template and has no amounts in it, so it must
    // not be taken for a bar's.
    if (pure && last && !last->source && last->task == task.get() && last->stamp == stamp) {
      in.total = last->total;
      in.completed = last->completed;
      *kept = *prev;
      reused = true;
    }
  }
  if (!reused) {
    py::Result<Ref> total = task_attr<"total">(task);
    if (!total) return py::err(std::move(total).error());
    // Comparing a subclass of int or float with 0 could run Python code and give another answer
    // next time, so such amounts are used for this draw but not kept.
    pure = pure && (total->is_none() || exact_amount(*total));
    in.total = Ref::none();
    if (!total->is_none()) {
      py::Result<Ref> t = max_zero(*total);
      if (!t) return py::err(std::move(t).error());
      in.total = std::move(*t);
    }
    py::Result<Ref> completed = task_attr<"completed">(task);
    if (!completed) return py::err(std::move(completed).error());
    pure = pure && exact_amount(*completed);
    py::Result<Ref> comp = max_zero(*completed);
    if (!comp) return py::err(std::move(comp).error());
    in.completed = std::move(*comp);
  }
  // Read between the amounts and started even when the amounts are reused, which keeps the order
  // in which a user's own attributes are asked.
  py::Result<Ref> bar_width = setting<"bar_width">(self);
  if (!bar_width) return py::err(std::move(bar_width).error());
  in.width = Ref::none();
  if (!bar_width->is_none()) {
    py::Result<Ref> w = py_int(*bar_width);
    if (!w) return py::err(std::move(w).error());
    long long n = PyLong_AsLongLong(w->get());
    if (n == -1 && PyErr_Occurred()) return fail<BarInputs>();
    // 0 and -3 both become a bar of one cell, so the unsigned conversion in bar_cell does not meet
    // a negative width.
    py::Result<Ref> wo = py::checked(PyLong_FromLongLong(n < 1 ? 1 : n));
    if (!wo) return py::err(std::move(wo).error());
    in.width = std::move(*wo);
  }
  if (reused) {
    // kept was set from prev above, so this is the flag that goes with the reused amounts.
    in.started = (*kept)->started;
  } else {
    py::Result<bool> is_started = attr_truth<"started">(task);
    if (!is_started) return py::err(std::move(is_started).error());
    in.started = *is_started;
    // The stamp is read again: reading the amounts ran no code that changed them.
    if (pure && task_stamp(task) == stamp) {
      TaskReads reads;
      reads.task = task.get();
      reads.stamp = stamp;
      reads.total = in.total;
      reads.completed = in.completed;
      reads.started = in.started;
      *kept = std::make_shared<const TaskReads>(std::move(reads));
    }
  }
  // The time is not part of the kept reads and is asked for on each draw, because it moves the
  // pulse while the task stands still.
  py::Result<Ref> now = task_time(task);
  if (!now) return py::err(std::move(now).error());
  py::Result<Ref> time = py::checked(PyNumber_Float(now->get()));
  if (!time) return py::err(std::move(time).error());
  in.time = std::move(*time);
  using Read = py::Result<Ref> (*)(Borrowed);
  constexpr Read styles[4] = {&setting<"style">, &setting<"complete_style">, &setting<"finished_style">,
                              &setting<"pulse_style">};
  for (int i = 0; i < 4; ++i) {
    py::Result<Ref> s = styles[i](self);
    if (!s) return py::err(std::move(s).error());
    in.styles[i] = std::move(*s);
  }
  return in;
}

// The render seen from Python: it wraps the inputs in a ProgressBar object. A task that has not
// started is shown as a pulse whatever its total is.
py::Result<Ref> bar_render(Borrowed self, Borrowed task) {
  py::Result<BarInputs> in = bar_inputs(self, task);
  if (!in) return py::err(std::move(in).error());
  py::Result<Ref> cls = py::held_module_attr<"pyvorn._native", "ProgressBar">();
  if (!cls) return cls;
  return py::call_kw(*cls, {},
                     {{"total", in->total},
                      {"completed", in->completed},
                      {"width", in->width},
                      {"pulse", bool_obj(!in->started)},
                      {"animation_time", in->time},
                      {"style", in->styles[0]},
                      {"complete_style", in->styles[1]},
                      {"finished_style", in->styles[2]},
                      {"pulse_style", in->styles[3]}});
}

// The engine bar that bar_render's ProgressBar stands for, made without it.
py::Result<vorn::Cell> bar_cell(Borrowed self, Borrowed task, const std::shared_ptr<const TaskReads>* prev = nullptr,
                                std::shared_ptr<const TaskReads>* kept = nullptr) {
  // Reads the same inputs as bar_render, which keeps the two roads showing the same bar.
  py::Result<BarInputs> in = bar_inputs(self, task, prev, kept);
  if (!in) return py::err(std::move(in).error());
  std::optional<std::uint64_t> width;
  if (!in->width.is_none()) {
    py::Result<std::uint64_t> w = py::from_python<std::uint64_t>(in->width);
    if (!w) return py::err(std::move(w).error());
    width = *w;
  }
  py::Result<double> time = py::from_python<double>(in->time);
  if (!time) return py::err(std::move(time).error());
  // The styles are read again only when the column holds other objects.
  ColumnBase* b = base_of(self);
  vorn::StyleType types[4];
  bool known = false;
  {
    Guard g(b->cache_mu);
    known = true;
    // The column holds references to these objects, so equal addresses mean the same objects. One
    // difference makes all four be read again.
    for (int i = 0; i < 4; ++i) known = known && b->bar_style_objects[i].get() == in->styles[i].get();
    if (known)
      for (int i = 0; i < 4; ++i) types[i] = b->bar_styles[i];
  }
  if (!known) {
    // Reading styles can run Python code, so it is done without the lock. Two threads may both do
    // it, and the last result is stored.
    py::Result<py::Unit> read = progress_bar::bar_style_types(in->styles, types);
    if (!read) return py::err(std::move(read).error());
    // Declared before the guard so that the replaced style objects, which the swap leaves here,
    // are released after unlocking.
    Ref objects[4];
    for (int i = 0; i < 4; ++i) objects[i] = in->styles[i];
    Guard g(b->cache_mu);
    for (int i = 0; i < 4; ++i) {
      b->bar_style_objects[i].swap(objects[i]);
      b->bar_styles[i] = types[i];
    }
  }
  // A new bar for each draw, since a cell handed out earlier may still share the last one.
  auto bar = std::make_shared<vorn::ProgressBar>();
  // Moves the styles out of types, so the copy into bar_styles had to come first.
  py::Result<py::Unit> made = progress_bar::core_into(*bar, in->total, in->completed, width, !in->started, *time, types);
  if (!made) return py::err(std::move(made).error());
  return vorn::Cell(std::move(bar));
}

// ---- time columns

py::Result<py::Unit> time_remaining_init(Borrowed self, bool compact, bool elapsed_when_finished,
                                         Borrowed table_column) {
  py::Result<py::Unit> r = set(self, "compact", bool_obj(compact));
  if (!r) return r;
  r = set(self, "elapsed_when_finished", bool_obj(elapsed_when_finished));
  if (!r) return r;
  return init_base(self, table_column, false);
}

// What a text column shows: its plain text and the name of its style.
struct Shown {
  // style is a plain pointer because the functions that fill it use string literals; a name built
  // at run time would dangle.
  std::string plain;
  const char* style;
};
// Passes the error of any result on as a failed Shown, so r must hold an error when this is
// called.
template <typename T>
py::Result<Shown> failed(py::Result<T>&& r) {
  return py::err(std::move(r).error());
}
py::Result<Ref> text_of(py::Result<Shown> shown) {
  if (!shown) return py::err(std::move(shown).error());
  return text_obj(shown->plain, shown->style);
}

// int `o` as 64 bits, or nothing (another type, or too large).
std::optional<long long> small_int(Borrowed o) {
  const std::optional<long long> v = exact_long_long(o);
  // The margin below the 64-bit limits leaves room for the multiplications and subtractions done
  // on the value afterwards.
  if (!v || *v > (1LL << 62) || *v < -(1LL << 62)) return std::nullopt;
  return v;
}

// Takes 0 to 99, and 7 gives "07". A larger or negative value would yield characters that are not
// digits; the callers pass remainders of 60.
std::string two_digits(long long v) {
  char buf[4] = {static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10), 0, 0};
  return std::string(buf, 2);
}

py::Result<Shown> time_remaining_shown(Borrowed self, Borrowed task) {
  py::Result<bool> when_finished = setting_truth<"elapsed_when_finished">(self);
  if (!when_finished) return failed(std::move(when_finished));
  bool finished = false;
  // Whether the task has finished is asked only when the setting makes use of it, so otherwise
  // even a finished task shows its remaining time.
  if (*when_finished) {
    py::Result<bool> f = attr_truth<"finished">(task);
    if (!f) return failed(std::move(f));
    finished = *f;
  }
  const char* style = finished ? "progress.elapsed" : "progress.remaining";
  py::Result<Ref> value = finished ? task_attr<"finished_time">(task) : attr<"time_remaining">(task);
  if (!value) return failed(std::move(value));
  py::Result<Ref> total = task_attr<"total">(task);
  if (!total) return failed(std::move(total));
  // Without a total there is nothing to estimate from and the cell is blank, which differs from
  // the dashes for an estimate that is not known yet.
  if (total->is_none()) return Shown{"", style};
  py::Result<bool> compact = setting_truth<"compact">(self);
  if (!compact) return failed(std::move(compact));
  if (value->is_none()) return Shown{*compact ? "--:--" : "-:--:--", style};
  py::Result<Ref> seconds = py_int(*value);
  if (!seconds) return failed(std::move(seconds));
  // 3725 seconds are 62 minutes and 5 seconds, then 1 hour and 2 minutes, shown as "1:02:05". In
  // compact form 125 seconds show as "02:05", and the hours appear again as soon as they are not
  // 0.
  if (std::optional<long long> v = small_int(*seconds)) {
    // divmod by 60 twice, floored as Python floors it.
    auto floor_div = [](long long a, long long d) { return a / d - ((a % d != 0) && ((a < 0) != (d < 0))); };
    const long long minutes_all = floor_div(*v, 60), secs = *v - 60 * minutes_all;
    const long long hours = floor_div(minutes_all, 60), minutes = minutes_all - 60 * hours;
    const std::string ms = two_digits(minutes) + ":" + two_digits(secs);
    if (*compact && hours == 0) return Shown{ms, style};
    return Shown{std::to_string(hours) + ":" + ms, style};
  }
  // The same steps with Python integers, for seconds beyond small_int's range. The result has to
  // read as the short way above would write it.
  py::Result<Ref> sixty = py::checked(PyLong_FromLong(60));
  if (!sixty) return failed(std::move(sixty));
  py::Result<Ref> ms = py::checked(PyNumber_Divmod(seconds->get(), sixty->get()));
  if (!ms) return failed(std::move(ms));
  // PyTuple_GetItem lends its items, so each is given a reference of its own before the tuple goes
  // away.
  Ref minutes_all = Ref::borrow(PyTuple_GetItem(ms->get(), 0)), secs = Ref::borrow(PyTuple_GetItem(ms->get(), 1));
  py::Result<Ref> hm = py::checked(PyNumber_Divmod(minutes_all.get(), sixty->get()));
  if (!hm) return failed(std::move(hm));
  Ref hours = Ref::borrow(PyTuple_GetItem(hm->get(), 0)), minutes = Ref::borrow(PyTuple_GetItem(hm->get(), 1));
  py::Result<std::string> m = format_obj(minutes, "02d");
  if (!m) return failed(std::move(m));
  py::Result<std::string> sec = format_obj(secs, "02d");
  if (!sec) return failed(std::move(sec));
  py::Result<bool> has_hours = py::truth(hours);
  if (!has_hours) return failed(std::move(has_hours));
  if (*compact && !*has_hours) return Shown{*m + ":" + *sec, style};
  py::Result<std::string> h = py::str_of(hours);
  if (!h) return failed(std::move(h));
  return Shown{*h + ":" + *m + ":" + *sec, style};
}

py::Result<Ref> time_remaining_render(Borrowed self, Borrowed task) { return text_of(time_remaining_shown(self, task)); }

py::Result<Shown> time_elapsed_shown(Borrowed, Borrowed task) {
  py::Result<bool> finished = attr_truth<"finished">(task);
  if (!finished) return failed(std::move(finished));
  // A finished task shows the time recorded when it finished, so the display stops counting.
  py::Result<Ref> value = *finished ? attr<"finished_time">(task) : attr<"elapsed">(task);
  if (!value) return failed(std::move(value));
  if (value->is_none()) return Shown{"-:--:--", "progress.elapsed"};
  py::Result<Ref> seconds = py_int(*value);
  if (!seconds) return failed(std::move(seconds));
  // str(timedelta(seconds=s)) is "H:MM:SS" below a day.
  if (std::optional<long long> v = small_int(*seconds); v && *v < 86400) {
    const long long s = *v < 0 ? 0 : *v;
    return Shown{std::to_string(s / 3600) + ":" + two_digits(s / 60 % 60) + ":" + two_digits(s % 60),
                 "progress.elapsed"};
  }
  py::Result<Ref> zero = py::checked(PyLong_FromLong(0));
  if (!zero) return failed(std::move(zero));
  int negative = PyObject_RichCompareBool(seconds->get(), zero->get(), Py_LT);
  if (negative < 0) return fail<Shown>();
  // Within this branch a negative value is one too large for small_int, and it is raised to 0 like
  // the small ones above.
  Ref s = negative ? *zero : *seconds;
  py::Result<Ref> delta = py::held_module_attr<"datetime", "timedelta">();
  if (!delta) return failed(std::move(delta));
  py::Result<Ref> d = py::call_kw(*delta, {}, {{"seconds", s}});
  if (!d) return failed(std::move(d));
  py::Result<std::string> shown = py::str_of(*d);
  if (!shown) return failed(std::move(shown));
  return Shown{*shown, "progress.elapsed"};
}

py::Result<Ref> time_elapsed_render(Borrowed self, Borrowed task) { return text_of(time_elapsed_shown(self, task)); }

// ---- size columns

// The decimal size of int(value), then `tail`, in that style.
py::Result<Shown> size_shown(Borrowed value, const char* style, const char* tail) {
  // The value is cut to an integer first, so a speed of 1500.7 with the tail "/s" is shown as "1.5
  // kB/s".
  py::Result<Ref> n = py_int(value);
  if (!n) return failed(std::move(n));
  py::Result<std::string> s = filesize_decimal(*n);
  if (!s) return failed(std::move(s));
  return Shown{*s + tail, style};
}

py::Result<Shown> file_size_shown(Borrowed, Borrowed task) {
  py::Result<Ref> completed = attr<"completed">(task);
  if (!completed) return failed(std::move(completed));
  return size_shown(*completed, "progress.filesize", "");
}
py::Result<Ref> file_size_render(Borrowed self, Borrowed task) { return text_of(file_size_shown(self, task)); }

py::Result<Shown> total_file_size_shown(Borrowed, Borrowed task) {
  py::Result<Ref> total = attr<"total">(task);
  if (!total) return failed(std::move(total));
  // An unknown total leaves the cell blank rather than showing a size of 0.
  if (total->is_none()) return Shown{"", "progress.filesize.total"};
  return size_shown(*total, "progress.filesize.total", "");
}
py::Result<Ref> total_file_size_render(Borrowed self, Borrowed task) {
  return text_of(total_file_size_shown(self, task));
}

py::Result<Shown> transfer_speed_shown(Borrowed, Borrowed task) {
  py::Result<Ref> speed = finished_speed_or_speed(task);
  if (!speed) return failed(std::move(speed));
  // No speed yet is shown as a question mark, without the "/s".
  if (speed->is_none()) return Shown{"?", "progress.data.speed"};
  return size_shown(*speed, "progress.data.speed", "/s");
}
py::Result<Ref> transfer_speed_render(Borrowed self, Borrowed task) {
  return text_of(transfer_speed_shown(self, task));
}

py::Result<py::Unit> download_init(Borrowed self, bool binary_units, Borrowed table_column) {
  py::Result<py::Unit> r = set(self, "binary_units", bool_obj(binary_units));
  if (!r) return r;
  return init_base(self, table_column, false);
}

// Both amounts are cut to integers and shown in one unit, written once at the end: 500000 of
// 2300000 gives "0.5/2.3 MB".
py::Result<Shown> download_shown(Borrowed self, Borrowed task) {
  py::Result<Ref> completed = int_attr<"completed">(task, false);
  if (!completed) return failed(std::move(completed));
  py::Result<Ref> t = int_attr<"total">(task, true);
  if (!t) return failed(std::move(t));
  // A null total stands for None. A total of 0 is a real object and so counts as known.
  Ref total = std::move(*t);
  py::Result<bool> binary = attr_truth<"binary_units">(self);
  if (!binary) return failed(std::move(binary));
  static const char* const decimal[] = {"bytes", "kB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
  static const char* const binary_suffixes[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB", "ZiB", "YiB"};
  py::Result<std::pair<Ref, std::size_t>> unit =
      pick_unit_and_suffix(total ? total : *completed, 9, *binary ? 1024 : 1000);
  if (!unit) return failed(std::move(unit));
  int is_one = PyObject_RichCompareBool(unit->first.get(), Ref::steal(PyLong_FromLong(1)).get(), Py_EQ);
  if (is_one < 0) return fail<Shown>();
  // Plain bytes are whole numbers and get no decimals: 512 of 900 gives "512/900 bytes".
  const char* spec = is_one ? ",.0f" : ",.1f";
  py::Result<Ref> cq = py::checked(PyNumber_TrueDivide(completed->get(), unit->first.get()));
  if (!cq) return failed(std::move(cq));
  py::Result<std::string> cs = format_obj(*cq, spec);
  if (!cs) return failed(std::move(cs));
  std::string ts = "?";
  if (total) {
    py::Result<Ref> tq = py::checked(PyNumber_TrueDivide(total.get(), unit->first.get()));
    if (!tq) return failed(std::move(tq));
    py::Result<std::string> s = format_obj(*tq, spec);
    if (!s) return failed(std::move(s));
    ts = *s;
  }
  const char* suffix = (*binary ? binary_suffixes : decimal)[unit->second];
  return Shown{*cs + "/" + ts + " " + suffix, "progress.download"};
}
py::Result<Ref> download_render(Borrowed self, Borrowed task) { return text_of(download_shown(self, task)); }

py::Result<py::Unit> mofn_init(Borrowed self, std::string_view separator, Borrowed table_column) {
  py::Result<py::Unit> r = set_str(self, "separator", separator);
  if (!r) return r;
  return init_base(self, table_column, false);
}

py::Result<Shown> mofn_shown(Borrowed self, Borrowed task) {
  py::Result<Ref> completed = int_attr<"completed">(task, false);
  if (!completed) return failed(std::move(completed));
  py::Result<Ref> t = int_attr<"total">(task, true);
  if (!t) return failed(std::move(t));
  std::string total = "?";
  if (*t) {
    py::Result<std::string> s = py::str_of(*t);
    if (!s) return failed(std::move(s));
    total = *s;
  }
  std::size_t width = total.size();  // digits, a sign or "?": one byte per character
  // Pads completed to the width of the total so that the cell keeps its width as the count grows:
  // 3 of 100 gives "  3/100". With an unknown total the width is 1, which gives "3/?".
  py::Result<std::string> cs = format_obj(*completed, (std::to_string(width) + "d").c_str());
  if (!cs) return failed(std::move(cs));
  py::Result<Ref> sep = attr<"separator">(self);
  if (!sep) return failed(std::move(sep));
  // str() is applied to the separator, so an object that is not a str may be assigned to it.
  py::Result<std::string> ss = py::str_of(*sep);
  if (!ss) return failed(std::move(ss));
  return Shown{*cs + *ss + total, "progress.download"};
}
py::Result<Ref> mofn_render(Borrowed self, Borrowed task) { return text_of(mofn_shown(self, task)); }

py::Result<py::Unit> renderable_init(Borrowed self, Borrowed renderable, Borrowed table_column) {
  py::Result<py::Unit> r = (!renderable || renderable.is_none()) ? set_str(self, "renderable", "")
                                                                   : set(self, "renderable", renderable);
  if (!r) return r;
  return init_base(self, table_column, false);
}

// Hands out the same object for every task; the grid turns it into a cell.
py::Result<Ref> renderable_render(Borrowed self, Borrowed) { return attr<"renderable">(self); }

// ---- the spinner

py::Result<vorn::Spinner> make_spinner(std::string_view name, Borrowed style, bool style_given, double speed) {
  // The name is checked before the engine is asked, so an unknown one raises KeyError with the
  // name quoted.
  if (!vorn::spinner_data::spinner_frames(name)) {
    py::Result<Ref> n = py::new_str(name);
    if (!n) return py::err(std::move(n).error());
    py::Result<std::string> r = py::repr_of(*n);
    if (!r) return py::err(std::move(r).error());
    return py::err(py::key_error("no spinner called " + *r));
  }
  vorn::Spinner spinner = vorn::Spinner::create(name);
  spinner.speed = speed;
  // Not given and None differ: without a style the spinner takes the theme name
  // "progress.spinner", while None leaves it with no style.
  if (!style_given) {
    spinner.style = vorn::StyleType("progress.spinner");
  } else {
    py::Result<std::optional<vorn::StyleType>> st = style::style_type(style);
    if (!st) return py::err(std::move(st).error());
    spinner.style = std::move(*st);
  }
  return spinner;
}

SpinnerState* spinner_of(Borrowed self) { return py::instance_value<SpinnerState>(self); }

py::Result<py::Unit> replace_spinner(Borrowed self, vorn::Spinner spinner) {
  SpinnerState* s = spinner_of(self);
  // Reached when the object has no spinner state, for example when the initialiser is called on
  // another kind of column.
  if (!s) return py::err(py::not_an_instance(self, "SpinnerColumn"));
  Guard g(s->spinner_mu);
  s->spinner = std::move(spinner);
  return py::Unit{};
}

py::Result<py::Unit> spinner_init(Borrowed self, std::string_view spinner_name, Borrowed style, double speed,
                                  Borrowed finished_text, Borrowed table_column) {
  // The spinner is built completely before the column is touched, so an unknown name or a bad
  // style leaves the column as it was.
  py::Result<vorn::Spinner> spinner = make_spinner(spinner_name, style, static_cast<bool>(style), speed);
  if (!spinner) return py::err(std::move(spinner).error());
  py::Result<py::Unit> r = replace_spinner(self, std::move(*spinner));
  if (!r) return r;
  Ref text;
  // None becomes a single space, so a finished row keeps a cell there. A str is read as markup
  // once, here, and any other object is stored as given.
  if (!finished_text || finished_text.is_none()) {
    py::Result<Ref> t = text::from_core(vorn::Text(" "));
    if (!t) return py::err(std::move(t).error());
    text = std::move(*t);
  } else if (PyUnicode_Check(finished_text.get())) {
    py::Result<std::string_view> s = py::from_python<std::string_view>(finished_text);
    if (!s) return py::err(std::move(s).error());
    py::Result<vorn::Text> t = renderable::render_str_with(*s, true, true, false, {}, nullptr, std::nullopt);
    if (!t) return py::err(std::move(t).error());
    py::Result<Ref> o = text::from_core(std::move(*t));
    if (!o) return py::err(std::move(o).error());
    text = std::move(*o);
  } else {
    text = Ref::borrow(finished_text);
  }
  r = set(self, "finished_text", text);
  if (!r) return r;
  return init_base(self, table_column, false);
}

py::Result<py::Unit> set_spinner(Borrowed self, std::string_view spinner_name, Borrowed spinner_style,
                                 double speed) {
  // As in the initialiser, an error while building leaves the present spinner running.
  py::Result<vorn::Spinner> spinner = make_spinner(spinner_name, spinner_style, static_cast<bool>(spinner_style), speed);
  if (!spinner) return py::err(std::move(spinner).error());
  return replace_spinner(self, std::move(*spinner));
}

py::Result<Ref> spinner_render(Borrowed self, Borrowed task) {
  py::Result<bool> finished = attr_truth<"finished">(task);
  if (!finished) return py::err(std::move(finished).error());
  if (*finished) return attr<"finished_text">(self);
  py::Result<Ref> now = task_time(task);
  if (!now) return now;
  // The clock is Python code and is read before the spinner's lock is taken.
  double t = PyFloat_AsDouble(now->get());
  if (t == -1.0 && PyErr_Occurred()) return fail<Ref>();
  SpinnerState* s = spinner_of(self);
  if (!s) return py::err(py::not_an_instance(self, "SpinnerColumn"));
  vorn::Text frame;
  {
    Guard g(s->spinner_mu);
    // Drawn under the lock so that set_spinner cannot replace the spinner in the middle of a
    // frame. The Python Text is made from the copy after unlocking.
    frame = s->spinner.render(t);
  }
  return text::from_core(std::move(frame));
}

// ---- class tables

py::Member dict_members() {
  // Static because the returned member holds just a pointer to the table. The null entry ends it.
  static PyMemberDef members[] = {
      {"__dictoffset__", T_PYSSIZET, DICT_OFFSET, READONLY, nullptr},
      {nullptr, 0, 0, 0, nullptr},
  };
  py::Member m;
  m.kind = py::Member::Kind::Slot;
  m.flags = Py_tp_members;
  m.fn = members;
  return m;
}
// The offset alone gives instances a dictionary but no __dict__ attribute; these generic accessors
// add it, so vars(column) works.
py::Member dict_getset() {
  py::Member m;
  m.kind = py::Member::Kind::Getset;
  m.name = "__dict__";
  m.fn = reinterpret_cast<void*>(&PyObject_GenericGetDict);
  m.fn2 = reinterpret_cast<void*>(&PyObject_GenericSetDict);
  return m;
}
// The base has to be a finished type, which is why each maker calls the maker of its base first.
py::Member base_slot(PyTypeObject* base) {
  py::Member m;
  m.kind = py::Member::Kind::Slot;
  m.flags = Py_tp_base;
  m.fn = base;
  return m;
}

const char PROGRESS_COLUMN_DOC[] =
    "`pyvorn.progress.ProgressColumn`: the base of a column. Subclass it and\n"
    "implement `render(task)`; set `max_refresh` to reuse a render for that\n"
    "many seconds while the task has completed nothing."
    "\n"
    "\n"
    "Arguments:\n"
    "  table_column=None  a Column with the table settings of this column, or None.";

const py::Class<ColumnBase>& column_class() {
  static const py::Class<ColumnBase> cls(
      "pyvorn.progress.ProgressColumn", PROGRESS_COLUMN_DOC,
      {
          py::init<&column_new<ColumnBase>>("ProgressColumn(*_args, **_kwargs)"),
          init_slot<&base_init>("__init__($self, table_column=None)"),
          py::method<&base_render>("render", "render($self, _task)",
                                   "Return a renderable for `task` (implemented by subclasses)."
                                   "\n"
                                   "\n"
                                   "Arguments:\n"
                                   "  _task  the Task."),
          py::call<&column_call>("__call__($self, task)"),
          py::method<&get_table_column>("get_table_column", "get_table_column($self)",
                                        "The table column the tasks grid uses for this column."),
          dict_members(),
          dict_getset(),
      },
      {.subclassable = true});
  return cls;
}

PyTypeObject* column_type() { return column_class().type(); }

// N is not used in the body. It gives each class an initialiser of its own, which counts because
// init_slot and name_init take the function as a template argument.
template <int N>
py::Result<py::Unit> plain_init(Borrowed self, Borrowed table_column) {
  return init_base(self, table_column, false);
}

template <typename T, auto Init, auto Render>
const py::Class<T>& derived_class(const char* name, const char* doc, const char* init_sig, const char* render_sig,
                                  PyTypeObject* base, std::vector<py::Member> extra = {}) {
  // There is one such pointer for each combination of state type, init and render, so each class
  // is made once and lives as long as the process. On later calls the arguments are ignored.
  static const py::Class<T>* cls = nullptr;
  if (!cls) {
    // The part after the last dot: "pyvorn.progress.TextColumn" gives "TextColumn".
    std::string short_name = std::string(name).substr(std::string(name).rfind('.') + 1);
    std::vector<py::Member> members = {
        py::init<&column_new<T>>(short_name + "(*_args, **_kwargs)"),
        init_slot<Init>(init_sig),
        py::method<Render>("render", render_sig, ""),
        base_slot(base),
    };
    for (py::Member& m : extra) members.push_back(std::move(m));
    cls = new py::Class<T>(name, doc, std::move(members), {.subclassable = true});
    if (cls->type()) name_init<Init>(short_name);
  }
  return *cls;
}

py::Result<py::Unit> add_derived(PyObject* module, PyTypeObject* type, const char* name) {
  // A maker that returns null has left a Python error set, and this picks it up.
  if (!type) return py::err(py::Error::fetch());
  return py::add(module, name, Ref::borrow(reinterpret_cast<PyObject*>(type)));
}

}  // namespace

void forget_task(py::Borrowed column, std::int64_t task_id) {
  ColumnBase* b = base_of(column);
  // An object that is not a built-in kind of column keeps nothing here, and an id that was not
  // drawn has no entry; both are left alone without an error.
  if (!b) return;
  std::optional<Drawn> gone;  // released after unlocking
  Guard g(b->cache_mu);
  auto it = b->cache.find(task_id);
  if (it == b->cache.end()) return;
  gone = std::move(it->second);
  b->cache.erase(it);
}

// ---- shared routines

py::Result<vorn::Cell> cell(py::Borrowed value) {
  // The tests go from the special to the general. Text, str and ProgressBar have engine cells of
  // their own, and what remains is wrapped as a Python renderable if it is one.
  if (!value || value.is_none()) return vorn::Cell(std::string());
  py::Result<std::optional<vorn::Text>> t = text::as_text(value);
  if (!t) return py::err(std::move(t).error());
  // A column's Text is often made of a task's description or fields.
  if (*t) return vorn::Cell(vorn_ext::event::inert_text(std::move(**t)));
  if (PyUnicode_Check(value.get())) {
    py::Result<std::string> s = py::from_python<std::string>(value);
    if (!s) return py::err(std::move(s).error());
    return vorn::Cell(vorn_ext::sanitize::sanitize_terminal_controls(*s));
  }
  // Tested before the general case, because a ProgressBar is also entered as a renderable class
  // and would be drawn through the wrapper.
  if (progress_bar::is_progress_bar(value)) {
    py::Result<vorn::ProgressBar> bar = progress_bar::core(value);
    if (!bar) return py::err(std::move(bar).error());
    return vorn::Cell(std::make_shared<vorn::ProgressBar>(std::move(*bar)));
  }
  py::Result<bool> ok = renderable::is_renderable(value);
  if (!ok) return py::err(std::move(ok).error());
  if (*ok) return vorn::Cell(renderable::PyRenderable::shared(value, false));
  // The type's name is used in the message, not the value, whose own repr might fail or be long.
  PyTypeObject* type = Py_TYPE(value.get());
  py::Result<Ref> name = py::getattr_named<"__name__">(reinterpret_cast<PyObject*>(type));
  if (!name) return py::err(std::move(name).error());
  py::Result<std::string> n = py::str_of(*name);
  if (!n) return py::err(std::move(n).error());
  return py::err(errors::NotRenderableError::new_err(
      "unable to render " + *n + "; a string or other renderable object is required"));
}

py::Result<vorn::ColumnOptions> column_options(py::Borrowed console, py::Borrowed table_column, bool no_wrap) {
  vorn::ColumnOptions o;
  o.no_wrap = no_wrap;
  if (!table_column || table_column.is_none()) return o;
  // Gives null both for an attribute that is missing and for one that is None, so any object with
  // some of these names can describe a column and the rest keep their defaults.
  auto read = [&](const char* name) -> py::Result<Ref> {
    py::Result<Ref> v = py::optional_attr(table_column, name);
    if (!v) return v;
    if (!*v || v->is_none()) return Ref();
    return v;
  };
  py::Result<Ref> v = read("justify");
  if (!v) return py::err(std::move(v).error());
  if (*v) {
    py::Result<std::string_view> s = py::from_python<std::string_view>(*v);
    if (!s) return py::err(std::move(s).error());
    py::Result<vorn::Justify> j = convert::justify(*s);
    if (!j) return py::err(std::move(j).error());
    o.justify = *j;
  }
  v = read("overflow");
  if (!v) return py::err(std::move(v).error());
  if (*v) {
    py::Result<std::string_view> s = py::from_python<std::string_view>(*v);
    if (!s) return py::err(std::move(s).error());
    py::Result<vorn::Overflow> ov = convert::overflow(*s);
    if (!ov) return py::err(std::move(ov).error());
    o.overflow = *ov;
  }
  std::optional<std::size_t>* sizes[] = {&o.width, &o.min_width, &o.max_width};
  const char* size_names[] = {"width", "min_width", "max_width"};
  for (int i = 0; i < 3; ++i) {
    v = read(size_names[i]);
    if (!v) return py::err(std::move(v).error());
    if (*v) {
      // The unsigned conversion turns away negative sizes with an error instead of wrapping them.
      py::Result<std::uint64_t> n = py::from_python<std::uint64_t>(*v);
      if (!n) return py::err(std::move(n).error());
      *sizes[i] = static_cast<std::size_t>(*n);
    }
  }
  v = read("ratio");
  if (!v) return py::err(std::move(v).error());
  if (*v) {
    py::Result<std::uint64_t> n = py::from_python<std::uint64_t>(*v);
    if (!n) return py::err(std::move(n).error());
    o.ratio = *n;
  }
  v = read("no_wrap");
  if (!v) return py::err(std::move(v).error());
  // A no_wrap that is given wins over the column's default in both directions, so False allows
  // wrapping in a text column.
  if (*v) {
    py::Result<bool> t = py::truth(*v);
    if (!t) return py::err(std::move(t).error());
    o.no_wrap = *t;
  }
  v = read("style");
  if (!v) return py::err(std::move(v).error());
  if (*v) {
    py::Result<bool> t = py::truth(*v);
    if (!t) return py::err(std::move(t).error());
    // A style that is false as a Python value is skipped without asking the console.
    if (*t) {
      py::Result<Ref> s = py::call_method<"get_style">(console, *v);
      if (!s) return py::err(std::move(s).error());
      // get_style is called on the caller's console object, so its answer is checked before its
      // core is read.
      const style::PyStyle* ps = style::as_style(*s);
      if (!ps) return py::err(py::not_an_instance(*s, "Style"));
      o.style = ps->core;
    }
  }
  return o;
}

std::optional<bool> column_no_wrap(py::Borrowed column) {
  // An empty answer means "not one of our columns", which is different from a column that allows
  // wrapping.
  ColumnBase* b = base_of(column);
  if (!b) return std::nullopt;
  Guard g(b->flag_mu);
  return b->no_wrap;
}

py::Result<std::string> filesize_decimal(py::Borrowed size) {
  py::Result<Ref> one = py::checked(PyLong_FromLong(1));
  if (!one) return py::err(std::move(one).error());
  int is_one = PyObject_RichCompareBool(size.get(), one->get(), Py_EQ);
  if (is_one < 0) return fail<std::string>();
  // The one singular form. Zero and negative sizes are below 1000 and so come out as plain bytes.
  if (is_one) return std::string("1 byte");
  py::Result<Ref> thousand = py::checked(PyLong_FromLong(1000));
  if (!thousand) return py::err(std::move(thousand).error());
  int small = PyObject_RichCompareBool(size.get(), thousand->get(), Py_LT);
  if (small < 0) return fail<std::string>();
  if (small) {
    py::Result<std::string> s = format_obj(size, ",");
    if (!s) return s;
    return *s + " bytes";
  }
  static const char* const suffixes[] = {"kB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
  Ref unit = *thousand;
  // Stays at the last suffix when no unit is large enough, so sizes beyond the table are shown as
  // a large number of YB.
  std::size_t chosen = 7;
  Ref chosen_unit;
  for (std::size_t i = 0; i < 8; ++i) {
    // unit runs one step ahead of the suffix: it is 1000 squared for kB and 1000 cubed for MB. For
    // 2300000 the first unit, 1000000, is not above the size and the second is, so MB is chosen.
    py::Result<Ref> next = py::checked(PyNumber_Multiply(unit.get(), thousand->get()));
    if (!next) return py::err(std::move(next).error());
    unit = std::move(*next);
    int above = PyObject_RichCompareBool(unit.get(), size.get(), Py_GT);
    if (above < 0) return fail<std::string>();
    chosen_unit = unit;
    if (above) {
      chosen = i;
      break;
    }
  }
  // Makes up for the extra step in unit: 1000 * 2300000 / 1000000000 is 2.3, shown as "2.3 MB".
  // Dividing two integers keeps a large size from overflowing a float on the way.
  py::Result<Ref> scaled = py::checked(PyNumber_Multiply(thousand->get(), size.get()));
  if (!scaled) return py::err(std::move(scaled).error());
  py::Result<Ref> value = py::checked(PyNumber_TrueDivide(scaled->get(), chosen_unit.get()));
  if (!value) return py::err(std::move(value).error());
  py::Result<std::string> s = format_obj(*value, ",.1f");
  if (!s) return s;
  return *s + " " + suffixes[chosen];
}

py::Result<std::pair<py::Ref, std::size_t>> pick_unit_and_suffix(py::Borrowed size, std::size_t suffix_count,
                                                                 long base) {
  py::Result<Ref> b = py::checked(PyLong_FromLong(base));
  if (!b) return py::err(std::move(b).error());
  py::Result<Ref> unit = py::checked(PyLong_FromLong(1));
  if (!unit) return py::err(std::move(unit).error());
  Ref u = std::move(*unit);
  // Returns the first unit whose next multiple is above the size: 2300000 with base 1000 passes
  // the limits 1000 and 1000000 and stops at unit 1000000 with index 2. A negative size stops at
  // once at unit 1.
  for (std::size_t i = 0; i < suffix_count; ++i) {
    if (i > 0) {
      py::Result<Ref> next = py::checked(PyNumber_Multiply(u.get(), b->get()));
      if (!next) return py::err(std::move(next).error());
      u = std::move(*next);
    }
    py::Result<Ref> limit = py::checked(PyNumber_Multiply(u.get(), b->get()));
    if (!limit) return py::err(std::move(limit).error());
    int below = PyObject_RichCompareBool(size.get(), limit->get(), Py_LT);
    if (below < 0) return fail<std::pair<Ref, std::size_t>>();
    if (below) return std::pair(u, i);
  }
  // Larger than every limit: the last unit and suffix are used. suffix_count has to be at least 1,
  // or this index would wrap around.
  return std::pair(u, suffix_count - 1);
}

py::Result<py::Ref> finished_speed_or_speed(py::Borrowed task) {
  py::Result<Ref> fs = attr<"finished_speed">(task);
  if (!fs) return fs;
  py::Result<bool> t = py::truth(*fs);
  if (!t) return py::err(std::move(t).error());
  // A finished speed of None or 0 counts as missing, and the current speed is read instead.
  if (*t) return fs;
  return attr<"speed">(task);
}

namespace {
// The classes are looked up on the module by name, which also makes them when they have not been
// used yet.
py::Result<Ref> module_attr(const char* name) { return py::import_attr("pyvorn._native", name); }
}  // namespace

py::Result<py::Ref> default_columns() {
  py::Result<Ref> text_cls = module_attr("TextColumn");
  if (!text_cls) return text_cls;
  // The tag before the field is console markup and styles the description that is filled in after
  // it.
  py::Result<Ref> tmpl = py::new_str("[progress.description]{task.description}");
  if (!tmpl) return tmpl;
  py::Result<Ref> a = py::call(*text_cls, *tmpl);
  if (!a) return a;
  Ref parts[3];
  const char* names[3] = {"BarColumn", "TaskProgressColumn", "TimeRemainingColumn"};
  for (int i = 0; i < 3; ++i) {
    py::Result<Ref> cls = module_attr(names[i]);
    if (!cls) return cls;
    py::Result<Ref> made = py::call(*cls);
    if (!made) return made;
    parts[i] = std::move(*made);
  }
  return py::tuple_of({*a, parts[0], parts[1], parts[2]});
}

py::Result<py::Ref> helper_columns(py::Borrowed description, py::Borrowed style, py::Borrowed complete_style,
                                   py::Borrowed finished_style, py::Borrowed pulse_style,
                                   std::initializer_list<py::Borrowed> further) {
  py::Result<Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  // An empty or None description leaves the text column out, and the bar then comes first.
  py::Result<bool> has = py::truth(description);
  if (!has) return py::err(std::move(has).error());
  if (*has) {
    py::Result<Ref> cls = module_attr("TextColumn");
    if (!cls) return cls;
    py::Result<Ref> tmpl = py::new_str("[progress.description]{task.description}");
    if (!tmpl) return tmpl;
    py::Result<Ref> c = py::call(*cls, *tmpl);
    if (!c) return c;
    if (PyList_Append(list->get(), c->get()) < 0) return fail<Ref>();
  }
  py::Result<Ref> bar_cls = module_attr("BarColumn");
  if (!bar_cls) return bar_cls;
  // None and not given are both passed on as a null value.
  auto given = [](Borrowed b) { return (b && !b.is_none()) ? b : Borrowed(); };
  py::Result<Ref> bar = py::call_kw(*bar_cls, {},
                                    {{"style", given(style)},
                                     {"complete_style", given(complete_style)},
                                     {"finished_style", given(finished_style)},
                                     {"pulse_style", given(pulse_style)}});
  if (!bar) return bar;
  if (PyList_Append(list->get(), bar->get()) < 0) return fail<Ref>();
  // The caller's further columns follow the bar in the order given.
  for (Borrowed c : further)
    if (PyList_Append(list->get(), c.get()) < 0) return fail<Ref>();
  return list;
}

py::Result<py::Ref> helper_progress(py::Borrowed columns, bool auto_refresh, py::Borrowed console, bool transient,
                                    py::Borrowed get_time, double refresh_per_second, bool disable) {
  // The columns become the positional arguments of Progress, which the call takes as a tuple.
  py::Result<Ref> args = py::checked(PySequence_Tuple(columns.get()));
  if (!args) return args;
  py::Result<Ref> rps = py::checked(PyFloat_FromDouble(refresh_per_second == 0 ? 10.0 : refresh_per_second));
  if (!rps) return rps;
  py::Result<Ref> kwargs = py::checked(PyDict_New());
  if (!kwargs) return kwargs;
  struct KV {
    const char* name;
    Borrowed value;
  };
  for (KV kv : {KV{"auto_refresh", auto_refresh ? Py_True : Py_False},
                KV{"console", console ? console : Borrowed(Py_None)}, KV{"transient", transient ? Py_True : Py_False},
                KV{"get_time", get_time ? get_time : Borrowed(Py_None)}, KV{"refresh_per_second", *rps},
                KV{"disable", disable ? Py_True : Py_False}})
    if (PyDict_SetItemString(kwargs->get(), kv.name, kv.value.get()) < 0) return fail<Ref>();
  return py::call_tuple(reinterpret_cast<PyObject*>(progress_type()), *args, *kwargs);
}

namespace {

// The column classes are made on first use (the module's __getattr__), each
// after the class it derives from.
PyTypeObject* make_progress_column() {
  // Set at the very end, so a run that failed halfway is tried again by the next call. Once it is
  // true the attributes below are not written again, and a max_refresh that a user put on the
  // class stays.
  static bool finished = false;
  PyTypeObject* base = column_type();
  if (!base || finished) return base;
  name_init<&base_init>("ProgressColumn");
  // Puts the default on the class, so call_start finds max_refresh on every column and None turns
  // reuse by time off.
  if (PyObject_SetAttrString(reinterpret_cast<PyObject*>(base), "max_refresh", Py_None) < 0) return nullptr;
  // These references are taken before the class is handed out, so column_road can later tell the
  // original methods from replacements.
  base_table_column_fn = PyObject_GetAttrString(reinterpret_cast<PyObject*>(base), "get_table_column");
  if (!base_table_column_fn) return nullptr;
  base_call_fn = PyObject_GetAttrString(reinterpret_cast<PyObject*>(base), "__call__");
  if (!base_call_fn) return nullptr;
  finished = true;
  return base;
}

PyTypeObject* make_text_column() {
  PyTypeObject* base = make_progress_column();
  if (!base) return nullptr;
  PyTypeObject* type = derived_class<Derived<TEXT>, &text_init, &text_render>(
                         "pyvorn.progress.TextColumn",
                         "`pyvorn.progress.TextColumn`: a column of text made from `text_format`, filled\n"
                         "in with the task (`{task.description}`, `{task.percentage}`, ...)."
                         "\n"
                         "\n"
                         "Arguments:\n"
                         "  text_format        the format, filled from the task (`{task.description}`).\n"
                         "  style=\"none\"       the style of the text.\n"
                         "  justify=\"left\"     \"default\", \"left\", \"center\", \"right\" or \"full\"; None: the\n"
                         "                     default.\n"
                         "  markup=True        read strings as console markup.\n"
                         "  highlighter=None   the highlighter applied to text, or None.\n"
                         "  table_column=None  a Column with the table settings of this column, or None.",
                         "__init__($self, text_format, style=\"none\", justify=\"left\", markup=True, "
                         "highlighter=None, table_column=None)",
                         "render($self, task)", base)
      .type();
  // Called again when TaskProgressColumn is made; the first record stays.
  return remember(TEXT, type);
}

PyTypeObject* make_task_progress_column() {
  // The class derives from TextColumn, so that one is made first. Its instances have a type of
  // their own and are not drawn as TEXT by column_road.
  PyTypeObject* base = make_text_column();
  if (!base) return nullptr;
  PyTypeObject* type = derived_class<Derived<TASK_PROGRESS>, &task_progress_init, &task_progress_render>(
           "pyvorn.progress.TaskProgressColumn",
           "`pyvorn.progress.TaskProgressColumn`: the task's percentage complete (or its\n"
           "speed, with `show_speed`, while the total is unknown)."
           "\n"
           "\n"
           "Arguments:\n"
           "  text_format=\"[progress.percentage]{task.percentage:>3.0f}%\"\n"
           "                          the format of the percentage, filled from the task.\n"
           "  text_format_no_percentage=\"\"\n"
           "                          the format when the total is unknown.\n"
           "  style=\"none\"            the style of the text.\n"
           "  justify=\"left\"          \"default\", \"left\", \"center\", \"right\" or \"full\";\n"
           "                          None: the default.\n"
           "  markup=True             read strings as console markup.\n"
           "  highlighter=None        the highlighter applied to text, or None.\n"
           "  table_column=None       a Column with the table settings of this column, or\n"
           "                          None.\n"
           "  show_speed=False        show the speed when the total is unknown.",
           "__init__($self, text_format=\"[progress.percentage]{task.percentage:>3.0f}%\", "
           "text_format_no_percentage=\"\", style=\"none\", justify=\"left\", markup=True, highlighter=None, "
           "table_column=None, show_speed=False)",
           "render($self, task)", base,
           {py::classmethod<&render_speed>("render_speed", "render_speed($cls, speed)",
                                           "The speed as text, such as 2.5×10³ it/s.")})
      .type();
  return remember(TASK_PROGRESS, type);
}

PyTypeObject* make_bar_column() {
  PyTypeObject* base = make_progress_column();
  if (!base) return nullptr;
  PyTypeObject* type = derived_class<Derived<BAR>, &bar_init, &bar_render>(
           "pyvorn.progress.BarColumn",
           "`pyvorn.progress.BarColumn`: a bar showing how much of the task is complete\n"
           "(a pulse while its total is unknown)."
           "\n"
           "\n"
           "Arguments:\n"
           "  bar_width=40            the bar's width in cells, or None for the available\n"
           "                          width.\n"
           "  style=\"bar.back\"        the style of the bar's remainder.\n"
           "  complete_style=\"bar.complete\"\n"
           "                          the style of the done part of the bar.\n"
           "  finished_style=\"bar.finished\"\n"
           "                          the style of a finished bar.\n"
           "  pulse_style=\"bar.pulse\"\n"
           "                          the style of the pulse when the total is unknown.\n"
           "  table_column=None       a Column with the table settings of this column, or\n"
           "                          None.",
           "__init__($self, bar_width=40, style=\"bar.back\", complete_style=\"bar.complete\", "
           "finished_style=\"bar.finished\", pulse_style=\"bar.pulse\", table_column=None)",
           "render($self, task)", base)
      .type();
  return remember(BAR, type);
}

PyTypeObject* make_time_remaining_column() {
  PyTypeObject* base = make_progress_column();
  if (!base) return nullptr;
  PyTypeObject* type = derived_class<Derived<TIME_REMAINING>, &time_remaining_init, &time_remaining_render>(
           "pyvorn.progress.TimeRemainingColumn",
           "`pyvorn.progress.TimeRemainingColumn`: the estimated time left (the elapsed time\n"
           "once finished, with `elapsed_when_finished`)."
           "\n"
           "\n"
           "Arguments:\n"
           "  compact=False           show M:SS, not H:MM:SS, under an hour.\n"
           "  elapsed_when_finished=False\n"
           "                          show the elapsed time when the task has finished.\n"
           "  table_column=None       a Column with the table settings of this column, or\n"
           "                          None.",
           "__init__($self, compact=False, elapsed_when_finished=False, table_column=None)", "render($self, task)",
           base)
      .type();
  // Its estimate changes at most twice a second.
  static bool finished = false;
  // The class attribute is written once, so a later call of this maker does not undo a value the
  // user has set on the class.
  if (type && !finished) {
    Ref half = Ref::steal(PyFloat_FromDouble(0.5));
    if (!half || PyObject_SetAttrString(reinterpret_cast<PyObject*>(type), "max_refresh", half.get()) < 0) return nullptr;
    finished = true;
  }
  return remember(TIME_REMAINING, type);
}

PyTypeObject* make_time_elapsed_column() {
  PyTypeObject* base = make_progress_column();
  if (!base) return nullptr;
  PyTypeObject* type = derived_class<Derived<TIME_ELAPSED>, &plain_init<TIME_ELAPSED>, &time_elapsed_render>(
           "pyvorn.progress.TimeElapsedColumn", "`pyvorn.progress.TimeElapsedColumn`: the time the task has run."
           "\n"
           "\n"
           "Arguments:\n"
           "  table_column=None  a Column with the table settings of this column, or None.",
           "__init__($self, table_column=None)", "render($self, task)", base)
      .type();
  return remember(TIME_ELAPSED, type);
}

PyTypeObject* make_file_size_column() {
  PyTypeObject* base = make_progress_column();
  if (!base) return nullptr;
  PyTypeObject* type = derived_class<Derived<FILE_SIZE>, &plain_init<FILE_SIZE>, &file_size_render>(
           "pyvorn.progress.FileSizeColumn", "`pyvorn.progress.FileSizeColumn`: the completed steps as a file size."
           "\n"
           "\n"
           "Arguments:\n"
           "  table_column=None  a Column with the table settings of this column, or None.",
           "__init__($self, table_column=None)", "render($self, task)", base)
      .type();
  return remember(FILE_SIZE, type);
}

PyTypeObject* make_total_file_size_column() {
  PyTypeObject* base = make_progress_column();
  if (!base) return nullptr;
  PyTypeObject* type = derived_class<Derived<TOTAL_FILE_SIZE>, &plain_init<TOTAL_FILE_SIZE>, &total_file_size_render>(
           "pyvorn.progress.TotalFileSizeColumn", "`pyvorn.progress.TotalFileSizeColumn`: the task's total as a file size."
           "\n"
           "\n"
           "Arguments:\n"
           "  table_column=None  a Column with the table settings of this column, or None.",
           "__init__($self, table_column=None)", "render($self, task)", base)
      .type();
  return remember(TOTAL_FILE_SIZE, type);
}

PyTypeObject* make_transfer_speed_column() {
  PyTypeObject* base = make_progress_column();
  if (!base) return nullptr;
  PyTypeObject* type = derived_class<Derived<TRANSFER_SPEED>, &plain_init<TRANSFER_SPEED>, &transfer_speed_render>(
           "pyvorn.progress.TransferSpeedColumn", "`pyvorn.progress.TransferSpeedColumn`: the task's speed as bytes per second."
           "\n"
           "\n"
           "Arguments:\n"
           "  table_column=None  a Column with the table settings of this column, or None.",
           "__init__($self, table_column=None)", "render($self, task)", base)
      .type();
  return remember(TRANSFER_SPEED, type);
}

PyTypeObject* make_download_column() {
  PyTypeObject* base = make_progress_column();
  if (!base) return nullptr;
  PyTypeObject* type = derived_class<Derived<DOWNLOAD>, &download_init, &download_render>(
           "pyvorn.progress.DownloadColumn",
           "`pyvorn.progress.DownloadColumn`: completed and total as file sizes, such as\n"
           "`0.5/2.3 MB` (powers of 1024 with `binary_units`)."
           "\n"
           "\n"
           "Arguments:\n"
           "  binary_units=False  KiB, MiB, ... (powers of 1024) instead of kB, MB, ...\n"
           "  table_column=None   a Column with the table settings of this column, or\n"
           "                      None.",
           "__init__($self, binary_units=False, table_column=None)", "render($self, task)", base)
      .type();
  return remember(DOWNLOAD, type);
}

PyTypeObject* make_mof_n_complete_column() {
  PyTypeObject* base = make_progress_column();
  if (!base) return nullptr;
  PyTypeObject* type = derived_class<Derived<MOFN>, &mofn_init, &mofn_render>(
           "pyvorn.progress.MofNCompleteColumn",
           "`pyvorn.progress.MofNCompleteColumn`: completed and total steps, such as `3/10`."
           "\n"
           "\n"
           "Arguments:\n"
           "  separator=\"/\"      the text between completed and total.\n"
           "  table_column=None  a Column with the table settings of this column, or None.",
           "__init__($self, separator=\"/\", table_column=None)", "render($self, task)", base)
      .type();
  return remember(MOFN, type);
}

PyTypeObject* make_renderable_column() {
  PyTypeObject* base = make_progress_column();
  if (!base) return nullptr;
  PyTypeObject* type = derived_class<Derived<RENDERABLE>, &renderable_init, &renderable_render>(
           "pyvorn.progress.RenderableColumn",
           "`pyvorn.progress.RenderableColumn`: the same renderable on every task's row."
           "\n"
           "\n"
           "Arguments:\n"
           "  renderable=\"\"      what every row shows.\n"
           "  table_column=None  a Column with the table settings of this column, or None.",
           "__init__($self, renderable=\"\", *, table_column=None)", "render($self, _task)", base)
      .type();
  return remember(RENDERABLE, type);
}

PyTypeObject* make_spinner_column() {
  PyTypeObject* base = make_progress_column();
  if (!base) return nullptr;
  // Uses SpinnerState and not Derived because the class has state beyond the base. set_spinner is
  // added through the extra members.
  PyTypeObject* type = derived_class<SpinnerState, &spinner_init, &spinner_render>(
           "pyvorn.progress.SpinnerColumn",
           "`pyvorn.progress.SpinnerColumn`: a spinner while the task runs, then\n"
           "`finished_text`."
           "\n"
           "\n"
           "Arguments:\n"
           "  spinner_name=\"dots\"     the spinner's name (see `vorn --list-spinners`).\n"
           "  style=\"progress.spinner\"\n"
           "                          the spinner's style.\n"
           "  speed=1.0               how many times as fast the spinner turns.\n"
           "  finished_text=None      what a finished task shows instead (console markup).\n"
           "  table_column=None       a Column with the table settings of this column, or\n"
           "                          None.",
           "__init__($self, spinner_name=\"dots\", style=\"progress.spinner\", speed=1.0, finished_text=None, table_column=None)",
           "render($self, task)", base,
           {py::method<&set_spinner>("set_spinner", "set_spinner($self, spinner_name, spinner_style=\"progress.spinner\", speed=1.0)",
                                     "Replace the spinner."
                                     "\n"
                                     "\n"
                                     "Arguments:\n"
                                     "  spinner_name            the spinner's name.\n"
                                     "  spinner_style=\"progress.spinner\"\n"
                                     "                          the spinner's style.\n"
                                     "  speed=1.0               how many times as fast the spinner turns.")})
      .type();
  return remember(SPINNER, type);
}

}  // namespace

// ---- the native road of the built-in columns

namespace {

// A text cell drawn from a template: the same text as format_text's, reused
// from `prev` when the filled-in string and the settings are the same.
py::Result<Drawn> template_drawn(Borrowed self, int slot, Borrowed tmpl, Borrowed task, const Drawn* prev) {
  Drawn d;
  // Passes the last draw's reads and a place for new ones. d.reads is filled only if the text
  // depends on nothing but the task's state.
  py::Result<std::string> raw = fill_template(self, slot, tmpl, task, prev ? &prev->reads : nullptr, &d.reads);
  if (!raw) return py::err(std::move(raw).error());
  py::Result<Ref> markup_obj = setting<"markup">(self);
  if (!markup_obj) return py::err(std::move(markup_obj).error());
  py::Result<bool> markup = py::truth(*markup_obj);
  if (!markup) return py::err(std::move(markup).error());
  py::Result<Ref> style = setting<"style">(self);
  if (!style) return py::err(std::move(style).error());
  py::Result<Ref> justify = setting<"justify">(self);
  if (!justify) return py::err(std::move(justify).error());
  py::Result<Ref> highlighter = setting<"highlighter">(self);
  if (!highlighter) return py::err(std::move(highlighter).error());
  py::Result<bool> highlights = py::truth(*highlighter);
  if (!highlights) return py::err(std::move(highlights).error());
  if (*highlights) {
    // A highlighter is Python code: its Text is made and highlighted as a
    // call of the column makes it.
    py::Result<Ref> r = finish_text(self, std::move(raw));
    if (!r) return py::err(std::move(r).error());
    d.result = std::move(*r);
    return d;
  }
  // The filled-in string of kept reads was made inert when they were kept.
  std::string made_inert;
  // made_inert is declared outside so that the reference s below stays valid to the end of the
  // function.
  if (!d.reads) made_inert = vorn_ext::sanitize::sanitize_terminal_controls(*raw);
  const std::string& s = d.reads ? d.reads->safe : made_inert;
  // Only exact strings can go into the key as text. With another kind of style or justify object
  // the cell is built anew each time, because the object could have changed since.
  const bool keyable = PyUnicode_CheckExact(style->get()) && (justify->is_none() || PyUnicode_CheckExact(justify->get()));
  if (keyable) {
    py::Result<std::string_view> st = py::from_python<std::string_view>(*style);
    if (!st) return py::err(std::move(st).error());
    // Stands for None in the key and is not the name of any justification, so None and a named
    // value give different keys.
    std::string_view j = "\1";
    if (!justify->is_none()) {
      py::Result<std::string_view> given = py::from_python<std::string_view>(*justify);
      if (!given) return py::err(std::move(given).error());
      j = *given;
    }
    // The text "Copying" with markup, style "none" and justify "left" gives Copying, NUL, 1none,
    // NUL, left. The NUL pieces need their explicit length, since a string_view made from the bare
    // literal would end at the NUL and be empty.
    const std::initializer_list<std::string_view> pieces = {s, std::string_view("\0", 1), *markup ? "1" : "0", *st,
                                                            std::string_view("\0", 1), j};
    d.keyed = true;
    // Same text and same settings: the cell and the key are shared with the last draw, and neither
    // the markup nor the style is read again.
    if (prev && prev->keyed && prev->cell && key_is(prev->key, pieces)) {
      d.cell = prev->cell;
      d.key = prev->key;
      return d;
    }
    d.key = make_key(pieces);
  }
  py::Result<vorn::Text> text = template_text(s, *markup, *style, *justify);
  if (!text) return py::err(std::move(text).error());
  d.cell = vorn::Cell(std::move(*text));
  return d;
}

// A plain text cell, reused from `prev` when it shows the same.
py::Result<Drawn> shown_drawn(py::Result<Shown> shown, const Drawn* prev) {
  if (!shown) return py::err(std::move(shown).error());
  // The text and the style name settle the whole cell, so "1:02:05" in "progress.elapsed" drawn
  // twice within the same second builds its Text once.
  const std::initializer_list<std::string_view> pieces = {shown->plain, std::string_view("\0", 1), shown->style};
  Drawn d;
  d.keyed = true;
  if (prev && prev->keyed && prev->cell && key_is(prev->key, pieces)) {
    d.cell = prev->cell;
    d.key = prev->key;
  } else {
    d.cell = vorn::Cell(vorn::Text::styled(shown->plain, vorn::StyleType(shown->style)));
    d.key = make_key(pieces);
  }
  return d;
}

// For draws that give a Python object. Only result is set, and road_cell turns it into a cell.
py::Result<Drawn> result_drawn(py::Result<Ref> result) {
  if (!result) return py::err(std::move(result).error());
  Drawn d;
  d.result = std::move(*result);
  return d;
}

// Chooses the drawing code for a kind. The cases follow the render functions but read plain
// settings straight from the dictionary and reuse what prev holds. prev may be null, for a task's
// first draw.
py::Result<Drawn> draw(int kind, Borrowed self, Borrowed task, const Drawn* prev) {
  switch (kind) {
    case TEXT: {
      py::Result<Ref> tmpl = setting<"text_format">(self);
      if (!tmpl) return py::err(std::move(tmpl).error());
      return template_drawn(self, 0, *tmpl, task, prev);
    }
    case TASK_PROGRESS: {
      py::Result<Ref> total = attr<"total">(task);
      if (!total) return py::err(std::move(total).error());
      if (total->is_none()) {
        py::Result<bool> show = setting_truth<"show_speed">(self);
        if (!show) return py::err(std::move(show).error());
        if (*show) {
          py::Result<Ref> speed = finished_speed_or_speed(task);
          if (!speed) return py::err(std::move(speed).error());
          Ref value = *speed;
          if (!value.is_none()) {
            py::Result<Ref> f = py::checked(PyNumber_Float(value.get()));
            if (!f) return py::err(std::move(f).error());
            value = std::move(*f);
          }
          // Called by name even here: column_road looks at render and __call__ but not at
          // render_speed, which may have been replaced.
          return result_drawn(py::call_method<"render_speed">(self, value));
        }
        py::Result<Ref> tmpl = setting<"text_format_no_percentage">(self);
        if (!tmpl) return py::err(std::move(tmpl).error());
        return template_drawn(self, 1, *tmpl, task, prev);
      }
      py::Result<Ref> tmpl = setting<"text_format">(self);
      if (!tmpl) return py::err(std::move(tmpl).error());
      return template_drawn(self, 0, *tmpl, task, prev);
    }
    case BAR: {
      Drawn d;
      // No key is set, so a bar is built at each draw, and just its amounts and styles are reused.
      py::Result<vorn::Cell> c = bar_cell(self, task, prev ? &prev->reads : nullptr, &d.reads);
      if (!c) return py::err(std::move(c).error());
      d.cell = std::move(*c);
      return d;
    }
    case TIME_REMAINING: return shown_drawn(time_remaining_shown(self, task), prev);
    case TIME_ELAPSED: return shown_drawn(time_elapsed_shown(self, task), prev);
    case FILE_SIZE: return shown_drawn(file_size_shown(self, task), prev);
    case TOTAL_FILE_SIZE: return shown_drawn(total_file_size_shown(self, task), prev);
    case TRANSFER_SPEED: return shown_drawn(transfer_speed_shown(self, task), prev);
    case DOWNLOAD: return shown_drawn(download_shown(self, task), prev);
    case MOFN: return shown_drawn(mofn_shown(self, task), prev);
    case RENDERABLE: return result_drawn(renderable_render(self, task));
    // Stands for SPINNER. A kind of -1 would end up here as well, so callers must have a road with
    // a kind.
    default: return result_drawn(spinner_render(self, task));
  }
}

// Whether `name` is absent from the instance's own dictionary.
template <py::NameText Name>
bool not_in_dict(const ColumnBase* b) {
  // A column whose dictionary has not been made yet has no attributes of its own.
  if (!b->dict) return true;
  PyObject* key = py::name<Name>();
  // Doubt counts as present, which sends the column through its Python methods and so loses speed
  // but not correctness.
  if (!key) return false;
  PyObject* found = PyDict_GetItemWithError(b->dict.get(), key);  // borrowed; errors count as present
  if (PyErr_Occurred()) {
    PyErr_Clear();
    return false;
  }
  return found == nullptr;
}

// Whether the class attribute `name` of `type` is still `original`.
template <py::NameText Name>
bool class_attr_is(PyTypeObject* type, PyObject* original) {
  PyObject* key = py::name<Name>();
  if (!original || !key) return false;
  // The lookup follows the base classes, so a method replaced on ProgressColumn itself is noticed
  // for the classes that inherit it.
  PyObject* now = PyObject_GetAttr(reinterpret_cast<PyObject*>(type), key);
  if (!now) {
    PyErr_Clear();
    return false;
  }
  const bool same = now == original;
  Py_DECREF(now);
  return same;
}

// True only when the lookup is at hand and every name was made and is found nowhere in the class
// or its bases; any failure gives false and the settings are read as attributes.
template <py::NameText... Names>
bool none_in_class(PyTypeObject* type) {
  const TypeLookup lookup = type_lookup();
  return lookup && ((py::name<Names>() && !lookup(type, py::name<Names>())) && ...);
}

// Whether the class keeps none of the names of the kind's settings (so no
// descriptor of its own comes before the instance's dictionary) and reads
// attributes the usual way.
bool settings_plain(PyTypeObject* type, int kind) {
  // A class with its own attribute access could answer differently from the dictionary, so it
  // rules the shortcut out first.
  if (PyType_GetSlot(type, Py_tp_getattro) != reinterpret_cast<void*>(&PyObject_GenericGetAttr)) return false;
  switch (kind) {
    case TEXT: return none_in_class<"text_format", "markup", "style", "justify", "highlighter">(type);
    case TASK_PROGRESS:
      return none_in_class<"text_format", "text_format_no_percentage", "show_speed", "markup", "style", "justify",
                           "highlighter">(type);
    case BAR: return none_in_class<"bar_width", "style", "complete_style", "finished_style", "pulse_style">(type);
    case TIME_REMAINING: return none_in_class<"elapsed_when_finished", "compact">(type);
    // The remaining kinds read their settings as attributes or have none, so the flag would bring
    // them nothing. A kind that starts to use setting needs its names listed above.
    default: return false;
  }
}

// Marks a column's settings plain or not while it draws a cell, and puts
// back what was marked before.
class PlainSettings {
 public:
  // The old value is saved before it is overwritten and restored by the destructor. That covers
  // the error returns of road_cell and a column that is drawn again from inside its own draw.
  PlainSettings(ColumnBase* b, bool plain) : b_(b), was_(b->plain_settings) { b->plain_settings = plain; }
  ~PlainSettings() { b_->plain_settings = was_; }
  PlainSettings(const PlainSettings&) = delete;
  PlainSettings& operator=(const PlainSettings&) = delete;

 private:
  ColumnBase* b_;
  bool was_;
};

}  // namespace

ColumnRoad column_road(py::Borrowed column) {
  ColumnRoad road;
  const ColumnBase* b = base_of(column);
  if (!b) return road;
  // The exact type: a Python subclass matches no entry, keeps kind -1 and is called as the user
  // wrote it.
  PyTypeObject* type = Py_TYPE(column.get());
  // get_table_column first: every built-in class keeps the base's own.
  road.own_table_column = class_attr_is<"get_table_column">(type, base_table_column_fn) &&
                          not_in_dict<"get_table_column">(b);
  for (int k = 0; k < KINDS; ++k) {
    if (builtins[k].type != type) continue;
    // The call itself is the base's __call__ unless the class was given another.
    if (class_attr_is<"__call__">(type, base_call_fn) && class_attr_is<"render">(type, builtins[k].render) &&
        not_in_dict<"render">(b))
      road.kind = k;
    break;
  }
  // Left false without a kind, since the column's own Python code then reads its settings.
  if (road.kind >= 0) road.plain_settings = settings_plain(type, road.kind);
  return road;
}

// The counterpart of column_call for the grid: the same opening reads, the same freshness rule and
// the same cache, but it ends in an engine cell. The column must be a built-in one, since b is
// used unchecked.
py::Result<vorn::Cell> road_cell(py::Borrowed column, const ColumnRoad& road, py::Borrowed task) {
  ColumnBase* b = base_of(column);
  // In force from before the first read until the cell is returned, so each setting read on the
  // way may come from the dictionary.
  const PlainSettings plain(b, road.plain_settings);
  py::Result<CallStart> start = call_start(column, task);
  if (!start) return py::err(std::move(start).error());
  std::optional<Drawn> prev = kept_drawn(b, start->key);
  py::Result<bool> fresh = still_fresh(prev, task, *start);
  if (!fresh) return py::err(std::move(fresh).error());
  if (*fresh) {
    if (prev->cell) return *prev->cell;
    // The entry came from a call out of Python, a highlighter or another draw that gives an
    // object, so it is converted again.
    return cell(prev->result);
  }
  py::Result<Drawn> drawn = draw(road.kind, column, task, prev ? &*prev : nullptr);
  if (!drawn) return py::err(std::move(drawn).error());
  // The draw functions leave the stamp empty. It is the time read at the start of the call, so the
  // time spent drawing counts towards max_refresh.
  drawn->stamp = start->now;
  // Copied out before the entry is moved into the cache; after the move drawn holds nothing to
  // return.
  std::optional<vorn::Cell> made = drawn->cell;
  Ref result = drawn->result;
  keep_drawn(b, start->key, std::move(*drawn));
  if (made) return std::move(*made);
  return cell(result);
}

py::Result<py::Ref> road_table_column(py::Borrowed column) { return get_table_column(column); }


py::Result<py::Unit> register_columns(PyObject* module) {
  struct Column {
    const char* name;
    py::TypeMaker make;
  };
  // Each maker also makes the bases it needs, so the order of the table has no influence on the
  // classes.
  static constexpr Column columns[] = {
      {"ProgressColumn", &make_progress_column},
      {"TextColumn", &make_text_column},
      {"TaskProgressColumn", &make_task_progress_column},
      {"BarColumn", &make_bar_column},
      {"TimeRemainingColumn", &make_time_remaining_column},
      {"TimeElapsedColumn", &make_time_elapsed_column},
      {"FileSizeColumn", &make_file_size_column},
      {"TotalFileSizeColumn", &make_total_file_size_column},
      {"TransferSpeedColumn", &make_transfer_speed_column},
      {"DownloadColumn", &make_download_column},
      {"MofNCompleteColumn", &make_mof_n_complete_column},
      {"RenderableColumn", &make_renderable_column},
      {"SpinnerColumn", &make_spinner_column},
  };
  for (const Column& c : columns) {
    // A module that serves first uses gets the maker and calls it when the name is asked for.
    // Otherwise each class is made now, and the first failure ends the registration.
    py::Result<py::Unit> r = py::serves_first_use(module) ? py::add_on_first_use(module, c.name, c.make)
                                                          : add_derived(module, c.make(), c.name);
    if (!r) return r;
  }
  return py::Unit{};
}

}  // namespace pyvorn_native::live::progress
