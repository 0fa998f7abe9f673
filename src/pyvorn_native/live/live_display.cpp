#include "pyvorn_native/live/live_display.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pyvorn_native/console/console.h"
#include "pyvorn_native/live/live_render.h"
#include "pyvorn_native/live/screen.h"
#include "pyvorn_native/live/util.h"
#include "pyvorn_native/py/class.h"
#include "pyvorn_native/py/turn.h"
#include "vorn/ansi.h"
#include "vorn/control.h"
#include "vorn_ext/sanitize.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::live {

// ---- the worker registry

namespace {

std::mutex& workers_mutex() {
  static std::mutex* m = new std::mutex();
  return *m;
}
// Never destroyed: entries may outlive the interpreter's own teardown.
std::vector<Worker>& workers() {
  static std::vector<Worker>* w = new std::vector<Worker>();
  return *w;
}
std::atomic<std::uint64_t> next_worker{1};

}  // namespace

py::Result<std::uint64_t> start_worker(py::Borrowed target, py::Borrowed event) {
  py::Result<py::Ref> cls = py::import_attr("threading", "Thread");
  if (!cls) return py::err(std::move(cls).error());
  py::Result<py::Ref> thread = py::call_kw(*cls, {}, {{"target", target}, {"daemon", py::Borrowed(Py_True)}});
  if (!thread) return py::err(std::move(thread).error());
  py::Result<py::Ref> started = py::call_method<"start">(*thread);
  if (!started) return py::err(std::move(started).error());
  std::uint64_t id = next_worker.fetch_add(1);
  std::lock_guard<std::mutex> lock(workers_mutex());
  workers().push_back(Worker{std::move(*thread), py::Ref::borrow(event), id});
  return id;
}

py::Result<std::optional<Worker>> signal_worker(std::uint64_t id) {
  std::optional<Worker> found;
  {
    std::lock_guard<std::mutex> lock(workers_mutex());
    std::vector<Worker>& w = workers();
    for (auto it = w.begin(); it != w.end(); ++it) {
      if (it->id == id) {
        found = std::move(*it);
        w.erase(it);
        break;
      }
    }
  }
  if (!found) return std::optional<Worker>();
  py::Result<py::Ref> set = py::call_method<"set">(found->event);
  if (!set) return py::err(std::move(set).error());
  return found;
}

void requeue_worker(Worker worker) {
  std::lock_guard<std::mutex> lock(workers_mutex());
  workers().push_back(std::move(worker));
}

py::Result<py::Unit> join_worker(Worker worker) {
  py::Result<py::Ref> current = py::import_attr("threading", "current_thread");
  if (!current) return py::err(std::move(current).error());
  py::Result<py::Ref> me = py::call(*current);
  if (!me) return py::err(std::move(me).error());
  if (me->get() == worker.thread.get()) {
    requeue_worker(std::move(worker));
    return py::Unit{};
  }
  py::Result<py::Ref> joined = py::call_method<"join">(worker.thread);
  if (!joined) return py::err(std::move(joined).error());
  return py::Unit{};
}

py::Result<std::vector<py::Ref>> live_stack(py::Borrowed console) {
  py::Result<py::Ref> stack = py::getattr_named<"_live_stack">(console);
  if (!stack) return py::err(std::move(stack).error());
  std::vector<py::Ref> out;
  py::Result<py::Unit> r = py::for_each(*stack, [&](py::Borrowed d) -> py::Result<py::Unit> {
    out.push_back(py::Ref::borrow(d));
    return py::Unit{};
  });
  if (!r) return py::err(std::move(r).error());
  return out;
}

namespace {

py::Result<py::Ref> stop_live_threads() {
  std::vector<Worker> all;
  {
    std::lock_guard<std::mutex> lock(workers_mutex());
    all.swap(workers());
  }
  // Nothing to stop: threading need not even be imported.
  if (all.empty()) return py::Ref::none();
  for (Worker& w : all) {
    py::Result<py::Ref> set = py::call_method<"set">(w.event);
    if (!set) return set;
  }
  py::Result<py::Ref> current = py::import_attr("threading", "current_thread");
  if (!current) return current;
  py::Result<py::Ref> me = py::call(*current);
  if (!me) return me;
  py::Ref timeout = py::Ref::steal(PyFloat_FromDouble(1.0));
  if (!timeout) return py::err(py::Error::fetch());
  for (Worker& w : all) {
    if (w.thread.get() == me->get()) continue;
    py::Result<py::Ref> joined = py::call_method<"join">(w.thread, timeout);
    if (!joined) return joined;
  }
  return py::Ref::none();
}

// The outermost displays drawing now, in the order they began to draw (the
// interpreter lock held), each with the process it began in. At exit those
// still drawing in this process are stopped: a program that ends without
// stopping its display (an uncaught exception, a start with no stop) gets
// its cursor back and its last frame ended by a line break, as a stop would
// leave them. A child of a fork leaves its parent's displays alone.
struct Drawing {
  py::Ref live;
  unsigned process;
};

std::vector<Drawing>& drawing() {
  static auto* displays = new std::vector<Drawing>();  // lives as long as the process
  return *displays;
}

void stopped_drawing(py::Borrowed self) {
  std::vector<Drawing>& all = drawing();
  for (auto it = all.begin(); it != all.end(); ++it) {
    if (it->live.get() != self.get()) continue;
    Drawing gone = std::move(*it);
    all.erase(it);
    return;
  }
}

// ---- Live

struct LiveState {
  std::string vertical_overflow = "ellipsis";
  py::Ref console;
  py::Ref renderable;
  py::Ref saved_stdout, saved_stderr;
  std::optional<std::pair<std::uint64_t, py::Ref>> worker;
  double refresh_per_second = 4.0;
  py::Ref get_renderable;
  bool screen = false;
  bool alt_screen = false;
  bool redirect_stdout = true;
  bool redirect_stderr = true;
  bool auto_refresh = true;
  bool started = false;
  bool transient = false;
  bool nested = false;
  bool hooked = false;
  // Within refresh's own print: the render hook may leave the return to the
  // region to the region itself, which then rewrites only what changed.
  bool refreshing = false;
  // While the console reads a line: a print erases the region and leaves it
  // off the screen, so that the prompt and what is typed stay on the last
  // line; the region is drawn again below them once the line is read.
  bool reading = false;
};

struct LiveObj {
  py::Ref lock;
  py::Ref live_render;
  std::unique_ptr<std::mutex> mutex = std::make_unique<std::mutex>();
  std::unique_ptr<LiveState> s = std::make_unique<LiveState>();

  template <typename F>
  decltype(auto) with(F&& f) const {
    std::lock_guard<std::mutex> g(*mutex);
    return f(*s);
  }

