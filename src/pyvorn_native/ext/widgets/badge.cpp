// The Python classes Badge and Badges ("pyvorn.ext.badge") and SizeBar
// ("pyvorn.ext.size_bar").
#include <fmt/format.h>

#include <array>
#include <cmath>
#include <limits>

#include "pyvorn_native/ext/widgets/classes.h"
#include "pyvorn_native/ext/widgets/group.h"
#include "vorn/protocol.h"

namespace pyvorn_native::ext::widgets {

using py::Borrowed;
using py::Ref;
namespace badge = vorn_ext::badge;
namespace size_bar = vorn_ext::size_bar;

namespace {

// `given` with ASCII capitals lowered and "-" read as "_".
std::string option_name(std::string_view given) {
  // Folding works on a copy, so `given` keeps its spelling for the error messages that quote it.
  // "Foo-Bar" becomes "foo_bar".
  std::string name(given);
  for (char& c : name) {
    // Only the 26 ASCII capitals are shifted, byte by byte and without the locale; the bytes of a
    // multi-byte UTF-8 character fall outside the range and pass through. 'W' is 87, so 87 - 65 +
    // 97 gives 119, which is 'w'.
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c == '-') c = '_';
  }
  return name;
}

// The value of `names` that `given` names, else ValueError "invalid {word}
// {quoted}; expected {names}".
template <typename V, std::size_t N>
py::Result<V> named_option(std::string_view word, std::string_view given,
                           const std::array<std::pair<std::string_view, V>, N>& names) {
  // The folded name serves only the comparison, so the keys of each table must themselves be in
  // lower case with underscores or they can never match.
  const std::string name = option_name(given);
  // The list of names grows during the search itself. A match throws the partial list away; only a
  // miss runs through the whole table, so the message then lists every name in table order. For
  // "metric" against UNIT_NAMES it ends as "decimal, binary".
  std::string expected;
  for (const auto& [text, value] : names) {
    if (text == name) return value;
    if (!expected.empty()) expected += ", ";
    expected += text;
  }
  return py::err(py::value_error(
      fmt::format("invalid {} {}; expected {}", word, vorn::protocol::quote_literal(given), expected)));
}

// Row order is the order shown in the error message. The stated array size has to equal the number
// of rows: a larger one would compile and leave value-initialised rows, whose empty names would
// take part in the lookup and in the message.
constexpr std::array<std::pair<std::string_view, badge::Status>, 6> STATUS_NAMES = {{
    {"ok", badge::Status::Ok},
    {"warning", badge::Status::Warning},
    {"error", badge::Status::Error},
    {"info", badge::Status::Info},
    {"pending", badge::Status::Pending},
    {"skipped", badge::Status::Skipped},
}};
// Read by `configured`, so a name added here is accepted by all four badge builders at once.
constexpr std::array<std::pair<std::string_view, badge::SymbolSet>, 3> SYMBOL_NAMES = {{
    {"unicode", badge::SymbolSet::Unicode},
    {"ascii", badge::SymbolSet::Ascii},
    {"words", badge::SymbolSet::Words},
}};
// Read through `units`, which serves both the size bars and format_size; a row added here reaches
// both.
constexpr std::array<std::pair<std::string_view, size_bar::Units>, 2> UNIT_NAMES = {{
    {"decimal", size_bar::Units::Decimal},
    {"binary", size_bar::Units::Binary},
}};

// ---- Badge

// The options every builder takes, applied in order; the first failing
// conversion leaves no badge.
py::Result<PyBadge> configured(badge::Badge core, const std::optional<std::string>& style,
                               const std::optional<std::string>& symbols, std::optional<bool> show_url = {}) {
  // An absent option leaves what the engine's builder put into `core`, so passing None from Python
  // means "keep the default" and does not clear the field.
  if (style) core.style = *style;
  if (symbols) {
    py::Result<badge::SymbolSet> set = named_option("symbols", *symbols, SYMBOL_NAMES);
    if (!set) return py::err(std::move(set).error());
    core.symbols = *set;
  }
  // Only badge_link passes this argument. The other three builders rely on the empty default,
  // which leaves the engine's own setting in place.
  if (show_url) core.show_url = *show_url;
  // `core` came in by value and is moved out only here, after the conversion that can fail.
  return PyBadge{std::move(core)};
}

py::Result<PyBadge> badge_label(std::string text, std::optional<std::string> style,
                                std::optional<std::string> symbols) {
  // The badge is built first and then handed to `configured`, the pattern the link and meta
  // builders share; they differ only in the engine constructor they call.
  return configured(badge::Badge::label(std::move(text)), style, symbols);
}

py::Result<PyBadge> badge_status(std::string_view status, std::string message, std::optional<std::string> style,
                                 std::optional<std::string> symbols) {
  // The status is resolved before a badge exists, so when both names are wrong the caller hears
  // about `status` first and `symbols` is not looked at.
  py::Result<badge::Status> s = named_option("status", status, STATUS_NAMES);
  if (!s) return py::err(std::move(s).error());
  return configured(badge::Badge::of_status(*s, std::move(message)), style, symbols);
}

py::Result<PyBadge> badge_link(std::string text, std::string url, std::optional<std::string> style,
                               std::optional<std::string> symbols, std::optional<bool> show_url) {
  return configured(badge::Badge::link(std::move(text), std::move(url)), style, symbols, show_url);
}

py::Result<PyBadge> badge_meta(std::string key, std::string value, std::optional<std::string> style,
                               std::optional<std::string> symbols) {
  return configured(badge::Badge::meta(std::move(key), std::move(value)), style, symbols);
}

std::string badge_plain(const PyBadge& b) { return b.core.plain(); }

// `Badge.status`: the builder when read from the class, the badge's status
// (None unless it is a status badge) when read from an instance.
struct PyStatusAttribute {
  // Owns the callable that the class held under "status" before install_status_attribute replaced
  // it; this is the only route by which `Badge.status(...)` still reaches badge_status.
  Ref builder;

