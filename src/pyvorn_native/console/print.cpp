// The print road of the Python console: collection of print items, render
// hooks and the items they see, rendering and measuring without printing,
// direct output, screen updates and print_json.
#include <fmt/format.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "pyvorn_native/console/internal.h"
#include "pyvorn_native/convert.h"
#include "pyvorn_native/errors.h"
#include "pyvorn_native/limits.h"
#include "pyvorn_native/protocol/measurement.h"
#include "pyvorn_native/protocol/options.h"
#include "pyvorn_native/renderable/cast.h"
#include "pyvorn_native/renderable/object.h"
#include "pyvorn_native/renderable/registry.h"
#include "pyvorn_native/renderable/state.h"
#include "pyvorn_native/renderable/str.h"
#include "pyvorn_native/segment/segment.h"
#include "pyvorn_native/style/convert.h"
#include "pyvorn_native/text/text.h"
#include "vorn/align.h"
#include "vorn/highlighter.h"
#include "vorn/json_render.h"
#include "vorn/log_render.h"
#include "vorn/styled.h"
#include "vorn/table.h"
#include "vorn/regex.h"
#include "vorn/text_render.h"

namespace pyvorn_native::console {

namespace {

using Segments = std::vector<vorn::Segment>;
using RenderablePtr = std::unique_ptr<vorn::Renderable>;

py::Result<py::Ref> import(const char* name) { return py::checked(PyImport_ImportModule(name)); }

// ---- arguments of one print

struct PrintArgs {
  std::optional<std::size_t> width;
  std::optional<std::size_t> height;
  std::optional<std::string> justify;
  std::optional<vorn::StyleType> style;
  std::string sep = " ";
  std::string end = "\n";
  bool crop = true;
  bool new_line_start = false;
  std::optional<bool> no_wrap, emoji, markup, highlight, soft_wrap;
  std::optional<vorn::Overflow> overflow;
};

struct Switches {
  py::Ref highlighter;
  // The highlighters of the engine console the print renders with (those
  // installed by extensions), run on strings before the Python highlighter.
  std::vector<const vorn::Highlighter*> installed;
  std::optional<vorn::emoji::EmojiVariant> emoji_variant;
  bool emoji = true, markup = true, highlight = true;
};

// ---- print items

struct Item {
  enum class Kind { TextRun, BoxedBlock, ProtocolObject, RawSegments, BoxedInline, NativeObject, PrettyObject };
  Kind kind = Kind::RawSegments;
  vorn::Text text;
  std::string end;
  RenderablePtr boxed;
  py::Ref object;
  bool ends_inline = false;
  bool highlight = false;
  Segments segments;

  bool thread_bound() const { return kind == Kind::BoxedBlock || kind == Kind::BoxedInline; }
};

class RawSegments final : public vorn::Renderable {
 public:
  explicit RawSegments(Segments s) : segments_(std::move(s)) {}
  Segments vorn_render(const vorn::Console&, const vorn::ConsoleOptions&) const override {
    return renderable::unterminated(segments_);
  }