  int traverse(visitproc visit, void* arg) const {
    if (int e = lock.visit(visit, arg)) return e;
    if (int e = live_render.visit(visit, arg)) return e;
    std::unique_lock<std::mutex> g(*mutex, std::try_to_lock);
    if (!g.owns_lock()) return 0;
    if (int e = s->console.visit(visit, arg)) return e;
    if (int e = s->renderable.visit(visit, arg)) return e;
    return s->get_renderable.visit(visit, arg);
  }
  void clear() {
    py::Ref r, g;
    std::unique_lock<std::mutex> l(*mutex, std::try_to_lock);
    if (!l.owns_lock()) return;
    r = std::move(s->renderable);
    g = std::move(s->get_renderable);
    l.unlock();
  }
};

LiveObj& live_of(py::Borrowed self) { return *py::instance_value<LiveObj>(self); }

// Flags accept bool objects and NumPy booleans only.
py::Result<bool> flag_arg(py::Borrowed o, const char* name) {
  if (PyBool_Check(o.get())) return o.get() == Py_True;
  py::Result<py::Ref> module = py::getattr(py::Borrowed(reinterpret_cast<PyObject*>(Py_TYPE(o.get()))), "__module__");
  if (module) {
    py::Result<std::string> m = py::str_of(*module);
    if (m && *m == "numpy") return py::truth(o);
  }
  return py::err(py::not_an_instance(o, "bool").while_processing(name));
}

PyObject* assertion_error_type() { return PyExc_AssertionError; }

py::Result<double> number_arg(py::Borrowed o, const char* name) {
  py::Result<double> v = py::from_python<double>(o);
  if (!v) return py::err(std::move(v).error().while_processing(name));
  return *v;
}

// A refresh rate above 0 (NaN, 0 and negative rates are refused).
py::Result<double> rate_arg(py::Borrowed o) {
  py::Result<double> v = number_arg(o, "refresh_per_second");
  if (!v) return v;
  if (!(*v > 0)) return py::err(py::Error(&assertion_error_type, "refresh_per_second must be > 0"));
  return *v;
}

// Calls `obj.name(args...)` through Python attribute lookup, so overrides in
// subclasses take effect.
template <py::NameText Name, typename... A>
py::Result<py::Unit> call_own(py::Borrowed obj, const A&... args) {
  py::Result<py::Ref> r = py::call_method<Name>(obj, args...);
  if (!r) return py::err(std::move(r).error());
  return py::Unit{};
}

py::Result<py::Ref> empty_str() { return py::new_str(""); }

// The renderable to show: the callable's result, or the stored renderable,
// or "" when that is None or false.
py::Result<py::Ref> get_renderable(py::Borrowed self) {
  LiveObj& L = live_of(self);
  auto [fn, stored] = L.with([](LiveState& s) { return std::make_pair(s.get_renderable, s.renderable); });
  py::Ref value;
  if (fn) {
    py::Result<py::Ref> r = py::call(fn);
    if (!r) return r;
    value = std::move(*r);
  } else {
    value = stored ? stored : py::Ref::none();
  }
  if (value.is_none()) return empty_str();
  py::Result<bool> t = py::truth(value);
  if (!t) return py::err(std::move(t).error());
  if (!*t) return empty_str();
  return inert_message(value);
}

py::Result<py::Ref> renderable_prop(py::Borrowed self) {
  LiveObj& L = live_of(self);
  py::Ref console = L.with([](LiveState& s) { return s.console; });
  py::Result<std::vector<py::Ref>> stack = live_stack(console);
  if (!stack) return py::err(std::move(stack).error());
  py::Ref result;
  if (!stack->empty() && (*stack)[0].get() == self.get()) {
    std::vector<py::Ref> shown;
    for (const py::Ref& d : *stack) {
      py::Result<py::Ref> r = py::call_method<"get_renderable">(d);
      if (!r) return r;
      shown.push_back(std::move(*r));
    }
    py::Result<py::Ref> g = group(std::move(shown));
    if (!g) return g;
    result = std::move(*g);
  } else {
    py::Result<py::Ref> r = py::call_method<"get_renderable">(self);
    if (!r) return r;
    result = std::move(*r);
  }
  if (L.with([](LiveState& s) { return s.alt_screen; })) return screen::wrap(result);
  return result;
}

py::Result<LiveObj> make_live(py::Borrowed renderable, py::Borrowed console, py::Borrowed screen, py::Borrowed auto_refresh,
                              py::Borrowed refresh_per_second, py::Borrowed transient, py::Borrowed redirect_stdout,
                              py::Borrowed redirect_stderr, py::Borrowed vertical_overflow,
                              py::Borrowed get_renderable_fn) {
  LiveObj L;
  LiveState& s = *L.s;
  struct FlagArg {
    py::Borrowed value;
    const char* name;
    bool* field;
  } flags[] = {{screen, "screen", &s.screen},
               {auto_refresh, "auto_refresh", &s.auto_refresh},
               {transient, "transient", &s.transient},
               {redirect_stdout, "redirect_stdout", &s.redirect_stdout},
               {redirect_stderr, "redirect_stderr", &s.redirect_stderr}};
  for (FlagArg& f : flags) {
    py::Result<bool> v = flag_arg(f.value, f.name);
    if (!v) return py::err(std::move(v).error());
    *f.field = *v;
  }
  py::Result<double> rate = rate_arg(refresh_per_second);
  if (!rate) return py::err(std::move(rate).error());
  s.refresh_per_second = *rate;
  if (!PyUnicode_Check(vertical_overflow.get()))
    return py::err(py::not_an_instance(vertical_overflow, "str").while_processing("vertical_overflow"));
  py::Result<std::string> overflow = py::from_python<std::string>(vertical_overflow);
  if (!overflow) return py::err(std::move(overflow).error().while_processing("vertical_overflow"));
  s.vertical_overflow = *overflow;
  py::Result<py::Ref> c = console_or_global(console);
  if (!c) return py::err(std::move(c).error());
  s.console = std::move(*c);
  py::Ref first;
  if (get_renderable_fn && !get_renderable_fn.is_none()) {
    py::Result<py::Ref> r = py::call(get_renderable_fn);
    if (!r) return py::err(std::move(r).error());
    first = std::move(*r);
    s.get_renderable = py::Ref::borrow(get_renderable_fn);
  } else if (renderable) {
    first = py::Ref::borrow(renderable);
  }
  if (!first || first.is_none()) {
    first.reset();
  } else {
    py::Result<bool> t = py::truth(first);
    if (!t) return py::err(std::move(t).error());
    if (!*t) first.reset();
  }
  if (!first) {
    py::Result<py::Ref> e = empty_str();
    if (!e) return py::err(std::move(e).error());
    first = std::move(*e);
  }
  if (renderable && !renderable.is_none()) s.renderable = py::Ref::borrow(renderable);
  s.transient = s.transient || s.screen;
  py::Result<py::Ref> lock = rlock();
  if (!lock) return py::err(std::move(lock).error());
  L.lock = std::move(*lock);
  py::Result<py::Ref> region = live_render::create(first, s.vertical_overflow);
  if (!region) return py::err(std::move(region).error());
  L.live_render = std::move(*region);
  return L;
}

// ---- the refresh worker

struct WorkerBody {
  py::Ref event;
  py::Ref live;
  double period = 0.25;
  int traverse(visitproc visit, void* arg) const {
    if (int e = event.visit(visit, arg)) return e;
    return live.visit(visit, arg);
  }
  void clear() {
    event.reset();
    live.reset();
  }
};

py::Result<py::Ref> run_worker(const WorkerBody& self) {
  py::Ref event = self.event, live = self.live;
  if (!event || !live) return py::Ref::none();
  py::Ref period = py::Ref::steal(PyFloat_FromDouble(self.period));
  if (!period) return py::err(py::Error::fetch());
  LiveObj& L = live_of(live);
  for (;;) {
    py::Result<py::Ref> woke = py::call_method<"wait">(event, period);
    if (!woke) return woke;
    py::Result<bool> set = py::truth(*woke);
    if (!set) return py::err(std::move(set).error());
    if (*set) return py::Ref::none();
    py::Result<Held> held = hold(L.lock);
    if (!held) return py::err(std::move(held).error());
    py::Result<py::Ref> is_set = py::call_method<"is_set">(event);
    if (!is_set) return is_set;
    py::Result<bool> now_set = py::truth(*is_set);
    if (!now_set) return py::err(std::move(now_set).error());
    if (!*now_set) {
      py::Result<py::Unit> r = call_own<"refresh">(live);
      if (!r) return py::err(std::move(r).error());
    }
  }
}

const py::Class<WorkerBody>& worker_body_class() {
  static const py::Class<WorkerBody> cls("pyvorn.live._RefreshWorker", "The body of a live display's refresh thread.",
                                         {py::call<&run_worker>("__call__($self)")});
  return cls;
}

py::Result<py::Unit> start_thread(py::Borrowed self) {
  LiveObj& L = live_of(self);
  double rate = L.with([](LiveState& s) { return s.refresh_per_second; });
  double period = 1.0 / rate;
  py::Result<py::Ref> event_cls = py::import_attr("threading", "Event");
  if (!event_cls) return py::err(std::move(event_cls).error());
  py::Result<py::Ref> event = py::call(*event_cls);
  if (!event) return py::err(std::move(event).error());
  worker_body_class().type();
  py::Result<py::Ref> body =
      py::checked(py::to_python(WorkerBody{*event, py::Ref::borrow(self), period}));
  if (!body) return py::err(std::move(body).error());
  py::Result<std::uint64_t> id = start_worker(*body, *event);
  if (!id) return py::err(std::move(id).error());
  std::optional<std::pair<std::uint64_t, py::Ref>> old;
  L.with([&](LiveState& s) {
    old = std::exchange(s.worker, std::make_pair(*id, std::move(*event)));
    return 0;
  });
  return py::Unit{};
}

// ---- output redirection

struct FileProxy {
  py::Ref console;
  py::Ref file;
  // The lock of the display that put the proxy in place, held while the
  // proxy prints its lines: the print and the write at the end of the block
  // come before the display draws again or stops.
  py::Ref display_lock;
  std::unique_ptr<std::mutex> buffer_mutex = std::make_unique<std::mutex>();
  std::unique_ptr<std::string> buffer = std::make_unique<std::string>();
  std::unique_ptr<std::mutex> decoder_mutex = std::make_unique<std::mutex>();
  std::unique_ptr<vorn::AnsiDecoder> decoder = std::make_unique<vorn::AnsiDecoder>();
  int traverse(visitproc visit, void* arg) const {
    if (int e = console.visit(visit, arg)) return e;
    if (int e = display_lock.visit(visit, arg)) return e;
    return file.visit(visit, arg);
  }
  void clear() {}
};

// console.__enter__(); console.print(obj); console.__exit__(None, None, None):
// one write; the error of __exit__ wins over the error of print.
// With `crop` false the print leaves its lines whole: a live region crops its
// own lines, and the rewrite of its changed lines is one run of segments
// longer than a line.
py::Result<py::Unit> print_in_block(py::Borrowed console, py::Borrowed obj, bool crop = true) {
  // A console whose class keeps its own methods is printed to without the
  // calls through Python: the same print, in the same steps.
  if (!crop && pyvorn_native::console::own_print(console))
    return pyvorn_native::console::print_held_uncropped(console, obj);
  if (auto r = call_own<"__enter__">(console); !r) return r;
  py::Result<py::Unit> printed = crop ? call_own<"print">(console, obj) : [&]() -> py::Result<py::Unit> {
    py::Result<py::Ref> print = py::getattr_named<"print">(console);
    if (!print) return py::err(std::move(print).error());
    py::Result<py::Ref> done = py::call_kw(*print, {obj}, {{"crop", py::Borrowed(Py_False)}});
    if (!done) return py::err(std::move(done).error());
    return py::Unit{};
  }();
  py::Result<py::Unit> left = call_own<"__exit__">(console, py::Borrowed(Py_None), py::Borrowed(Py_None),
                                       py::Borrowed(Py_None));
  if (!left) return left;
  return printed;
}

// Whether an OSC 8 payload ("8;params;target") is plain printable text.
bool printable_link_payload(std::string_view payload) {
  return !vorn_ext::sanitize::has_terminal_controls(payload) && payload.find('\t') == std::string_view::npos;
}

// A redirected line made ready for the decoder. Redirected output is
// untrusted: only its colour and style sequences and its hyperlinks (OSC 8,
// ended by BEL or ESC \, with a printable payload) survive, as styles; every
// other control is dropped or made visible. Each hyperlink is handed on ended
// by ESC \, the form the decoder reads.
std::string redirected_for_decoder(std::string_view line) {
  std::size_t at = line.find("\x1b]8;");
  if (at == std::string_view::npos) return vorn_ext::sanitize::sanitize_ansi_for_decoder(line);
  std::string out;
  out.reserve(line.size());
  std::size_t done = 0;
  while (at != std::string_view::npos) {
    // The first terminator after the introducer ends the sequence; with none,
    // no later hyperlink on the line has one either.
    const std::size_t body = at + 4;
    std::size_t end = body;
    while (end < line.size() && line[end] != '\x07' && !(line[end] == '\x1b' && end + 1 < line.size() && line[end + 1] == '\\'))
      ++end;
    if (end == line.size()) break;
    const std::string_view payload = line.substr(at + 2, end - at - 2);
    const std::size_t after = end + (line[end] == '\x07' ? 1 : 2);
    if (printable_link_payload(payload)) {
      out += vorn_ext::sanitize::sanitize_ansi_for_decoder(line.substr(done, at - done));
      out += "\x1b]";
      out += payload;
      out += "\x1b\\";
      done = after;
    }
    at = line.find("\x1b]8;", after);
  }
  out += vorn_ext::sanitize::sanitize_ansi_for_decoder(line.substr(done));
  return out;
}

py::Result<vorn::Text> decode_lines(const FileProxy& self, const std::vector<std::string>& lines) {
  std::vector<vorn::Text> decoded;
  {
    std::lock_guard<std::mutex> g(*self.decoder_mutex);
    for (const std::string& l : lines) decoded.push_back(self.decoder->decode_line(redirected_for_decoder(l)));
  }
  return vorn::Text("\n").join(decoded);
}

py::Result<Py_ssize_t> proxy_write(const FileProxy& self, py::Borrowed text) {
  if (!PyUnicode_Check(text.get())) {
    py::Result<py::Ref> n = py::getattr(py::Borrowed(reinterpret_cast<PyObject*>(Py_TYPE(text.get()))), "__name__");
    std::string name;
    if (n) {
      py::Result<std::string> s = py::str_of(*n);
      if (s) name = std::move(*s);
    }
    return py::err(py::type_error(fmt::format("write() argument must be str, not {}", name)));
  }
  py::Result<std::string_view> utf8 = py::from_python<std::string_view>(text);
  if (!utf8) return py::err(std::move(utf8).error());
  Py_ssize_t count = PyUnicode_GetLength(text.get());
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> g(*self.buffer_mutex);
    std::string_view rest = *utf8;
    for (;;) {
      std::size_t nl = rest.find('\n');
      if (nl == std::string_view::npos) {
        self.buffer->append(rest);
        break;
      }
      std::string line = std::move(*self.buffer);
      self.buffer->clear();
      line.append(rest.substr(0, nl));
      // "\r\n" ends a line; the carriage return overwrites nothing.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(std::move(line));
      rest.remove_prefix(nl + 1);
    }
  }
  if (lines.empty()) return count;
  py::Result<vorn::Text> joined = decode_lines(self, lines);
  if (!joined) return py::err(std::move(joined).error());
  py::Result<py::Ref> t = new_text(std::move(*joined));
  if (!t) return py::err(std::move(t).error());
  py::Result<Held> held = hold(self.display_lock);
  if (!held) return py::err(std::move(held).error());
  if (auto r = print_in_block(self.console, *t); !r) return py::err(std::move(r).error());
  return count;
}

