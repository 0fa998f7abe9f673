// The check functions over the QA engines: highlighter_conformance,
// qa_screenshot, qa_stress, qa_lint, qa_explain, qa_profile, qa_fuzz,
// qa_matrix and qa_bench.
#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "pyvorn_native/code/syntax.h"
#include "pyvorn_native/ext/qa/functions.h"
#include "pyvorn_native/ext/qa/shared.h"
#include "pyvorn_native/ext/terminal/target.h"
#include "pyvorn_native/renderable/state.h"
#include "vorn/interrupt.h"
#include "vorn/json.h"
#include "vorn_ext/capabilities.h"
#include "vorn_ext/qa/bench/measurement.h"
#include "vorn_ext/qa/conformance.h"
#include "vorn_ext/qa/explain.h"
#include "vorn_ext/qa/fuzz/fuzz.h"
#include "vorn_ext/qa/fuzz/invariants.h"
#include "vorn_ext/qa/fuzz/report.h"
#include "vorn_ext/qa/lint.h"
#include "vorn_ext/qa/matrix.h"
#include "vorn_ext/qa/profile.h"
#include "vorn_ext/qa/screenshot.h"
#include "vorn_ext/qa/stress.h"
#include "vorn_ext/sanitize.h"
#include "vorn_ext/target.h"

