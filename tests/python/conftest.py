import importlib
import os
import pathlib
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