// Each item written in turn, as a stream's writelines does: read from the
// file instead, the lines would reach the terminal past the display.
py::Result<py::Unit> proxy_writelines(const FileProxy& self, py::Borrowed lines) {
  py::Result<py::Ref> iterator = py::checked(PyObject_GetIter(lines.get()));
  if (!iterator) return py::err(std::move(iterator).error());
  for (;;) {
    py::Ref item = py::Ref::steal(PyIter_Next(iterator->get()));
    if (!item) {
      if (PyErr_Occurred()) return py::err(py::Error::fetch());
      return py::Unit{};
    }
    if (py::Result<Py_ssize_t> r = proxy_write(self, item); !r) return py::err(std::move(r).error());
  }
}

// The longest tail a flush holds back: an escape sequence longer than this is
// not one being written in pieces, and each flush looks at no more than this
// much of the buffer, so that many flushes of a long line cost linear time.
constexpr std::size_t MOST_HELD = 4096;

// Where the tail of an unfinished line that cannot be shown yet begins: an
// escape sequence cut short (the rest of it comes with the next write) or a
// final carriage return (what follows it overwrites the line). The size of
// `text` when the whole of it can be shown.
std::size_t held_tail(std::string_view text) {
  if (text.empty()) return 0;
  if (text.back() == '\r') return text.size() - 1;
  const std::size_t from = text.size() > MOST_HELD ? text.size() - MOST_HELD : 0;
  const std::string_view tail = text.substr(from);
  const std::size_t esc = tail.rfind('\x1b');
  if (esc == std::string_view::npos) return text.size();
  const std::string_view rest = tail.substr(esc + 1);
  if (rest.empty() || rest == "(") {
    // A lone final ESC may begin the ESC \ that ends a hyperlink.
    if (rest.empty() && esc > 0) {
      const std::size_t osc = tail.rfind('\x1b', esc - 1);
      if (osc != std::string_view::npos && tail.substr(osc + 1, 1) == "]" &&
          tail.substr(osc, esc - osc).find('\x07') == std::string_view::npos)
        return from + osc;
    }
    return from + esc;
  }
  if (rest.front() == '[') {
    std::size_t j = 1;
    while (j < rest.size() && rest[j] >= 0x20 && rest[j] <= 0x3f) ++j;
    return j == rest.size() ? from + esc : text.size();
  }
  if (rest.front() == ']') return rest.find('\x07') == std::string_view::npos ? from + esc : text.size();
  return text.size();
}