  // Shows the held reference to Python's cycle collector, which cannot otherwise know that this
  // object keeps the builder alive.
  int traverse(visitproc visit, void* arg) const { return builder.visit(visit, arg); }
  // Leaves the attribute object alive with an empty reference, a state that status_attribute_get
  // has to check for before it uses the builder.
  void clear() { builder.reset(); }
};

// The interpreter calls this slot directly on each read of `status`. A failure must therefore
// leave as a null return with a Python exception set, and a success as a new reference that the
// caller owns.
PyObject* status_attribute_get(PyObject* self, PyObject* obj, PyObject*) {
  try {
    const PyStatusAttribute* attribute = py::instance_value<PyStatusAttribute>(self);
    if (!attribute || !attribute->builder) return py::raise(py::not_initialised());
    // Python passes a null `obj` when the attribute is read from the class. The temporary copy
    // takes its own reference and releases that one to the caller, so the reference held by the
    // attribute is not given away.
    if (!obj || obj == Py_None) return Ref(attribute->builder).release();
    const PyBadge* b = py::instance_value<PyBadge>(obj);
    if (!b) return py::raise(py::not_an_instance(obj, "Badge"));
    // The shared borrow spans the reads of `kind` and `status` below, so both come from the same
    // state of the badge; a badge that is being changed raises an error instead.
    py::SharedBorrow hold(obj);
    if (!hold.ok()) return py::raise(py::already_mutably_borrowed());
    // The kind is tested before the status is read, so a label, link or meta badge gives None and
    // not whatever its status field happens to hold.
    if (b->core.kind != badge::Kind::Status) return Ref::none().release();
    return py::to_python(badge::status_name(b->core.status));
  } catch (...) {
    // A C++ exception must not unwind through the interpreter's C frames, so whatever was thrown
    // becomes a Python exception here.
    py::raise_current_cxx_exception();
    return nullptr;
  }
}

// The class is built on the first call and shared by later ones. It offers no constructor row: its
// instance is made natively in install_status_attribute. Only the get slot is filled, which is
// what makes reads of `status` run code.
const py::Class<PyStatusAttribute>& status_attribute_class() {
  static const py::Class<PyStatusAttribute> cls(
      "pyvorn.ext.badge.BadgeStatus",
      "`Badge.status(status, message, *, style=None, symbols=None)` builds a status chip; on a badge,\n"
      "`badge.status` is the badge's status (`\"ok\"`, ...), or None for the other kinds.",
      {
          py::detail::slot_row(Py_tp_descr_get, reinterpret_cast<void*>(&status_attribute_get)),
      });
  return cls;
}

// Puts the status attribute in place of the static builder of that name.
py::Result<py::Unit> install_status_attribute(PyTypeObject* type) {
  Borrowed cls(reinterpret_cast<PyObject*>(type));
  // This lookup has to come before the replacement below. At this point it resolves the static
  // method to its plain callable; afterwards the same lookup would run status_attribute_get.
  py::Result<Ref> builder = py::getattr(cls, "status");
  if (!builder) return py::err(std::move(builder).error());
  // A null type means that creating it failed and that Python already holds the exception, which
  // is fetched and passed on.
  PyTypeObject* attribute_type = status_attribute_class().type();
  if (!attribute_type) return py::err(py::Error::fetch());
  py::Result<Ref> attribute =
      py::checked(py::new_instance(attribute_type, PyStatusAttribute{std::move(*builder)}));
  if (!attribute) return py::err(std::move(attribute).error());
  // Setting the attribute gives the class its own reference, so the local one may go at return.
  // From here on, reads from the class and from instances both pass through the descriptor.
  if (PyObject_SetAttrString(cls.get(), "status", attribute->get()) < 0) return py::err(py::Error::fetch());
  return py::Unit{};
}

// ---- Badges

py::Result<PyBadges> badges_new(Borrowed badges, std::optional<std::string> separator) {
  // The row is assembled in a local value, so an item that fails part-way leaves no half-filled
  // Badges object behind.
  badge::Badges core;
  if (separator) core.separator = std::move(*separator);
  // None gives an empty row, the same result as an empty iterable.
  if (!badges.is_none()) {
    py::Result<py::Unit> read = py::for_each(badges, [&](Borrowed item) -> py::Result<py::Unit> {
      // The type is checked before borrowing, so a wrong item is reported as "not a Badge" and not
      // as a borrow problem.
      const PyBadge* b = py::instance_value<PyBadge>(item);
      if (!b) return py::err(py::not_an_instance(item, "Badge"));
      py::SharedBorrow hold(item.get());
      if (!hold.ok()) return py::err(py::already_mutably_borrowed());
      // The engine value is copied, so the row does not depend on the Python Badge objects
      // afterwards and the same badge may appear more than once.
      core.badges.push_back(b->core);
      return py::Unit{};
    });
    if (!read) {
      py::Error e = std::move(read).error();
      // Failures of the iteration itself and of single items arrive here alike, and both are
      // tagged with the argument they belong to.
      e.while_processing("badges");
      return py::err(std::move(e));
    }
  }
  return PyBadges{std::move(core)};
}

std::size_t badges_len(const PyBadges& b) { return b.core.badges.size(); }
std::string badges_plain(const PyBadges& b) { return b.core.plain(); }

// ---- SizeBar

py::Result<PySizeBar> make_size_bar(std::uint64_t used, std::uint64_t total, std::optional<std::string> label,
                                    std::string_view units_name, std::size_t bar_width,
                                    std::optional<double> warn_at, bool show_sizes, bool show_percent,
                                    std::optional<double> default_warn_at) {
  // Common path of the constructor and of `SizeBar.limit`; the two differ only in the threshold
  // used when the caller gives none.
  size_bar::SizeBar core;
  core.used = used;
  core.total = total;
  // The default goes in first and is overwritten further down only if the caller passed a value.
  // With 95 of 100, `limit` keeps 0.9 and the bar is high, while the plain constructor has no
  // threshold. Passing None to `limit` therefore keeps 0.9 and does not turn the warning off.
  core.warn_at = default_warn_at;
  py::Result<size_bar::Units> u = units(units_name);
  if (!u) return py::err(std::move(u).error());
  core.units = *u;
  core.bar_width(bar_width);
  core.show_sizes = show_sizes;
  core.show_percent = show_percent;
  if (label) core.label = std::move(*label);
  if (warn_at) core.warn_at = *warn_at;
  return PySizeBar{std::move(core)};
}

py::Result<PySizeBar> size_bar_new(std::uint64_t used, std::uint64_t total, std::optional<std::string> label,
                                   std::string_view units_name, std::size_t bar_width, std::optional<double> warn_at,
                                   bool show_sizes, bool show_percent) {
  return make_size_bar(used, total, std::move(label), units_name, bar_width, warn_at, show_sizes, show_percent,
                       std::nullopt);
}

py::Result<PySizeBar> size_bar_limit(std::uint64_t used, std::uint64_t limit, std::optional<std::string> label,
                                     std::string_view units_name, std::size_t bar_width,
                                     std::optional<double> warn_at, bool show_sizes, bool show_percent) {
  return make_size_bar(used, limit, std::move(label), units_name, bar_width, warn_at, show_sizes, show_percent, 0.9);
}

// The is_high getter uses this value, so the zero-total rule below also has to suit a comparison
// with a threshold.
double size_bar_ratio(const PySizeBar& b) {
  const auto& c = b.core;
  // A zero total is settled before the division: 5 of 0 gives infinity, and 0 of 0 gives 0.0 where
  // the division would give NaN.
  if (c.total == 0) return c.used > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  // Both counts become doubles before dividing, since integer division would turn 3 of 8 into 0
  // and not 0.375. Counts above 2^53 may be rounded by the conversion.
  return static_cast<double>(c.used) / static_cast<double>(c.total);
}

// Compares the integers and not the ratio, so rounding in the doubles cannot hide a difference of
// one byte. A full bar, 100 of 100, is not over; 1 of 0 is.
bool size_bar_is_over(const PySizeBar& b) { return b.core.used > b.core.total; }

bool size_bar_is_high(const PySizeBar& b) {
  // Over and high exclude each other. With a threshold of 0.9, 90 of 100 is high, 100 of 100 is
  // still high, and 101 of 100 is over and therefore not high.
  if (size_bar_is_over(b) || !b.core.warn_at) return false;
  return size_bar_ratio(b) >= *b.core.warn_at;  // false for a NaN threshold
}

}  // namespace

