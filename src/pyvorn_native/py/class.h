// Python classes from one declarative table.
//
// A class file keeps the native state in a plain C++ type, writes its methods
// as plain C++ functions, and lists what Python sees in one table:
//
//   struct Counter { int64_t value = 0; };
//
//   Counter make(int64_t start) { return Counter{start}; }
//   int64_t add(Counter& self, int64_t n) { return self.value += n; }
//   int64_t value(const Counter& self) { return self.value; }
//   std::string repr(const Counter& self) { return fmt::format("Counter({})", self.value); }
//
//   const py::Class<Counter>& counter_class() {
//     static const py::Class<Counter> cls("pyvorn.demo.Counter", "A counter.", {
//         py::init<&make>("Counter(start=0)"),
//         py::method<&add>("add", "add($self, n=1)", "Adds n and returns the sum."),
//         py::getter<&value>("value", "The current value."),
//         py::repr<&repr>(),
//     });
//     return cls;
//   }
//   py::Result<py::Unit> register_(PyObject* m) { return py::add_class(m, counter_class()); }
//
// The first parameter of a method, getter, setter or instance slot is the
// instance: `const T&` borrows it shared, `T&` exclusively (a second use while
// it is exclusively borrowed raises RuntimeError "Already mutably borrowed", an
// exclusive use while it is borrowed at all raises "Already borrowed"), and
// `Borrowed` gives the object itself without borrowing. A T with
//   py::Turn& turn();
// is meant to be shared between threads: an exclusive use from a second
// thread waits for the first to end (turn.h) instead of raising, while a use
// from inside the first one's own callbacks is still refused. Other parameters are
// read with `From<T>` (value.h); a `const U&` or `U&` parameter whose type U
// has no `From` is an instance of U's class, borrowed the same way. Results go
// through `To<R>`: a `py::Result<R>` raises its error, another class type
// becomes a new instance of that class, `void` gives None.
//
// Without an `init` row the class cannot be instantiated from Python
// ("cannot create '{module}.{name}' instances"). A T with
//   int traverse(visitproc visit, void* arg) const;   void clear();
// takes part in garbage collection. A T outside garbage collection with
//   static bool keep(PyObject* self);
// may keep the memory of its freed instances for new ones (a free list): see
// `Keeps` and `reuse_instance`. Every C++ exception is caught at the
// boundary and becomes a Python exception.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "pyvorn_native/py/args.h"
#include "pyvorn_native/py/module.h"
#include "pyvorn_native/py/turn.h"
#include "pyvorn_native/py/value.h"

