"""The test-report classes of the diff module: TestCase, TestSuite, TestRun
and the renderable TestReport, over the JUnit XML and libtest JSON readers."""
import datetime
import io
import os
import re
import shutil
import subprocess
import sys

import pytest

import pyvorn._native as native
from pyvorn.console import Console
from pyvorn.ext.diff import TestCase, TestReport, TestRun, TestSuite

ParseError = native.TestParseError
FIXTURES = os.path.join(os.path.dirname(__file__), "..", "fixtures", "diff")

JUNIT = """<?xml version="1.0"?>
<testsuites time="2.5">
  <testsuite name="unit" time="1.25">
    <testcase name="test_add" classname="tests.math" time="0.5"/>
    <testcase name="test_sub" classname="tests.math" time="0.25">
      <failure message="expected:&lt;1&gt; but was:&lt;2&gt;">trace line</failure>
      <system-out>printed</system-out>
    </testcase>
    <testcase name="test_skip" classname="tests.math"><skipped message="later"/></testcase>
    <testcase name="test_io" classname="tests.io"><error message="boom"/></testcase>
  </testsuite>
</testsuites>
"""

LIBTEST = """\
     Running unittests src/lib.rs (target/debug/deps/x-1f2e)
{ "type": "suite", "event": "started", "test_count": 2 }
{ "type": "test", "event": "started", "name": "math::adds" }
{ "type": "test", "name": "math::adds", "event": "ok", "exec_time": 0.0015 }
{ "type": "test", "name": "math::compares", "event": "failed", "stdout": "thread 't' panicked at src/lib.rs:5:9:\\nassertion `left == right` failed\\n  left: 4\\n right: 5\\n" }
{ "type": "suite", "event": "failed", "passed": 1, "failed": 1, "exec_time": 0.25 }
"""


def printed(obj, width=80):
    console = Console(file=io.StringIO(), width=width)
    console.print(obj)
    return console.file.getvalue()


def test_registration_order_and_module():
    names = native.__all__
    start = names.index("KeepFiles")
    assert names[start : start + 6] == ["KeepFiles", "TestCase", "TestSuite", "TestRun", "TestReport", "DIFF_STYLES"]
    for cls in (TestCase, TestSuite, TestRun, TestReport):
        assert cls.__module__ == "pyvorn.ext.diff"
        assert cls.__test__ is False


def test_docstrings():
    assert TestCase.__doc__ == "One test case."
    assert TestSuite.__doc__ == "A suite of test cases."
    assert TestRun.__doc__ == "A test run: suites of cases, from JUnit XML or libtest JSON."
    assert TestReport.__doc__ == (
        "`TestReport(run, *, show_passed=False, show_output=True,\ndiff_context=3)`: failures with expected/actual "
        "diffs, then totals. `run`\nmay be a `TestRun` or JUnit XML / libtest JSON text."
    )
    assert TestCase.full_name.__doc__ == "`classname.name` (or the name alone)."
    assert TestSuite.totals.__doc__.endswith(
        '`{"passed": n, "failed": n, "errored": n, "skipped": n, "total": n}`.'
    )
    assert TestSuite.time.__doc__.endswith("The suite's time: its own, or the sum of its cases'.")
    assert TestRun.from_junit.__doc__.endswith("Parse JUnit XML.")
    assert TestRun.from_libtest.__doc__.endswith("Parse libtest JSON (`cargo test -- -Z unstable-options --format json`).")
    assert TestRun.to_junit_xml.__doc__.endswith("The run as JUnit XML.")
    assert TestCase.__text_signature__ == (
        "(name, classname=..., status=\"passed\", *, duration=None, message=None, details=None, stdout=None, "
        "stderr=None, expected=None, actual=None)"
    )