 private:
  Segments segments_;
};

// The text of an object that is shown by its repr (an expandable object, for
// which the pretty printer is not part of this road yet).
py::Result<vorn::Text> repr_text(py::Borrowed obj, bool highlight) {
  auto r = py::checked(PyObject_Repr(obj.get()));
  if (!r) return py::err(std::move(r).error());
  auto s = py::from_python<std::string>(*r);
  if (!s) return py::err(std::move(s).error());
  vorn::Text t{std::string_view(*s)};
  if (highlight) {
    static const vorn::ReprHighlighter repr;
    repr.highlight(t);
  }
  return t;
}

py::Result<RenderablePtr> pretty_for_print(py::Borrowed obj, bool highlight) {
  auto t = repr_text(obj, highlight);
  if (!t) return py::err(std::move(t).error());
  return RenderablePtr(std::make_unique<vorn::TextRenderable>(std::move(*t)));
}

py::Result<Segments> render_boxed(const vorn::Renderable& r, const vorn::Console& console,
                                  const vorn::ConsoleOptions& options, bool block) {
  vorn::ConsoleOptions opts = options;
  if (block && opts.justify == vorn::Justify::Default && r.fit_to_measurement()) {
    vorn::Measurement m = r.measure(console, opts);
    opts.max_width = std::max<std::size_t>(1, std::min(opts.max_width, m.maximum));
  }
  Segments segs = console.render(r, opts);
  if (auto e = renderable::take_pending()) return py::err(std::move(*e));
  return block ? renderable::terminated(std::move(segs)) : segs;
}

py::Result<Segments> render_item(const Item& item, const vorn::Console& console, const vorn::ConsoleOptions& options) {
  if (options.max_width == 0) return Segments{};
  switch (item.kind) {
    case Item::Kind::TextRun: {
      Segments segs = vorn::text_render::render(item.text, console, options);
      if (!item.end.empty()) segs.emplace_back(item.end);
      return segs;
    }
    case Item::Kind::BoxedBlock:
      return render_boxed(*item.boxed, console, options, true);
    case Item::Kind::BoxedInline:
      return render_boxed(*item.boxed, console, options, false);
    case Item::Kind::ProtocolObject: {
      auto segs = renderable::render_object(item.object, console, options);
      if (!segs) return segs;
      return segment::split_newlines(std::move(*segs));
    }
    case Item::Kind::RawSegments:
      return item.segments;
    case Item::Kind::NativeObject: {
      auto r = renderable::to_renderable(item.object);
      if (!r) return py::err(std::move(r).error());
      return render_boxed(**r, console, options, !item.ends_inline);
    }
    case Item::Kind::PrettyObject: {
      auto r = pretty_for_print(item.object, item.highlight);
      if (!r) return py::err(std::move(r).error());
      return render_boxed(**r, console, options, true);
    }
  }
  return Segments{};
}

py::Result<RenderablePtr> into_box(Item item) {
  switch (item.kind) {
    case Item::Kind::TextRun:
      return RenderablePtr(std::make_unique<renderable::TextWithEnd>(std::move(item.text), std::move(item.end)));
    case Item::Kind::ProtocolObject:
      return RenderablePtr(std::make_unique<renderable::PyRenderable>(item.object, std::nullopt));
    case Item::Kind::RawSegments:
      return RenderablePtr(std::make_unique<RawSegments>(std::move(item.segments)));
    case Item::Kind::NativeObject:
      return renderable::to_renderable(item.object);
    case Item::Kind::PrettyObject:
      return pretty_for_print(item.object, item.highlight);
    case Item::Kind::BoxedBlock:
    case Item::Kind::BoxedInline:
      return std::move(item.boxed);
  }
  return py::err(py::internal_failure("unknown print item"));
}

// Whether `obj` (not a class) has `__vorn_console__`.
py::Result<bool> has_console_protocol(py::Borrowed obj) {
  if (PyType_Check(obj.get())) return false;
  PyObject* v = PyObject_GetAttrString(obj.get(), "__vorn_console__");
  if (v) {
    Py_DECREF(v);
    return true;
  }
  if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
    PyErr_Clear();
    return false;
  }
  return py::err(py::Error::fetch());
}

// The console's highlighter applied to a text (a Python callable taking and
// returning a Text).
py::Result<vorn::Text> highlight_with(py::Borrowed highlighter, vorn::Text text) {
  auto py_text = text::from_core(std::move(text));
  if (!py_text) return py::err(std::move(py_text).error());
  auto out = py::checked(PyObject_CallFunctionObjArgs(highlighter.get(), py_text->get(), nullptr));
  if (!out) return py::err(std::move(out).error());
  auto t = text::as_text(*out);
  if (!t) return py::err(std::move(t).error());
  if (!*t) {
    // A highlighter that changes the text in place and returns something else.
    auto again = text::as_text(*py_text);
    if (!again) return py::err(std::move(again).error());
    return std::move(**again);
  }
  return std::move(**t);
}

py::Result<std::vector<Item>> collect(const std::vector<py::Ref>& objects, const std::string& sep,
                                      const std::string& end, const std::optional<std::string>& justify_text,
                                      const Switches& sw, bool alignment) {
  std::optional<std::string_view> jt;
  if (justify_text) jt = *justify_text;
  auto justify = convert::justify(jt);
  if (!justify) return py::err(std::move(justify).error());
  std::optional<vorn::HorizontalAlign> align;
  if (alignment && justify_text) {
    if (*justify_text == "left") align = vorn::HorizontalAlign::Left;
    else if (*justify_text == "center") align = vorn::HorizontalAlign::Center;
    else if (*justify_text == "right") align = vorn::HorizontalAlign::Right;
  }
  std::vector<Item> items;
  std::vector<vorn::Text> run;
  auto flush = [&] {
    if (run.empty()) return;
    vorn::Text separator{std::string_view(sep)};
    if (*justify != vorn::Justify::Default) separator.set_justify(*justify);
    Item item;
    item.kind = Item::Kind::TextRun;
    item.text = separator.join(run);
    item.end = end;
    items.push_back(std::move(item));
    run.clear();
  };
  auto add = [&](Item item) -> py::Result<py::Unit> {
    flush();
    if (align) {
      auto boxed = into_box(std::move(item));
      if (!boxed) return py::err(std::move(boxed).error());
      vorn::AlignSpec spec;
      spec.align = *align;
      spec.pad = true;
      Item wrapped;
      wrapped.kind = Item::Kind::BoxedBlock;
      wrapped.boxed = std::make_unique<vorn::Align>(std::shared_ptr<const vorn::Renderable>(std::move(*boxed)),
                                                    std::move(spec));
      items.push_back(std::move(wrapped));
    } else {
      items.push_back(std::move(item));
    }
    return py::Unit{};
  };
  for (const py::Ref& original : objects) {
    auto cast = renderable::vorn_cast(original);
    if (!cast) return py::err(std::move(cast).error());
    py::Borrowed obj = *cast;
    if (PyUnicode_Check(obj.get())) {
      auto s = py::from_python<std::string_view>(obj);
      if (!s) return py::err(std::move(s).error());
      auto t = renderable::render_str_with(*s, sw.emoji, sw.markup, sw.highlight, sw.installed, sw.highlighter,
                                           sw.emoji_variant);
      if (!t) return py::err(std::move(t).error());
      run.push_back(std::move(*t));
      continue;
    }
    // A Text that is being changed is refused with its borrow error rather
    // than shown through its str().
    auto as_text = text::as_text(obj);
    if (!as_text) return py::err(std::move(as_text).error());
    if (*as_text) {
      run.push_back(std::move(**as_text));
      continue;
    }
    Item item;
    item.object = py::Ref::borrow(obj);
    if (renderable::ends_inline(obj)) {
      item.kind = Item::Kind::NativeObject;
      item.ends_inline = true;
    } else if (!renderable::lookup(obj)) {
      auto proto = has_console_protocol(obj);
      if (!proto) return py::err(std::move(proto).error());
      if (*proto) {
        item.kind = Item::Kind::ProtocolObject;
      } else {
        auto expandable = renderable::is_expandable(obj);
        if (!expandable) return py::err(std::move(expandable).error());
        if (*expandable) {
          item.kind = Item::Kind::PrettyObject;
          item.highlight = sw.highlight;
        } else {
          auto s = py::checked(PyObject_Str(obj.get()));
          if (!s) return py::err(std::move(s).error());
          auto text = py::from_python<std::string>(*s);
          if (!text) return py::err(std::move(text).error());
          vorn::Text t{std::string_view(*text)};
          if (sw.highlight) {
            if (sw.highlighter) {
              auto h = highlight_with(sw.highlighter, std::move(t));
              if (!h) return py::err(std::move(h).error());
              t = std::move(*h);
            } else {
              static const vorn::ReprHighlighter repr;
              repr.highlight(t);
            }
          }
          run.push_back(std::move(t));
          continue;
        }
      }
    } else {
      item.kind = Item::Kind::NativeObject;
    }
    if (auto r = add(std::move(item)); !r) return py::err(std::move(r).error());
  }
  flush();
  return items;
}

// ---- shared items and the thread binding

struct Orphan {
  Item item;
  uint64_t thread;
};

struct OrphanList {
  std::mutex mutex;
  std::vector<Orphan> orphans;
  // Threads that made thread-bound holders and are still running; orphans of
  // any other thread may be destroyed by whichever thread drains next.
  std::unordered_set<uint64_t> live;
};

OrphanList& orphan_list() {
  static OrphanList* list = new OrphanList();  // never destroyed: used at thread exit
  return *list;
}

// Registered once per thread that makes a thread-bound holder; at the
// thread's end its orphans become anyone's to destroy.
struct ThreadLife {
  uint64_t number;
  explicit ThreadLife(uint64_t n) : number(n) {
    OrphanList& l = orphan_list();
    std::lock_guard<std::mutex> lock(l.mutex);
    l.live.insert(n);
  }
  ~ThreadLife() {
    OrphanList& l = orphan_list();
    std::lock_guard<std::mutex> lock(l.mutex);
    l.live.erase(number);
    for (Orphan& o : l.orphans) {
      if (o.thread == number) o.thread = 0;
    }
  }
};

void note_thread_alive() { thread_local ThreadLife life(thread_number()); }

void drain_orphans() {
  uint64_t n = thread_number();
  std::vector<Orphan> mine;
  {
    OrphanList& l = orphan_list();
    std::lock_guard<std::mutex> lock(l.mutex);
    if (l.orphans.empty()) return;
    std::vector<Orphan> others;
    for (Orphan& o : l.orphans) (o.thread == n || o.thread == 0 ? mine : others).push_back(std::move(o));
    l.orphans.swap(others);
  }
  // `mine` is destroyed here, after the lock is let go.
}

class Shared {
 public:
  explicit Shared(Item item) : item_(std::move(item)), thread_(thread_number()) {
    if (item_->thread_bound()) note_thread_alive();
  }
  ~Shared() {
    if (!item_) return;
    PyGILState_STATE g = PyGILState_Ensure();
    if (item_->thread_bound() && thread_number() != thread_) {
      OrphanList& l = orphan_list();
      std::lock_guard<std::mutex> lock(l.mutex);
      uint64_t owner = l.live.count(thread_) ? thread_ : 0;
      l.orphans.push_back(Orphan{std::move(*item_), owner});
      item_.reset();
    } else {
      item_.reset();
    }
    PyGILState_Release(g);
  }
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  py::Result<const Item*> get() const {
    if (item_->thread_bound() && thread_number() != thread_)
      return py::err(py::runtime_error(
          "this renderable was collected by a print on another thread and can only be rendered on that thread"));
    return &*item_;
  }

 private:
  std::optional<Item> item_;
  uint64_t thread_;
};

using SharedRef = std::shared_ptr<Shared>;

struct PyPrintItem {
  SharedRef shared;
};

const py::Class<PyPrintItem>& print_item_class() {
  static const py::Class<PyPrintItem> cls(
      "pyvorn.console._PrintItem",
      "An [`Item`] a render hook sees: a console passes hooks the renderables a\nprint collected, and prints the "
      "list they return.",
      {});
  return cls;
}

// Renders a shared item anywhere, without the line break a print adds.
class ItemRef final : public vorn::Renderable {
 public:
  explicit ItemRef(SharedRef s) : shared_(std::move(s)) {}
  ~ItemRef() override {
    PyGILState_STATE g = PyGILState_Ensure();
    shared_.reset();
    PyGILState_Release(g);
  }

  Segments vorn_render(const vorn::Console& console, const vorn::ConsoleOptions& options) const override {
    PyGILState_STATE g = PyGILState_Ensure();
    Segments out = render_locked(console, options);
    PyGILState_Release(g);
    return out;
  }

  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override {
    PyGILState_STATE g = PyGILState_Ensure();
    vorn::Measurement out = measure_locked(console, options);
    PyGILState_Release(g);
    return out;
  }

 private:
  const Item* item() const {
    auto r = shared_->get();
    if (!r) {
      renderable::report_error(std::move(r).error());
      return nullptr;
    }
    return *r;
  }

  // A native or pretty item converted; null (error reported) on failure.
  RenderablePtr convert(const Item& it) const {
    py::Result<RenderablePtr> r = it.kind == Item::Kind::NativeObject ? renderable::to_renderable(it.object)
                                                                       : pretty_for_print(it.object, it.highlight);
    if (!r) {
      renderable::report_error(std::move(r).error());
      return nullptr;
    }
    return std::move(*r);
  }

  Segments render_locked(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
    const Item* it = item();
    if (!it) return {};
    switch (it->kind) {
      case Item::Kind::NativeObject:
      case Item::Kind::PrettyObject: {
        RenderablePtr r = convert(*it);
        return r ? console.render(*r, options) : Segments{};
      }
      case Item::Kind::BoxedBlock:
      case Item::Kind::BoxedInline:
        return console.render(*it->boxed, options);
      case Item::Kind::TextRun: {
        Segments segs = vorn::text_render::render(it->text, console, options);
        if (!it->end.empty()) segs.emplace_back(it->end);
        return renderable::unterminated(std::move(segs));
      }
      case Item::Kind::ProtocolObject:
        return renderable::PyRenderable(it->object, std::nullopt).vorn_render(console, options);
      case Item::Kind::RawSegments:
        return renderable::unterminated(it->segments);
    }
    return {};
  }