namespace pyvorn_native::py {

// ---- instances

struct InstanceHeader {
  PyObject ob_base;
  PyObject* weaklist;
  int borrow;  // 0: free; > 0: that many shared borrows; -1: borrowed exclusively
  bool alive;  // the C++ value has been constructed
};

template <typename T>
struct Instance {
  InstanceHeader head;
  alignas(T) unsigned char storage[sizeof(T)];
  T& value() { return *std::launder(reinterpret_cast<T*>(storage)); }
};

// How many class types have been made and kept in their ClassInfo so far:
// whoever waits for a class made on first use reads this to know whether any
// has been made since it last looked (counted after the type is kept).
inline std::atomic<std::uint64_t> classes_made{0};

template <typename T>
struct ClassInfo {
  // The type object, null until it is made: a class added to a module is made
  // on first use (read it through `class_type<T>()` where it may be needed
  // before any instance exists).
  static inline PyTypeObject* type = nullptr;
  static inline const char* name = "?";  // the Python class name, for messages
  // Where an instance keeps its __dict__ (0: it has none).
  static inline Py_ssize_t dict_offset = 0;
  // Makes the type of a class added to a module but not made yet.
  static inline PyTypeObject* (*make)() = nullptr;
};

// T's type object, made now if its class was added to a module and not made
// yet. Null when the class was never added or making it failed (then with a
// Python error set).
template <typename T>
PyTypeObject* class_type() {
  if (PyTypeObject* t = ClassInfo<T>::type) return t;
  return ClassInfo<T>::make ? ClassInfo<T>::make() : nullptr;
}

// The instance dictionary slot of a class made with `dict` on.
inline PyObject** dict_slot(PyObject* self, Py_ssize_t offset) {
  return reinterpret_cast<PyObject**>(reinterpret_cast<char*>(self) + offset);
}

Error already_borrowed();          // RuntimeError "Already borrowed"
Error already_mutably_borrowed();  // RuntimeError "Already mutably borrowed"
Error not_initialised();

// The instance's C++ value, or null when `o` is not an instance of T's class.
template <typename T>
T* instance_value(Borrowed o) {
  PyTypeObject* type = ClassInfo<T>::type;
  if (!type || !o || !PyObject_TypeCheck(o.get(), type)) return nullptr;
  auto* inst = reinterpret_cast<Instance<T>*>(o.get());
  return inst->head.alive ? &inst->value() : nullptr;
}

// Borrows an instance for the guard's lifetime (class code that must hold an
// instance across a call into Python uses these directly).
class SharedBorrow {
 public:
  SharedBorrow() = default;
  explicit SharedBorrow(PyObject* o) : h_(reinterpret_cast<InstanceHeader*>(o)) {
    if (h_->borrow < 0) h_ = nullptr;
    else ++h_->borrow;
  }
  SharedBorrow(SharedBorrow&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  SharedBorrow& operator=(SharedBorrow&&) = delete;
  ~SharedBorrow() {
    if (h_) --h_->borrow;
  }
  bool ok() const { return h_ != nullptr; }

 private:
  InstanceHeader* h_ = nullptr;
};

class ExclusiveBorrow {
 public:
  ExclusiveBorrow() = default;
  explicit ExclusiveBorrow(PyObject* o) : h_(reinterpret_cast<InstanceHeader*>(o)) {
    if (h_->borrow != 0) h_ = nullptr;
    else h_->borrow = -1;
  }
  ExclusiveBorrow(ExclusiveBorrow&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  ExclusiveBorrow& operator=(ExclusiveBorrow&&) = delete;
  ~ExclusiveBorrow() {
    if (h_) h_->borrow = 0;
  }
  bool ok() const { return h_ != nullptr; }

 private:
  InstanceHeader* h_ = nullptr;
};

// A new instance of `type` (T's class or a subclass of it) holding `value`.
PyObject* alloc_instance(PyTypeObject* type);
template <typename T>
PyObject* new_instance(PyTypeObject* type, T&& value) {
  PyObject* o = alloc_instance(type);
  if (!o) return nullptr;
  auto* inst = reinterpret_cast<Instance<std::decay_t<T>>*>(o);
  new (inst->storage) std::decay_t<T>(std::forward<T>(value));
  inst->head.alive = true;
  return o;
}

// Memory that a class's `keep` kept, made a new instance of `type` again:
// T's own class, referenced once, no weak references, not borrowed, no value
// yet (fill it as `new_instance` does, or use `new_kept_instance`).
PyObject* reuse_instance(PyTypeObject* type, void* memory, std::size_t size);
template <typename T>
PyObject* new_kept_instance(PyTypeObject* type, void* memory, T&& value) {
  PyObject* o = reuse_instance(type, memory, sizeof(Instance<std::decay_t<T>>));
  auto* inst = reinterpret_cast<Instance<std::decay_t<T>>*>(o);
  new (inst->storage) std::decay_t<T>(std::forward<T>(value));
  inst->head.alive = true;
  return o;
}

template <typename T>
PyObject* wrap_new_instance(T&& value) {
  PyTypeObject* type = class_type<std::decay_t<T>>();
  if (!type) {
    if (PyErr_Occurred()) return nullptr;
    return raise(internal_failure("a native class was used before its registration"));
  }
  return ::pyvorn_native::py::new_instance(type, std::forward<T>(value));
}

// The class argument of a class method.
struct TypeArg {
  PyTypeObject* type;
};

Ref not_implemented();
// `copy.copy` and `copy.deepcopy` of an instance that never changes: the
// instance itself (the `__copy__` and `__deepcopy__` rows of such a class).
Ref same_instance(Borrowed self);
Ref same_instance_for_memo(Borrowed self, Borrowed memo);

// ---- loading parameters

namespace detail {

template <typename T>
concept HasFrom = requires(Borrowed b) { From<T>::convert(b); };

template <typename T>
concept TakesTurns = requires(T& t) {
  { t.turn() } -> std::same_as<Turn&>;
};

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Parameters that may be omitted without a literal default.
template <typename P>
constexpr bool accepts_missing() {
  using U = std::remove_cvref_t<P>;
  return IsOptional<U>::value || std::is_same_v<U, Borrowed> || std::is_same_v<U, Ref>;
}

// 0: a value read with From; 1: an instance borrowed shared; 2: exclusively.
template <typename P>
constexpr int load_kind() {
  using U = std::remove_cvref_t<P>;
  if constexpr (std::is_lvalue_reference_v<P> && !HasFrom<U>)
    return std::is_const_v<std::remove_reference_t<P>> ? 1 : 2;
  else
    return 0;
}

bool fail_param(Error e, const char* name);  // raises with the note; false
bool fail_missing(const char* name);

template <typename P>
struct Loader {
  using U = std::remove_cvref_t<P>;
  static constexpr int kind = load_kind<P>();

  // `name` is null for the instance itself (no type check, no note).
  bool load(Borrowed o, const char* name) {
    if constexpr (kind == 0) {
      if (!o) {
        if constexpr (accepts_missing<P>()) {
          value.emplace();
          return true;
        } else {
          return fail_missing(name);
        }
      }
      if constexpr (std::is_same_v<U, TypeArg>) {
        value.emplace(TypeArg{reinterpret_cast<PyTypeObject*>(o.get())});
        return true;
      } else {
        Result<U> r = From<U>::convert(o);
        if (!r) return fail_param(std::move(r).error(), name);
        value.emplace(std::move(r).value());
        return true;
      }
    } else {
      if (!o) return fail_missing(name);
      if (name) {
        PyTypeObject* type = ClassInfo<U>::type;
        if (!type || !PyObject_TypeCheck(o.get(), type))
          return fail_param(not_an_instance(o, ClassInfo<U>::name), name);
      }
      auto* inst = reinterpret_cast<Instance<U>*>(o.get());
      if (!inst->head.alive) return fail_param(not_initialised(), name);
      if constexpr (kind == 1) {
        shared.emplace(o.get());
        if (!shared->ok()) return fail_param(already_mutably_borrowed(), name);
      } else {
        if constexpr (TakesTurns<U>) {
          Result<bool> took = inst->value().turn().take();
          if (!took) return fail_param(std::move(took).error(), name);
          if (!*took) return fail_param(already_borrowed(), name);
          turn.emplace(inst->value().turn());
        }
        exclusive.emplace(o.get());
        if (!exclusive->ok()) return fail_param(already_borrowed(), name);
      }
      ptr = &inst->value();
      return true;
    }
  }

