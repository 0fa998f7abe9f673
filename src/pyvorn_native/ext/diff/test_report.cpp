// The Python test-report classes: TestCase, TestSuite, TestRun and the
// renderable TestReport. Each holds its own copy of an engine value and has
// no setters: an object never changes after construction.
#include <fmt/format.h>

#include "pyvorn_native/ext/common.h"
#include "pyvorn_native/ext/diff/classes.h"
#include "vorn/protocol.h"
#include "vorn_ext/data/text_scan.h"
#include "vorn_ext/diff/test_report/junit.h"
#include "vorn_ext/diff/test_report/libtest.h"
#include "vorn_ext/diff/test_report/report.h"

namespace pyvorn_native::ext::diff {

using py::Borrowed;
using py::Ref;

namespace {

namespace tr = vorn_ext::diff::test_report;

// Carries test results between Python objects and the engine's test_report values. Constructors
// check their arguments and store copies of the cases or suites they are given; the list getters
// build new Python lists from those copies, so changing a list never alters the object it came
// from. Runs can also be parsed from JUnit XML or libtest JSON, and a report takes either such
// text or a TestRun. For drawing, test_report_renderable copies the report's run and options into
// an engine TestReport. Errors travel back as py::Result values, so a constructor stops at its
// first bad argument.
std::optional<double> float_seconds(const std::optional<tr::Duration>& d) {
  if (!d) return std::nullopt;
  // Both parts are cast to double before the division, so the fraction survives: 1 second and
  // 500000000 nanos give 1.5.
  return static_cast<double>(d->seconds) + static_cast<double>(d->nanos) / 1e9;
}

py::Result<std::optional<tr::Duration>> duration_arg(Borrowed obj) {
  py::Result<std::optional<common::Duration>> d = common::opt_seconds(obj);
  if (!d) {
    py::Error e = std::move(d).error();
    e.while_processing("duration");
    return py::err(std::move(e));
  }
  if (!*d) return std::optional<tr::Duration>();
  return std::optional<tr::Duration>(tr::Duration{(*d)->seconds, (*d)->nanos});
}

// Matches without regard to ASCII case by folding a copy of the text and comparing it with each
// engine label, so "FAILED" is read as "failed". Since "-" is folded to "_" as well, a label
// containing an upper-case letter or a hyphen could never match. The error quotes the text as the
// caller wrote it, not the folded key.
py::Result<tr::CaseStatus> status_arg(std::string_view text) {
  std::string key(text);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '-') c = '_';
  }
  // A new CaseStatus has to be added to this list and to the message below, or its label is
  // rejected here even though status_label knows it.
  for (tr::CaseStatus s : {tr::CaseStatus::Passed, tr::CaseStatus::Failed, tr::CaseStatus::Skipped,
                           tr::CaseStatus::Errored})
    if (key == tr::status_label(s)) return s;
  return py::err(py::value_error("invalid status " + vorn::protocol::quote_literal(text) +
                                 "; expected passed, failed, skipped, errored"));
}

// Gives parse failures the same Python error form whether they come from from_junit, from_libtest
// or text passed to TestReport.
py::Error read_error(const tr::TestFormatError& e) { return parse_error(e.format, e.message); }

// ---- TestCase

py::Result<PyTestCase> case_new(std::string name, std::optional<std::string> classname, std::string_view status,
                                Borrowed duration, std::optional<std::string> message,
                                std::optional<std::string> details, std::optional<std::string> stdout_text,
                                std::optional<std::string> stderr_text, std::optional<std::string> expected,
                                std::optional<std::string> actual) {
  // Status is checked before duration, so when both are wrong the caller sees the status error.
  py::Result<tr::CaseStatus> s = status_arg(status);
  if (!s) return py::err(std::move(s).error());
  py::Result<std::optional<tr::Duration>> d = duration_arg(duration);
  if (!d) return py::err(std::move(d).error());
  // A missing classname is stored as an empty string, so its getter returns "" where the other
  // optional texts return None.
  tr::Case c = tr::Case::make(std::move(name), classname.value_or(std::string()), *s);
  // This copies the inner optional, so a case without a duration stays without one.
  c.duration = *d;
  c.message = std::move(message);
  c.details = std::move(details);
  c.stdout_text = std::move(stdout_text);
  c.stderr_text = std::move(stderr_text);
  c.expected = std::move(expected);
  c.actual = std::move(actual);
  return PyTestCase{std::move(c)};
}

