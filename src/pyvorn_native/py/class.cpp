#include "pyvorn_native/py/class.h"

#include <dlfcn.h>
#include <pthread.h>

#include <vector>
#include <structmember.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "pyvorn_native/py/gil.h"
#include "pyvorn_native/py/turn.h"

namespace pyvorn_native::py {

Error already_borrowed() { return runtime_error("Already borrowed"); }
Error already_mutably_borrowed() { return runtime_error("Already mutably borrowed"); }
Error not_initialised() { return runtime_error("the native value of this object was never initialised"); }

// ---- turns (turn.h), the waiting form of an exclusive borrow

namespace {

// Counts the forks this process came out of as the child. A child has only
// the thread that forked: a turn that another thread held at the fork, and
// the mutex of one that another thread was waiting on, would stay held for
// ever there.
std::atomic<unsigned> fork_generation_count{0};
void forked_child() { fork_generation_count.fetch_add(1, std::memory_order_relaxed); }
[[maybe_unused]] const int fork_handler = pthread_atfork(nullptr, nullptr, &forked_child);

}  // namespace

unsigned fork_generation() { return fork_generation_count.load(std::memory_order_relaxed); }

struct Turn::State {
  std::mutex mutex;
  std::condition_variable released;
  std::thread::id owner;  // default: nobody
  // Threads waiting for the turn, and whether the last release left it to
  // them: a thread that gives the turn up and asks for it again at once
  // (an update loop) would otherwise win it back every time, as it holds the
  // interpreter while the waiters wake, and they would wait forever.
  int waiting = 0;
  bool handed = false;
  unsigned generation = fork_generation();

  // In a child of a fork, first use: the turn starts afresh, kept only by
  // the thread that forked if it held it. Runs with the interpreter lock
  // held, before any thread of the child can wait on the mutex.
  void after_fork() {
    const unsigned now = fork_generation();
    if (generation == now) return;
    generation = now;
    new (&mutex) std::mutex();
    new (&released) std::condition_variable();
    if (owner != std::this_thread::get_id()) owner = std::thread::id();
    waiting = 0;
    handed = false;
  }
};

Turn::Turn() : state_(std::make_unique<State>()) {}
Turn::~Turn() = default;
Turn::Turn(Turn&&) noexcept = default;
Turn& Turn::operator=(Turn&&) noexcept = default;

Result<bool> Turn::take() {
  const std::thread::id me = std::this_thread::get_id();
  State& s = *state_;
  s.after_fork();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.owner == me) return false;
    if (s.owner == std::thread::id() && !s.handed) {
      s.owner = me;
      return true;
    }
  }
  for (;;) {
    bool taken = false;
    {
      AllowThreads nogil;
      std::unique_lock<std::mutex> lock(s.mutex);
      ++s.waiting;
      // A waiter takes the turn as soon as it is free, before it asks for
      // the interpreter back.
      if (s.released.wait_for(lock, std::chrono::milliseconds(50), [&] { return s.owner == std::thread::id(); })) {
        s.owner = me;
        s.handed = false;
        taken = true;
      }
      --s.waiting;
    }
    if (taken) return true;
    if (PyErr_CheckSignals() < 0) return err(Error::fetch());
  }
}

void Turn::release() {
  state_->after_fork();
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->owner = std::thread::id();
    state_->handed = state_->waiting > 0;
  }
  state_->released.notify_all();
}


Ref not_implemented() { return Ref::borrow(Py_NotImplemented); }
Ref same_instance(Borrowed self) { return Ref::borrow(self); }
Ref same_instance_for_memo(Borrowed self, Borrowed) { return Ref::borrow(self); }

PyObject* alloc_instance(PyTypeObject* type) {
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
  if (!alloc) return raise(internal_failure("a native class has no allocator"));
  // The allocator zero-fills: no weak references, not borrowed, not alive.
  return alloc(type, 0);
}