  decltype(auto) get() {
    if constexpr (kind != 0)
      return static_cast<P>(*ptr);
    else if constexpr (std::is_lvalue_reference_v<P>)
      return static_cast<P>(*value);
    else
      return std::move(*value);
  }

  std::optional<U> value;
  U* ptr = nullptr;
  std::optional<TurnHold> turn;  // given up after the borrow below
  std::optional<SharedBorrow> shared;
  std::optional<ExclusiveBorrow> exclusive;
};

template <typename F>
struct FnTraits;
template <typename R, typename... A>
struct FnTraits<R (*)(A...)> {
  using Ret = R;
  using Args = std::tuple<A...>;
};
template <typename R, typename... A>
struct FnTraits<R (*)(A...) noexcept> : FnTraits<R (*)(A...)> {};

template <typename R, typename Call>
PyObject* convert_result(Call&& call) {
  if constexpr (std::is_void_v<R>) {
    call();
    return Ref::none().release();
  } else {
    return ::pyvorn_native::py::to_python(call());
  }
}

// Where a function keeps its signature. It is parsed on the function's first
// call, from the table row that put the function to use (`prepare`): parsing
// every signature when the module is imported cost more than the rest of
// making its function tables.
struct SignatureSlot {
  Signature* sig = nullptr;  // once parsed; lives as long as the process
  Member* row = nullptr;     // the row that registered the function
};
// Parses the slot's signature; null with a Python error set (the internal
// failure "bad member table of ..." or "bad function table: ...") when the
// row's signature does not fit its function.
const Signature* parse_signature(SignatureSlot& slot);
inline const Signature* signature(SignatureSlot& slot) { return slot.sig ? slot.sig : parse_signature(slot); }
// The name the signature's messages use ("Text.split"), now or once parsed.
void set_display_name(SignatureSlot& slot, std::string name);

// Calls F with the instance (when `with_self`) and the bound slots.
template <auto F, bool with_self, typename Args, size_t... I>
PyObject* invoke(PyObject* self, PyObject** slots, const Signature& sig, std::index_sequence<I...>) {
  using R = typename FnTraits<decltype(F)>::Ret;
  if constexpr (with_self) {
    Loader<std::tuple_element_t<0, Args>> me;
    if (!me.load(self, nullptr)) return nullptr;
    std::tuple<Loader<std::tuple_element_t<I + 1, Args>>...> ls;
    if (!(std::get<I>(ls).load(slots[I], sig.params()[I].name.c_str()) && ...)) return nullptr;
    return convert_result<R>([&]() -> decltype(auto) { return F(me.get(), std::get<I>(ls).get()...); });
  } else {
    std::tuple<Loader<std::tuple_element_t<I, Args>>...> ls;
    if (!(std::get<I>(ls).load(slots[I], sig.params()[I].name.c_str()) && ...)) return nullptr;
    return convert_result<R>([&]() -> decltype(auto) { return F(std::get<I>(ls).get()...); });
  }
}

template <auto F>
struct SigStore {
  static inline SignatureSlot slot;
};

template <auto F, bool with_self>
constexpr size_t param_count() {
  constexpr size_t n = std::tuple_size_v<typename FnTraits<decltype(F)>::Args>;
  return with_self ? n - 1 : n;
}

template <auto F, bool with_self>
PyObject* bound_call(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  constexpr size_t N = param_count<F, with_self>();
  const Signature* sig = signature(SigStore<F>::slot);
  if (!sig) return nullptr;
  PyObject* slots[N == 0 ? 1 : N];
  std::vector<Ref> owned;
  if (!sig->bind(args, nargs, kwnames, slots, owned)) return nullptr;
  using Args = typename FnTraits<decltype(F)>::Args;
  return invoke<F, with_self, Args>(self, slots, *sig, std::make_index_sequence<N>());
}

template <auto F, bool with_self>
PyObject* fast_trampoline(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  try {
    return bound_call<F, with_self>(self, args, nargs, kwnames);
  } catch (...) {
    raise_current_cxx_exception();
    return nullptr;
  }
}

// Which parameters accept an omission (for checking non-literal defaults):
// bit i for parameter i.
template <auto F, bool with_self, size_t... I>
constexpr uint64_t missing_flags(std::index_sequence<I...>) {
  using Args = typename FnTraits<decltype(F)>::Args;
  constexpr size_t off = with_self ? 1 : 0;
  return ((accepts_missing<std::tuple_element_t<I + off, Args>>() ? uint64_t{1} << I : uint64_t{0}) | ... | 0);
}

}  // namespace detail

// ---- table rows

struct Member {
  enum class Kind { Method, Getset, Slot, Init };
  Kind kind = Kind::Slot;
  std::string name;
  std::string doc;          // method: "sig\n--\n\ndoc"; getset: doc
  void* fn = nullptr;       // PyCFunction, getter or slot function
  void* fn2 = nullptr;      // setter
  int flags = 0;            // METH_* flags, or the slot id
  const char* note = nullptr;  // setter: the name used in conversion notes
  std::string error;        // a fault of the table row, reported at type creation
  // The signature, parsed on the function's first call: its text (the start
  // of `doc`), whether it must give the row's name, the C++ parameters, which
  // of them accept an omission, the name its messages use (empty: its own),
  // the class it belongs to (empty: a module function), and where the
  // function keeps it (null for a row without one).
  struct PendingSignature {
    size_t text_size = 0;
    bool named = false;
    size_t count = 0;
    uint64_t accepts_missing = 0;
    std::string display, owner;
    detail::SignatureSlot* store = nullptr;
  } pending;
  std::string_view signature_text() const { return std::string_view(doc).substr(0, pending.text_size); }
};

namespace detail {
// Parses and checks a signature for a function of `count` parameters (bit i
// of `accepts_missing`: parameter i accepts an omission); the returned
// pointer lives for the whole process.
Signature* make_signature(std::string_view text, std::string_view name, size_t count, uint64_t accepts_missing,
                          std::string& error);
// Puts the row's function to use: its signature is parsed from this row on
// the first call. False with the row's error set when the function already
// has another signature.
bool prepare(Member& m);

// A row whose signature, the first `text_size` bytes of its doc, is parsed on
// F's first call; `named`: it must give the row's name.
template <auto F, bool with_self>
void defer_signature(Member& m, size_t text_size, bool named) {
  constexpr size_t N = param_count<F, with_self>();
  static_assert(N <= 64, "a native function takes at most 64 parameters");
  m.pending.text_size = text_size;
  m.pending.named = named;
  m.pending.count = N;
  m.pending.accepts_missing = missing_flags<F, with_self>(std::make_index_sequence<N>());
  m.pending.store = &SigStore<F>::slot;
}

template <auto F, bool with_self>
Member callable_row(std::string_view name, std::string_view sig_text, std::string_view doc, int flags) {
  Member m;
  m.kind = Member::Kind::Method;
  m.name = std::string(name);
  m.doc.reserve(sig_text.size() + 5 + doc.size());
  m.doc.append(sig_text).append("\n--\n\n").append(doc);
  defer_signature<F, with_self>(m, sig_text.size(), !name.empty());
  m.fn = reinterpret_cast<void*>(&fast_trampoline<F, with_self>);
  m.flags = METH_FASTCALL | METH_KEYWORDS | flags;
  return m;
}
}  // namespace detail

// An instance method: F(self, params...).
template <auto F>
Member method(std::string_view name, std::string_view signature, std::string_view doc) {
  return detail::callable_row<F, true>(name, signature, doc, 0);
}
// A class method: F(TypeArg cls, params...).
template <auto F>
Member classmethod(std::string_view name, std::string_view signature, std::string_view doc) {
  return detail::callable_row<F, true>(name, signature, doc, METH_CLASS);
}
// A static method: F(params...).
template <auto F>
Member staticmethod(std::string_view name, std::string_view signature, std::string_view doc) {
  return detail::callable_row<F, false>(name, signature, doc, METH_STATIC);
}

namespace detail {

template <auto F>
PyObject* getter_trampoline(PyObject* self, void*) {
  try {
    using Traits = FnTraits<decltype(F)>;
    Loader<std::tuple_element_t<0, typename Traits::Args>> me;
    if (!me.load(self, nullptr)) return nullptr;
    return convert_result<typename Traits::Ret>([&]() -> decltype(auto) { return F(me.get()); });
  } catch (...) {
    raise_current_cxx_exception();
    return nullptr;
  }
}

int refuse_delete();  // AttributeError "property has no deleter"; -1

template <auto F>
int setter_trampoline(PyObject* self, PyObject* value, void* closure) {
  try {
    if (!value) return refuse_delete();
    using Traits = FnTraits<decltype(F)>;
    using Args = typename Traits::Args;
    Loader<std::tuple_element_t<0, Args>> me;
    Loader<std::tuple_element_t<1, Args>> v;
    if (!v.load(value, static_cast<const char*>(closure))) return -1;
    if (!me.load(self, nullptr)) return -1;
    using R = typename Traits::Ret;
    if constexpr (std::is_void_v<R>) {
      F(me.get(), v.get());
      return 0;
    } else {
      R r = F(me.get(), v.get());
      if (!r) {
        std::move(r).error().restore();
        return -1;
      }
      return 0;
    }
  } catch (...) {
    raise_current_cxx_exception();
    return -1;
  }
}

}  // namespace detail

// A read-only property: G(self) -> value.
template <auto G>
Member getter(std::string_view name, std::string_view doc) {
  Member m;
  m.kind = Member::Kind::Getset;
  m.name = std::string(name);
  m.doc = std::string(doc);
  m.fn = reinterpret_cast<void*>(&detail::getter_trampoline<G>);
  return m;
}

// A property with a setter S(self, value) -> void or Result<Unit>. A value
// that cannot be converted is reported with the note naming `note_name`
// ("value" unless a class says otherwise); deleting the property raises
// AttributeError "property has no deleter".
template <auto G, auto S>
Member property(std::string_view name, std::string_view doc, const char* note_name = "value") {
  Member m = getter<G>(name, doc);
  m.fn2 = reinterpret_cast<void*>(&detail::setter_trampoline<S>);
  m.note = note_name;
  return m;
}

// ---- construction

namespace detail {

template <auto F>
PyObject* new_trampoline(PyTypeObject* subtype, PyObject* args, PyObject* kwargs) {
  try {
    using Traits = FnTraits<decltype(F)>;
    constexpr size_t N = param_count<F, false>();
    const Signature* sig = signature(SigStore<F>::slot);
    if (!sig) return nullptr;
    PyObject* slots[N == 0 ? 1 : N];
    std::vector<Ref> owned;
    if (!sig->bind_tuple(args, kwargs, slots, owned)) return nullptr;
    // The value is built first, then moved into a new instance of the class
    // being constructed (which may be a Python subclass).
    PyObject* result = invoke<F, false, typename Traits::Args>(nullptr, slots, *sig, std::make_index_sequence<N>());
    // `invoke` converted the value into an instance of the base class; when a
    // subclass is being constructed, move the value across.
    if (!result || Py_TYPE(result) == subtype) return result;
    Ref made = Ref::steal(result);
    using R = std::remove_cvref_t<typename Traits::Ret>;
    using T = std::conditional_t<IsResultType<R>::value, typename IsResultType<R>::type, R>;
    T* value = instance_value<T>(made);
    if (!value) return raise(internal_failure("a constructor returned another type"));
    return ::pyvorn_native::py::new_instance(subtype, std::move(*value));
  } catch (...) {
    raise_current_cxx_exception();
    return nullptr;
  }
}

}  // namespace detail

// The constructor: F(params...) -> T or Result<T>; `signature` is the class's
// text signature, such as "Counter(start=0)".
template <auto F>
Member init(std::string_view signature) {
  Member m;
  m.kind = Member::Kind::Init;
  m.doc = std::string(signature);  // the signature alone: the class's doc is made from it
  detail::defer_signature<F, false>(m, signature.size(), false);
  m.fn = reinterpret_cast<void*>(&detail::new_trampoline<F>);
  m.flags = Py_tp_new;
  return m;
}

// ---- slots

namespace detail {

template <auto F>
using SelfOf = std::tuple_element_t<0, typename FnTraits<decltype(F)>::Args>;
template <auto F>
using RetOf = typename FnTraits<decltype(F)>::Ret;

template <typename R>
using Plain = std::conditional_t<IsResultType<R>::value, typename IsResultType<R>::type, R>;

// Calls and stores the plain value of a function returning R or Result<R>.
template <typename R, typename Call>
bool call_value(Call&& call, Plain<R>& out) {
  if constexpr (IsResultType<R>::value) {
    auto r = call();
    if (!r) {
      std::move(r).error().restore();
      return false;
    }
    out = std::move(r).value();
  } else {
    out = call();
  }
  return true;
}

template <auto F>
PyObject* unary_slot(PyObject* self) {
  try {
    Loader<SelfOf<F>> me;
    if (!me.load(self, nullptr)) return nullptr;
    return convert_result<RetOf<F>>([&]() -> decltype(auto) { return F(me.get()); });
  } catch (...) {
    raise_current_cxx_exception();
    return nullptr;
  }
}

// A number-valued slot (hash, len, bool): `fail` is the slot's error value.
template <auto F, typename C>
C number_slot(PyObject* self, C fail) {
  try {
    Loader<SelfOf<F>> me;
    if (!me.load(self, nullptr)) return fail;
    Plain<RetOf<F>> v{};
    if (!call_value<RetOf<F>>([&]() -> decltype(auto) { return F(me.get()); }, v)) return fail;
    C out = static_cast<C>(v);
    return out;
  } catch (...) {
    raise_current_cxx_exception();
    return fail;
  }
}

template <auto F>
Py_hash_t hash_slot(PyObject* self) {
  Py_hash_t h = number_slot<F, Py_hash_t>(self, -1);
  if (h == -1 && !PyErr_Occurred()) h = -2;
  return h;
}
template <auto F>
Py_ssize_t len_slot(PyObject* self) {
  return number_slot<F, Py_ssize_t>(self, -1);
}
template <auto F>
int bool_slot(PyObject* self) {
  return number_slot<F, int>(self, -1);
}

template <auto F>
PyObject* next_slot(PyObject* self) {
  try {
    Loader<SelfOf<F>> me;
    if (!me.load(self, nullptr)) return nullptr;
    Plain<RetOf<F>> v{};
    if (!call_value<RetOf<F>>([&]() -> decltype(auto) { return F(me.get()); }, v)) return nullptr;
    if (!v) return nullptr;  // exhausted: StopIteration without an error
    return ::pyvorn_native::py::to_python(std::move(*v));
  } catch (...) {
    raise_current_cxx_exception();
    return nullptr;
  }
}

template <auto F>
PyObject* binary_self_slot(PyObject* self, PyObject* other) {
  try {
    Loader<SelfOf<F>> me;
    if (!me.load(self, nullptr)) return nullptr;
    return convert_result<RetOf<F>>([&]() -> decltype(auto) { return F(me.get(), Borrowed(other)); });
  } catch (...) {
    raise_current_cxx_exception();
    return nullptr;
  }
}

template <auto F>
int contains_slot(PyObject* self, PyObject* item) {
  try {
    Loader<SelfOf<F>> me;
    if (!me.load(self, nullptr)) return -1;
    Plain<RetOf<F>> v{};
    if (!call_value<RetOf<F>>([&]() -> decltype(auto) { return F(me.get(), Borrowed(item)); }, v)) return -1;
    return v ? 1 : 0;
  } catch (...) {
    raise_current_cxx_exception();
    return -1;
  }
}

int refuse_item_delete();  // NotImplementedError "can't delete item"; -1

template <auto F>
int setitem_slot(PyObject* self, PyObject* key, PyObject* value) {
  try {
    if (!value) return refuse_item_delete();
    Loader<SelfOf<F>> me;
    if (!me.load(self, nullptr)) return -1;
    using R = RetOf<F>;
    if constexpr (std::is_void_v<R>) {
      F(me.get(), Borrowed(key), Borrowed(value));
    } else {
      R r = F(me.get(), Borrowed(key), Borrowed(value));
      if (!r) {
        std::move(r).error().restore();
        return -1;
      }
    }
    return 0;
  } catch (...) {
    raise_current_cxx_exception();
    return -1;
  }
}

template <auto F>
PyObject* richcompare_slot(PyObject* self, PyObject* other, int op) {
  try {
    Loader<SelfOf<F>> me;
    if (!me.load(self, nullptr)) return nullptr;
    return convert_result<RetOf<F>>([&]() -> decltype(auto) { return F(me.get(), Borrowed(other), op); });
  } catch (...) {
    raise_current_cxx_exception();
    return nullptr;
  }
}

template <auto F>
PyObject* binary_number_slot(PyObject* a, PyObject* b) {
  try {
    return convert_result<RetOf<F>>([&]() -> decltype(auto) { return F(Borrowed(a), Borrowed(b)); });
  } catch (...) {
    raise_current_cxx_exception();
    return nullptr;
  }
}

template <auto F>
PyObject* call_slot(PyObject* self, PyObject* args, PyObject* kwargs) {
  try {
    constexpr size_t N = param_count<F, true>();
    const Signature* sig = signature(SigStore<F>::slot);
    if (!sig) return nullptr;
    PyObject* slots[N == 0 ? 1 : N];
    std::vector<Ref> owned;
    if (!sig->bind_tuple(args, kwargs, slots, owned)) return nullptr;
    return invoke<F, true, typename FnTraits<decltype(F)>::Args>(self, slots, *sig, std::make_index_sequence<N>());
  } catch (...) {
    raise_current_cxx_exception();
    return nullptr;
  }
}

inline Member slot_row(int id, void* fn) {
  Member m;
  m.kind = Member::Kind::Slot;
  m.flags = id;
  m.fn = fn;
  return m;
}

}  // namespace detail

// F(self) -> str.
template <auto F> Member repr() { return detail::slot_row(Py_tp_repr, reinterpret_cast<void*>(&detail::unary_slot<F>)); }
template <auto F> Member str() { return detail::slot_row(Py_tp_str, reinterpret_cast<void*>(&detail::unary_slot<F>)); }
// F(self) -> an integer (-1 is changed to -2, as Python does).
template <auto F> Member hash() { return detail::slot_row(Py_tp_hash, reinterpret_cast<void*>(&detail::hash_slot<F>)); }
// Makes the class unhashable (its __hash__ is None).
Member unhashable();
// F(self, Borrowed other, int op) -> result (py::not_implemented() to decline).
template <auto F> Member richcompare() { return detail::slot_row(Py_tp_richcompare, reinterpret_cast<void*>(&detail::richcompare_slot<F>)); }
// F(self) -> a count.
template <auto F> Member len() {
  return detail::slot_row(Py_mp_length, reinterpret_cast<void*>(&detail::len_slot<F>));
}
// F(self, Borrowed key) -> value.
template <auto F> Member getitem() { return detail::slot_row(Py_mp_subscript, reinterpret_cast<void*>(&detail::binary_self_slot<F>)); }
// F(self, Borrowed key, Borrowed value); deleting an item raises
// NotImplementedError "can't delete item".
template <auto F> Member setitem() { return detail::slot_row(Py_mp_ass_subscript, reinterpret_cast<void*>(&detail::setitem_slot<F>)); }
// F(self, Borrowed item) -> bool.
template <auto F> Member contains() { return detail::slot_row(Py_sq_contains, reinterpret_cast<void*>(&detail::contains_slot<F>)); }
// F(self) -> an iterator object.
template <auto F> Member iter() { return detail::slot_row(Py_tp_iter, reinterpret_cast<void*>(&detail::unary_slot<F>)); }
// F(self) -> std::optional<value>; nullopt ends the iteration.
template <auto F> Member next() { return detail::slot_row(Py_tp_iternext, reinterpret_cast<void*>(&detail::next_slot<F>)); }
// F(self) -> bool.
template <auto F> Member boolean() { return detail::slot_row(Py_nb_bool, reinterpret_cast<void*>(&detail::bool_slot<F>)); }
// A binary number slot such as Py_nb_add: F(Borrowed left, Borrowed right);
// either operand may be the instance.
template <int Slot, auto F> Member number() { return detail::slot_row(Slot, reinterpret_cast<void*>(&detail::binary_number_slot<F>)); }
// A unary number slot such as Py_nb_negative: F(self).
template <int Slot, auto F> Member unary() { return detail::slot_row(Slot, reinterpret_cast<void*>(&detail::unary_slot<F>)); }
// Calling an instance: F(self, params...) with a signature like call().
template <auto F>
Member call(std::string_view signature) {
  Member m = detail::callable_row<F, true>({}, signature, {}, 0);
  m.kind = Member::Kind::Slot;
  m.flags = Py_tp_call;
  m.fn = reinterpret_cast<void*>(&detail::call_slot<F>);
  return m;
}

// ---- the class

struct ClassOptions {
  bool subclassable = false;  // Python classes may derive from it
  bool weakrefs = false;      // instances can be weakly referenced
  // Instances have a __dict__ for arbitrary attributes (the class must take
  // part in garbage collection).
  bool dict = false;
  // A native class of this layer to derive from; its value type must have
  // the same size as this one's.
  PyTypeObject* base = nullptr;
  // Finishes the type once made (class attributes that are Python objects);
  // on an error the type is not kept and the error is raised.
  Result<Unit> (*finish)(PyTypeObject* type) = nullptr;
};

namespace detail {

struct TypeBuild {
  std::string qualified_name;  // "pyvorn.text.Text"
  std::string doc;
  std::vector<Member>* members;
  ClassOptions options;
  size_t basicsize;
  Py_ssize_t dict_offset = 0;  // 0: no __dict__
  destructor dealloc;
  traverseproc traverse = nullptr;
  inquiry clear = nullptr;
};
// Creates the heap type; null with a Python error set on failure.
PyTypeObject* make_type(const TypeBuild& build);
void finish_dealloc(PyObject* self, bool gc);
// Deallocation that does not recurse without bound: an object whose
// deallocation starts while many others are already being deallocated on
// this thread (a long chain of objects holding each other) is put aside and
// deallocated by `again` once the outermost one is done. False: put aside.
bool dealloc_begin(PyObject* self, destructor again);
void dealloc_end();

template <typename T>
concept Collectable = requires(const T& t, T& m, visitproc v, void* a) {
  { t.traverse(v, a) } -> std::same_as<int>;
  m.clear();
};

// A class whose instances' memory may be kept for new ones: once an
// instance of T's own class (not of a subclass) has no value any more,
// `T::keep(self)` is called with the interpreter lock held; true means it kept
// the memory, which is then not freed (hand it back to Python through
// `reuse_instance`). Only for classes outside garbage collection and without
// a __dict__: their memory is a plain block of the type's allocator.
template <typename T>
concept Keeps = requires(PyObject* o) {
  { T::keep(o) } -> std::same_as<bool>;
};

template <typename T>
void dealloc(PyObject* self) {
  constexpr bool gc = Collectable<T>;
  if constexpr (gc) PyObject_GC_UnTrack(self);
  if (!dealloc_begin(self, &dealloc<T>)) return;
  auto* inst = reinterpret_cast<Instance<T>*>(self);
  if (inst->head.weaklist) PyObject_ClearWeakRefs(self);
  if (inst->head.alive) {
    inst->head.alive = false;
    inst->value().~T();
  }
  if (Py_ssize_t off = ClassInfo<T>::dict_offset) Py_CLEAR(*dict_slot(self, off));
  if constexpr (Keeps<T>) {
    static_assert(!gc, "a class that keeps its instances' memory must stay outside garbage collection");
    PyTypeObject* type = Py_TYPE(self);
    if (type == ClassInfo<T>::type && !ClassInfo<T>::dict_offset && T::keep(self)) {
      // The memory no longer holds an instance: it gives up its reference
      // to the type (the class's own reference keeps the type alive).
      Py_DECREF(reinterpret_cast<PyObject*>(type));
      dealloc_end();
      return;
    }
  }
  finish_dealloc(self, gc);
  dealloc_end();
}

template <typename T>
int traverse(PyObject* self, visitproc visit, void* arg) {
  int r = visit(reinterpret_cast<PyObject*>(Py_TYPE(self)), arg);
  if (r) return r;
  auto* inst = reinterpret_cast<Instance<T>*>(self);
  if (Py_ssize_t off = ClassInfo<T>::dict_offset) Py_VISIT(*dict_slot(self, off));
  // An exclusively borrowed value may be half-changed; its references then
  // count as external, which only keeps objects alive longer.
  if (!inst->head.alive || inst->head.borrow < 0) return 0;
  return inst->value().traverse(visit, arg);
}

template <typename T>
int clear(PyObject* self) {
  auto* inst = reinterpret_cast<Instance<T>*>(self);
  if (Py_ssize_t off = ClassInfo<T>::dict_offset) Py_CLEAR(*dict_slot(self, off));
  if (inst->head.alive && inst->head.borrow == 0) {
    ExclusiveBorrow hold(self);
    inst->value().clear();
  }
  return 0;
}

}  // namespace detail

template <typename T>
class Class {
 public:
  Class(std::string qualified_name, std::string doc, std::vector<Member> members, ClassOptions options = {})
      : qualified_name_(std::move(qualified_name)), doc_(std::move(doc)), members_(std::move(members)),
        options_(options) {}