// Sits outside the unnamed namespace because the format functions call it too, so sizes and bars
// accept the same spellings and fail with the same message.
py::Result<size_bar::Units> units(std::string_view name) { return named_option("units", name, UNIT_NAMES); }

// This and the two converters below copy the engine value, so the renderable owns its data and may
// outlive the Python object it came from.
std::unique_ptr<vorn::Renderable> badge_renderable(const PyBadge& b) { return std::make_unique<badge::Badge>(b.core); }
std::unique_ptr<vorn::Renderable> badges_renderable(const PyBadges& b) {
  return std::make_unique<badge::Badges>(b.core);
}
std::unique_ptr<vorn::Renderable> size_bar_renderable(const PySizeBar& b) {
  return std::make_unique<size_bar::SizeBar>(b.core);
}

std::optional<std::string> accessible_text(Borrowed obj, std::size_t width) {
  // Points at the engine value inside the Python object and copies nothing, so `obj` must stay
  // alive until the text has been produced. One pointer type serves both classes because their
  // engine values share this interface.
  const vorn_ext::a11y::semantic::AccessibleText* speaker = nullptr;
  if (const PyBadge* b = py::instance_value<PyBadge>(obj)) speaker = &b->core;
  else if (const PyBadges* row = py::instance_value<PyBadges>(obj)) speaker = &row->core;
  if (!speaker) return std::nullopt;
  py::SharedBorrow hold(obj.get());
  return speaker->accessible_text(width);
}

