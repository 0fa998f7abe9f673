// The Python ChartState and StatusMatrix.
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "pyvorn_native/chart/classes.h"
#include "pyvorn_native/chart/convert.h"
#include "pyvorn_native/py/class.h"
#include "pyvorn_native/py/object.h"
#include "pyvorn_native/renderable/registry.h"
#include "vorn/utf8.h"
#include "vorn_ext/chart/status.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::chart {

namespace {

namespace vs = vorn_ext::chart::status;

// ---- ChartState

struct PyChartState {
  // Held by value. status_matrix_new copies it out of the wrapper, so a matrix does not depend on
  // the ChartState objects it was given.
  vs::State state;
};

PyChartState chart_state_new(std::string name, OneChar symbol, OneChar ascii, std::string style) {
  // Keeps space (0x20) to tilde (0x7E) and replaces the rest, so 'x' stays 'x' while 'é' (0xE9), a
  // tab (0x09) or DEL (0x7F) becomes '?'. The symbol goes to State::make unchanged.
  char32_t plain = ascii.c >= 0x20 && ascii.c <= 0x7E ? ascii.c : U'?';
  return PyChartState{vs::State::make(std::move(name), symbol.c, plain, std::move(style))};
}

// Encodes one code point as UTF-8, because the getters and the repr hand text over as std::string.
// The result can be longer than one byte: U+2713 takes three.
std::string char_text(char32_t c) {
  std::string out;
  vorn::utf8::append(out, c);
  return out;
}

std::string chart_state_name(const PyChartState& self) { return self.state.name; }
std::string chart_state_symbol(const PyChartState& self) { return char_text(self.state.symbol); }
std::string chart_state_ascii(const PyChartState& self) { return char_text(self.state.ascii); }
std::string chart_state_style(const PyChartState& self) { return self.state.style; }

// Each of these four wraps a newly made state, so Python gets a separate object from every call.
// They are bound as static methods, and this one is called pass_ in Python because pass is a
// keyword there.
PyChartState state_pass() { return PyChartState{vs::State::pass()}; }
PyChartState state_fail() { return PyChartState{vs::State::fail()}; }
PyChartState state_skip() { return PyChartState{vs::State::skip()}; }
PyChartState state_flaky() { return PyChartState{vs::State::flaky()}; }

// Formats the four texts in constructor order. The ASCII symbol shown is the stored one, after the
// constructor's replacement, and not the character the caller passed.
py::Result<std::string> chart_state_repr(const PyChartState& self) {
  std::string parts[4];
  const std::string texts[4] = {self.state.name, char_text(self.state.symbol), char_text(self.state.ascii),
                                self.state.style};
  for (int i = 0; i < 4; ++i) {
    py::Result<std::string> shown = repr_str(texts[i]);
    // Making the printable form of a text can fail; the first failure is returned as the result of
    // the repr and the remaining texts are not tried.
    if (!shown) return shown;
    parts[i] = std::move(shown).value();
  }
  return fmt::format("ChartState({}, {}, {}, {})", parts[0], parts[1], parts[2], parts[3]);
}

const py::Class<PyChartState>& chart_state_class() {
  static const py::Class<PyChartState> cls(
      "pyvorn.chart.ChartState",
      "One state a `StatusMatrix` cell can be in: its name, the one-cell symbol drawn for it, the ASCII "
      "symbol drawn in ASCII mode and its style (a theme style name or a definition)."
      "\n"
      "\n"
      "Arguments:\n"
      "  name    the name that row cells refer to.\n"
      "  symbol  the symbol drawn normally (the ASCII symbol when the given one is\n"
      "          not one cell wide).\n"
      "  ascii   the symbol drawn in ASCII mode (\"?\" when the given one is not\n"
      "          printable ASCII).\n"
      "  style   the style of its cells.",
      {
          py::init<&chart_state_new>("ChartState(name, symbol, ascii, style)"),
          py::getter<&chart_state_name>("name", "The name that row cells refer to."),
          py::getter<&chart_state_symbol>("symbol", "The symbol drawn normally (the ASCII symbol when the given one "
                                                    "is not one cell wide)."),
          py::getter<&chart_state_ascii>("ascii", "The symbol drawn in ASCII mode (\"?\" when the given one is not "
                                                  "printable ASCII)."),
          py::getter<&chart_state_style>("style", "The style of its cells."),
          py::staticmethod<&state_pass>("pass_", "pass_()", "The built-in pass state."),
          py::staticmethod<&state_fail>("fail", "fail()", "The built-in fail state."),
          py::staticmethod<&state_skip>("skip", "skip()", "The built-in skip state."),
          py::staticmethod<&state_flaky>("flaky", "flaky()", "The built-in flaky state."),
          py::repr<&chart_state_repr>(),
      });
  return cls;
}

// ---- StatusMatrix

struct PyStatusMatrix {
  vs::StatusMatrix matrix;
};

// Shared by the shape check and the conversion failures in status_row, so a caller sees one
// message for a malformed row whichever part was wrong.
py::Error bad_row() { return py::type_error("a status matrix row is a (label, [state names]) pair"); }

// One item of `rows`: a (str label, iterable of str names or None) pair.
// A failure inside the item is the row error, unless it is not an ordinary
// exception (a KeyboardInterrupt passes through).
py::Result<std::pair<std::string, std::vector<std::string>>> status_row(py::Borrowed item) {
  std::optional<std::pair<py::Ref, py::Ref>> parts = pair(item);
  // The label must be a real str; other types are refused here instead of being converted, so (1,
  // ["pass"]) is a row error.
  if (!parts || !PyUnicode_Check(parts->first.get())) return py::err(bad_row());
  // The test is on Exception, so a ValueError raised while the names are iterated, or even a
  // MemoryError, is replaced by the row error. KeyboardInterrupt and SystemExit derive from
  // BaseException only and are moved through unchanged.
  auto failed = [](py::Error e) -> py::Error { return e.matches(PyExc_Exception) ? bad_row() : std::move(e); };
  py::Result<std::string> label = py::from_python<std::string>(parts->first);
  if (!label) return py::err(failed(std::move(label).error()));
  py::Result<std::vector<std::string>> cells = strings(parts->second, "states");
  if (!cells) return py::err(failed(std::move(cells).error()));
  return std::pair{std::move(label).value(), std::move(cells).value()};
}

py::Result<PyStatusMatrix> status_matrix_new(py::Borrowed rows, py::Borrowed columns, py::Borrowed states,
                                             bool legend, std::string charset_name) {
  // Starts from a default matrix, so its built-in states are already present when the given ones
  // are merged below. Arguments are converted in the order columns, charset, states, rows; when
  // several are bad, the first in that order decides the error.
  PyStatusMatrix out;
  vs::StatusMatrix& m = out.matrix;
  py::Result<std::vector<std::string>> labels = strings(columns, "columns");
  if (!labels) return py::err(std::move(labels).error());
  m.columns(std::move(labels).value());
  auto cs = charset(charset_name);
  if (!cs) return py::err(std::move(cs).error());
  py::Result<std::vector<vs::State>> given =
      each<vs::State>(states, "states", [](py::Borrowed item) -> py::Result<vs::State> {
        // Only ChartState objects are accepted, not bare names. The state is copied, which is why
        // the merge below may move from the collected vector.
        if (const PyChartState* s = py::instance_value<PyChartState>(item)) return s->state;
        return py::err(py::type_error("states must be ChartStates"));
      });
  if (!given) return py::err(std::move(given).error());
  // As StatusMatrix::state for each, in order (a name already known is
  // replaced in place, a new one appended), without a scan per state.
  std::unordered_map<std::string, std::size_t> known;
  // Maps each name to its index in m.states. emplace keeps the first entry for a repeated name, so
  // the map finds the same element as a scan from the front would.
  for (std::size_t i = 0; i < m.states.size(); ++i) known.emplace(m.states[i].name, i);
  for (vs::State& s : *given) {
    // The size is read before the push, so it is the index the new state will get. With four
    // states present, a new "slow" is recorded at 4 and appended there; a second "slow" in the
    // same list finds 4 and replaces it; a given "fail" replaces the built-in one and keeps its
    // position. The name is copied into the map here, before either branch moves the state away.
    const auto [at, fresh] = known.emplace(s.name, m.states.size());
    if (fresh) {
      m.states.push_back(std::move(s));
    } else {
      m.states[at->second] = std::move(s);
    }
  }
  // A null reference and None both mean no rows and leave the matrix empty, which is not an error.
  if (rows && !rows.is_none()) {
    // The items are gathered into owned references before the first one is parsed, so Python code
    // run while reading a row cannot invalidate this loop.
    py::Result<std::vector<py::Ref>> listed = items(rows);
    if (!listed) return py::err(std::move(listed).error());
    for (const py::Ref& item : *listed) {
      auto row = status_row(item);
      // One bad row fails the whole constructor; the rows already added are dropped along with the
      // local matrix.
      if (!row) return py::err(std::move(row).error());
      m.row(std::move(row->first), std::move(row->second));
    }
  }
  m.legend = legend;
  m.charset = *cs;
  return out;
}

py::Result<py::Ref> status_matrix_counts(const PyStatusMatrix& self) {
  const auto counts = self.matrix.counts();
  // PyList_New leaves the slots null, so the list must not reach Python until the loop has filled
  // each of them. An early error return drops the list instead, and freeing a list with null slots
  // is allowed.
  py::Result<py::Ref> list = py::checked(PyList_New(static_cast<Py_ssize_t>(counts.size())));
  if (!list) return list;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    py::Result<py::Ref> name = py::new_str(counts[i].first);
    if (!name) return name;
    py::Result<py::Ref> count = py::checked(PyLong_FromSize_t(counts[i].second));
    if (!count) return count;
    py::Result<py::Ref> entry = py::tuple_of({*name, *count});
    if (!entry) return entry;
    // PyList_SetItem takes over the reference, so the entry is released to it. Keeping ownership
    // here as well would drop the reference twice.
    PyList_SetItem(list->get(), static_cast<Py_ssize_t>(i), std::move(entry).value().release());
  }
  return list;
}