  // The type object, created on the first call (once per process).
  PyTypeObject* type() const {
    if (ClassInfo<T>::type) return ClassInfo<T>::type;
    static_assert(sizeof(Instance<T>) % alignof(PyObject*) == 0);
    Py_ssize_t dict_offset = options_.dict ? static_cast<Py_ssize_t>(sizeof(Instance<T>)) : 0;
    ClassInfo<T>::dict_offset = dict_offset;
    detail::TypeBuild b{qualified_name_, doc_, &members_, options_,
                        sizeof(Instance<T>) + (options_.dict ? sizeof(PyObject*) : 0), dict_offset,
                        &detail::dealloc<T>};
    if constexpr (detail::Collectable<T>) {
      b.traverse = &detail::traverse<T>;
      b.clear = &detail::clear<T>;
    }
    PyTypeObject* t = detail::make_type(b);
    if (t && options_.finish) {
      if (Result<Unit> done = options_.finish(t); !done) {
        Py_DECREF(reinterpret_cast<PyObject*>(t));
        std::move(done).error().restore();
        return nullptr;
      }
    }
    if (!t) return nullptr;
    // Making the type may run Python code (a collection) that lets another
    // thread make it first: the first one made is kept.
    if (PyTypeObject* made = ClassInfo<T>::type) {
      Py_DECREF(reinterpret_cast<PyObject*>(t));
      return made;
    }
    ClassInfo<T>::type = t;
    ClassInfo<T>::name = short_name();
    classes_made.fetch_add(1, std::memory_order_release);
    return t;
  }
  const std::string& qualified_name() const { return qualified_name_; }
  // The Python name: the last part of the qualified name.
  const char* short_name() const {
    size_t dot = qualified_name_.rfind('.');
    return qualified_name_.c_str() + (dot == std::string::npos ? 0 : dot + 1);
  }