// The row for `status` is needed even though the attribute is replaced: the `finish` hook reads
// the finished class and wraps the builder that this row put there. Removing the row would make
// the hook's lookup fail.
const py::Class<PyBadge>& badge_class() {
  static const py::Class<PyBadge> cls(
      "pyvorn.ext.badge.Badge",
      "A small chip: `Badge.status(\"ok\", \"passing\")`, `Badge.label(\"beta\")`,\n"
      "`Badge.link(\"docs\", \"https://example.com/docs\")`, `Badge.meta(\"version\", \"1.2\")`.",
      {
          py::staticmethod<&badge_label>("label", "label(text, *, style=None, symbols=None)", "A plain label chip."),
          py::staticmethod<&badge_status>(
              "status", "status(status, message, *, style=None, symbols=None)",
              "A status chip (`ok`, `warning`, `error`, `info`, `pending`, `skipped`)."),
          py::staticmethod<&badge_link>("link", "link(text, url, *, style=None, symbols=None, show_url=None)",
                                        "A linked chip; `show_url` prints the URL where links do not work."),
          py::staticmethod<&badge_meta>("meta", "meta(key, value, *, style=None, symbols=None)",
                                        "A `key value` metadata chip."),
          py::getter<&badge_plain>("plain", "The badge as plain ASCII text (`[OK passing]`)."),
      },
      {.finish = &install_status_attribute});
  return cls;
}