namespace pyvorn_native::ext::qa {

using py::Borrowed;
using py::Ref;
namespace bench = vorn_ext::qa::bench;
namespace conformance = vorn_ext::qa::conformance;
namespace explain = vorn_ext::qa::explain;
namespace fuzz = vorn_ext::qa::fuzz;
namespace lint = vorn_ext::qa::lint;
namespace matrix = vorn_ext::qa::matrix;
namespace profile = vorn_ext::qa::profile;
namespace screenshot = vorn_ext::qa::screenshot;
namespace stress = vorn_ext::qa::stress;
namespace target = vorn_ext::target;

namespace {

// Ctrl+C during a long check (a benchmark, many profile iterations or fuzz
// cases): Python's signal handlers run between renders, and the exception one
// raises stops the check.
bool signal_raised(void*) { return PyErr_CheckSignals() != 0; }

// The same for the fuzzer, which runs without the interpreter lock: the lock
// is taken to run the handlers at most every 50 ms, so that threads running
// Python beside it are not slowed.
struct Unlocked {
  // The earliest time at which the handlers may run again. `qa_fuzz` starts it at the current
  // time, so the first poll is not held back.
  std::chrono::steady_clock::time_point next;
};

// The fuzzer's poll, called without the lock. `context` must point to an `Unlocked` that outlives
// the scope it was registered with.
bool signal_raised_unlocked(void* context) {
  Unlocked& state = *static_cast<Unlocked*>(context);
  const auto now = std::chrono::steady_clock::now();
  // False here means "not looked yet", not "no signal": Python keeps the signal pending until a
  // later poll. After a poll at 100 ms, one at 120 ms returns here and one at 150 ms takes the
  // lock.
  if (now < state.next) return false;
  // Set before the lock is requested, so time spent waiting for it counts towards the 50 ms.
  state.next = now + std::chrono::milliseconds(50);
  const PyGILState_STATE held = PyGILState_Ensure();
  // Needs the lock, hence its place between Ensure and Release. If a handler raises, the exception
  // stays set on this thread's Python state after the release. Python runs handlers in the main
  // thread only; elsewhere this reports nothing.
  const bool raised = PyErr_CheckSignals() != 0;
  PyGILState_Release(held);
  return raised;
}

// Adds the argument's name to an error, so that the caller of a check sees which argument was
// refused.
py::Error noted(py::Error e, const char* name) {
  e.while_processing(name);
  return e;
}

// None (or absent) gives none; else every item of the sequence read as T.
template <typename T>
py::Result<std::optional<std::vector<T>>> list_arg(Borrowed obj, const char* name) {
  // The empty optional differs from an empty list, which gives a present but empty vector. Callers
  // keep the engine's defaults in the first case and replace them in the second.
  if (!obj || obj.is_none()) return std::optional<std::vector<T>>();
  // Both types are iterable and would slip through item by item: "truecolor" would become nine
  // one-letter names, and b"P" the width 80. They are refused as a whole instead.
  if (PyUnicode_Check(obj.get()) || PyBytes_Check(obj.get()))
    return py::err(noted(py::not_an_instance(obj, "sequence"), name));
  std::vector<T> out;
  // One item that cannot be converted fails the whole argument; the items read before it are
  // dropped with `out`.
  py::Result<py::Unit> r = py::for_each(obj, [&](Borrowed item) -> py::Result<py::Unit> {
    py::Result<T> v = py::from_python<T>(item);
    if (!v) return py::err(std::move(v).error());
    out.push_back(std::move(*v));
    return py::Unit{};
  });
  if (!r) return py::err(noted(std::move(r).error(), name));
  return std::optional<std::vector<T>>(std::move(out));
}

// The colour depths of a list of names, each read by `depth`.
py::Result<std::optional<std::vector<vorn_ext::capabilities::ColorDepth>>> depth_list(Borrowed obj) {
  py::Result<std::optional<std::vector<std::string>>> names = list_arg<std::string>(obj, "color");
  if (!names) return py::err(std::move(names).error());
  // Passes "absent" on as absent, so that the caller's default depths stay in force.
  if (!*names) return std::optional<std::vector<vorn_ext::capabilities::ColorDepth>>();
  std::vector<vorn_ext::capabilities::ColorDepth> out;
  for (const std::string& name : **names) {
    // An unknown name ends the call with the error of `depth`, so no shorter list is returned.
    // Order and duplicates are kept.
    py::Result<vorn_ext::capabilities::ColorDepth> d = depth(name);
    if (!d) return py::err(std::move(d).error());
    out.push_back(*d);
  }
  return std::optional<std::vector<vorn_ext::capabilities::ColorDepth>>(std::move(out));
}

// The largest of the widths, or 80 without any: the scratch console's width.
std::size_t widest(const std::vector<std::size_t>& widths) {
  // `max_element` on an empty range returns the end iterator, which must not be dereferenced,
  // hence the fallback. Widths of 40, 80 and 120 give 120.
  return widths.empty() ? 80 : *std::max_element(widths.begin(), widths.end());
}

// Builds the Python report from both forms of a result: `data` becomes its Python value, and
// `view` is shared with the report for rendering. `ok` is the caller's verdict; the conversion
// does not examine it.
template <typename R>
py::Result<Ref> report(std::string_view kind, const vorn::json::Node& data, std::shared_ptr<const R> view, bool ok) {
  py::Result<Ref> d = from_json(data);
  if (!d) return d;
  return new_report(kind, std::move(*d), std::move(view), ok);
}

// An engine result held together with the view that borrows it.
template <typename Value, typename ViewOf>
class Owned final : public vorn::Renderable {
 public:
  // Takes the result over by value, so the object depends on nothing in the check function that
  // made it.
  explicit Owned(Value value) : value_(std::move(value)) {}
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override {
    // The view is made anew for each render and ends with this statement. It borrows `value_`,
    // which lives as long as this object, and the segments are returned by value.
    return ViewOf(value_).vorn_render(console, options);
  }