 private:
  std::string qualified_name_, doc_;
  mutable std::vector<Member> members_;  // put to use when the type is made
  ClassOptions options_;
};

namespace detail {

// The class of T that a module lists before its type is made.
template <typename T>
struct PendingClass {
  static inline const Class<T>* cls = nullptr;
  static PyTypeObject* make() { return cls ? cls->type() : nullptr; }
};

}  // namespace detail

// Adds the class to the module under its name. In a module that serves names
// on first use (`serve_first_use`), a class whose type is not made yet is
// listed in __all__ now and made on first use: when the module attribute is
// first looked up, an instance is first returned to Python, or
// `class_type<T>()` asks for it (making every type at start-up would cost more
// than the rest of the module's start-up). Elsewhere the type is made now.
// `cls` must live for the whole process (a function-local static).
template <typename T>
Result<Unit> add_class(PyObject* module, const Class<T>& cls) {
  ClassInfo<T>::name = cls.short_name();
  if (!ClassInfo<T>::type && !serves_first_use(module)) {
    if (!cls.type()) return err(Error::fetch());
  }
  if (PyTypeObject* t = ClassInfo<T>::type) return add(module, ClassInfo<T>::name, Ref::borrow(reinterpret_cast<PyObject*>(t)));
  detail::PendingClass<T>::cls = &cls;
  ClassInfo<T>::make = &detail::PendingClass<T>::make;
  return add_on_first_use(module, ClassInfo<T>::name, &detail::PendingClass<T>::make);
}

}  // namespace pyvorn_native::py

namespace pyvorn_native::py {

// A module-level function: F(params...); the module itself is not passed.
template <auto F>
Member function(std::string_view name, std::string_view signature, std::string_view doc) {
  return detail::callable_row<F, false>(name, signature, doc, 0);
}

// _PyType_Lookup: what a class holds for a name along its MRO (borrowed, or
// null), no descriptor called and no error left set. The interpreter exports
// it outside the limited API this module is built with, so it is found at
// run time; null where it is not there.
using TypeLookup = PyObject* (*)(PyTypeObject*, PyObject*);
TypeLookup type_lookup();

}  // namespace pyvorn_native::py