// The unfinished line is printed as text (decoded like complete lines), never
// read as console markup. Unless `whole`, a tail that cannot be shown yet
// stays in the buffer for the next write to finish.
py::Result<py::Unit> proxy_flush_text(const FileProxy& self, bool whole) {
  std::string rest;
  {
    std::lock_guard<std::mutex> g(*self.buffer_mutex);
    rest.swap(*self.buffer);
    const std::size_t keep = whole ? rest.size() : held_tail(rest);
    if (keep < rest.size()) {
      self.buffer->assign(rest, keep);
      rest.resize(keep);
    }
  }
  // The last flush: a final carriage return leaves the line as it is.
  while (whole && !rest.empty() && rest.back() == '\r') rest.pop_back();
  if (rest.empty()) return py::Unit{};
  py::Result<vorn::Text> text = decode_lines(self, {rest});
  if (!text) return py::err(std::move(text).error());
  py::Result<py::Ref> t = new_text(std::move(*text));
  if (!t) return py::err(std::move(t).error());
  return call_own<"print">(self.console, *t);
}

py::Result<py::Unit> proxy_flush(const FileProxy& self) { return proxy_flush_text(self, false); }

py::Result<py::Ref> proxy_fileno(const FileProxy& self) { return py::call_method<"fileno">(self.file); }
py::Result<bool> proxy_isatty(const FileProxy& self) {
  py::Result<py::Ref> r = py::call_method<"isatty">(self.file);
  if (!r) return py::err(std::move(r).error());
  return py::truth(*r);
}
py::Ref proxied_file(const FileProxy& self) { return self.file; }

PyObject* proxy_getattro(PyObject* self, PyObject* name) {
  try {
    if (!PyUnicode_Check(name)) return py::raise(py::not_an_instance(name, "str"));
    py::Result<py::Ref> own = py::checked(PyObject_GenericGetAttr(self, name));
    if (own) return own->release();
    py::Error e = std::move(own).error();
    if (!e.matches(PyExc_AttributeError)) return py::raise(std::move(e));
    FileProxy* p = py::instance_value<FileProxy>(self);
    if (!p) return py::raise(std::move(e));
    return PyObject_GetAttr(p->file.get(), name);
  } catch (...) {
    py::raise_current_cxx_exception();
    return nullptr;
  }
}