  vorn::Measurement measure_locked(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
    const Item* it = item();
    vorn::Measurement fallback{0, options.max_width};
    if (!it) return fallback;
    switch (it->kind) {
      case Item::Kind::NativeObject:
      case Item::Kind::PrettyObject: {
        RenderablePtr r = convert(*it);
        return r ? r->measure(console, options) : fallback;
      }
      case Item::Kind::BoxedBlock:
      case Item::Kind::BoxedInline:
        return it->boxed->measure(console, options);
      case Item::Kind::TextRun:
        return vorn::text_render::measure(it->text, options);
      case Item::Kind::ProtocolObject:
        return renderable::PyRenderable(it->object, std::nullopt).measure(console, options);
      case Item::Kind::RawSegments:
        return fallback;
    }
    return fallback;
  }

  SharedRef shared_;
};

renderable::RenderableResult print_item_to_renderable(py::Borrowed obj) {
  PyPrintItem* p = py::instance_value<PyPrintItem>(obj);
  if (!p) return py::err(py::not_an_instance(obj, "_PrintItem"));
  auto got = p->shared->get();
  if (!got) return py::err(std::move(got).error());
  return RenderablePtr(std::make_unique<ItemRef>(p->shared));
}

py::Result<std::vector<SharedRef>> apply_hooks(const std::vector<py::Ref>& hooks, std::vector<Item> items,
                                               const Switches& sw) {
  drain_orphans();
  std::vector<SharedRef> current;
  current.reserve(items.size());
  for (Item& it : items) current.push_back(std::make_shared<Shared>(std::move(it)));
  for (const py::Ref& hook : hooks) {
    py::Ref list = py::Ref::steal(PyList_New(0));
    if (!list) return py::err(py::Error::fetch());
    for (const SharedRef& s : current) {
      py::Ref pi = py::Ref::steal(py::to_python(PyPrintItem{s}));
      if (!pi || PyList_Append(list.get(), pi.get()) < 0) return py::err(py::Error::fetch());
    }
    auto result = py::checked(PyObject_CallMethod(hook.get(), "process_renderables", "O", list.get()));
    if (!result) return py::err(std::move(result).error());
    auto iter = py::checked(PyObject_GetIter(result->get()));
    if (!iter) return py::err(std::move(iter).error());
    std::vector<SharedRef> next;
    for (;;) {
      py::Ref element = py::Ref::steal(PyIter_Next(iter->get()));
      if (!element) {
        if (PyErr_Occurred()) return py::err(py::Error::fetch());
        break;
      }
      if (PyPrintItem* p = py::instance_value<PyPrintItem>(element)) {
        next.push_back(p->shared);
        continue;
      }
      auto cast = renderable::vorn_cast(element);
      if (!cast) return py::err(std::move(cast).error());
      bool ok = PyUnicode_Check(cast->get()) || renderable::lookup(*cast) != nullptr;
      if (!ok) {
        auto proto = has_console_protocol(*cast);
        if (!proto) return py::err(std::move(proto).error());
        ok = *proto;
      }
      if (!ok) return py::err(renderable::not_renderable(*cast));
      auto collected = collect({element}, " ", "\n", std::nullopt, sw, false);
      if (!collected) return py::err(std::move(collected).error());
      for (Item& it : *collected) next.push_back(std::make_shared<Shared>(std::move(it)));
    }
    current.swap(next);
  }
  return current;
}

// ---- styles and helpers

std::string style_text(const vorn::StyleType& st) {
  std::string raw = st.as_name() ? *st.as_name() : st.as_style()->definition();
  std::string out;
  for (char c : raw) {
    if (c == '\\') out += "\\\\";
    else out += c;
  }
  std::string quoted;
  for (char c : out) {
    if (c == '\'') quoted += "\\'";
    else quoted += c;
  }
  return quoted;
}

}  // namespace

py::Result<vorn::Style> resolve_style(const vorn::Console& engine, const vorn::StyleType& st) {
  auto r = engine.get_style(st);
  if (!r) return py::err(errors::MissingStyle::new_err(
      fmt::format("Failed to get style '{}'; {}", style_text(st), r.error().message())));
  return std::move(*r);
}

