import os
import subprocess
import sys
from pathlib import Path

PYTHON_DIR = Path(__file__).resolve().parents[2] / "python"


def test_module_runs_as_program_and_prints_through_the_console():
    env = dict(os.environ, PYTHONPATH=str(PYTHON_DIR), COLUMNS="80", NO_COLOR="1")
    done = subprocess.run([sys.executable, "-m", "pyvorn"], capture_output=True, text=True,
                          env=env, timeout=60)
    assert done.returncode == 0, done.stderr
    assert "not built yet" in done.stdout
    assert '"version": [' in done.stdout
    # Not a terminal: no escape sequence reaches the output.
    assert "\x1b" not in done.stdout
    assert all(len(line) <= 80 for line in done.stdout.splitlines())