PyObject* reuse_instance(PyTypeObject* type, void* memory, std::size_t size) {
  // Zero as the allocator does: no weak references, not borrowed, not alive.
  std::memset(memory, 0, size);
  return PyObject_Init(static_cast<PyObject*>(memory), type);
}

Member unhashable() {
  return detail::slot_row(Py_tp_hash, reinterpret_cast<void*>(&PyObject_HashNotImplemented));
}

namespace detail {

bool fail_param(Error e, const char* name) {
  if (name) e.name_argument(name).while_processing(name);
  std::move(e).restore();
  return false;
}

bool fail_missing(const char* name) {
  internal_failure(fmt::format("argument '{}' was omitted but has no default", name ? name : "self")).restore();
  return false;
}

int refuse_delete() {
  PyErr_SetString(PyExc_AttributeError, "property has no deleter");
  return -1;
}

int refuse_item_delete() {
  PyErr_SetString(PyExc_NotImplementedError, "can't delete item");
  return -1;
}

Signature* make_signature(std::string_view text, std::string_view name, size_t count, uint64_t accepts_missing,
                          std::string& error) {
  auto sig = std::make_unique<Signature>(Signature::parse(text));
  if (!sig->error().empty()) {
    error = sig->error();
    return nullptr;
  }
  if (!name.empty() && sig->name() != name) {
    error = fmt::format("the signature of {} names {}", name, sig->name());
    return nullptr;
  }
  if (sig->slot_count() != count) {
    error = fmt::format("{} lists {} parameters, the function takes {}", sig->text(), sig->slot_count(), count);
    return nullptr;
  }
  for (size_t i = 0; i < count; ++i) {
    const Param& p = sig->params()[i];
    if (p.has_default && !p.default_value && !(accepts_missing >> i & 1)) {
      error = fmt::format("{}: the default of '{}' is not a literal, so its C++ type must accept an omission",
                          sig->text(), p.name);
      return nullptr;
    }
  }
  return sig.release();  // lives as long as the process
}

const Signature* parse_signature(SignatureSlot& slot) {
  if (slot.sig) return slot.sig;
  const Member* m = slot.row;
  if (!m) {
    internal_failure("a native function was called before its table was put to use").restore();
    return nullptr;
  }
  const Member::PendingSignature& p = m->pending;
  std::string error;
  Signature* sig = make_signature(m->signature_text(), p.named ? std::string_view(m->name) : std::string_view(),
                                  p.count, p.accepts_missing, error);
  if (!sig) {
    internal_failure(p.owner.empty() ? "bad function table: " + error
                                     : fmt::format("bad member table of {}: {}", p.owner, error))
        .restore();
    return nullptr;
  }
  if (!p.display.empty()) sig->set_display_name(p.display);
  slot.sig = sig;
  return sig;
}

void set_display_name(SignatureSlot& slot, std::string name) {
  if (slot.sig) {
    slot.sig->set_display_name(std::move(name));
  } else if (slot.row) {
    slot.row->pending.display = std::move(name);
  }
}

namespace {

// The class docstring with the parameters of its `__init__` signature
// ("__init__($self, a, b=1)" gives "Name(a, b=1)").
std::string class_doc(std::string_view name, std::string_view init, std::string_view doc) {
  std::string_view params = init;
  const std::size_t open = params.find('(');
  params = open == std::string_view::npos ? std::string_view("()") : params.substr(open + 1);
  for (std::string_view self : {"$self, ", "$self"}) {
    if (params.substr(0, self.size()) == self) {
      params.remove_prefix(self.size());
      break;
    }
  }
  return fmt::format("{}({}\n--\n\n{}", name, params, doc);
}

// Whether the signature is "Name(*_args, **_kwargs)": a constructor that
// takes and ignores whatever its subclasses are given.
bool ignores_arguments(std::string_view text) {
  const std::size_t open = text.find('(');
  return open != std::string_view::npos && text.substr(open) == "(*_args, **_kwargs)";
}

// The parameter list of a native base class's signature ("a, b=1)"), or
// ")" without a base or when it shows none.
std::string base_params(PyTypeObject* base) {
  if (!base) return ")";
  const char* doc = static_cast<const char*>(PyType_GetSlot(base, Py_tp_doc));
  if (!doc) {
    PyErr_Clear();
    return ")";
  }
  std::string_view text(doc);
  const std::size_t end = text.find("\n--\n\n");
  const std::size_t open = text.find('(');
  if (end == std::string_view::npos || open == std::string_view::npos || open > end) return ")";
  return std::string(text.substr(open + 1, end - open - 1));
}

}  // namespace

namespace {

// Deallocations in progress on this thread, and those put aside.
constexpr int MAX_DEALLOC_DEPTH = 64;
thread_local int dealloc_depth = 0;
struct PutAside {
  PyObject* object;
  destructor dealloc;
};
thread_local std::vector<PutAside> put_aside;

}  // namespace

bool dealloc_begin(PyObject* self, destructor again) {
  if (dealloc_depth >= MAX_DEALLOC_DEPTH) {
    try {
      put_aside.push_back(PutAside{self, again});
      return false;
    } catch (...) {
      // No room to put it aside: deallocate it now.
    }
  }
  ++dealloc_depth;
  return true;
}

void dealloc_end() {
  if (dealloc_depth == 1) {
    while (!put_aside.empty()) {
      PutAside next = put_aside.back();
      put_aside.pop_back();
      next.dealloc(next.object);
    }
  }
  --dealloc_depth;
}

void finish_dealloc(PyObject* self, bool) {
  PyTypeObject* type = Py_TYPE(self);
  auto free = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  free(self);
  Py_DECREF(type);
}

bool prepare(Member& m) {
  if (!m.pending.store || !m.error.empty()) return m.error.empty();
  SignatureSlot& slot = *m.pending.store;
  if (slot.row == &m) return true;
  if (!slot.row && !slot.sig) {
    slot.row = &m;
    return true;
  }
  const std::string_view known = slot.sig ? std::string_view(slot.sig->text()) : slot.row->signature_text();
  if (known != m.signature_text()) {
    m.error = fmt::format("one function is used with two signatures: {} and {}", known, m.signature_text());
    return false;
  }
  return true;
}

PyTypeObject* make_type(const TypeBuild& b) {
  std::vector<Member>& members = *b.members;
  size_t dot = b.qualified_name.rfind('.');
  std::string short_name = b.qualified_name.substr(dot == std::string::npos ? 0 : dot + 1);
  for (Member& m : members) {
    if (!prepare(m)) {
      internal_failure(fmt::format("bad member table of {}: {}", b.qualified_name, m.error)).restore();
      return nullptr;
    }
  }
  // The tables are read by the type for as long as the process runs.
  auto* methods = new std::vector<PyMethodDef>();
  auto* getsets = new std::vector<PyGetSetDef>();
  auto* slots = new std::vector<PyType_Slot>();
  auto* texts = new std::vector<std::string>();
  texts->reserve(2);
  bool has_new = false;
  const Member* init_row = nullptr;
  // An `__init__` slot of its own takes the arguments a constructor that
  // ignores them leaves over; its parameters are the class's signature.
  const Member* init_slot_row = nullptr;
  for (Member& m : members) {
    if (m.pending.store) m.pending.owner = b.qualified_name;
    switch (m.kind) {
      case Member::Kind::Method:
        // The signature must give the row's name (checked when it is parsed).
        if (m.pending.store) set_display_name(*m.pending.store, short_name + "." + m.name);
        methods->push_back({m.name.c_str(), reinterpret_cast<PyCFunction>(m.fn), m.flags, m.doc.c_str()});
        break;
      case Member::Kind::Getset:
        getsets->push_back({m.name.c_str(), reinterpret_cast<::getter>(m.fn), reinterpret_cast<::setter>(m.fn2),
                            m.doc.empty() ? nullptr : m.doc.c_str(), const_cast<char*>(m.note)});
        break;
      case Member::Kind::Init:
        has_new = true;
        if (m.pending.store) {
          init_row = &m;
          set_display_name(*m.pending.store, short_name);
        }
        slots->push_back({Py_tp_new, m.fn});
        break;
      case Member::Kind::Slot:
        if (m.pending.store) {
          set_display_name(*m.pending.store, short_name + (m.flags == Py_tp_init ? ".__init__" : ".__call__"));
          if (m.flags == Py_tp_init) init_slot_row = &m;
        }
        slots->push_back({m.flags, m.fn});
        break;
    }
  }
  methods->push_back({nullptr, nullptr, 0, nullptr});
  if (b.dict_offset) getsets->push_back({"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr});
  getsets->push_back({nullptr, nullptr, nullptr, nullptr, nullptr});
  texts->push_back(b.qualified_name);
  std::string doc;
  if (init_slot_row) {
    doc = class_doc(short_name, init_slot_row->signature_text(), b.doc);
  } else if (init_row && ignores_arguments(init_row->signature_text())) {
    // A constructor that ignores its arguments (so that subclasses may take
    // any) shows the parameters of the base class, or none.
    doc = fmt::format("{}({}\n--\n\n{}", short_name, base_params(b.options.base), b.doc);
  } else {
    doc = init_row ? fmt::format("{}\n--\n\n{}", init_row->signature_text(), b.doc) : b.doc;
  }
  texts->push_back(doc);
  if (!texts->back().empty()) slots->push_back({Py_tp_doc, const_cast<char*>(texts->back().c_str())});
  slots->push_back({Py_tp_dealloc, reinterpret_cast<void*>(b.dealloc)});
  if (b.traverse) {
    slots->push_back({Py_tp_traverse, reinterpret_cast<void*>(b.traverse)});
    slots->push_back({Py_tp_clear, reinterpret_cast<void*>(b.clear)});
  }
  if (methods->size() > 1) slots->push_back({Py_tp_methods, methods->data()});
  if (getsets->size() > 1) slots->push_back({Py_tp_getset, getsets->data()});
  if (b.options.weakrefs || b.dict_offset) {
    auto* extra = new std::vector<PyMemberDef>();
    if (b.options.weakrefs)
      extra->push_back({"__weaklistoffset__", T_PYSSIZET, static_cast<Py_ssize_t>(offsetof(InstanceHeader, weaklist)),
                        READONLY, nullptr});
    if (b.dict_offset) extra->push_back({"__dictoffset__", T_PYSSIZET, b.dict_offset, READONLY, nullptr});
    extra->push_back({nullptr, 0, 0, 0, nullptr});
    slots->push_back({Py_tp_members, extra->data()});
  }
  slots->push_back({0, nullptr});
  unsigned int flags = Py_TPFLAGS_DEFAULT;
  if (b.traverse) flags |= Py_TPFLAGS_HAVE_GC;
  if (b.options.subclassable) flags |= Py_TPFLAGS_BASETYPE;
  if (!has_new) flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
  auto* spec = new PyType_Spec{(*texts)[0].c_str(), static_cast<int>(b.basicsize), 0, flags, slots->data()};
  if (b.options.base) {
    Ref bases = Ref::steal(PyTuple_Pack(1, reinterpret_cast<PyObject*>(b.options.base)));
    if (!bases) return nullptr;
    return reinterpret_cast<PyTypeObject*>(PyType_FromSpecWithBases(spec, bases.get()));
  }
  return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(spec));
}

}  // namespace detail

TypeLookup type_lookup() {
  static const TypeLookup fn = reinterpret_cast<TypeLookup>(dlsym(RTLD_DEFAULT, "_PyType_Lookup"));
  return fn;
}

}  // namespace pyvorn_native::py