namespace {

std::size_t line_count(const Segments& segs) {
  std::string text;
  for (const vorn::Segment& s : segs) text += s.text;
  py::Ref str = py::Ref::steal(py::str_from_utf8(text));
  if (!str) {
    PyErr_Clear();
    return 0;
  }
  py::Ref lines = py::Ref::steal(PyObject_CallMethod(str.get(), "splitlines", nullptr));
  if (!lines) {
    PyErr_Clear();
    return 0;
  }
  Py_ssize_t n = PyList_Size(lines.get());
  return n < 0 ? 0 : static_cast<std::size_t>(n);
}

renderable::Ambient base_ambient(py::Borrowed console, const Snapshot& snap, std::string encoding) {
  renderable::Ambient a;
  a.encoding = std::move(encoding);
  a.size = {snap.settings.width, snap.settings.height};
  a.max_height = snap.settings.height;
  a.legacy_windows = snap.settings.legacy_windows;
  a.is_terminal = snap.settings.is_terminal;
  a.console = py::Ref::borrow(console);
  a.highlighter = snap.highlighter;
  a.emoji = snap.settings.emoji;
  a.markup = snap.settings.markup;
  a.highlight = snap.settings.highlight;
  a.emoji_variant = snap.settings.emoji_variant;
  return a;
}

Switches switches_of(const Snapshot& snap, const PrintArgs& args) {
  Switches sw;
  sw.highlighter = snap.highlighter;
  sw.emoji_variant = snap.settings.emoji_variant;
  sw.emoji = args.emoji.value_or(snap.settings.emoji);
  sw.markup = args.markup.value_or(snap.settings.markup);
  sw.highlight = args.highlight.value_or(snap.settings.highlight);
  return sw;
}

// Soft wrapping turns wrapping and cropping off.
void apply_soft_wrap(const Snapshot& snap, PrintArgs& args) {
  if (args.soft_wrap.value_or(snap.settings.soft_wrap)) {
    if (!args.no_wrap) args.no_wrap = true;
    if (!args.overflow) args.overflow = vorn::Overflow::Ignore;
    args.crop = false;
  }
}

py::Result<py::Unit> print_objects(py::Borrowed self, std::vector<py::Ref> objects, PrintArgs args) {
  auto nesting = renderable::PrintNesting::enter();
  if (!nesting) return py::err(std::move(nesting).error());
  PyConsole& c = self_of(self);
  Snapshot snap = snapshot(c);
  Switches sw = switches_of(snap, args);
  apply_soft_wrap(snap, args);
  std::optional<std::string_view> jt;
  if (args.justify) jt = *args.justify;
  auto justify = convert::justify(jt);
  if (!justify) return py::err(std::move(justify).error());
  vorn::Console engine = snap.core(sw.emoji, sw.highlight);
  for (const auto& h : engine.highlighters()) sw.installed.push_back(h.get());
  auto encoding = snap.encoding();
  if (!encoding) return py::err(std::move(encoding).error());
  renderable::Ambient amb = base_ambient(self, snap, std::move(*encoding));
  amb.highlight_override = args.highlight;
  amb.markup_override = args.markup;

  auto out = renderable::scope(std::move(amb), [&]() -> py::Result<Segments> {
    std::vector<Item> items;
    if (objects.empty() && args.end == "\n") {
      Item it;
      it.kind = Item::Kind::RawSegments;
      it.segments.push_back(vorn::Segment::line());
      items.push_back(std::move(it));
    } else {
      if (objects.empty()) objects.push_back(py::Ref::steal(py::str_from_utf8("")));
      auto collected = collect(objects, args.sep, args.end, args.justify, sw, true);
      if (!collected) return py::err(std::move(collected).error());
      items = std::move(*collected);
    }
    auto shared = apply_hooks(snap.render_hooks, std::move(items), sw);
    if (!shared) return py::err(std::move(shared).error());
    std::optional<vorn::Style> console_style;
    if (snap.settings.style) {
      auto s = resolve_style(engine, *snap.settings.style);
      if (!s) return py::err(std::move(s).error());
      console_style = std::move(*s);
    }
    vorn::ConsoleOptions options = engine.options();
    options.justify = *justify;
    options.overflow = args.overflow;
    options.no_wrap = args.no_wrap;
    if (args.width) {
      std::size_t w = std::min(*args.width, engine.width());
      options.min_width = w;
      options.max_width = w;
    }
    options.height = args.height;
    std::optional<vorn::Style> print_style;
    if (args.style) {
      auto s = resolve_style(engine, *args.style);
      if (!s) return py::err(std::move(s).error());
      print_style = std::move(*s);
    }
    Segments output;
    for (const SharedRef& s : *shared) {
      auto item = s->get();
      if (!item) return py::err(std::move(item).error());
      auto segs = render_item(**item, engine, options);
      if (!segs) return py::err(std::move(segs).error());
      if (console_style) *segs = vorn::Segment::apply_style(*segs, *console_style);
      if (print_style) *segs = vorn::Segment::apply_style(*segs, *print_style);
      output.insert(output.end(), std::make_move_iterator(segs->begin()), std::make_move_iterator(segs->end()));
    }
    if (args.new_line_start && line_count(output) > 1) output.insert(output.begin(), vorn::Segment::line());
    if (args.crop) output = vorn::Segment::crop_lines(output, engine.width());
    return output;
  });
  if (!out) return py::err(std::move(out).error());
  return emit(c, snap, std::move(*out));
}

py::Result<py::Unit> print_item(py::Borrowed self, Item item, PrintArgs args) {
  auto nesting = renderable::PrintNesting::enter();
  if (!nesting) return py::err(std::move(nesting).error());
  PyConsole& c = self_of(self);
  Snapshot snap = snapshot(c);
  PrintArgs own;
  Switches sw = switches_of(snap, own);
  apply_soft_wrap(snap, args);
  vorn::Console engine = snap.core();
  auto encoding = snap.encoding();
  if (!encoding) return py::err(std::move(encoding).error());
  renderable::Ambient amb = base_ambient(self, snap, std::move(*encoding));
  auto out = renderable::scope(std::move(amb), [&]() -> py::Result<Segments> {
    std::vector<Item> items;
    items.push_back(std::move(item));
    auto shared = apply_hooks(snap.render_hooks, std::move(items), sw);
    if (!shared) return py::err(std::move(shared).error());
    std::optional<vorn::Style> console_style;
    if (snap.settings.style) {
      auto s = resolve_style(engine, *snap.settings.style);
      if (!s) return py::err(std::move(s).error());
      console_style = std::move(*s);
    }
    vorn::ConsoleOptions options = engine.options();
    options.overflow = args.overflow;
    options.no_wrap = args.no_wrap;
    Segments output;
    for (const SharedRef& s : *shared) {
      auto it = s->get();
      if (!it) return py::err(std::move(it).error());
      auto segs = render_item(**it, engine, options);
      if (!segs) return py::err(std::move(segs).error());
      if (console_style) *segs = vorn::Segment::apply_style(*segs, *console_style);
      output.insert(output.end(), std::make_move_iterator(segs->begin()), std::make_move_iterator(segs->end()));
    }
    if (args.crop) output = vorn::Segment::crop_lines(output, engine.width());
    return output;
  });
  if (!out) return py::err(std::move(out).error());
  return emit(c, snap, std::move(*out));
}

std::vector<py::Ref> tuple_items(py::Borrowed tuple) {
  std::vector<py::Ref> out;
  Py_ssize_t n = PyTuple_Size(tuple.get());
  for (Py_ssize_t i = 0; i < n; ++i) out.push_back(py::Ref::borrow(PyTuple_GetItem(tuple.get(), i)));
  return out;
}

// ---- Python methods

py::Result<py::Unit> print(py::Borrowed self, py::Borrowed objects, std::string sep, std::string end,
                           py::Borrowed style, std::optional<std::string> justify,
                           std::optional<std::string> overflow, std::optional<bool> no_wrap,
                           std::optional<bool> emoji, std::optional<bool> markup, std::optional<bool> highlight,
                           std::optional<int64_t> width, std::optional<int64_t> height, bool crop,
                           std::optional<bool> soft_wrap, bool new_line_start) {
  PrintArgs a;
  if (width) a.width = static_cast<std::size_t>(std::max<int64_t>(0, *width));
  if (height) {
    uint64_t h = static_cast<uint64_t>(std::max<int64_t>(0, *height));
    if (auto r = limits::check_size("height", h, MAX_SIZE); !r) return r;
    a.height = h;
  }
  auto st = style::style_type(style);
  if (!st) return py::err(std::move(st).error());
  a.style = std::move(*st);
  if (overflow) {
    auto o = convert::overflow(*overflow);
    if (!o) return py::err(std::move(o).error());
    a.overflow = *o;
  }
  a.justify = std::move(justify);
  a.sep = std::move(sep);
  a.end = std::move(end);
  a.crop = crop;
  a.new_line_start = new_line_start;
  a.no_wrap = no_wrap;
  a.emoji = emoji;
  a.markup = markup;
  a.highlight = highlight;
  a.soft_wrap = soft_wrap;
  return print_objects(self, tuple_items(objects), std::move(a));
}

py::Result<py::Unit> out(py::Borrowed self, py::Borrowed objects, std::string sep, std::string end,
                         py::Borrowed style, std::optional<bool> highlight) {
  std::string joined;
  Py_ssize_t n = PyTuple_Size(objects.get());
  for (Py_ssize_t i = 0; i < n; ++i) {
    auto s = py::checked(PyObject_Str(PyTuple_GetItem(objects.get(), i)));
    if (!s) return py::err(std::move(s).error());
    auto text = py::from_python<std::string_view>(*s);
    if (!text) return py::err(std::move(text).error());
    if (i) joined += sep;
    joined += *text;
  }
  auto st = style::style_type(style);
  if (!st) return py::err(std::move(st).error());
  PrintArgs a;
  a.end = std::move(end);
  a.style = std::move(*st);
  a.overflow = vorn::Overflow::Ignore;
  a.no_wrap = true;
  a.emoji = false;
  a.markup = false;
  a.highlight = highlight;
  a.crop = false;
  std::vector<py::Ref> objs{py::Ref::steal(py::str_from_utf8(joined))};
  if (!objs[0]) return py::err(py::Error::fetch());
  return print_objects(self, std::move(objs), std::move(a));
}

py::Result<py::Unit> line(py::Borrowed self, uint64_t count) {
  if (auto r = limits::check_size("count", count, limits::MAX_NEW_LINES); !r) return r;
  Item it;
  it.kind = Item::Kind::RawSegments;
  it.segments.emplace_back(std::string(count, '\n'));
  return print_item(self, std::move(it), PrintArgs{});
}

py::Result<py::Unit> rule(py::Borrowed self, py::Borrowed title, std::string characters, py::Borrowed style,
                          std::string align) {
  py::Ref kwargs = py::Ref::steal(PyDict_New());
  if (!kwargs) return py::err(py::Error::fetch());
  py::Ref chars = py::Ref::steal(py::str_from_utf8(characters));
  py::Ref al = py::Ref::steal(py::str_from_utf8(align));
  if (!chars || !al || PyDict_SetItemString(kwargs.get(), "characters", chars.get()) < 0 ||
      PyDict_SetItemString(kwargs.get(), "align", al.get()) < 0)
    return py::err(py::Error::fetch());
  if (style && !style.is_none() && PyDict_SetItemString(kwargs.get(), "style", style.get()) < 0)
    return py::err(py::Error::fetch());
  py::Ref t = title && !title.is_none() ? py::Ref::borrow(title) : py::Ref::steal(py::str_from_utf8(""));
  auto module = import("pyvorn.rule");
  if (!module) return py::err(std::move(module).error());
  auto cls = py::checked(PyObject_GetAttrString(module->get(), "Rule"));
  if (!cls) return py::err(std::move(cls).error());
  py::Ref args = py::Ref::steal(PyTuple_Pack(1, t.get()));
  if (!args) return py::err(py::Error::fetch());
  auto r = py::checked(PyObject_Call(cls->get(), args.get(), kwargs.get()));
  if (!r) return py::err(std::move(r).error());
  return print_objects(self, {std::move(*r)}, PrintArgs{});
}

py::Result<py::Ref> input(py::Borrowed self, py::Borrowed prompt, bool markup, bool emoji, bool password,
                          py::Borrowed stream) {
  if (prompt && !prompt.is_none()) {
    int truth = PyObject_IsTrue(prompt.get());
    if (truth < 0) PyErr_Clear();
    if (truth > 0) {
      PrintArgs a;
      a.end = "";
      a.markup = markup;
      a.emoji = emoji;
      if (auto r = print_objects(self, {py::Ref::borrow(prompt)}, std::move(a)); !r)
        return py::err(std::move(r).error());
    }
  }
  bool has_stream = stream && !stream.is_none();
  if (!password) {
    if (has_stream) return py::checked(PyObject_CallMethod(stream.get(), "readline", nullptr));
    auto b = import("builtins");
    if (!b) return b;
    return py::checked(PyObject_CallMethod(b->get(), "input", nullptr));
  }
  auto gp = import("getpass");
  if (!gp) return gp;
  auto fn = py::checked(PyObject_GetAttrString(gp->get(), "getpass"));
  if (!fn) return fn;
  py::Ref args = py::Ref::steal(Py_BuildValue("(s)", ""));
  py::Ref kwargs = py::Ref::steal(Py_BuildValue("{sO}", "stream", has_stream ? stream.get() : Py_None));
  if (!args || !kwargs) return py::err(py::Error::fetch());
  return py::checked(PyObject_Call(fn->get(), args.get(), kwargs.get()));
}

// ---- rendering without printing

// What a render without printing runs with: the engine console built once
// from the snapshot, the ambient state and the render options.
struct Prepared {
  vorn::Console engine;
  renderable::Ambient ambient;
  vorn::ConsoleOptions options;
};

py::Result<Prepared> prepare_render(py::Borrowed self, py::Borrowed options) {
  Snapshot snap = snapshot(self_of(self));
  Prepared p{snap.core(), {}, {}};
  if (options && !options.is_none()) {
    const protocol::ConsoleOptions* o = protocol::as_options(options);
    if (!o) return py::err(py::not_an_instance(options, "ConsoleOptions").while_processing("options"));
    auto core = o->to_core();
    if (!core) return py::err(std::move(core).error());
    p.ambient = base_ambient(self, snap, o->encoding);
    p.ambient.size = {o->width, o->size_height};
    p.ambient.max_height = o->max_height;
    p.ambient.legacy_windows = o->legacy_windows;
    p.ambient.is_terminal = o->is_terminal;
    p.ambient.highlight_override = o->highlight;
    p.ambient.markup_override = o->markup;
    p.options = std::move(*core);
  } else {
    auto enc = snap.encoding();
    if (!enc) return py::err(std::move(enc).error());
    p.ambient = base_ambient(self, snap, std::move(*enc));
    p.options = p.engine.options();
  }
  return p;
}

py::Result<py::Ref> render(py::Borrowed self, py::Borrowed obj, py::Borrowed options) {
  auto prep = prepare_render(self, options);
  if (!prep) return py::err(std::move(prep).error());
  const vorn::Console& engine = prep->engine;
  auto segs = renderable::scope(std::move(prep->ambient),
                                [&] { return renderable::render_object(obj, engine, prep->options); });
  if (!segs) return py::err(std::move(segs).error());
  return segment::to_python(*segs);
}

py::Result<py::Ref> render_lines(py::Borrowed self, py::Borrowed obj, py::Borrowed options, py::Borrowed style,
                                 bool pad, bool new_lines) {
  auto prep = prepare_render(self, options);
  if (!prep) return py::err(std::move(prep).error());
  const vorn::Console& engine = prep->engine;
  std::optional<vorn::Style> st;
  auto given = style::style_type(style);
  if (!given) return py::err(std::move(given).error());
  if (*given) {
    auto r = resolve_style(engine, **given);
    if (!r) return py::err(std::move(r).error());
    st = std::move(*r);
  }
  auto lines = renderable::scope(std::move(prep->ambient), [&]() -> py::Result<vorn::Lines> {
    renderable::PyRenderable wrapped(obj, std::nullopt);
    return engine.render_lines_styled(wrapped, prep->options, st, pad);
  });
  if (!lines) return py::err(std::move(lines).error());
  py::Ref list = py::Ref::steal(PyList_New(0));
  if (!list) return py::err(py::Error::fetch());
  for (vorn::Line& l : *lines) {
    if (new_lines) l.push_back(vorn::Segment::line());
    auto pl = segment::to_python(l);
    if (!pl) return pl;
    if (PyList_Append(list.get(), pl->get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

py::Result<py::Ref> measure(py::Borrowed self, py::Borrowed obj, py::Borrowed options) {
  auto prep = prepare_render(self, options);
  if (!prep) return py::err(std::move(prep).error());
  const vorn::Console& engine = prep->engine;
  auto m = renderable::scope(std::move(prep->ambient),
                             [&] { return renderable::measure_object(obj, engine, prep->options); });
  if (!m) return py::err(std::move(m).error());
  return protocol::measurement_to_python(*m);
}

// Style, justify and overflow are applied whether or not the text was
// highlighted.
py::Result<py::Ref> render_str(py::Borrowed self, std::string text, py::Borrowed style,
                               std::optional<std::string> justify, std::optional<std::string> overflow,
                               std::optional<bool> emoji, std::optional<bool> markup, std::optional<bool> highlight) {
  Settings s;
  py::Ref highlighter;
  {
    PyConsole& c = self_of(self);
    std::lock_guard<std::mutex> lock(c.core->state_mutex);
    s = c.core->state.settings;
    highlighter = c.core->state.highlighter;
  }
  auto t = renderable::render_str_with(text, emoji.value_or(s.emoji), markup.value_or(s.markup),
                                       highlight.value_or(s.highlight), {}, highlighter, s.emoji_variant);
  if (!t) return py::err(std::move(t).error());
  auto st = style::style_type(style);
  if (!st) return py::err(std::move(st).error());
  if (*st) t->set_base_style(std::move(**st));
  if (justify) {
    auto j = convert::justify(std::string_view(*justify));
    if (!j) return py::err(std::move(j).error());
    t->set_justify(*j == vorn::Justify::Default ? std::optional<vorn::Justify>() : *j);
  }
  if (overflow) {
    auto o = convert::overflow(*overflow);
    if (!o) return py::err(std::move(o).error());
    t->set_overflow(*o);
  }
  return text::from_core(std::move(*t));
}

py::Result<py::Ref> get_style_once(py::Borrowed self, py::Borrowed name, bool* failed_resolving) {
  if (const style::PyStyle* s = style::as_style(name)) return style::to_python(*s);
  auto text = py::from_python<std::string>(name);
  if (!text) return py::err(std::move(text).error().while_processing("name"));
  Snapshot snap = snapshot(self_of(self));
  vorn::Console engine = snap.core();
  auto r = resolve_style(engine, vorn::StyleType(std::move(*text)));
  if (!r) {
    *failed_resolving = true;
    return py::err(std::move(r).error());
  }
  return style::to_python(*r);
}

py::Result<py::Ref> get_style(py::Borrowed self, py::Borrowed name, py::Borrowed default_) {
  bool failed = false;
  auto r = get_style_once(self, name, &failed);
  if (r || !failed || !default_ || default_.is_none()) return r;
  bool ignored = false;
  return get_style_once(self, default_, &ignored);
}

// ---- screen updates

py::Result<py::Unit> check_alt_screen(py::Borrowed self) {
  PyConsole& c = self_of(self);
  std::lock_guard<std::mutex> lock(c.core->state_mutex);
  if (!c.core->state.is_alt_screen)
    return py::err(errors::NoAltScreen::new_err("Alt screen must be enabled to call update_screen"));
  return py::Unit{};
}

py::Result<py::Unit> update_screen_lines(py::Borrowed self, py::Borrowed lines, uint64_t x, uint64_t y) {
  if (auto r = check_alt_screen(self); !r) return r;
  vorn::Lines core;
  auto outer = py::checked(PyObject_GetIter(lines.get()));
  if (!outer) return py::err(std::move(outer).error());
  for (;;) {
    py::Ref line = py::Ref::steal(PyIter_Next(outer->get()));
    if (!line) {
      if (PyErr_Occurred()) return py::err(py::Error::fetch());
      break;
    }
    auto inner = py::checked(PyObject_GetIter(line.get()));
    if (!inner) return py::err(std::move(inner).error());
    vorn::Line l;
    for (;;) {
      py::Ref seg = py::Ref::steal(PyIter_Next(inner->get()));
      if (!seg) {
        if (PyErr_Occurred()) return py::err(py::Error::fetch());
        break;
      }
      const segment::PySegment* s = segment::as_segment(seg);
      if (!s) return py::err(py::not_an_instance(seg, "Segment"));
      l.push_back(s->to_core());
    }
    core.push_back(std::move(l));
  }
  PyConsole& c = self_of(self);
  Snapshot snap = snapshot(c);
  vorn::Console engine = snap.core();
  vorn::ScreenUpdate update(std::move(core), x, y);
  Segments segs = update.vorn_render(engine, engine.options());
  return emit(c, snap, std::move(segs));
}

py::Result<py::Unit> update_screen(py::Borrowed self, py::Borrowed obj, py::Borrowed region, py::Borrowed options) {
  if (auto r = check_alt_screen(self); !r) return r;
  py::Ref opts;
  if (options && !options.is_none()) {
    opts = py::Ref::borrow(options);
  } else {
    auto o = py::checked(PyObject_GetAttrString(self.get(), "options"));
    if (!o) return py::err(std::move(o).error());
    opts = std::move(*o);
  }
  uint64_t x = 0, y = 0;
  py::Ref width, height;
  if (region && !region.is_none()) {
    if (!PyTuple_Check(region.get()) || PyTuple_Size(region.get()) != 4)
      return py::err(py::type_error("region must be a tuple of four integers").while_processing("region"));
    uint64_t v[4];
    for (int i = 0; i < 4; ++i) {
      auto n = py::from_python<uint64_t>(PyTuple_GetItem(region.get(), i));
      if (!n) return py::err(std::move(n).error().while_processing("region"));
      v[i] = *n;
    }
    x = v[0];
    y = v[1];
    width = py::Ref::steal(PyLong_FromUnsignedLongLong(v[2]));
    height = py::Ref::steal(PyLong_FromUnsignedLongLong(v[3]));
  } else {
    auto w = py::checked(PyObject_GetAttrString(opts.get(), "max_width"));
    if (!w) return py::err(std::move(w).error());
    width = std::move(*w);
    auto h = py::checked(PyObject_GetAttrString(opts.get(), "height"));
    if (!h) return py::err(std::move(h).error());
    int truth = PyObject_IsTrue(h->get());
    if (truth < 0) return py::err(py::Error::fetch());
    if (truth) {
      height = std::move(*h);
    } else {
      auto ch = py::checked(PyObject_GetAttrString(self.get(), "height"));
      if (!ch) return py::err(std::move(ch).error());
      height = std::move(*ch);
    }
  }
  auto updated = py::checked(
      PyObject_CallMethod(opts.get(), "update_dimensions", "OO", width.get(), height.get()));
  if (!updated) return py::err(std::move(updated).error());
  auto fn = py::checked(PyObject_GetAttrString(self.get(), "render_lines"));
  if (!fn) return py::err(std::move(fn).error());
  py::Ref args = py::Ref::steal(PyTuple_Pack(1, obj.get()));
  py::Ref kwargs = py::Ref::steal(Py_BuildValue("{sO}", "options", updated->get()));
  if (!args || !kwargs) return py::err(py::Error::fetch());
  auto lines = py::checked(PyObject_Call(fn->get(), args.get(), kwargs.get()));
  if (!lines) return py::err(std::move(lines).error());
  return update_screen_lines(self, *lines, x, y);
}

// ---- options

py::Result<py::Ref> get_options(py::Borrowed self) {
  Snapshot snap = snapshot(self_of(self));
  auto enc = snap.encoding();
  if (!enc) return py::err(std::move(enc).error());
  renderable::Ambient amb = base_ambient(self, snap, std::move(*enc));
  vorn::ConsoleOptions o = snap.core().options();
  o.encoding = amb.encoding;
  return protocol::options_to_python(o, amb);
}

// ---- print_json

py::Result<py::Unit> print_json(py::Borrowed self, py::Borrowed json, py::Borrowed data, py::Borrowed indent,
                                bool highlight, bool skip_keys, bool ensure_ascii, bool check_circular,
                                bool allow_nan, py::Borrowed default_, bool sort_keys) {
  auto module = import("json");
  if (!module) return py::err(std::move(module).error());
  py::Ref value;
  if (json && !json.is_none()) {
    if (!PyUnicode_Check(json.get())) {
      auto r = py::checked(PyObject_Repr(json.get()));
      if (!r) return py::err(std::move(r).error());
      auto s = py::from_python<std::string>(*r);
      if (!s) return py::err(std::move(s).error());
      return py::err(py::type_error(fmt::format("json must be str. Did you mean print_json(data={}) ?", *s)));
    }
    auto v = py::checked(PyObject_CallMethod(module->get(), "loads", "O", json.get()));
    if (!v) return py::err(std::move(v).error());
    value = std::move(*v);
  } else {
    value = data ? py::Ref::borrow(data) : py::Ref::none();
  }
  py::Ref ind = indent ? py::Ref::borrow(indent) : py::Ref::steal(PyLong_FromLong(2));
  auto dumps = py::checked(PyObject_GetAttrString(module->get(), "dumps"));
  if (!dumps) return py::err(std::move(dumps).error());
  py::Ref args = py::Ref::steal(PyTuple_Pack(1, value.get()));
  py::Ref kwargs = py::Ref::steal(Py_BuildValue(
      "{sOsOsOsOsOsOsO}", "indent", ind.get(), "skipkeys", skip_keys ? Py_True : Py_False, "ensure_ascii",
      ensure_ascii ? Py_True : Py_False, "check_circular", check_circular ? Py_True : Py_False, "allow_nan",
      allow_nan ? Py_True : Py_False, "default", default_ ? default_.get() : Py_None, "sort_keys",
      sort_keys ? Py_True : Py_False));
  if (!args || !kwargs) return py::err(py::Error::fetch());
  auto dumped = py::checked(PyObject_Call(dumps->get(), args.get(), kwargs.get()));
  if (!dumped) return py::err(std::move(dumped).error());
  auto text = py::from_python<std::string>(*dumped);
  if (!text) return py::err(std::move(text).error());
  vorn::Text t{std::string_view(*text)};
  t.set_no_wrap(true);
  if (highlight) {
    const vorn::json::JsonPatterns& patterns = vorn::json::json_patterns();
    vorn::highlighter::highlight_with_regex(t, patterns.highlighter, std::nullopt, "json.");
    // A string followed by a colon is a key.
    const std::string& plain = t.plain();
    vorn::MatchIter it(patterns.string, plain);
    while (it.next()) {
      vorn::ByteRange r = it.range();
      std::size_t k = r.end;
      while (k < plain.size() && (plain[k] == ' ' || plain[k] == '\t' || plain[k] == '\n' || plain[k] == '\r')) ++k;
      if (k < plain.size() && plain[k] == ':') t.stylize(vorn::StyleType("json.key"), r.start, r.end);
    }
  }
  Item it;
  it.kind = Item::Kind::TextRun;
  it.text = std::move(t);
  it.end = "\n";
  PrintArgs a;
  a.soft_wrap = true;
  return print_item(self, std::move(it), std::move(a));
}


// ---- Console.log

struct Caller {
  std::string path;
  uint32_t line = 0;
  std::optional<std::string> link_path;
  py::Ref frame;
};

py::Result<Caller> find_caller(uint64_t stack_offset) {
  auto sys = import("sys");
  if (!sys) return py::err(std::move(sys).error());
  long long depth = stack_offset == 0 ? 0 : static_cast<long long>(stack_offset - 1);
  auto frame = py::checked(PyObject_CallMethod(sys->get(), "_getframe", "L", depth));
  if (!frame) return py::err(std::move(frame).error());
  auto code = py::checked(PyObject_GetAttrString(frame->get(), "f_code"));
  if (!code) return py::err(std::move(code).error());
  auto fname = py::checked(PyObject_GetAttrString(code->get(), "co_filename"));
  if (!fname) return py::err(std::move(fname).error());
  auto file_name = py::from_python<std::string>(*fname);
  if (!file_name) return py::err(std::move(file_name).error());
  auto lineno = py::checked(PyObject_GetAttrString(frame->get(), "f_lineno"));
  if (!lineno) return py::err(std::move(lineno).error());
  auto line = py::from_python<uint32_t>(*lineno);
  if (!line) return py::err(std::move(line).error());
  auto os = import("os");
  if (!os) return py::err(std::move(os).error());
  auto sep_obj = py::checked(PyObject_GetAttrString(os->get(), "sep"));
  if (!sep_obj) return py::err(std::move(sep_obj).error());
  auto sep = py::from_python<std::string>(*sep_obj);
  if (!sep) return py::err(std::move(sep).error());
  Caller c;
  std::size_t at = sep->empty() ? std::string::npos : file_name->rfind(*sep);
  c.path = at == std::string::npos ? *file_name : file_name->substr(at + sep->size());
  c.line = *line;
  if (file_name->empty() || (*file_name)[0] != '<') {
    auto ospath = py::checked(PyObject_GetAttrString(os->get(), "path"));
    if (!ospath) return py::err(std::move(ospath).error());
    auto abs = py::checked(PyObject_CallMethod(ospath->get(), "abspath", "O", fname->get()));
    if (!abs) return py::err(std::move(abs).error());
    auto a = py::from_python<std::string>(*abs);
    if (!a) return py::err(std::move(a).error());
    c.link_path = std::move(*a);
  }
  c.frame = std::move(*frame);
  return c;
}

py::Result<vorn::Text> text_of_str(py::Borrowed obj) {
  auto s = py::checked(PyObject_Str(obj.get()));
  if (!s) return py::err(std::move(s).error());
  auto text = py::from_python<std::string>(*s);
  if (!text) return py::err(std::move(text).error());
  return vorn::Text{std::string_view(*text)};
}

py::Result<vorn::Text> log_time_text(PyConsole& c) {
  py::Ref get_datetime, format;
  {
    std::lock_guard<std::mutex> lock(c.core->state_mutex);
    get_datetime = c.core->state.get_datetime;
    format = c.core->state.log_time_format;
  }
  py::Ref moment;
  if (get_datetime) {
    auto m = py::checked(PyObject_CallNoArgs(get_datetime.get()));
    if (!m) return py::err(std::move(m).error());
    moment = std::move(*m);
  } else {
    auto dt = import("datetime");
    if (!dt) return py::err(std::move(dt).error());
    auto cls = py::checked(PyObject_GetAttrString(dt->get(), "datetime"));
    if (!cls) return py::err(std::move(cls).error());
    auto m = py::checked(PyObject_CallMethod(cls->get(), "now", nullptr));
    if (!m) return py::err(std::move(m).error());
    moment = std::move(*m);
  }
  if (format && PyCallable_Check(format.get())) {
    auto r = py::checked(PyObject_CallFunctionObjArgs(format.get(), moment.get(), nullptr));
    if (!r) return py::err(std::move(r).error());
    auto t = text::as_text(*r);
    if (!t) return py::err(std::move(t).error());
    if (*t) return std::move(**t);
    return text_of_str(*r);
  }
  py::Ref fmt_obj = format ? format : py::Ref::steal(py::str_from_utf8("[%X]"));
  auto r = py::checked(PyObject_CallMethod(moment.get(), "strftime", "O", fmt_obj.get()));
  if (!r) return py::err(std::move(r).error());
  return text_of_str(*r);
}

py::Result<py::Unit> log(py::Borrowed self, py::Borrowed objects, std::string sep, std::string end,
                         py::Borrowed style, std::optional<std::string> justify, std::optional<bool> emoji,
                         std::optional<bool> markup, std::optional<bool> highlight, bool log_locals,
                         uint64_t stack_offset) {
  auto nesting = renderable::PrintNesting::enter();
  if (!nesting) return py::err(std::move(nesting).error());
  PyConsole& c = self_of(self);
  Snapshot snap = snapshot(c);
  PrintArgs pa;
  pa.emoji = emoji;
  pa.markup = markup;
  pa.highlight = highlight;
  Switches sw = switches_of(snap, pa);
  auto st = style::style_type(style);
  if (!st) return py::err(std::move(st).error());
  std::optional<std::string_view> jt;
  if (justify) jt = *justify;
  auto just = convert::justify(jt);
  if (!just) return py::err(std::move(just).error());
  auto caller = find_caller(stack_offset);
  if (!caller) return py::err(std::move(caller).error());
  std::optional<vorn::Text> time;
  if (snap.settings.log_time) {
    auto t = log_time_text(c);
    if (!t) return py::err(std::move(t).error());
    time = std::move(*t);
  }
  py::Ref locals;
  if (log_locals) {
    auto f_locals = py::checked(PyObject_GetAttrString(caller->frame.get(), "f_locals"));
    if (!f_locals) return py::err(std::move(f_locals).error());
    locals = py::Ref::steal(PyDict_New());
    if (!locals) return py::err(py::Error::fetch());
    auto iter = py::checked(PyObject_GetIter(f_locals->get()));
    if (!iter) return py::err(std::move(iter).error());
    for (;;) {
      py::Ref key = py::Ref::steal(PyIter_Next(iter->get()));
      if (!key) {
        if (PyErr_Occurred()) return py::err(py::Error::fetch());
        break;
      }
      auto ks = py::checked(PyObject_Str(key.get()));
      if (!ks) return py::err(std::move(ks).error());
      auto name = py::from_python<std::string_view>(*ks);
      if (!name) return py::err(std::move(name).error());
      if (name->starts_with("__")) continue;
      auto value = py::checked(PyObject_GetItem(f_locals->get(), key.get()));
      if (!value) return py::err(std::move(value).error());
      if (PyDict_SetItem(locals.get(), key.get(), value->get()) < 0) return py::err(py::Error::fetch());
    }
  }
  vorn::Console engine = snap.core(sw.emoji, sw.highlight);
  auto encoding = snap.encoding();
  if (!encoding) return py::err(std::move(encoding).error());
  renderable::Ambient amb = base_ambient(self, snap, std::move(*encoding));
  auto out = renderable::scope(std::move(amb), [&]() -> py::Result<Segments> {
    std::vector<py::Ref> objs = tuple_items(objects);
    bool single = !*st && !locals;
    for (const py::Ref& o : objs) {
      if (!single) break;
      if (!PyUnicode_Check(o.get()) && !text::core_of(o)) single = false;
    }
    std::optional<std::string> collect_justify = single ? std::nullopt : justify;
    auto collected = collect(objs, sep, end, collect_justify, sw, !single);
    if (!collected) return py::err(std::move(collected).error());
    std::optional<vorn::Style> resolved;
    if (*st) {
      auto r = resolve_style(engine, **st);
      if (!r) return py::err(std::move(r).error());
      resolved = std::move(*r);
    }
    std::optional<std::string_view> path;
    if (!caller->path.empty()) path = caller->path;
    std::optional<std::string_view> link;
    if (caller->link_path) link = *caller->link_path;
    std::optional<vorn::Table> row;
    if (single && (collected->empty() || (collected->size() == 1 && (*collected)[0].kind == Item::Kind::TextRun))) {
      vorn::Text message = collected->empty() ? vorn::Text() : std::move((*collected)[0].text);
      if (*just != vorn::Justify::Default) message.set_justify(*just);
      row.emplace(c.core->log_render.render(engine, vorn::Cell(std::move(message)), time, vorn::Text(), path,
                                            caller->line, link));
    } else {
      std::vector<std::shared_ptr<const vorn::Renderable>> parts;
      for (Item& it : *collected) {
        auto boxed = into_box(std::move(it));
        if (!boxed) return py::err(std::move(boxed).error());
        if (resolved) parts.push_back(std::make_shared<vorn::Styled>(std::move(*boxed), *resolved));
        else parts.push_back(std::shared_ptr<const vorn::Renderable>(std::move(*boxed)));
      }
      if (locals) {
        // The locals view of the traceback classes is not part of the
        // console; the names are listed with their reprs instead.
        vorn::Text title{std::string_view("locals")};
        title.stylize(vorn::StyleType(std::string("italic")), 0, 6);
        parts.push_back(std::make_shared<vorn::TextRenderable>(std::move(title)));
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        Py_ssize_t pos = 0;
        std::vector<py::Ref> keys;
        while (PyDict_Next(locals.get(), &pos, &key, &value)) keys.push_back(py::Ref::borrow(key));
        for (const py::Ref& k : keys) {
          auto ks = text_of_str(k);
          if (!ks) return py::err(std::move(ks).error());
          auto vs = repr_text(PyDict_GetItem(locals.get(), k.get()), true);
          if (!vs) return py::err(std::move(vs).error());
          vorn::Text line = std::move(*ks);
          line.stylize(vorn::StyleType(std::string("scope.key")), 0, line.plain().size());
          vorn::Text eq{std::string_view(" = ")};
          std::vector<vorn::Text> parts_text{std::move(line), std::move(*vs)};
          parts.push_back(std::make_shared<vorn::TextRenderable>(eq.join(parts_text)));
        }
      }
      row.emplace(
          c.core->log_render.render_renderables(engine, std::move(parts), time, vorn::Text(), path, caller->line, link));
    }
    Item item;
    item.kind = Item::Kind::BoxedBlock;
    item.boxed = std::make_unique<vorn::Table>(std::move(*row));
    std::vector<Item> items;
    items.push_back(std::move(item));
    auto shared = apply_hooks(snap.render_hooks, std::move(items), sw);
    if (!shared) return py::err(std::move(shared).error());
    vorn::ConsoleOptions options = engine.options();
    Segments output;
    for (const SharedRef& s : *shared) {
      auto it = s->get();
      if (!it) return py::err(std::move(it).error());
      auto segs = render_item(**it, engine, options);
      if (!segs) return py::err(std::move(segs).error());
      output.insert(output.end(), std::make_move_iterator(segs->begin()), std::make_move_iterator(segs->end()));
    }
    return vorn::Segment::crop_lines(output, engine.width());
  });
  if (!out) return py::err(std::move(out).error());
  return emit(c, snap, std::move(*out));
}

// ---- print_exception

py::Result<py::Unit> print_exception(py::Borrowed self, py::Borrowed args, py::Borrowed kwargs) {
  Py_ssize_t n = PyTuple_Size(args.get());
  if (n > 0)
    return py::err(py::type_error(
        fmt::format("Console.print_exception() takes 1 positional argument but {} were given", n + 1)));
  static const char* const allowed[] = {"width", "theme", "suppress", "word_wrap", "max_frames", "extra_lines",
                                        "show_locals"};
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  Py_ssize_t pos = 0;
  while (kwargs && !kwargs.is_none() && PyDict_Next(kwargs.get(), &pos, &key, &value)) {
    auto k = py::from_python<std::string>(key);
    if (!k) return py::err(std::move(k).error());
    bool ok = false;
    for (const char* a : allowed) ok = ok || *k == a;
    if (!ok)
      return py::err(py::type_error(
          fmt::format("Console.print_exception() got an unexpected keyword argument '{}'", *k)));
  }
  // The traceback class belongs to the code classes of the module.
  auto module = import("pyvorn._native");
  if (!module) return py::err(std::move(module).error());
  auto cls = py::checked(PyObject_GetAttrString(module->get(), "Traceback"));
  if (!cls) return py::err(std::move(cls).error());
  py::Ref empty = py::Ref::steal(PyTuple_New(0));
  if (!empty) return py::err(py::Error::fetch());
  auto tb = py::checked(
      PyObject_Call(cls->get(), empty.get(), kwargs && !kwargs.is_none() ? kwargs.get() : nullptr));
  if (!tb) return py::err(std::move(tb).error());
  auto printed = py::checked(PyObject_CallMethod(self.get(), "print", "O", tb->get()));
  if (!printed) return py::err(std::move(printed).error());
  return py::Unit{};
}

// ---- hand-over to the live area (its classes are looked up by name)

py::Result<py::Ref> live_class(const char* name) {
  auto module = import("pyvorn._native");
  if (!module) return module;
  return py::checked(PyObject_GetAttrString(module->get(), name));
}

py::Result<py::Ref> pager(py::Borrowed self, py::Borrowed args, py::Borrowed kwargs) {
  auto cls = live_class("PagerContext");
  if (!cls) return cls;
  Py_ssize_t n = PyTuple_Size(args.get());
  py::Ref full = py::Ref::steal(PyTuple_New(n + 1));
  if (!full) return py::err(py::Error::fetch());
  PyTuple_SetItem(full.get(), 0, py::Ref::borrow(self).release());
  for (Py_ssize_t i = 0; i < n; ++i) PyTuple_SetItem(full.get(), i + 1, py::Ref::borrow(PyTuple_GetItem(args.get(), i)).release());
  return py::checked(PyObject_Call(cls->get(), full.get(), kwargs && !kwargs.is_none() ? kwargs.get() : nullptr));
}

py::Result<py::Ref> screen(py::Borrowed self, py::Borrowed args, py::Borrowed kwargs) {
  Py_ssize_t n = PyTuple_Size(args.get());
  if (n > 2) return py::err(py::type_error(fmt::format("screen() takes at most 2 arguments ({} given)", n)));
  py::Ref hide = n > 0 ? py::Ref::borrow(PyTuple_GetItem(args.get(), 0)) : py::Ref();
  py::Ref style = n > 1 ? py::Ref::borrow(PyTuple_GetItem(args.get(), 1)) : py::Ref();
  if (kwargs && !kwargs.is_none()) {
    if (PyObject* h = PyDict_GetItemString(kwargs.get(), "hide_cursor")) hide = py::Ref::borrow(h);
    if (PyObject* st = PyDict_GetItemString(kwargs.get(), "style")) style = py::Ref::borrow(st);
  }
  bool hide_cursor = true;
  if (hide) {
    int t = PyObject_IsTrue(hide.get());
    if (t < 0) return py::err(py::Error::fetch());
    hide_cursor = t != 0;
  }
  auto cls = live_class("ScreenContext");
  if (!cls) return cls;
  return py::checked(PyObject_CallFunctionObjArgs(cls->get(), self.get(), hide_cursor ? Py_True : Py_False,
                                                  style ? style.get() : Py_None, nullptr));
}

py::Result<py::Ref> status(py::Borrowed self, py::Borrowed args, py::Borrowed kwargs) {
  py::Ref kw = py::Ref::steal(kwargs && !kwargs.is_none() ? PyDict_Copy(kwargs.get()) : PyDict_New());
  if (!kw || PyDict_SetItemString(kw.get(), "console", self.get()) < 0) return py::err(py::Error::fetch());
  auto cls = live_class("Status");
  if (!cls) return cls;
  return py::checked(PyObject_Call(cls->get(), args.get(), kw.get()));
}
}  // namespace

std::vector<py::Member> print_members() {
  return {
      py::method<&print>("print",
                         "print($self, *objects, sep=\" \", end=\"\\n\", style=None, justify=None, overflow=None, "
                         "no_wrap=None, emoji=None, markup=None, highlight=None, width=None, height=None, crop=True, "
                         "soft_wrap=None, new_line_start=False)",
                         "Print objects, as `pyvorn.console.Console.print`."),
      py::method<&out>("out", "out($self, *objects, sep=\" \", end=\"\\n\", style=None, highlight=None)",
                       "Write objects as their `str`, with no markup, emoji, wrapping or\ncropping "
                       "(`pyvorn.console.Console.out`)."),
      py::method<&line>("line", "line($self, count=1)", "Write `count` blank lines."),
      py::method<&rule>("rule", "rule($self, title=None, *, characters=\"─\", style=None, align=\"center\")",
                        "Draw a horizontal rule, with an optional (markup) title, as\n`self.print(Rule(title, "
                        "characters=..., style=..., align=...))`."),
      py::method<&input>("input", "input($self, prompt=None, *, markup=True, emoji=True, password=False, stream=None)",
                         "Show `prompt` (markup) and read a line: `input()`, `getpass` with\n`password=True`, or "
                         "`stream.readline()`."),
      py::method<&render>("render", "render($self, renderable, options=None)",
                          "Render a renderable to a list of `Segment`s (every line ends with a\nnewline segment), as "
                          "`pyvorn.console.Console.render`."),
      py::method<&render_lines>(
          "render_lines", "render_lines($self, renderable, options=None, *, style=None, pad=True, new_lines=False)",
          "Render to lines of `Segment`s, padded to the width unless `pad` is\nfalse, as "
          "`pyvorn.console.Console.render_lines`."),
      py::method<&render_str>("render_str",
                              "render_str($self, text, *, style=None, justify=None, overflow=None, emoji=None, "
                              "markup=None, highlight=None)",
                              "Convert a string to a `Text` (markup, emoji, highlighting), as\n"
                              "`pyvorn.console.Console.render_str`."),
      py::method<&measure>("measure", "measure($self, renderable, *, options=None)",
                           "Measure a renderable: `Measurement(minimum, maximum)`."),
      py::method<&get_style>("get_style", "get_style($self, name, *, default=None)",
                             "A style by theme name or definition (a `Style` passes through)."),
      py::method<&update_screen>("update_screen", "update_screen($self, renderable, *, region=None, options=None)",
                                 "Render `renderable` into `region` of the alternate screen (all of it\nwhen `None`), "
                                 "as `Console.update_screen`."),
      py::method<&update_screen_lines>("update_screen_lines", "update_screen_lines($self, lines, x=0, y=0)",
                                       "Write rendered lines at column `x`, row `y` of the alternate screen,\nas "
                                       "`Console.update_screen_lines`."),
      py::method<&log>("log",
                       "log($self, *objects, sep=\" \", end=\"\\n\", style=None, justify=None, emoji=None, "
                       "markup=None, highlight=None, log_locals=False, _stack_offset=1)",
                       "Log objects with the time and the caller's file and line, as\n`pyvorn.console.Console.log`."),
      py::method<&print_exception>("print_exception", "print_exception($self, *args, **kwargs)",
                                   "Print the exception being handled as a traceback, as\n"
                                   "`pyvorn.console.Console.print_exception`."),
      py::method<&pager>("pager", "pager($self, *args, **kwargs)", "Forwards to the live area's `PagerContext`."),
      py::method<&screen>("screen", "screen($self, *args, **kwargs)", "Forwards to the live area's `ScreenContext`."),
      py::method<&status>("status", "status($self, *args, **kwargs)", "Forwards to the live area's `Status`."),
      py::getter<&get_options>("options", "The render options of the console now."),
      py::method<&print_json>("print_json",
                              "print_json($self, json=None, *, data=None, indent=2, highlight=True, skip_keys=False, "
                              "ensure_ascii=False, check_circular=True, allow_nan=True, default=None, "
                              "sort_keys=False)",
                              "Pretty-print JSON (a string, or `data` to encode), as\n"
                              "`pyvorn.console.Console.print_json`."),
  };
}

py::Result<py::Unit> register_print_item(PyObject* module) {
  if (auto r = py::add_class(module, print_item_class()); !r) return r;
  renderable::enter(py::ClassInfo<PyPrintItem>::type, &print_item_to_renderable);
  return py::Unit{};
}

}  // namespace pyvorn_native::console