std::string case_name(const PyTestCase& c) { return c.core.name; }
std::string case_classname(const PyTestCase& c) { return c.core.classname; }
std::string_view case_status(const PyTestCase& c) { return tr::status_label(c.core.status); }
std::optional<double> case_duration(const PyTestCase& c) { return float_seconds(c.core.duration); }
std::optional<std::string> case_message(const PyTestCase& c) { return c.core.message; }
std::optional<std::string> case_details(const PyTestCase& c) { return c.core.details; }
std::optional<std::string> case_stdout(const PyTestCase& c) { return c.core.stdout_text; }
std::optional<std::string> case_stderr(const PyTestCase& c) { return c.core.stderr_text; }
std::optional<std::string> case_expected(const PyTestCase& c) { return c.core.expected; }
std::optional<std::string> case_actual(const PyTestCase& c) { return c.core.actual; }
std::string case_full_name(const PyTestCase& c) { return c.core.full_name(); }
bool case_is_failure(const PyTestCase& c) { return tr::is_failure(c.core.status); }
// A case with full name "m.t" that passed prints as <TestCase m.t passed>.
std::string case_repr(const PyTestCase& c) {
  return fmt::format("<TestCase {} {}>", c.core.full_name(), tr::status_label(c.core.status));
}

// ---- shared

py::Result<Ref> totals_dict(const tr::Totals& t) {
  // Builds a new dict on each call, so the caller may change it freely. Suites and runs both use
  // it, which keeps their keys the same.
  py::Result<Ref> dict = py::checked(PyDict_New());
  if (!dict) return dict;
  // Insertion order is what Python shows when iterating: the outcomes alphabetically, then the
  // total.
  const std::pair<const char*, std::uint64_t> items[] = {
      {"errored", t.errored}, {"failed", t.failed}, {"passed", t.passed}, {"skipped", t.skipped}, {"total", t.total()}};
  for (const auto& [key, value] : items) {
    // PyDict_SetItemString takes its own reference, so n must still release the one it holds. A
    // null n means that making the integer failed and left a Python exception set, which fetch
    // picks up, as it does for a failed insertion.
    Ref n = Ref::steal(PyLong_FromUnsignedLongLong(value));
    if (!n || PyDict_SetItemString(dict->get(), key, n.get()) < 0) return py::err(py::Error::fetch());
  }
  return dict;
}

// Copies of the instances of `cls` an iterable holds (None: none).
template <typename Py, typename Core>
py::Result<std::vector<Core>> copies(Borrowed items, std::string_view class_name, std::string_view argument) {
  std::vector<Core> out;
  // An omitted argument and an explicit None both give an empty vector, so TestSuite("s") and
  // TestSuite("s", None) are equal in content.
  if (!items || items.is_none()) return out;
  py::Result<py::Unit> r = py::for_each(items, [&](Borrowed item) -> py::Result<py::Unit> {
    // The item must wrap a Py value; anything else ends in an error naming the expected class, and
    // the elements gathered so far are dropped with the local vector.
    const Py* v = py::instance_value<Py>(item);
    if (!v) return py::err(py::not_an_instance(item, class_name));
    // Copies the engine value, so the result does not depend on the Python object staying alive.
    // Order and duplicates are kept: the same TestCase listed twice becomes two cases and is
    // counted twice in the totals.
    out.push_back(v->core);
    return py::Unit{};
  });
  if (!r) {
    py::Error e = std::move(r).error();
    // Adds the argument name, "cases" or "suites", so the message shows which iterable held the
    // bad item.
    e.while_processing(argument);
    return py::err(std::move(e));
  }
  return out;
}