const py::Class<FileProxy>& file_proxy_class() {
  static const py::Class<FileProxy> cls(
      "pyvorn.live._FileProxy",
      "`pyvorn.file_proxy.FileProxy`: `sys.stdout` / `sys.stderr` while a display\nruns; each complete line is "
      "printed through the console, above it.",
      {
          py::method<&proxy_write>("write", "write($self, text)", "Write `text` above the live display; returns the characters written."),
          py::method<&proxy_writelines>("writelines", "writelines($self, lines)", "Write each of `lines` above the live display."),
          py::method<&proxy_flush>("flush", "flush($self)", "Write out what was written so far, above the live display."),
          py::method<&proxy_fileno>("fileno", "fileno($self)", "The file descriptor of the file behind the display."),
          py::method<&proxy_isatty>("isatty", "isatty($self)", "Whether the file behind the display is a terminal."),
          py::getter<&proxied_file>("vorn_proxied_file", ""),
          py::detail::slot_row(Py_tp_getattro, reinterpret_cast<void*>(&proxy_getattro)),
      },
      {.subclassable = false});
  return cls;
}

py::Result<py::Unit> install_hook(py::Borrowed self) {
  LiveObj& L = live_of(self);
  py::Ref console = L.with([](LiveState& s) {
    s.hooked = true;
    return s.console;
  });
  return call_own<"push_render_hook">(console, self);
}

// Whether `stream.isatty()` says it is a terminal; `otherwise` when the
// stream has no such method or the call fails (the failure is dropped).
bool stream_is_terminal(py::Borrowed stream, bool otherwise) {
  py::Result<py::Ref> answer = py::call_method<"isatty">(stream);
  if (!answer) {
    PyErr_Clear();
    return otherwise;
  }
  py::Result<bool> yes = py::truth(*answer);
  if (!yes) {
    PyErr_Clear();
    return otherwise;
  }
  return *yes;
}

py::Result<py::Unit> enable_redirect_io(py::Borrowed self) {
  LiveObj& L = live_of(self);
  auto [console, out, err_] =
      L.with([](LiveState& s) { return std::make_tuple(s.console, s.redirect_stdout, s.redirect_stderr); });
  py::Result<bool> terminal = flag<"is_terminal">(console);
  if (!terminal) return py::err(std::move(terminal).error());
  if (!*terminal) return py::Unit{};
  py::Result<py::Ref> sys = py::import("sys");
  if (!sys) return py::err(std::move(sys).error());
  py::Result<py::Ref> console_file = py::getattr(console, "file");
  if (!console_file) return py::err(std::move(console_file).error());
  const bool console_on_terminal = stream_is_terminal(*console_file, false);
  const std::pair<const char*, bool> streams[] = {{"stdout", out}, {"stderr", err_}};
  for (auto [name, wanted] : streams) {
    py::Result<py::Ref> current = py::getattr(*sys, name);
    if (!current) return py::err(std::move(current).error());
    if (!wanted) continue;
    if (py::instance_value<FileProxy>(*current)) continue;
    // A stream sent to a file or a pipe while the display draws on a
    // terminal (`prog > out.txt`, the display on stderr) cannot tear the
    // display: what is written to it goes where it was sent, not above the
    // display on the terminal.
    if (current->get() != console_file->get() && console_on_terminal && !stream_is_terminal(*current, true))
      continue;
    file_proxy_class().type();
    py::Result<py::Ref> proxy = py::checked(py::to_python(FileProxy{console, *current, L.lock}));
    if (!proxy) return py::err(std::move(proxy).error());
    if (PyObject_SetAttrString(sys->get(), name, proxy->get()) < 0) return py::err(py::Error::fetch());
    py::Ref old;
    L.with([&](LiveState& s) {
      py::Ref& slot = std::string_view(name) == "stdout" ? s.saved_stdout : s.saved_stderr;
      old = std::exchange(slot, std::move(*current));
      return 0;
    });
  }
  return py::Unit{};
}

// Puts the saved streams back, flushing the proxies they replace.
py::Result<py::Unit> restore_streams(LiveObj& L) {
  py::Result<py::Ref> sys = py::import("sys");
  if (!sys) return py::err(std::move(sys).error());
  auto [out, err_] = L.with([](LiveState& s) { return std::make_pair(std::move(s.saved_stdout), std::move(s.saved_stderr)); });
  const std::pair<const char*, py::Ref*> streams[] = {{"stdout", &out}, {"stderr", &err_}};
  for (auto [name, saved] : streams) {
    if (!*saved) continue;
    py::Result<py::Ref> current = py::getattr(*sys, name);
    if (!current) return py::err(std::move(current).error());
    if (PyObject_SetAttrString(sys->get(), name, saved->get()) < 0) return py::err(py::Error::fetch());
    if (FileProxy* p = py::instance_value<FileProxy>(*current)) {
      if (auto r = proxy_flush_text(*p, true); !r) return r;
    }
  }
  return py::Unit{};
}

// ---- Live methods

// Undoes a start that failed part of the way, so that the display is not left
// marked as started, on the live stack or hooked. Errors here are dropped:
// the caller raises the error that made the start fail.
void roll_back_start(py::Borrowed self, bool on_stack) {
  LiveObj& L = live_of(self);
  auto [console, hooked, alt] = L.with([](LiveState& s) {
    s.started = false;
    bool h = std::exchange(s.hooked, false);
    bool a = std::exchange(s.alt_screen, false);
    return std::make_tuple(s.console, h, a);
  });
  auto drop = [](auto r) {
    (void)r;
  };
  stopped_drawing(self);
  drop(restore_streams(L));
  if (hooked) drop(call_own<"pop_render_hook">(console));
  if (on_stack) {
    drop(call_own<"clear_live">(console));
    drop(call_own<"show_cursor">(console, py::Borrowed(Py_True)));
  }
  if (alt) drop(call_own<"set_alt_screen">(console, py::Borrowed(Py_False)));
}

// What the outermost display does on its console when it begins to draw:
// the alternate screen (with `screen`), the cursor hidden, the render hook
// and the standard streams.
py::Result<py::Unit> take_the_console(py::Borrowed self, LiveObj& L, py::Borrowed console) {
  if (L.with([](LiveState& s) { return s.screen; })) {
    py::Result<py::Ref> alt = py::call_method<"set_alt_screen">(console, py::Borrowed(Py_True));
    if (!alt) return py::err(std::move(alt).error());
    py::Result<bool> on = py::truth(*alt);
    if (!on) return py::err(std::move(on).error());
    L.with([&](LiveState& s) { return s.alt_screen = *on; });
  }
  if (auto r = call_own<"show_cursor">(console, py::Borrowed(Py_False)); !r) return r;
  stopped_drawing(self);
  drawing().push_back(Drawing{py::Ref::borrow(self), py::fork_generation()});
  if (auto r = install_hook(self); !r) return r;
  return enable_redirect_io(self);
}

