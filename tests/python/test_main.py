import subprocess
import sys
from pathlib import Path

from consoles import child_env

ROOT = Path(__file__).resolve().parents[2]


def test_module_runs_the_command_line_on_the_repository_readme():
    # What scripts/run.sh does: `python -m pyvorn README.md`.
    env = child_env(COLUMNS="80")
    env.pop("NO_COLOR", None)
    done = subprocess.run([sys.executable, "-m", "pyvorn", "README.md"], capture_output=True, text=True,
                          env=env, cwd=ROOT, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stderr == ""
    assert "Set-up and use" in done.stdout and "scripts/run.sh" in done.stdout
    # Not a terminal: no escape sequence reaches the output.
    assert "\x1b" not in done.stdout
    assert all(len(line) <= 80 for line in done.stdout.splitlines())


def test_module_exit_status_is_the_runs():
    env = child_env()
    done = subprocess.run([sys.executable, "-m", "pyvorn", "--no-such-option"], capture_output=True, text=True,
                          env=env, timeout=60)
    assert done.returncode == 2
    assert done.stderr == 'vorn: unknown option "--no-such-option" (try --help)\n'
