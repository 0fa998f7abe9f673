// Render hooks and the items they see: a print shares its items with the
// `_PrintItem` objects its hooks receive (and may keep); items bound to the
// thread that collected them are destroyed on that thread.
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <vector>

#include "pyvorn_native/console/print.h"
#include "pyvorn_native/live/live_display.h"
#include "pyvorn_native/live/util.h"
#include "pyvorn_native/renderable/cast.h"
#include "pyvorn_native/renderable/object.h"
#include "pyvorn_native/renderable/registry.h"
#include "vorn/text_render.h"

namespace pyvorn_native::console {

namespace {

// ---- the thread binding

struct Orphan {
  Item item;
  // The thread allowed to destroy the item, or 0 when any thread may.
  uint64_t thread;
};

// `mutex` guards both `orphans` and `live`, so whether a thread is still running and which orphans
// carry its number are always judged together.
struct OrphanList {
  std::mutex mutex;
  std::vector<Orphan> orphans;
  // Whether `orphans` holds any, changed under the mutex: a print finds an
  // empty list without taking it.
  std::atomic<bool> any{false};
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
  // Erasing the number and retagging happen under one lock. A `Shared` destroyed at the same
  // moment either files its orphan before this and has it retagged here, or files it after and
  // finds the thread gone. If thread 7 ends with an orphan tagged 7, the tag becomes 0 and a drain
  // on thread 3 may take it.
  ~ThreadLife() {
    OrphanList& l = orphan_list();
    std::lock_guard<std::mutex> lock(l.mutex);
    l.live.erase(number);
    for (Orphan& o : l.orphans) {
      if (o.thread == number) o.thread = 0;
    }
  }
};

// The thread-local is built on a thread's first call only, so later calls cost no lock and the
// number is entered once.
void note_thread_alive() { thread_local ThreadLife life(thread_number()); }

}  // namespace

void drain_orphans() {
  uint64_t n = thread_number();
  // Declared outside the locked block so that it outlives the lock guard: destroying an item can
  // release Python objects whose cleanup may reach `~Shared`, which takes the same mutex.
  std::vector<Orphan> mine;
  {
    OrphanList& l = orphan_list();
    if (!l.any.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(l.mutex);
    if (l.orphans.empty()) return;
    std::vector<Orphan> others;
    // On thread 3, orphans tagged 3, 0 and 7 split into the first two for this thread and the last
    // one, which goes back on the list.
    for (Orphan& o : l.orphans) (o.thread == n || o.thread == 0 ? mine : others).push_back(std::move(o));
    l.orphans.swap(others);
    l.any.store(!l.orphans.empty(), std::memory_order_release);
  }
  // `mine` is destroyed here, after the lock is let go.
}

// Holds one item for all its sharers and remembers the thread that made it. A thread-bound item
// can be read only on that thread, and when the last share is dropped elsewhere it is handed to
// the orphan list instead of being destroyed.
class Shared {
 public:
  explicit Shared(Item item) : item_(std::move(item)), thread_(thread_number()) {
    // Must come before the holder can reach another thread: `~Shared` looks the thread up in
    // `live`, and an unregistered one would have its orphan tagged 0, free for any thread to
    // destroy.
    if (item_->thread_bound()) note_thread_alive();
  }
  ~Shared() {
    if (!item_) return;
    // The last share may be dropped on a thread that does not hold the interpreter lock, while the
    // item can own a Python object.
    py::Gil gil;
    if (item_->thread_bound() && thread_number() != thread_) {
      OrphanList& l = orphan_list();
      std::lock_guard<std::mutex> lock(l.mutex);
      // A thread that has already ended will not run `~ThreadLife` again to retag this orphan, so
      // it is filed under 0 straight away.
      uint64_t owner = l.live.count(thread_) ? thread_ : 0;
      l.orphans.push_back(Orphan{std::move(*item_), owner});
      l.any.store(true, std::memory_order_release);
      item_.reset();
    } else {
      item_.reset();
    }
  }
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  // The pointer leads into this holder, so the caller must keep its share for as long as it uses
  // the item.
  py::Result<const Item*> get() const {
    if (item_->thread_bound() && thread_number() != thread_)
      return py::err(py::runtime_error(
          "this renderable was collected by a print on another thread and can only be rendered on that thread"));
    return &*item_;
  }

  // The Python object the item holds, for the collector.
  int visit(visitproc visit, void* arg) const { return item_ ? item_->object.visit(visit, arg) : 0; }

 private:
  // Optional so that the destructor can end the item inside its body. A plain member would be
  // destroyed after the body, when the local `Gil` is already gone.
  std::optional<Item> item_;
  uint64_t thread_;
};

namespace {

// ---- _PrintItem

// A print item as a render hook sees it. Items are shared between the print
// and the lists of its hooks, so only the sole holder of an item reports the
// object inside to the collector (a shared one would be counted twice).
struct PyPrintItem {
  // Empty once `clear` has run, so each use has to test it before reaching for the item.
  SharedRef shared;

  // While a print's list and one wrapper share an item the count is 2 and nothing is reported;
  // once the print lets go it falls to 1 and the wrapper reports the object.
  int traverse(visitproc visit, void* arg) const {
    return shared && shared.use_count() == 1 ? shared->visit(visit, arg) : 0;
  }
  void clear() { shared.reset(); }
};

py::Error cleared_item() { return py::runtime_error("this print item was cleared by the garbage collector"); }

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
  // The share is dropped in the body, under the lock, since members are otherwise destroyed after
  // `gil` has been released.
  ~ItemRef() override {
    py::Gil gil;
    shared_.reset();
  }

  Segments vorn_render(const vorn::Console& console, const vorn::ConsoleOptions& options) const override {
    py::Gil gil;
    return render_locked(console, options);
  }

  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override {
    py::Gil gil;
    return measure_locked(console, options);
  }

 private:
  // Null after reporting the error when the item belongs to another thread; rendering then gives
  // no segments and measuring gives the fallback.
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
    // Any kind other than `NativeObject` takes the pretty road, so callers pass only the two
    // object kinds. The result is not kept: measuring and then rendering converts twice.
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
    // Used when nothing better is known: with a `max_width` of 80 the range is 0 to 80.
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
  if (!p->shared) return py::err(cleared_item());
  // Checked here so that a wrong thread fails as an ordinary Python error at conversion. `ItemRef`
  // checks again, because it may be rendered later on a different thread.
  auto got = p->shared->get();
  if (!got) return py::err(std::move(got).error());
  return RenderablePtr(std::make_unique<ItemRef>(p->shared));
}

}  // namespace

// Lets go in the reverse of the order of acquiring. Each entry is moved out and popped before
// `release` leaves scope.
HookLocks::~HookLocks() {
  while (!held.empty()) {
    const live::Held release(std::move(held.back()));
    held.pop_back();
  }
}

// Acquiring can wait while other threads change the hooks, so the list is read again once the
// locks are held. If the snapshot had [A] and the console now has [A, B], A is let go and the
// round starts over with both. On success `snap.render_hooks` is the list whose locks are held.
py::Result<HookLocks> hold_hook_locks(const PyConsole& c, Snapshot& snap) {
  if (!snap.render_hooks.empty()) live::free_locks_after_fork();
  for (;;) {
    // Local to the round, so a retry or a failed acquire releases what this round had taken.
    HookLocks locks;
    for (const py::Ref& hook : snap.render_hooks) {
      py::Ref lock = live::hook_lock(hook);
      if (!lock) continue;
      py::Result<py::Ref> got = py::call_method<"acquire">(lock);
      if (!got) return py::err(std::move(got).error());
      locks.held.push_back(std::move(lock));
    }
    // With no lock to wait for, the snapshot's hooks are used as they are, without the second
    // look.
    if (locks.held.empty()) return locks;
    std::vector<py::Ref> now;
    {
      std::lock_guard<std::mutex> lock(c.core->state_mutex);
      now = c.core->state.render_hooks;
    }
    // Compares lengths as well as identities, and runs no Python `__eq__`.
    const bool same = std::equal(now.begin(), now.end(), snap.render_hooks.begin(), snap.render_hooks.end(),
                                 [](const py::Ref& a, const py::Ref& b) { return a.get() == b.get(); });
    if (same) return locks;
    snap.render_hooks = std::move(now);
  }
}

// Each hook receives what the one before it returned; with no hooks the items come back merely
// wrapped. Given items a and b, a hook returning [b's wrapper, "x"] leaves b's existing holder
// followed by whatever "x" collects to.
py::Result<std::vector<SharedRef>> apply_hooks(const std::vector<py::Ref>& hooks, std::vector<Item> items,
                                               const Switches& sw) {
  drain_orphans();
  std::vector<SharedRef> current;
  current.reserve(items.size());
  for (Item& it : items) current.push_back(std::make_shared<Shared>(std::move(it)));
  for (const py::Ref& hook : hooks) {
    // A new list for each hook, so one that keeps or changes its list does not disturb the holders
    // in `current`.
    py::Ref list = py::Ref::steal(PyList_New(0));
    if (!list) return py::err(py::Error::fetch());
    for (const SharedRef& s : current) {
      py::Ref pi = py::Ref::steal(py::to_python(PyPrintItem{s}));
      if (!pi || PyList_Append(list.get(), pi.get()) < 0) return py::err(py::Error::fetch());
    }
    auto result = py::call_method<"process_renderables">(hook, list);
    if (!result) return py::err(std::move(result).error());
    std::vector<SharedRef> next;
    auto returned = py::for_each(*result, [&](py::Borrowed element) -> py::Result<py::Unit> {
      if (PyPrintItem* p = py::instance_value<PyPrintItem>(element)) {
        if (!p->shared) return py::err(cleared_item());
        // The holder itself is passed on, not a new item, so its thread binding stays and a hook
        // may return the same item twice.
        next.push_back(p->shared);
        return py::Unit{};
      }
      auto cast = renderable::vorn_cast(element);
      if (!cast) return py::err(std::move(cast).error());
      // The protocol lookup runs only when the element is neither a str nor of a registered class,
      // and its own failure is passed on instead of being read as "not renderable".
      bool ok = PyUnicode_Check(cast->get()) || renderable::lookup(*cast) != nullptr;
      if (!ok) {
        auto proto = has_console_protocol(*cast);
        if (!proto) return py::err(std::move(proto).error());
        ok = *proto;
      }
      if (!ok) return py::err(renderable::not_renderable(*cast));
      auto collected = collect({py::Ref::borrow(element)}, " ", "\n", std::nullopt, sw, false);
      if (!collected) return py::err(std::move(collected).error());
      for (Item& it : *collected) next.push_back(std::make_shared<Shared>(std::move(it)));
      return py::Unit{};
    });
    if (!returned) return py::err(std::move(returned).error());
    current.swap(next);
  }
  return current;
}

py::Result<Segments> render_items(const std::vector<SharedRef>& items, const vorn::Console& engine,
                                  const vorn::ConsoleOptions& options, const std::optional<vorn::Style>& console_style,
                                  const std::optional<vorn::Style>& print_style) {
  Segments output;
  for (const SharedRef& s : items) {
    auto item = s->get();
    if (!item) return py::err(std::move(item).error());
    auto segs = render_item(**item, engine, options);
    if (!segs) return py::err(std::move(segs).error());
    // The print's style is applied to the result of the console's, so the order of these two steps
    // decides how they combine.
    if (console_style) *segs = vorn::Segment::apply_style(*segs, *console_style);
    if (print_style) *segs = vorn::Segment::apply_style(*segs, *print_style);
    // The first segments are taken over whole instead of being moved one by one. Items that
    // rendered to nothing leave `output` empty, so the next one takes this branch too.
    if (output.empty()) {
      output = std::move(*segs);
      continue;
    }
    output.insert(output.end(), std::make_move_iterator(segs->begin()), std::make_move_iterator(segs->end()));
  }
  return output;
}

py::Result<py::Unit> register_print_item(PyObject* module) {
  if (auto r = py::add_class(module, print_item_class()); !r) return r;
  // Entered only after the class was added; this is what lets a wrapper that a hook kept be
  // rendered through `print_item_to_renderable`.
  renderable::enter(&py::ClassInfo<PyPrintItem>::type, &print_item_to_renderable);
  return py::Unit{};
}

}  // namespace pyvorn_native::console