py::Result<py::Unit> start(py::Borrowed self, bool refresh) {
  LiveObj& L = live_of(self);
  py::Result<Held> held = hold(L.lock);
  if (!held) return py::err(std::move(held).error());
  auto [already, console] = L.with([](LiveState& s) {
    bool was = std::exchange(s.started, true);
    return std::make_pair(was, s.console);
  });
  if (already) return py::Unit{};
  py::Result<py::Ref> first = py::call_method<"set_live">(console, self);
  if (!first) {
    roll_back_start(self, false);
    return py::err(std::move(first).error());
  }
  py::Result<bool> outermost = py::truth(*first);
  if (!outermost) {
    roll_back_start(self, true);
    return py::err(std::move(outermost).error());
  }
  if (!*outermost) {
    L.with([](LiveState& s) { return s.nested = true; });
    return py::Unit{};
  }
  if (auto r = take_the_console(self, L, console); !r) {
    roll_back_start(self, true);
    return r;
  }
  if (refresh) {
    if (auto r = call_own<"refresh">(self); !r) {
      if (auto s = call_own<"stop">(self); !s) return s;
      return r;
    }
  }
  if (L.with([](LiveState& s) { return s.auto_refresh; })) {
    if (auto r = start_thread(self); !r) {
      roll_back_start(self, true);
      return r;
    }
  }
  return py::Unit{};
}

// Takes the display off its console's live stack: with `clear_live` when it
// is the top entry (displays stopped in the reverse order of their starts),
// else where it stands: threads stop their displays in any order.
py::Result<py::Unit> leave_the_stack(py::Borrowed self, py::Borrowed console) {
  py::Result<std::vector<py::Ref>> stack = live_stack(console);
  if (!stack) return py::err(std::move(stack).error());
  if (!stack->empty() && stack->back().get() != self.get() && console::remove_live(console, self)) return py::Unit{};
  return call_own<"clear_live">(console);
}

// After the outermost display stopped while displays started after it still
// run: the first of them becomes the outermost and draws them from now on.
py::Result<py::Unit> hand_over(py::Borrowed console) {
  py::Result<std::vector<py::Ref>> stack = live_stack(console);
  if (!stack) return py::err(std::move(stack).error());
  if (stack->empty()) return py::Unit{};
  const py::Ref next = (*stack)[0];
  LiveObj* N = py::instance_value<LiveObj>(next);
  if (!N) return py::Unit{};
  py::Result<Held> held = hold(N->lock);
  if (!held) return py::err(std::move(held).error());
  const bool takes = N->with([](LiveState& s) { return s.started && std::exchange(s.nested, false); });
  if (!takes) return py::Unit{};
  if (auto r = take_the_console(next, *N, console); !r) return r;
  if (auto r = call_own<"refresh">(next); !r) return r;
  if (N->with([](LiveState& s) { return s.auto_refresh; })) return start_thread(next);
  return py::Unit{};
}

// The console's width now, and whether its terminal rewraps the rows drawn
// before when it narrows: what a frame drawn earlier covers now.
std::pair<std::size_t, bool> drawn_at(py::Borrowed console) {
  py::Result<py::Ref> width = py::getattr_named<"width">(console);
  if (!width) return {0, false};
  py::Result<std::size_t> cells = py::from_python<std::size_t>(*width);
  if (!cells) return {0, false};
  return {*cells, live_render::terminal_reflows()};
}

py::Result<py::Unit> refresh(py::Borrowed self) {
  LiveObj& L = live_of(self);
  py::Result<Held> held = hold(L.lock);
  if (!held) return py::err(std::move(held).error());
  py::Result<py::Ref> shown = py::getattr_named<"renderable">(self);
  if (!shown) return py::err(std::move(shown).error());
  live_render::set(L.live_render, *shown);
  auto [console, nested, started, transient] =
      L.with([](LiveState& s) { return std::make_tuple(s.console, s.nested, s.started, s.transient); });
  if (nested) {
    py::Result<std::vector<py::Ref>> stack = live_stack(console);
    if (!stack) return py::err(std::move(stack).error());
    // First on the stack and still nested: the outermost has just stopped
    // and hands the drawing over to this display.
    if (!stack->empty() && (*stack)[0].get() != self.get()) return call_own<"refresh">((*stack)[0]);
    return py::Unit{};
  }
  py::Result<bool> terminal = flag<"is_terminal">(console);
  if (!terminal) return py::err(std::move(terminal).error());
  bool dumb = false;
  if (*terminal) {
    py::Result<bool> d = flag<"is_dumb_terminal">(console);
    if (!d) return py::err(std::move(d).error());
    dumb = *d;
  }
  bool write = (*terminal && !dumb) || (!started && !transient);
  if (!write) return py::Unit{};
  py::Result<py::Ref> reset = new_control("");
  if (!reset) return py::err(std::move(reset).error());
  L.with([](LiveState& s) { return s.refreshing = true; });
  py::Result<py::Unit> printed = print_in_block(console, *reset, false);
  L.with([](LiveState& s) { return s.refreshing = false; });
  return printed;
}

py::Result<py::Unit> stop(py::Borrowed self) {
  LiveObj& L = live_of(self);
  std::optional<Worker> worker;
  py::Result<py::Unit> outcome = py::Unit{};
  {
    py::Result<Held> held = hold(L.lock);
    if (!held) return py::err(std::move(held).error());
    auto [was, console] = L.with([](LiveState& s) { return std::make_pair(std::exchange(s.started, false), s.console); });
    if (!was) return py::Unit{};
    if (auto r = leave_the_stack(self, console); !r) return r;
    auto [transient, nested] = L.with([](LiveState& s) { return std::make_pair(s.transient, s.nested); });
    if (nested) {
      L.with([](LiveState& s) { return s.nested = false; });
      if (!transient) {
        py::Result<py::Ref> shown = py::getattr_named<"renderable">(self);
        if (!shown) return py::err(std::move(shown).error());
        return call_own<"print">(console, *shown);
      }
      return py::Unit{};
    }
    auto w = L.with([](LiveState& s) { return std::exchange(s.worker, std::nullopt); });
    bool signalled = true;
    if (w) {
      py::Result<std::optional<Worker>> got = signal_worker(w->first);
      if (!got) {
        outcome = py::err(std::move(got).error());
        signalled = false;
      } else {
        worker = std::move(*got);
      }
    }
    if (signalled) {
      bool alt = L.with([](LiveState& s) {
        s.vertical_overflow = "visible";
        return s.alt_screen;
      });
      if (!alt) outcome = call_own<"refresh">(self);
      stopped_drawing(self);
      auto rest = [&]() -> py::Result<py::Unit> {
        if (auto r = restore_streams(L); !r) return r;
        if (L.with([](LiveState& s) { return std::exchange(s.hooked, false); })) {
          if (auto r = call_own<"pop_render_hook">(console); !r) return r;
        }
        // The last frame ends without a line break; later output starts
        // below it (on a terminal, and also in a file that got the frame).
        if (!alt && live_render::height(L.live_render) > 0) {
          py::Result<bool> terminal = flag<"is_terminal">(console);
          if (!terminal) return py::err(std::move(terminal).error());
          bool written = *terminal || !transient;
          if (written) {
            if (auto r = call_own<"line">(console); !r) return r;
          }
        }
        if (auto r = call_own<"show_cursor">(console, py::Borrowed(Py_True)); !r) return r;
        if (alt) {
          L.with([](LiveState& s) { return s.alt_screen = false; });
          return call_own<"set_alt_screen">(console, py::Borrowed(Py_False));
        }
        if (transient) {
          const auto [width, reflows] = drawn_at(console);
          return control(console, live_render::restore_codes(L.live_render, width, reflows));
        }
        return py::Unit{};
      };
      if (auto r = rest(); !r) outcome = std::move(r);
    }
  }
  if (outcome) {
    py::Ref console = L.with([](LiveState& s) { return s.console; });
    outcome = hand_over(console);
  }
  if (worker) {
    py::Result<py::Ref> owned = py::call_method<"_is_owned">(L.lock);
    if (!owned) return py::err(std::move(owned).error());
    py::Result<bool> still = py::truth(*owned);
    if (!still) return py::err(std::move(still).error());
    if (*still) {
      requeue_worker(std::move(*worker));
    } else if (auto r = join_worker(std::move(*worker)); !r) {
      return r;
    }
  }
  return outcome;
}