 private:
  Value value_;
};

// ---- highlighter conformance

PyObject* os_error_type() { return PyExc_OSError; }

py::Result<py::Unit> highlighter_conformance(Borrowed highlighter, bool all_themes, bool scaling) {
  if (!highlighter || highlighter.is_none()) return py::err(py::value_error("a code highlighter is required"));
  // Resolved while the interpreter lock is still held, since this step works on the Python object.
  auto resolved = code::syntax::code_highlighter_value(highlighter);
  if (!resolved) return py::err(std::move(resolved).error());
  // Declared outside the block below because the outcome is filled in without the lock and read
  // once the lock is back.
  std::optional<vorn::Result<vorn::Unit, conformance::ConformanceError>> outcome;
  std::exception_ptr fault;
  {
    // The checks call a Python highlighter back, which takes the lock for
    // each call.
    py::AllowThreads nogil;
    // The exception is stored rather than turned into a Python error on the spot: `render_failure`
    // has to wait until the `AllowThreads` block has ended and the lock is held again.
    try {
      outcome.emplace(conformance::check_with(*resolved, all_themes, scaling));
    } catch (...) {
      fault = std::current_exception();
    }
  }
  if (fault) return py::err(render_failure(fault));
  // Without a fault, `emplace` has run, so the optional holds a value here. A failed conformance
  // check is an `AssertionError`, apart from the faults handled above.
  if (*outcome) return py::Unit{};
  return py::err(py::Error(&assertion_error_type, outcome->error().message()));
}

// ---- screenshots

// A str or path-like object as a path.
py::Result<std::string> path_arg(Borrowed obj, const char* name) {
  // `PyOS_FSPath` returns a str or bytes object as it is and asks others for `__fspath__`. The
  // reference is a new one, so it is stolen and released by `path`; null means an exception is
  // set, which is fetched at once.
  Ref path = Ref::steal(PyOS_FSPath(obj.get()));
  if (!path) return py::err(noted(py::Error::fetch(), name));
  py::Result<std::string> text = py::from_python<std::string>(path);
  if (!text) return py::err(noted(std::move(text).error(), name));
  return text;
}

// All arguments are read before anything is rendered, so a bad one fails early. The shots are then
// captured and, with an `approvals` directory, compared with the store; they are returned only if
// that comparison passes.
py::Result<Ref> qa_screenshot(std::string_view name, Borrowed obj, Borrowed widths, Borrowed color, Borrowed unicode,
                              bool hyperlinks, std::optional<std::size_t> height, Borrowed approvals,
                              std::optional<bool> approve) {
  screenshot::Matrix matrix;
  auto w = list_arg<std::size_t>(widths, "widths");
  if (!w) return py::err(std::move(w).error());
  // An absent argument leaves the default that `Matrix` was built with; the same holds for `color`
  // and `unicode` below.
  if (*w) matrix.widths = std::move(**w);
  auto c = depth_list(color);
  if (!c) return py::err(std::move(c).error());
  if (*c) matrix.color = std::move(**c);
  auto u = list_arg<bool>(unicode, "unicode");
  if (!u) return py::err(std::move(u).error());
  if (*u) matrix.unicode = std::move(**u);
  matrix.hyperlinks = hyperlinks;
  matrix.height = height;
  std::optional<std::string> dir;
  if (approvals && !approvals.is_none()) {
    py::Result<std::string> p = path_arg(approvals, "approvals");
    if (!p) return py::err(std::move(p).error());
    dir = std::move(*p);
  }
  py::Result<std::vector<screenshot::Shot>> shots = with_renderable<std::vector<screenshot::Shot>>(
      obj, widest(matrix.widths), [&](const vorn::Renderable& r) -> py::Result<std::vector<screenshot::Shot>> {
        // One capture covers the whole matrix. The defaults named in the docstring make 3 widths ×
        // 2 colours × 2 unicode settings = 12 configurations.
        return screenshot::Screenshot{std::string(name), &r}.capture(matrix);
      });
  if (!shots) return py::err(std::move(shots).error());
  if (dir) {
    // An explicit `approve` wins over the environment, also when it is False; the environment is
    // read only if the argument was left out.
    const screenshot::Approvals store{*dir, approve ? *approve : screenshot::approve_from_env()};
    // Two layers of failure: the outer result carries what `guarded` caught, the inner one a file
    // error reported by the store. So `*checked` tests the inner result and `**checked` is the
    // outcome.
    py::Result<vorn::Result<screenshot::Outcome, screenshot::FsError>> checked =
        guarded([&]() -> py::Result<vorn::Result<screenshot::Outcome, screenshot::FsError>> {
          return store.check(*shots);
        });
    if (!checked) return py::err(std::move(checked).error());
    if (!*checked)
      return py::err(py::Error(&os_error_type, fmt::format("cannot use {}: {}", *dir, checked->error().message)));
    const screenshot::Outcome& outcome = **checked;
    // A missing approved file fails just like a differing one, so a new screenshot has to be
    // approved before the check passes.
    if (!outcome.mismatched.empty() || !outcome.missing.empty()) {
      // The name and the directory come from the caller, so both are reduced to a single clean
      // line before they enter the message.
      return py::err(py::Error(&assertion_error_type,
                               fmt::format("screenshots `{}` differ from {}: {}\nreview the .new files, then rerun "
                                           "with VORN_APPROVE=1 to accept them",
                                           vorn_ext::sanitize::sanitize_single_line(name),
                                           vorn_ext::sanitize::sanitize_single_line(*dir), outcome.report())));
    }
  }
  vorn::json::Node::Array list;
  list.reserve(shots->size());
  for (const screenshot::Shot& shot : *shots) list.push_back(shot.to_json());
  return from_json(vorn::json::Node::array(std::move(list)));
}

// ---- stress

py::Result<Ref> qa_stress(Borrowed obj, Borrowed widths, Borrowed heights, bool unicode, std::size_t line_tolerance,
                          bool strict_minimum) {
  // A named local, so that the poll stays installed until the function returns, whichever return
  // is taken. The poll checks Python's signals directly, which is allowed because the lock is held
  // here.
  const vorn::interrupt::Scope stop(&signal_raised, nullptr);
  stress::StressOptions options;
  auto w = list_arg<std::size_t>(widths, "widths");
  if (!w) return py::err(std::move(w).error());
  if (*w) options.widths = std::move(**w);
  // An entry may itself be None: `[None, 10]` gives two heights, whereas `heights=None` keeps the
  // defaults.
  auto h = list_arg<std::optional<std::size_t>>(heights, "heights");
  if (!h) return py::err(std::move(h).error());
  if (*h) options.heights = std::move(**h);
  options.unicode = unicode;
  options.line_tolerance = line_tolerance;
  options.strict_minimum = strict_minimum;
  py::Result<stress::StressReport> r = with_renderable<stress::StressReport>(
      obj, widest(options.widths),
      [&](const vorn::Renderable& x) -> py::Result<stress::StressReport> { return stress::stress(x, options); });
  if (!r) return py::err(std::move(r).error());
  // The result is moved into shared ownership, because the report goes on using it after this
  // function has returned.
  auto view = std::make_shared<const stress::StressReport>(std::move(*r));
  // `view` is passed as a copy. Moving it in would be wrong, since the order in which arguments
  // are evaluated is not fixed and `view->ok()` could then read an empty pointer.
  return report("stress", view->to_json(), view, view->ok());
}

// ---- lint

py::Result<Ref> qa_lint(Borrowed obj, Borrowed widths, std::string_view color, bool unicode, bool hyperlinks,
                        bool layout) {
  lint::LintOptions options;
  py::Result<vorn_ext::capabilities::ColorDepth> d = depth(color);
  if (!d) return py::err(std::move(d).error());
  options.color = *d;
  auto w = list_arg<std::size_t>(widths, "widths");
  if (!w) return py::err(std::move(w).error());
  if (*w) options.widths = std::move(**w);
  options.unicode = unicode;
  options.hyperlinks = hyperlinks;
  options.layout = layout;
  // Called on the spot, so that the markup path and the render path end in one result with one
  // error check.
  py::Result<std::vector<lint::LintFinding>> findings = [&]() -> py::Result<std::vector<lint::LintFinding>> {
    // A str is linted as source and not rendered. Only the theme of the options reaches this lint,
    // although `widths` and `color` have been validated by then.
    if (PyUnicode_Check(obj.get())) {
      py::Result<std::string_view> markup = py::from_python<std::string_view>(obj);
      if (!markup) return py::err(std::move(markup).error());
      // This path does not go through `with_renderable`, so it needs its own `guarded` around the
      // engine call.
      return guarded([&]() -> py::Result<std::vector<lint::LintFinding>> {
        return lint::lint_markup(*markup, options.theme);
      });
    }
    return with_renderable<std::vector<lint::LintFinding>>(
        obj, widest(options.widths),
        [&](const vorn::Renderable& r) -> py::Result<std::vector<lint::LintFinding>> { return lint::lint(r, options); });
  }();
  if (!findings) return py::err(std::move(findings).error());
  auto view = std::make_shared<const lint::LintReport>(std::move(*findings));
  // `ok` follows `has_errors`, not the number of findings: a report may list findings and still be
  // ok.
  return report("lint", view->to_json(), view, !view->has_errors());
}

// ---- explain

// The largest width a render target takes.
constexpr std::size_t MAX_TARGET_WIDTH = 65536;

// A copy of a RenderTarget argument, or a capture target `width` cells wide
// (1 to 65536).
py::Result<target::RenderTarget> target_arg(Borrowed obj, std::size_t width) {
  if (obj && !obj.is_none()) {
    const target::RenderTarget* given = terminal::as_render_target(obj);
    if (!given) return py::err(noted(py::not_an_instance(obj, "RenderTarget"), "target"));
    return *given;
  }
  target::RenderTarget made;
  // Out-of-range widths are pulled in rather than refused: 0 becomes 1 and 100000 becomes 65536.
  made.width = std::clamp<std::size_t>(width, 1, MAX_TARGET_WIDTH);
  return made;
}

py::Result<Ref> qa_explain(Borrowed obj, Borrowed target_obj, std::size_t width) {
  py::Result<target::RenderTarget> t = target_arg(target_obj, width);
  if (!t) return py::err(std::move(t).error());
  // Uses the target's width, which may differ from the `width` argument when a target was given.
  py::Result<explain::Explanation> e = with_renderable<explain::Explanation>(
      obj, t->width, [&](const vorn::Renderable& r) -> py::Result<explain::Explanation> { return explain::explain(r, *t); });
  if (!e) return py::err(std::move(e).error());
  // `*e` is copied, not moved, because the next line still reads `e` for its JSON.
  auto view = std::make_shared<const Owned<explain::Explanation, explain::ExplanationView>>(*e);
  return report("explain", e->to_json(), view, true);
}

// ---- profile

py::Result<std::optional<std::pair<std::size_t, std::size_t>>> frame_arg(Borrowed obj) {
  using Frame = std::optional<std::pair<std::size_t, std::size_t>>;
  if (!obj || obj.is_none()) return Frame();
  // Just a tuple is accepted here; a list of two numbers is refused with the argument's name.
  if (!PyTuple_Check(obj.get())) return py::err(noted(py::not_an_instance(obj, "tuple"), "frame"));
  if (PyTuple_Size(obj.get()) != 2) {
    return py::err(noted(py::value_error(fmt::format("expected tuple of length 2, but got tuple of length {}",
                                                     PyTuple_Size(obj.get()))),
                         "frame"));
  }
  std::size_t v[2] = {0, 0};
  for (Py_ssize_t i = 0; i < 2; ++i) {
    // `PyTuple_GetItem` returns a borrowed reference, which the tuple keeps alive, so nothing is
    // released. The length check above makes both indexes valid. `(80, 24)` gives the pair 80, 24.
    py::Result<std::size_t> n = py::from_python<std::size_t>(Borrowed(PyTuple_GetItem(obj.get(), i)));
    if (!n) return py::err(noted(std::move(n).error(), "frame"));
    v[i] = *n;
  }
  return Frame(std::pair(v[0], v[1]));
}

py::Result<Ref> qa_profile(Borrowed obj, std::size_t width, std::size_t iterations, std::size_t warmup,
                           Borrowed frame) {
  const vorn::interrupt::Scope stop(&signal_raised, nullptr);
  auto f = frame_arg(frame);
  if (!f) return py::err(std::move(f).error());
  // The console gets at least one column: a width of 0 becomes 1.
  const std::size_t w = std::max<std::size_t>(width, 1);
  // Width, terminal state and truecolor are set explicitly, so these do not depend on where the
  // process writes its output.
  vorn::ConsoleBuilder builder;
  builder.width = w;
  builder.is_terminal = true;
  builder.no_color = false;
  builder.color_system = std::optional<vorn::ColorSystem>(vorn::ColorSystem::Truecolor);
  const vorn::Console console = builder.build();
  profile::ProfileSettings settings;
  settings.width = width;
  settings.frame = *f;
  settings.iterations = iterations;
  settings.warmup = warmup;
  py::Result<profile::Profile> p = with_renderable<profile::Profile>(
      obj, width, [&](const vorn::Renderable& r) -> py::Result<profile::Profile> {
        return profile::profile(r, console, settings);
      });
  if (!p) return py::err(std::move(p).error());
  // The JSON must be made before the next line moves the profile out of `p`.
  vorn::json::Node data = p->to_json();
  auto view = std::make_shared<const Owned<profile::Profile, profile::ProfileReport>>(std::move(*p));
  return report("profile", data, view, true);
}

// ---- fuzz

py::Result<Ref> qa_fuzz(uint64_t seed, uint64_t cases) {
  const fuzz::Invariants invariants;  // the four built-in checks, no custom one
  std::optional<fuzz::FuzzReport> run;
  std::exception_ptr fault;
  {
    // Generated renderables are engine renderables only: no Python runs.
    py::AllowThreads nogil;
    // Declared before `stop`, which holds its address: locals are destroyed in reverse order, so
    // the poll is removed first, then this state, and the lock is taken back last.
    Unlocked unlocked{std::chrono::steady_clock::now()};
    const vorn::interrupt::Scope stop(&signal_raised_unlocked, &unlocked);
    try {
      // The report is made inside the block but read after it. An exception leaves `run` empty,
      // which is why `fault` is tested before `*run` is used.
      run.emplace(fuzz::fuzz(seed, static_cast<std::size_t>(cases), invariants));
    } catch (...) {
      fault = std::current_exception();
    }
  }
  if (fault) return py::err(render_failure(fault));
  auto view = std::make_shared<const fuzz::FuzzReport>(std::move(*run));
  return report("fuzz", view->to_json(), view, view->ok());
}

// ---- matrix

// Empties this thread's fixture slot when it ends.
struct FixtureHeld {
  explicit FixtureHeld(Borrowed fixture) { set_fixture(fixture); }
  // Runs on every way out of the block, including the early return after a failed item, so no
  // fixture is left in the slot for later code.
  ~FixtureHeld() { set_fixture(nullptr); }
  // A copy would empty the slot when it ended, while the original was still in use.
  FixtureHeld(const FixtureHeld&) = delete;
  FixtureHeld& operator=(const FixtureHeld&) = delete;
};

py::Result<std::vector<matrix::CapabilityProfile>> profiles_arg(Borrowed obj) {
  std::vector<matrix::CapabilityProfile> standard = matrix::CapabilityProfile::standard();
  auto names = list_arg<std::string>(obj, "profiles");
  if (!names) return py::err(std::move(names).error());
  // No argument means all the standard profiles. An empty list is different: it passes the loop
  // below and chooses none.
  if (!*names) return standard;
  std::vector<matrix::CapabilityProfile> chosen;
  for (const std::string& name : **names) {
    // Names are matched exactly, including case. The chosen profiles follow the order of the
    // argument, and a repeated name is repeated.
    auto found = std::find_if(standard.begin(), standard.end(),
                              [&](const matrix::CapabilityProfile& p) { return p.name == name; });
    if (found == standard.end()) {
      std::string all;
      // The separator is added only once `all` has text, so the names a and b give "a, b".
      for (const matrix::CapabilityProfile& p : standard) all += (all.empty() ? "" : ", ") + p.name;
      return py::err(py::value_error(fmt::format("unknown capability profile {}; expected one of {}",
                                                 vorn::protocol::quote_literal(name), all)));
    }
    chosen.push_back(*found);
  }
  return chosen;
}

py::Result<Ref> qa_matrix(Borrowed fixtures, Borrowed profiles, std::size_t width) {
  if (!PyDict_Check(fixtures.get())) return py::err(noted(py::not_an_instance(fixtures, "dict"), "fixtures"));
  py::Result<std::vector<matrix::CapabilityProfile>> chosen = profiles_arg(profiles);
  if (!chosen) return py::err(std::move(chosen).error());
  // The combined report. Width and profile names are the same for all fixtures and set once here;
  // fixtures and cells are appended item by item.
  matrix::MatrixReport all;
  all.width = width;
  for (const matrix::CapabilityProfile& p : *chosen) all.profiles.push_back(p.name);
  py::Result<Ref> items = py::call_method_no_args(fixtures, "items");
  if (!items) return py::err(std::move(items).error());
  // Captures nothing and looks in the thread's slot at each call, so one factory serves all items.
  // It is meant to be called while a `FixtureHeld` is alive.
  const std::function<std::shared_ptr<const vorn::Renderable>()> factory = [] { return std::shared_ptr<const vorn::Renderable>(current_fixture()); };
  // One console scope covers the whole run, so the fixtures are not given a scope each.
  py::Result<py::Unit> run = common::scoped(width, 10000, false, [&]() -> py::Result<py::Unit> {
    // The dictionary's own iteration refuses a change of its size or keys.
    return py::for_each(*items, [&](Borrowed item) -> py::Result<py::Unit> {
      py::Result<std::string> name = py::from_python<std::string>(Borrowed(PyTuple_GetItem(item.get(), 0)));
      if (!name) return py::err(std::move(name).error());
      // Declared outside the inner block, so that the result outlives the fixture slot, which is
      // emptied before the result is merged.
      std::optional<matrix::MatrixReport> one;
      {
        FixtureHeld held(Borrowed(PyTuple_GetItem(item.get(), 1)));
        // The name is moved into the fixture; `name` is not read again after this.
        const matrix::Fixture fixture{std::move(*name), factory};
        py::Result<py::Unit> ran = guarded([&]() -> py::Result<py::Unit> {
          // Runs one fixture at a time, as a span of length 1, because the slot holds a single
          // fixture.
          one.emplace(matrix::regression(std::span(&fixture, 1), *chosen, width));
          return py::Unit{};
        });
        if (!ran) return ran;
      }
      // An error left pending during the renders does not come back through `guarded`. It is taken
      // after each item, so that it ends the run instead of being passed over.
      if (std::optional<py::Error> e = renderable::take_pending()) return py::err(std::move(*e));
      for (std::string& f : one->fixtures) all.fixtures.push_back(std::move(f));
      for (matrix::Cell& c : one->cells) all.cells.push_back(std::move(c));
      return py::Unit{};
    });
  });
  if (!run) return py::err(std::move(run).error());
  auto view = std::make_shared<const matrix::MatrixReport>(std::move(all));
  return report("matrix", view->to_json(), view, view->is_ok());
}

// ---- bench

py::Result<Ref> qa_bench(std::string_view name, Borrowed obj, std::size_t width, double warmup, double target_time,
                         std::size_t min_samples, std::size_t max_samples) {
  const vorn::interrupt::Scope stop(&signal_raised, nullptr);
  vorn::Result<bench::Bench, std::string> made = bench::Bench::from_seconds(std::string(name), warmup, target_time);
  // Timings that `from_seconds` refuses become a `ValueError` before anything is rendered.
  if (!made) return py::err(py::value_error(made.error()));
  const bench::Bench settings = made->samples(min_samples, max_samples);
  py::Result<bench::Measurement> m = with_renderable<bench::Measurement>(
      obj, width, [&](const vorn::Renderable& r) -> py::Result<bench::Measurement> {
        return bench::bench_renderable_with(settings, r, width);
      });
  if (!m) return py::err(std::move(m).error());
  // The view is the summary text alone and holds no reference to `m`, so `m` may end with this
  // function. `ok` is fixed to true below, as a measurement has no pass or fail.
  auto view = std::make_shared<const Lines>(m->summary());
  return report("bench", m->to_json(), view, true);
}

}  // namespace

const py::Functions& check_functions() {
  // Made once, on the first call, and shared by later ones. The signature strings repeat the
  // defaults as Python sees them; a `None` there leaves the choice to the engine's own options.
  static const py::Functions fns{{
      py::function<&highlighter_conformance>(
          "highlighter_conformance", "highlighter_conformance(highlighter, *, all_themes=False, scaling=True)",
          "`highlighter_conformance(highlighter, *, all_themes=False, scaling=True)`:\nvorn-ext's code-highlighter "
          "conformance checks (a name, a plugin handle\nor a Python code highlighter). Raises `AssertionError` listing "
          "every\nfailure."),
      py::function<&qa_screenshot>(
          "qa_screenshot",
          "qa_screenshot(name, renderable, *, widths=None, color=None, unicode=None, hyperlinks=False, height=None, "
          "approvals=None, approve=None)",
          "`screenshot(name, renderable, *, widths=(40, 80, 120),\ncolor=(\"truecolor\", \"none\"), unicode=(True, "
          "False), hyperlinks=False, height=None,\napprovals=None, approve=None)`: render every configuration. Returns "
          "the\nshots (`key`, `name`, `width`, `color`, `unicode`, `text`, `contents`);\nwith an `approvals` "
          "directory, checks them against the approved files\n(writing `.new` files, or approving with `approve=True` "
          "or\n`VORN_APPROVE=1`) and raises `AssertionError` on a difference."),
      py::function<&qa_stress>(
          "qa_stress",
          "qa_stress(renderable, *, widths=None, heights=None, unicode=True, line_tolerance=1, strict_minimum=False)",
          "`stress(renderable, *, widths=None, heights=None, unicode=True,\nline_tolerance=1, strict_minimum=False)`: "
          "render at many sizes and report\noverflow, clipping, unstable wrapping, panics and measure mismatches."),
      py::function<&qa_lint>(
          "qa_lint", "qa_lint(renderable, *, widths=None, color=\"16\", unicode=True, hyperlinks=False, layout=True)",
          "`lint(renderable, *, widths=(20, 40, 80), color=\"16\", unicode=True,\nhyperlinks=False, layout=True)`: "
          "render and markup lints. A `str` is\nlinted as console markup."),
      py::function<&qa_explain>(
          "qa_explain", "qa_explain(renderable, target=None, *, width=80)",
          "`explain(renderable, target=None, *, width=80)`: why the output looks the\nway it does on `target` "
          "(wrapping, truncation, colour downgrades,\nfidelity, unicode fallback)."),
      py::function<&qa_profile>(
          "qa_profile", "qa_profile(renderable, *, width=80, iterations=20, warmup=2, frame=None)",
          "`profile(renderable, *, width=80, iterations=20, warmup=2, frame=None)`:\nthe measure and render timings, "
          "the output size and, with `frame` as a\n`(width, height)` pair, the cost of one frame."),
      py::function<&qa_fuzz>(
          "qa_fuzz", "qa_fuzz(seed=0, cases=100)",
          "`fuzz(seed=0, cases=100)`: render seeded random text, tables, columns and\ntrees and check that none "
          "panics, overflows, renders differently twice\nor breaks its measurement. Failures carry a minimised "
          "reproduction."),
      py::function<&qa_matrix>(
          "qa_matrix", "qa_matrix(fixtures, *, profiles=None, width=80)",
          "`matrix(fixtures, *, profiles=None, width=80)`: render each fixture (a\n`{name: renderable or "
          "zero-argument callable}` dict) under capability\nprofiles (names; default all the standard ones) and check "
          "the structure\n(no colour codes where there is no colour, no links where there are\nnone, ASCII where "
          "there is no unicode)."),
      py::function<&qa_bench>(
          "qa_bench",
          "qa_bench(name, renderable, *, width=80, warmup=0.1, target_time=1.0, min_samples=10, max_samples=10000)",
          "`bench(name, renderable, *, width=80, warmup=0.1, target_time=1.0,\nmin_samples=10, max_samples=10000)`: "
          "time rendering (segments and ANSI\nencoding). Returns the measurement (nanoseconds per render)."),
  }};
  return fns;
}

}  // namespace pyvorn_native::ext::qa
