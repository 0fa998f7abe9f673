import importlib
import os
import pathlib
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def probe():
    """The test-only extension module built beside the C++ tests."""
    where = os.environ.get("PYVORN_PROBE_DIR") or str(ROOT / os.environ.get("BUILD_DIR", "build") / "python_probe")
    if where not in sys.path:
        sys.path.insert(0, where)
    return importlib.import_module("_pyvorn_probe")