py::Result<py::Unit> update(py::Borrowed self, py::Borrowed renderable, bool refresh_now) {
  LiveObj& L = live_of(self);
  py::Ref value = py::Ref::borrow(renderable);
  if (PyUnicode_Check(renderable.get())) {
    py::Ref console = L.with([](LiveState& s) { return s.console; });
    py::Result<py::Ref> inert = inert_message(renderable);
    if (!inert) return py::err(std::move(inert).error());
    py::Result<py::Ref> r = py::call_method<"render_str">(console, *inert);
    if (!r) return py::err(std::move(r).error());
    value = std::move(*r);
  }
  py::Result<Held> held = hold(L.lock);
  if (!held) return py::err(std::move(held).error());
  py::Ref old;
  L.with([&](LiveState& s) {
    old = std::exchange(s.renderable, std::move(value));
    return 0;
  });
  old.reset();
  if (refresh_now) return call_own<"refresh">(self);
  return py::Unit{};
}

py::Result<py::Ref> enter(py::Borrowed self) {
  bool has = live_of(self).with([](LiveState& s) { return static_cast<bool>(s.renderable); });
  if (auto r = call_own<"start">(self, py::Borrowed(has ? Py_True : Py_False)); !r) return py::err(std::move(r).error());
  return py::Ref::borrow(self);
}

py::Result<py::Unit> exit_(py::Borrowed self, py::Borrowed) { return call_own<"stop">(self); }

// `_reading_input(True)` before the console shows a prompt and reads a line,
// `_reading_input(False)` after: the display's lock is held in between (no
// refresh draws over the line being typed, and other threads' prints wait),
// and the display is drawn again below the line at the end.
py::Result<py::Unit> reading_input(py::Borrowed self, bool begins) {
  LiveObj& L = live_of(self);
  if (begins) {
    py::Result<py::Ref> got = py::call_method<"acquire">(L.lock);
    if (!got) return py::err(std::move(got).error());
    L.with([](LiveState& s) { return s.reading = true; });
    return py::Unit{};
  }
  const bool was = L.with([](LiveState& s) { return std::exchange(s.reading, false); });
  if (!was) return py::Unit{};
  py::Result<py::Ref> released = py::call_method<"release">(L.lock);
  if (!released) return py::err(std::move(released).error());
  const bool started = L.with([](LiveState& s) { return s.started; });
  return started ? refresh(self) : py::Result<py::Unit>(py::Unit{});
}

py::Result<py::Ref> process_renderables(py::Borrowed self, py::Borrowed renderables) {
  LiveObj& L = live_of(self);
  py::Result<Held> held = hold(L.lock);
  if (!held) return py::err(std::move(held).error());
  std::vector<py::Ref> items;
  py::Result<py::Unit> it = py::for_each(renderables, [&](py::Borrowed o) -> py::Result<py::Unit> {
    items.push_back(py::Ref::borrow(o));
    return py::Unit{};
  });
  if (!it) return py::err(std::move(it).error());
  auto [console, alt, started, transient, overflow, refreshing, reading] = L.with([](LiveState& s) {
    return std::make_tuple(s.console, s.alt_screen, s.started, s.transient, s.vertical_overflow,
                           std::exchange(s.refreshing, false), s.reading);
  });
  live_render::set_overflow(L.live_render, overflow);
  py::Result<bool> interactive = flag<"is_interactive">(console);
  if (!interactive) return py::err(std::move(interactive).error());
  py::Ref list = py::Ref::steal(PyList_New(0));
  if (!list) return py::err(py::Error::fetch());
  auto append = [&](py::Borrowed o) -> bool { return PyList_Append(list.get(), o.get()) == 0; };
  if (*interactive) {
    const auto [width, reflows] = alt ? std::pair<std::size_t, bool>{0, false} : drawn_at(console);
    // A refresh alone (nothing printed above the display) lets the region
    // rewrite only the lines that changed.
    // A recording console keeps whole frames.
    bool recording = true;
    if (!alt && refreshing && items.size() == 1) {
      py::Result<bool> record = flag<"record">(console);
      if (!record) return py::err(std::move(record).error());
      recording = *record;
    }
    if (!alt && refreshing && items.size() == 1 && !recording) {
      live_render::redraw_changed(L.live_render, width, reflows);
      if (!append(L.live_render)) return py::err(py::Error::fetch());
      return list;
    }
    std::string reset =
        alt ? vorn::Control::home().segment.text : live_render::position_codes(L.live_render, width, reflows);
    py::Result<py::Ref> c = new_control(std::move(reset));
    if (!c) return c;
    if (!append(*c)) return py::err(py::Error::fetch());
    for (const py::Ref& o : items)
      if (!append(o)) return py::err(py::Error::fetch());
    if (reading && !alt) {
      live_render::forget(L.live_render);
      return list;
    }
    if (!append(L.live_render)) return py::err(py::Error::fetch());
  } else {
    for (const py::Ref& o : items)
      if (!append(o)) return py::err(py::Error::fetch());
    if (!started && !transient && !append(L.live_render)) return py::err(py::Error::fetch());
  }
  return list;
}

// ---- properties

py::Ref console_get(const LiveObj& L) { return L.with([](LiveState& s) { return s.console; }); }
void console_set(const LiveObj& L, py::Borrowed v) {
  py::Ref old;
  L.with([&](LiveState& s) {
    old = std::exchange(s.console, py::Ref::borrow(v));
    return 0;
  });
}
bool is_started(const LiveObj& L) { return L.with([](LiveState& s) { return s.started; }); }
bool auto_refresh_get(const LiveObj& L) { return L.with([](LiveState& s) { return s.auto_refresh; }); }
void auto_refresh_set(const LiveObj& L, bool v) { L.with([&](LiveState& s) { return s.auto_refresh = v; }); }
bool transient_get(const LiveObj& L) { return L.with([](LiveState& s) { return s.transient; }); }
void transient_set(const LiveObj& L, bool v) { L.with([&](LiveState& s) { return s.transient = v; }); }
double rate_get(const LiveObj& L) { return L.with([](LiveState& s) { return s.refresh_per_second; }); }
py::Result<py::Unit> rate_set(const LiveObj& L, py::Borrowed v) {
  py::Result<double> r = rate_arg(v);
  if (!r) return py::err(std::move(r).error());
  L.with([&](LiveState& s) { return s.refresh_per_second = *r; });
  return py::Unit{};
}
std::string overflow_get(const LiveObj& L) { return L.with([](LiveState& s) { return s.vertical_overflow; }); }
void overflow_set(const LiveObj& L, std::string v) {
  L.with([&](LiveState& s) {
    s.vertical_overflow = std::move(v);
    return 0;
  });
}
py::Ref ipy_widget(const LiveObj&) { return py::Ref::none(); }
py::Ref live_render_get(const LiveObj& L) { return L.live_render; }
py::Ref lock_get(const LiveObj& L) { return L.lock; }