def test_test_case_fields():
    c = TestCase("t", status="Errored", duration=datetime.timedelta(milliseconds=250), message="m", details="d",
                 stdout="o", stderr="e", expected="x", actual="y")
    assert (c.name, c.classname, c.status, c.is_failure) == ("t", "", "errored", True)
    assert c.duration == 0.25
    assert (c.message, c.details, c.stdout, c.stderr, c.expected, c.actual) == ("m", "d", "o", "e", "x", "y")
    assert TestCase("t", "c", "FAILED").status == "failed"
    assert TestCase("t", status="skipped").is_failure is False
    plain = TestCase("t")
    assert (plain.status, plain.duration, plain.message, plain.stdout) == ("passed", None, None, None)
    assert TestCase("test_x", "pkg.Mod").full_name == "pkg.Mod.test_x"
    assert TestCase("pkg.Mod.test_x", "pkg.Mod").full_name == "pkg.Mod.test_x"
    assert repr(TestCase("test_add", "tests.math", "failed")) == "<TestCase tests.math.test_add failed>"
    with pytest.raises(AttributeError):
        c.name = "other"


@pytest.mark.parametrize(
    "kwargs, error, text",
    [
        ({"status": "ok"}, ValueError, 'invalid status "ok"; expected passed, failed, skipped, errored'),
        ({"status": 'a"b'}, ValueError, 'invalid status "a\\"b"; expected passed, failed, skipped, errored'),
        ({"duration": -1}, ValueError, "a duration must be a finite number of seconds, at least 0, got -1"),
        ({"duration": float("nan")}, ValueError, "a duration must be a finite number of seconds"),
        ({"message": 5}, TypeError, "message"),
    ],
)
def test_test_case_errors(kwargs, error, text):
    with pytest.raises(error) as info:
        TestCase("t", **kwargs)
    assert text in "\n".join([str(info.value), *getattr(info.value, "__notes__", [])])


def test_test_suite():
    empty = TestSuite("s")
    assert list(empty.totals().items()) == [("errored", 0), ("failed", 0), ("passed", 0), ("skipped", 0), ("total", 0)]
    assert empty.time() is None and empty.duration is None
    cases = [TestCase("a", duration=0.5), TestCase("b", status="failed", duration=0.25), TestCase("c")]
    suite = TestSuite("s", iter(cases))
    assert suite.time() == 0.75
    assert suite.totals() == {"errored": 0, "failed": 1, "passed": 2, "skipped": 0, "total": 3}
    got = suite.cases
    got.clear()
    assert [c.name for c in suite.cases] == ["a", "b", "c"]
    assert suite.cases[0] is not suite.cases[0]
    assert TestSuite("s", cases, duration=3).time() == 3.0
    with pytest.raises(TypeError):
        TestSuite("s", [TestCase("a"), "not a case"])
    with pytest.raises(TypeError):
        TestSuite("s", 5)


def test_test_run():
    empty = TestRun()
    assert empty.is_success is True and empty.time() is None and empty.suites == []
    run = TestRun([TestSuite("a", [TestCase("x", duration=1)]), TestSuite("b", duration=0.5)])
    assert run.time() == 1.5
    assert TestRun(run.suites, duration=9).time() == 9.0
    assert run.totals()["total"] == 1
    failing = TestRun([TestSuite("a", [TestCase("x", status="errored")])])
    assert failing.is_success is False
    with pytest.raises(TypeError):
        TestRun([TestCase("x")])


def test_from_junit_and_back():
    run = TestRun.from_junit(JUNIT)
    assert run.duration == 2.5
    assert run.totals() == {"errored": 1, "failed": 1, "passed": 1, "skipped": 1, "total": 4}
    suite = run.suites[0]
    assert (suite.name, suite.duration, suite.time()) == ("unit", 1.25, 1.25)
    failed = suite.cases[1]
    assert (failed.full_name, failed.message, failed.details, failed.stdout) == (
        "tests.math.test_sub", "expected:<1> but was:<2>", "trace line", "printed")
    assert (failed.expected, failed.actual) == ("1", "2")
    xml = run.to_junit_xml()
    assert xml.startswith('<?xml version="1.0" encoding="UTF-8"?>\n<testsuites tests="4" failures="1" errors="1" '
                          'skipped="1" time="2.500">\n')
    again = TestRun.from_junit(xml)
    assert again.to_junit_xml() == xml