const py::Class<PyBadges>& badges_class() {
  static const py::Class<PyBadges> cls(
      "pyvorn.ext.badge.Badges",
      "`Badges(badges=(), *, separator=\" \")`: badges shown on one line, wrapping between badges.",
      {
          py::init<&badges_new>("Badges(badges=None, *, separator=None)"),
          py::len<&badges_len>(),
          py::getter<&badges_plain>("plain", ""),
      });
  return cls;
}

// The native functions declare no defaults of their own; the documented ones stand in these
// signature strings. The constructor and `limit` take the same parameters in the same order, so a
// change to one signature belongs in the other as well.
const py::Class<PySizeBar>& size_bar_class() {
  static const py::Class<PySizeBar> cls(
      "pyvorn.ext.size_bar.SizeBar",
      "`SizeBar(used, total, *, label=None, units=\"decimal\", bar_width=20, warn_at=None, show_sizes=True, "
      "show_percent=True)`:\nhow much of a capacity is used, on one line:\n\n"
      "    disk  ████████░░░░░░░░░░░░  3.2 GB / 8.0 GB  40%\n\n"
      "`SizeBar.limit(...)` measures against a limit and warns from 90%.",
      {
          py::init<&size_bar_new>("SizeBar(used, total, *, label=None, units=\"decimal\", bar_width=20, "
                                  "warn_at=None, show_sizes=True, show_percent=True)"),
          py::staticmethod<&size_bar_limit>("limit",
                                            "limit(used, limit, *, label=None, units=\"decimal\", bar_width=20, "
                                            "warn_at=None, show_sizes=True, show_percent=True)",
                                            "A bar against a limit, warning from 90%."),
          py::getter<&size_bar_ratio>("ratio", "Used over total (infinite over a zero total)."),
          py::getter<&size_bar_is_over>("is_over", "Whether used exceeds the total."),
          py::getter<&size_bar_is_high>("is_high", "Whether the ratio passed `warn_at` (and is not over)."),
      });
  return cls;
}

}  // namespace pyvorn_native::ext::widgets