// The reverse of copies: wraps a copy of each engine value in a new Python object. Two reads of
// the same property therefore give different lists holding different objects, and appending to one
// leaves the suite or run as it was.
template <typename Py, typename Core>
py::Result<Ref> new_list(const std::vector<Core>& values) {
  py::Result<Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  for (const Core& v : values) {
    Ref item = Ref::steal(py::to_python(Py{v}));
    // PyList_Append takes its own reference and item releases the first one at the end of each
    // pass. On failure the partly filled list is released by its Ref.
    if (!item || PyList_Append(list->get(), item.get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

// ---- TestSuite

py::Result<PyTestSuite> suite_new(std::string name, Borrowed cases, Borrowed duration) {
  // The cases are read before the duration is checked, so a one-shot iterator passed here is
  // already consumed if the duration then turns out to be invalid.
  py::Result<std::vector<tr::Case>> list = copies<PyTestCase, tr::Case>(cases, "TestCase", "cases");
  if (!list) return py::err(std::move(list).error());
  py::Result<std::optional<tr::Duration>> d = duration_arg(duration);
  if (!d) return py::err(std::move(d).error());
  return PyTestSuite{tr::Suite{std::move(name), std::move(*list), *d}};
}

std::string suite_name(const PyTestSuite& s) { return s.core.name; }
py::Result<Ref> suite_cases(const PyTestSuite& s) { return new_list<PyTestCase>(s.core.cases); }
std::optional<double> suite_duration(const PyTestSuite& s) { return float_seconds(s.core.duration); }
// Counted from the stored cases on each call; no totals are kept in the suite.
py::Result<Ref> suite_totals(const PyTestSuite& s) { return totals_dict(tr::totals_of(s.core.cases)); }
std::optional<double> suite_time(const PyTestSuite& s) { return float_seconds(s.core.time()); }

// ---- TestRun

py::Result<PyTestRun> run_new(Borrowed suites, Borrowed duration) {
  // Each suite is copied together with its cases, so the run holds the whole tree and shares
  // nothing with the TestSuite objects passed in.
  py::Result<std::vector<tr::Suite>> list = copies<PyTestSuite, tr::Suite>(suites, "TestSuite", "suites");
  if (!list) return py::err(std::move(list).error());
  py::Result<std::optional<tr::Duration>> d = duration_arg(duration);
  if (!d) return py::err(std::move(d).error());
  return PyTestRun{tr::TestRun{std::move(*list), *d}};
}

// Parses the whole text before returning, so malformed input raises here and not later when the
// run is read or drawn.
py::Result<PyTestRun> run_from_junit(std::string_view xml) {
  vorn::Result<tr::TestRun, tr::TestFormatError> r = tr::junit::parse(xml);
  if (!r) return py::err(read_error(r.error()));
  return PyTestRun{std::move(*r)};
}

py::Result<PyTestRun> run_from_libtest(std::string_view json) {
  vorn::Result<tr::TestRun, tr::TestFormatError> r = tr::libtest::parse(json);
  if (!r) return py::err(read_error(r.error()));
  return PyTestRun{std::move(*r)};
}

py::Result<Ref> run_suites(const PyTestRun& r) { return new_list<PyTestSuite>(r.core.suites); }
std::optional<double> run_duration(const PyTestRun& r) { return float_seconds(r.core.duration); }
bool run_is_success(const PyTestRun& r) { return r.core.is_success(); }
// The run does its own counting across suites; only the conversion to a dict is shared with
// suite_totals.
py::Result<Ref> run_totals(const PyTestRun& r) { return totals_dict(r.core.totals()); }
std::optional<double> run_time(const PyTestRun& r) { return float_seconds(r.core.time()); }
std::string run_to_junit_xml(const PyTestRun& r) { return r.core.to_junit_xml(); }

// ---- TestReport

// A str read as JUnit XML (first character other than white space "<",
// after the byte-order mark the JUnit reader skips) or libtest JSON; a
// TestRun copied.
py::Result<tr::TestRun> report_run_arg(Borrowed obj) {
  // The type decides how the argument is read: a str, subclasses included, is always parsed, and
  // everything else must be a TestRun. A bytes object is therefore rejected even if it holds valid
  // XML.
  if (PyUnicode_Check(obj.get())) {
    py::Result<std::string_view> text = py::from_python<std::string_view>(obj);
    if (!text) return py::err(std::move(text).error());
    // The trimmed view serves only to choose the parser; the parser itself receives the full text.
    // "  <testsuites/>" goes to the JUnit reader and "{...}" to the libtest reader, as does text
    // that is empty or all white space, because it has no "<" to start with.
    vorn::Result<tr::TestRun, tr::TestFormatError> r =
        vorn_ext::data::text_scan::trim_start(vorn_ext::data::text_scan::skip_bom(*text)).starts_with('<')
            ? tr::junit::parse(*text)
            : tr::libtest::parse(*text);
    if (!r) return py::err(read_error(r.error()));
    return std::move(*r);
  }
  const PyTestRun* run = py::instance_value<PyTestRun>(obj);
  if (!run) {
    py::Error e = py::not_an_instance(obj, "TestRun");
    e.while_processing("run");
    return py::err(std::move(e));
  }
  // Copied because the TestRun still belongs to Python and may be used in other reports, whereas
  // the parsed run above can be moved.
  return run->core;
}

py::Result<PyTestReport> report_new(Borrowed run, bool show_passed, bool show_output, std::size_t diff_context) {
  py::Result<tr::TestRun> r = report_run_arg(run);
  if (!r) return py::err(std::move(r).error());
  // The values are matched to the fields by position. The two flags are both bool, so swapping
  // them here or in the struct would compile and silently exchange their meaning.
  return PyTestReport{std::move(*r), show_passed, show_output, diff_context};
}

// Returns a new TestRun with each read, so `report.run is report.run` is false. For a report made
// from text this is how Python reaches the parsed run.
PyTestRun report_run(const PyTestReport& r) { return PyTestRun{r.run}; }

// Every class answers pytest's collector that it is not a test.
// Marks a class whose name starts with "Test" as none of the caller's tests
// (test runners collect classes by that name), when it is made.
py::Result<py::Unit> not_a_test(PyTypeObject* type) {
  // Runs as the finish step of the four classes below. A null type is treated like a failed
  // attribute write: both return the pending Python exception.
  if (!type || PyObject_SetAttrString(reinterpret_cast<PyObject*>(type), "__test__", Py_False) < 0)
    return py::err(py::Error::fetch());
  return py::Unit{};
}

}  // namespace

// Copies the run, so the engine object can outlive the Python report and each drawing starts from
// its own data. An option added to PyTestReport must be copied here too, otherwise the engine
// keeps its default and the Python argument has no effect.
std::unique_ptr<vorn::Renderable> test_report_renderable(const PyTestReport& r) {
  auto report = std::make_unique<tr::TestReport>(r.run);
  report->show_passed = r.show_passed;
  report->show_output = r.show_output;
  report->diff_context = r.diff_context;
  return report;
}

const py::Class<PyTestCase>& test_case_class() {
  // Built on the first call and kept for the life of the process; C++ makes this initialization
  // run once even when threads race, and later calls return the same object.
  static const py::Class<PyTestCase> cls(
      "pyvorn.ext.diff.TestCase", "One test case.",
      {
          py::init<&case_new>("TestCase(name, classname=..., status=\"passed\", *, duration=None, message=None, "
                              "details=None, stdout=None, stderr=None, expected=None, actual=None)"),
          py::getter<&case_name>("name", ""),
          py::getter<&case_classname>("classname", ""),
          py::getter<&case_status>("status", ""),
          py::getter<&case_duration>("duration", ""),
          py::getter<&case_message>("message", ""),
          py::getter<&case_details>("details", ""),
          py::getter<&case_stdout>("stdout", ""),
          py::getter<&case_stderr>("stderr", ""),
          py::getter<&case_expected>("expected", ""),
          py::getter<&case_actual>("actual", ""),
          py::getter<&case_full_name>("full_name", "`classname.name` (or the name alone)."),
          py::getter<&case_is_failure>("is_failure", ""),
          py::repr<&case_repr>(),
      },
      py::ClassOptions{.finish = &not_a_test});
  return cls;
}

const py::Class<PyTestSuite>& test_suite_class() {
  // cases and duration are read as properties, while totals and time are methods and need a call.
  static const py::Class<PyTestSuite> cls(
      "pyvorn.ext.diff.TestSuite", "A suite of test cases.",
      {
          py::init<&suite_new>("TestSuite(name, cases=None, *, duration=None)"),
          py::getter<&suite_name>("name", ""),
          py::getter<&suite_cases>("cases", ""),
          py::getter<&suite_duration>("duration", ""),
          py::method<&suite_totals>("totals", "totals($self)",
                                    "`{\"passed\": n, \"failed\": n, \"errored\": n, \"skipped\": n, \"total\": n}`."),
          py::method<&suite_time>("time", "time($self)", "The suite's time: its own, or the sum of its cases'."),
      },
      py::ClassOptions{.finish = &not_a_test});
  return cls;
}

const py::Class<PyTestRun>& test_run_class() {
  // The two parsers are static methods, so they receive no class argument: called through a Python
  // subclass, they still return a plain TestRun.
  static const py::Class<PyTestRun> cls(
      "pyvorn.ext.diff.TestRun", "A test run: suites of cases, from JUnit XML or libtest JSON.",
      {
          py::init<&run_new>("TestRun(suites=None, *, duration=None)"),
          py::staticmethod<&run_from_junit>("from_junit", "from_junit(xml)", "Parse JUnit XML."),
          py::staticmethod<&run_from_libtest>("from_libtest", "from_libtest(json)",
                                              "Parse libtest JSON (`cargo test -- -Z unstable-options --format json`)."),
          py::getter<&run_suites>("suites", ""),
          py::getter<&run_duration>("duration", ""),
          py::getter<&run_is_success>("is_success", ""),
          py::method<&run_totals>("totals", "totals($self)", "The counts of the run's cases by outcome."),
          py::method<&run_time>("time", "time($self)", "The run's duration in seconds: its own, or the sum of its suites'."),
          py::method<&run_to_junit_xml>("to_junit_xml", "to_junit_xml($self)", "The run as JUnit XML."),
      },
      py::ClassOptions{.finish = &not_a_test});
  return cls;
}

const py::Class<PyTestReport>& test_report_class() {
  // The class publishes only run; show_passed, show_output and diff_context are given at
  // construction and cannot be read back from Python.
  static const py::Class<PyTestReport> cls(
      "pyvorn.ext.diff.TestReport",
      "`TestReport(run, *, show_passed=False, show_output=True,\ndiff_context=3)`: failures with expected/actual "
      "diffs, then totals. `run`\nmay be a `TestRun` or JUnit XML / libtest JSON text.",
      {
          py::init<&report_new>("TestReport(run, *, show_passed=False, show_output=True, diff_context=3)"),
          py::getter<&report_run>("run", ""),
      },
      py::ClassOptions{.finish = &not_a_test});
  return cls;
}


}  // namespace pyvorn_native::ext::diff