@pytest.mark.parametrize(
    "method, text, message",
    [
        ("from_junit", "", "junit: no <testsuites> or <testsuite> element"),
        ("from_junit", "<testsuites><testsuite>", "junit: truncated: the file ends inside <testsuite> (2 elements left open)"),
        ("from_junit", "<testsuites>" + "<a>" * 600, "junit: at byte 1545: nesting deeper than 512 levels"),
        ("from_libtest", "", "libtest: no libtest JSON events"),
        ("from_libtest", "x\n{oops", "libtest: line 2: "),
    ],
)
def test_parse_errors(method, text, message):
    with pytest.raises(ParseError) as info:
        getattr(TestRun, method)(text)
    assert str(info.value).startswith(message)


def test_from_libtest():
    run = TestRun.from_libtest(LIBTEST)
    (suite,) = run.suites
    assert suite.name == "unittests src/lib.rs" and suite.duration == 0.25
    adds, compares = suite.cases
    assert (adds.name, adds.classname, adds.duration) == ("math::adds", "math", 0.0015)
    assert (compares.status, compares.message, compares.expected, compares.actual) == (
        "failed", "assertion `left == right` failed", "5", "4")
    assert 'failures="1"' in run.to_junit_xml()


def test_test_report_arguments():
    assert TestReport("  <testsuite/>").run.suites[0].name == ""
    assert TestReport(LIBTEST).run.suites[0].name == "unittests src/lib.rs"
    # A file saved with a byte-order mark and read as UTF-8 keeps it in front.
    for text in ("\ufeff" + JUNIT, "\ufeff\n  <testsuite/>"):
        assert TestReport(text).run.totals() == TestRun.from_junit(text).totals()
    run = TestRun.from_junit(JUNIT)
    report = TestReport(run, show_passed=True, show_output=False, diff_context=0)
    assert report.run is not report.run
    assert report.run.totals() == run.totals()
    with pytest.raises(TypeError):
        TestReport(b"<testsuite/>")
    with pytest.raises(OverflowError):
        TestReport(run, diff_context=-1)
    with pytest.raises(ParseError, match="^junit: no <testsuites>"):
        TestReport("<a/>")


def test_test_report_prints():
    out = printed(TestReport(JUNIT, show_passed=True), width=60)
    lines = out.splitlines()
    assert lines[0] == "FAILED unit > tests.math.test_sub (0.250s)"
    assert lines[1] == "  expected:<1> but was:<2>"
    assert "  captured stdout:" in lines
    assert "PASSED unit > tests.math.test_add (0.500s)" in lines
    assert "SKIPPED unit > tests.math.test_skip" in lines
    assert lines[-1] == "1 passed, 1 failed, 1 errored, 1 skipped in 2.500s"
    narrow = printed(TestReport(JUNIT), width=1)
    assert narrow


def test_report_text_is_inert():
    run = TestRun([TestSuite("s\x1b[2J", [TestCase("n\x1b]8;;http://x\x07", status="failed", message="\x9b31m")])])
    out = printed(TestReport(run))
    assert "\x1b" not in out and "\x07" not in out and "\x9b" not in out


def test_pytest_junit_files_match_pytest_summary(tmp_path):
    shutil.copy(os.path.join(FIXTURES, "pytest_sample.py"), tmp_path / "test_sample.py")
    xml = tmp_path / "out.xml"
    proc = subprocess.run(
        [sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", "-o", "junit_logging=all",
         f"--junitxml={xml}", "test_sample.py"],
        cwd=tmp_path, capture_output=True, text=True, timeout=120,
    )
    summary = proc.stdout.strip().splitlines()[-1]
    counts = {word: int(n) for n, word in re.findall(r"(\d+) (\w+)", summary.split(" in ")[0])}
    run = TestRun.from_junit(xml.read_text(encoding="utf-8"))
    totals = run.totals()
    assert totals["passed"] == counts.get("passed", 0)
    assert totals["failed"] == counts.get("failed", 0)
    assert totals["errored"] == counts.get("error", 0) + counts.get("errors", 0)
    # pytest writes an expected failure as a skipped case.
    assert totals["skipped"] == counts.get("skipped", 0) + counts.get("xfailed", 0)
    assert run.is_success is False
    printed(TestReport(run))
    # The committed file from the same sample reads the same way.
    with open(os.path.join(FIXTURES, "pytest_junit.xml"), encoding="utf-8") as f:
        assert TestRun.from_junit(f.read()).totals() == totals
