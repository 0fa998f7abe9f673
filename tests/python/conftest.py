import importlib
import os
import pathlib
import shutil
import signal
import sys

import pytest

# Python's own Ctrl+C handler, whatever the tests were started with: a shell
# running them in the background leaves SIGINT ignored, and ignored signals
# stay ignored in every child, so the tests that press Ctrl+C on a child
# would see nothing happen.
signal.signal(signal.SIGINT, signal.default_int_handler)

ROOT = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def probe():
    """The test-only extension module built beside the C++ tests."""
    where = os.environ.get("PYVORN_PROBE_DIR") or str(ROOT / os.environ.get("BUILD_DIR", "build") / "python_probe")
    if where not in sys.path:
        sys.path.insert(0, where)
    return importlib.import_module("_pyvorn_probe")


# A test's temporary folder is emptied once the test has passed: the memory
# tests write inputs and exports of hundreds of megabytes, and pytest keeps
# the folders of the last three runs, so a few runs would fill a disk. The
# folder of a test that failed or errored is kept to be looked at.
@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    if report.failed:
        item.stash[_KEEP_TMP] = True


_KEEP_TMP = pytest.StashKey[bool]()


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_teardown(item, nextitem):
    folder = getattr(item, "funcargs", {}).get("tmp_path")
    yield
    if folder is not None and not item.stash.get(_KEEP_TMP, False):
        shutil.rmtree(folder, ignore_errors=True)