const py::Class<LiveObj>& live_class() {
  static const py::Class<LiveObj> cls(
      "pyvorn.live.Live", "`pyvorn.live.Live`: a renderable kept on the terminal and redrawn as it\nchanges (`with Live(table):`, `live.update(...)`)."
      "\n"
      "\n"
      "Arguments:\n"
      "  renderable=None         what to show, or None.\n"
      "  console=None            the console to draw on, or None for the global one.\n"
      "  screen=False            draw on the alternate screen.\n"
      "  auto_refresh=True       start a refresh thread (next start).\n"
      "  refresh_per_second=4.0  refreshes per second (next start).\n"
      "  transient=False         remove the display when it stops.\n"
      "  redirect_stdout=True    print what is written to sys.stdout above the\n"
      "                          display.\n"
      "  redirect_stderr=True    print what is written to sys.stderr above the\n"
      "                          display.\n"
      "  vertical_overflow=\"ellipsis\"\n"
      "                          \"crop\", \"ellipsis\" or \"visible\" for a renderable\n"
      "                          taller than the terminal.\n"
      "  get_renderable=None     a callable returning what to show on each refresh,\n"
      "                          or None.",
      {
          py::init<&make_live>(
              "Live(renderable=None, *, console=None, screen=False, auto_refresh=True, refresh_per_second=4.0, "
              "transient=False, redirect_stdout=True, redirect_stderr=True, vertical_overflow=\"ellipsis\", "
              "get_renderable=None)"),
          py::method<&start>("start", "start($self, refresh=False)",
                             "Start the display (drawing it now with `refresh=True`)."
                             "\n"
                             "\n"
                             "Arguments:\n"
                             "  refresh=False  draw the display at once."),
          py::method<&stop>("stop", "stop($self)", "Stop the display, leaving its last frame (or nothing, if transient)."),
          py::method<&update>("update", "update($self, renderable, *, refresh=False)",
                              "Show a new renderable (a `str` is rendered as console markup now)."
                              "\n"
                              "\n"
                              "Arguments:\n"
                              "  renderable     what to show.\n"
                              "  refresh=False  redraw now."),
          py::method<&refresh>("refresh", "refresh($self)", "Draw the display now."),
          py::method<&reading_input>("_reading_input", "_reading_input($self, begins)",
                                     "Around a line read by the console: the display off the screen while it is read."),
          py::method<&enter>("__enter__", "__enter__($self)", ""),
          py::method<&exit_>("__exit__", "__exit__($self, *_args)", ""),
          py::method<&get_renderable>("get_renderable", "get_renderable($self)",
                                      "The renderable to show: the one given, or what `get_renderable` returns, or "
                                      "the empty string."),
          py::method<&process_renderables>(
              "process_renderables", "process_renderables($self, renderables)",
              "The render hook: the renderables a print made during the display\nprints (a cursor reset first and the "
              "display last, on a terminal)."),
          py::property<&console_get, &console_set>("console", "The console the display draws on."),
          py::getter<&is_started>("is_started", "Whether the display runs."),
          py::property<&auto_refresh_get, &auto_refresh_set>("auto_refresh", "Start a refresh thread (next start)."),
          py::property<&transient_get, &transient_set>("transient", "Remove the display when it stops."),
          py::property<&rate_get, &rate_set>("refresh_per_second", "Refreshes per second (next start)."),
          py::property<&overflow_get, &overflow_set>("vertical_overflow",
                                                     "\"crop\", \"ellipsis\" or \"visible\" for a tall renderable."),
          py::getter<&ipy_widget>("ipy_widget", "Always None."),
          py::getter<&live_render_get>("_live_render", "The LiveRender that draws the region."),
          py::getter<&lock_get>("_lock", "The display's re-entrant lock."),
          py::getter<&renderable_prop>(
              "renderable",
              "What the display shows: its renderable, all of the stacked displays'\nwhen it is the outermost, in a "
              "`Screen` on the alternate screen."),
      },
      {.subclassable = true, .weakrefs = true});
  return cls;
}

py::Result<py::Ref> stop_live_threads_fn() { return stop_live_threads(); }

// At exit: stops the displays still drawing, the last to begin first (one
// that hands over to a display started after it adds that one, stopped in
// turn). What fails (a console whose file was closed) is let go: nothing can
// be done about it by then.
PyObject* stop_drawing_displays(PyObject*, PyObject*) {
  while (!drawing().empty()) {
    const Drawing last = drawing().back();
    stopped_drawing(last.live);
    if (last.process != py::fork_generation()) continue;
    if (auto r = call_own<"stop">(last.live); !r) (void)std::move(r).error();
  }
  Py_RETURN_NONE;
}

}  // namespace

py::Ref hook_lock(py::Borrowed hook) {
  const LiveObj* L = py::instance_value<LiveObj>(hook);
  return L ? L->lock : py::Ref();
}

namespace live_display {

py::Result<py::Unit> register_(PyObject* module) {
  if (auto r = py::add_class_later<&live_class>(module, "Live"); !r) return r;
  if (auto r = py::add_class_later<&file_proxy_class>(module, "_FileProxy"); !r) return r;
  static const py::Functions fns{{
      py::function<&stop_live_threads_fn>("_stop_live_threads", "_stop_live_threads()",
                                          "At interpreter exit: stop every refresh thread still running."),
  }};
  if (auto r = py::add_functions(module, fns); !r) return r;
  py::Result<py::Ref> fn = py::getattr_named<"_stop_live_threads">(module);
  if (!fn) return py::err(std::move(fn).error());
  py::Result<py::Ref> reg = py::import_attr("atexit", "register");
  if (!reg) return py::err(std::move(reg).error());
  py::Result<py::Ref> done = py::call(*reg, *fn);
  if (!done) return py::err(std::move(done).error());
  // Registered after _stop_live_threads, so run before it.
  static PyMethodDef def = {"_stop_drawing_displays", &stop_drawing_displays, METH_NOARGS, nullptr};
  py::Ref displays = py::Ref::steal(PyCFunction_New(&def, nullptr));
  if (!displays) return py::err(py::Error::fetch());
  done = py::call(*reg, displays);
  if (!done) return py::err(std::move(done).error());
  return py::Unit{};
}

}  // namespace live_display

}  // namespace pyvorn_native::live
