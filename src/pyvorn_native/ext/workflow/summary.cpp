// The Python classes SummaryItem and CompletionSummary.
#include <fmt/format.h>

#include "pyvorn_native/ext/workflow/classes.h"

namespace pyvorn_native::ext::workflow {

using py::Borrowed;
using py::Ref;
using wf::summary::CompletionSummary;
using wf::summary::SummaryItem;

namespace {

// Reads the state first and the duration second, so the first wrong one decides the error. The
// item is put together only after both have passed.
py::Result<PySummaryItem> item_new(std::string_view state, std::string label, Borrowed duration,
                                   std::optional<std::string> detail) {
  py::Result<State> s = state_arg(state);
  if (!s) return py::err(std::move(s).error());
  py::Result<std::optional<common::Duration>> d = common::opt_seconds(duration);
  if (!d) return py::err(std::move(d).error());
  SummaryItem item;
  item.label = std::move(label);
  item.state = *s;
  item.detail = std::move(detail);
  // Left unset when no duration was given, so the getter returns None and not 0.0.
  if (*d) item.duration = engine_duration(**d);
  return PySummaryItem{std::move(item)};
}

// The class argument of the classmethod is ignored: the result is always built as a PySummaryItem
// from the record's core.
PySummaryItem item_from_record(py::TypeArg, const PyCommandRecord& record) {
  return PySummaryItem{SummaryItem::from_record(record.core)};
}

std::string item_label(const PySummaryItem& i) { return i.core.label; }
// Gives the engine's spelling, not the caller's: an item made with "FAILED" reads back as
// "failed".
std::string_view item_state(const PySummaryItem& i) { return wf::state_name(i.core.state); }
std::optional<std::string> item_detail(const PySummaryItem& i) { return i.core.detail; }
std::optional<double> item_duration(const PySummaryItem& i) {
  if (!i.core.duration) return std::nullopt;
  return seconds_of(*i.core.duration);
}

std::string item_repr(const PySummaryItem& i) {
  return fmt::format("<SummaryItem {} {}>", wf::state_name(i.core.state), vorn::protocol::quote_literal(i.core.label));
}

// One element of `items`: a SummaryItem, a CommandRecord or a (state, label)
// pair of str.
py::Result<SummaryItem> item_arg(Borrowed obj) {
  // Tries the two native classes before the tuple form. The item is returned as a copy, so the
  // summary does not depend on the Python object afterwards.
  if (const PySummaryItem* item = py::instance_value<PySummaryItem>(obj)) return item->core;
  if (const PyCommandRecord* record = py::instance_value<PyCommandRecord>(obj)) {
    // Guards the record against being changed while it is read. If it is already mutably borrowed
    // the call fails at once. The returned item is complete before hold goes out of scope and
    // gives the borrow back.
    py::SharedBorrow hold(obj.get());
    if (!hold.ok()) return py::err(py::already_mutably_borrowed());
    return SummaryItem::from_record(record->core);
  }
  // A list of two strings is refused: only a tuple, or a subclass of it, counts as a pair.
  if (!PyTuple_Check(obj.get())) return py::err(py::not_an_instance(obj, "tuple"));
  if (PyTuple_Size(obj.get()) != 2) {
    return py::err(py::value_error(
        fmt::format("expected tuple of length 2, but got tuple of length {}", PyTuple_Size(obj.get()))));
  }
  py::Result<std::string_view> state = py::from_python<std::string_view>(Borrowed(PyTuple_GetItem(obj.get(), 0)));
  if (!state) return py::err(std::move(state).error());
  // The label's type is checked before the state name is looked up, so ("nope", 3) fails on the
  // label and not on the unknown state.
  py::Result<std::string> label = py::from_python<std::string>(Borrowed(PyTuple_GetItem(obj.get(), 1)));
  if (!label) return py::err(std::move(label).error());
  py::Result<State> s = state_arg(*state);
  if (!s) return py::err(std::move(s).error());
  // A pair carries no duration or detail, so both stay unset and read as None from Python.
  SummaryItem item;
  item.state = *s;
  item.label = std::move(*label);
  return item;
}

// Fills a local summary argument by argument and returns at the first error, so no half-built
// object reaches Python. The checks run in the order symbols, status, counts, duration, items,
// next_steps, policy, which decides the error shown when several arguments are wrong.
py::Result<PyCompletionSummary> summary_new(std::string title, std::optional<std::string_view> status,
                                            Borrowed counts, Borrowed duration, Borrowed items, Borrowed next_steps,
                                            bool show_all_items, std::string_view symbols, Borrowed policy) {
  CompletionSummary s(std::move(title));
  py::Result<SymbolSet> set = symbol_set(symbols);
  if (!set) return py::err(std::move(set).error());
  // The second value is the look's animate flag, so a summary is always drawn still.
  s.look = wf::Look{*set, false};
  if (status) {
    py::Result<State> st = state_arg(*status);
    if (!st) return py::err(std::move(st).error());
    // Set only when the caller named a status; otherwise overall() works from the items.
    s.status = *st;
  }
  if (counts && !counts.is_none()) {
    py::Result<std::vector<std::pair<std::string, Ref>>> pairs = common::pairs(counts);
    if (!pairs) return py::err(std::move(pairs).error());
    // Names go through state_arg, so {"failed": 2, "Warning": 1} records 2 for failed and 1 for
    // warning. An unknown name fails the whole call.
    for (const auto& [name, value] : *pairs) {
      py::Result<State> st = state_arg(name);
      if (!st) return py::err(std::move(st).error());
      py::Result<std::size_t> n = py::from_python<std::size_t>(value);
      if (!n) return py::err(std::move(n).error());
      s.count(*st, *n);
    }
  }
  py::Result<std::optional<common::Duration>> d = common::opt_seconds(duration);
  if (!d) return py::err(std::move(d).error());
  if (*d) s.duration = engine_duration(**d);
  if (items && !items.is_none()) {
    // Items are converted by item_arg as they come, so SummaryItem objects, command records and
    // pairs can be mixed in one argument. They are pushed in the order given.
    py::Result<py::Unit> r = py::for_each(items, [&](Borrowed item) -> py::Result<py::Unit> {
      py::Result<SummaryItem> i = item_arg(item);
      if (!i) return py::err(std::move(i).error());
      s.push(std::move(*i));
      return py::Unit{};
    });
    if (!r) return py::err(std::move(r).error());
  }
  if (next_steps && !next_steps.is_none()) {
    py::Result<std::vector<std::string>> steps = common::strings(next_steps);
    if (!steps) return py::err(std::move(steps).error());
    s.next_steps = std::move(*steps);
  }
  s.show_all_items = show_all_items;
  py::Result<std::optional<AccessibilityPolicy>> p = policy_arg(policy);
  if (!p) return py::err(std::move(p).error());
  // The policy wins over `symbols`: symbols="unicode" with a policy that asks for words draws
  // words. The symbols argument must still be valid, as it was checked earlier. The policy's other
  // flags are not used here.
  if (*p) s.look.symbols = (*p)->status_symbols;
  return PyCompletionSummary{std::move(s)};
}

// The keys come out in alphabetical order, as counts_dict sorts them by name.
py::Result<Ref> summary_counts(const PyCompletionSummary& s) { return counts_dict(s.core.counts()); }
std::string_view summary_overall(const PyCompletionSummary& s) { return wf::state_name(s.core.overall()); }

std::string summary_repr(const PyCompletionSummary& s) {
  return fmt::format("<CompletionSummary {} {}>", vorn::protocol::quote_literal(s.core.title),
                     wf::state_name(s.core.overall()));
}

}  // namespace

std::unique_ptr<vorn::Renderable> completion_summary_renderable(const PyCompletionSummary& s) {
  // The engine gets its own copy of the summary, so the renderable does not depend on the lifetime
  // of the Python object.
  return std::make_unique<CompletionSummary>(s.core);
}

const py::Class<PySummaryItem>& summary_item_class() {
  // Created on the first call and shared by later ones, so every caller sees the same class
  // object. item_arg relies on this type to recognise an item.
  static const py::Class<PySummaryItem> cls(
      "pyvorn.ext.workflow.SummaryItem",
      "`SummaryItem(state, label, *, duration=None, detail=None)`: one entry of a\n`CompletionSummary`.",
      {
          py::init<&item_new>("SummaryItem(state, label, *, duration=None, detail=None)"),
          py::getter<&item_label>("label", "The label."),
          py::getter<&item_state>("state", "The state's name."),
          py::getter<&item_detail>("detail", "The detail, or None."),
          py::getter<&item_duration>("duration", "The duration in seconds, or None."),
          py::classmethod<&item_from_record>("from_record", "from_record($cls, record)",
                                             "The item for a finished command."),
          py::repr<&item_repr>(),
      });
  return cls;
}

const py::Class<PyCompletionSummary>& completion_summary_class() {
  static const py::Class<PyCompletionSummary> cls(
      "pyvorn.ext.workflow.CompletionSummary",
      "`CompletionSummary(title, *, status=None, counts=None, duration=None, items=(),\nnext_steps=(), "
      "show_all_items=False, symbols=\"unicode\", policy=None)`: the\nend-of-run summary: the overall status, the "
      "counts, the items that did not\nsucceed and the next steps.",
      {
          py::init<&summary_new>("CompletionSummary(title, *, status=None, counts=None, duration=None, items=None, "
                                 "next_steps=None, show_all_items=False, symbols=\"unicode\", policy=None)"),
          py::method<&summary_counts>("counts", "counts($self)",
                                      "Items per state (the given counts, else counted from the items)."),
          py::method<&summary_overall>("overall", "overall($self)",
                                       "The overall state: the given status, else the worst item's."),
          py::repr<&summary_repr>(),
      });
  return cls;
}

}  // namespace pyvorn_native::ext::workflow