std::string status_matrix_repr(const PyStatusMatrix&) { return "<StatusMatrix>"; }

// Hands out a full copy of the matrix, states and rows included, owned by the caller.
std::unique_ptr<vorn::Renderable> status_matrix_renderable(const PyStatusMatrix& self) {
  return std::make_unique<vs::StatusMatrix>(self.matrix);
}

const py::Class<PyStatusMatrix>& status_matrix_class() {
  static const py::Class<PyStatusMatrix> cls(
      "pyvorn.chart.StatusMatrix",
      "A grid of states, one row per label and one symbol per cell, with optional column labels and a "
      "legend counting each state. `rows` is a dict of label to state names, or (label, names) pairs; "
      "`states` adds to or replaces the built-in pass, fail, skip and flaky, whose styles are theme names: a "
      "console whose theme holds them (`Theme(dict(CHART_STYLES))`) colours their cells."
      "\n"
      "\n"
      "Arguments:\n"
      "  rows=None       the rows: (label, states) pairs.\n"
      "  columns=None    the column labels, or None.\n"
      "  states=None     the ChartStates the cells name, or None for the defaults.\n"
      "  legend=True     draw the legend.\n"
      "  charset=\"auto\"  \"auto\", \"blocks\", \"braille\" or \"ascii\".",
      {
          py::init<&status_matrix_new>(
              "StatusMatrix(rows=None, *, columns=None, states=None, legend=True, charset=\"auto\")"),
          py::method<&status_matrix_counts>("counts", "counts($self)",
                                            "(state name, cells) for every state in use: known states first, "
                                            "then unknown names in order of appearance."),
          py::repr<&status_matrix_repr>(),
      });
  return cls;
}

}  // namespace

py::Result<py::Unit> add_status_classes(PyObject* m) {
  // A ChartState is plain data with no drawable form, so it is added without a renderable
  // function; the matrix is added with one. If the first step fails, its error is returned and
  // StatusMatrix is not added.
  if (auto r = py::add_class_later<&chart_state_class>(m, "ChartState"); !r) return r;
  return renderable::add_renderable_class_later<&status_matrix_renderable, &status_matrix_class>(m, "StatusMatrix");
}

}  // namespace pyvorn_native::chart
