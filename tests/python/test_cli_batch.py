"""Batch export through the real program: parallel workers, Ctrl+C, reports,
and batches run twice inside one Python process."""
import json
import os
import signal
import subprocess
import sys
import textwrap
import time
from pathlib import Path

import pytest
from consoles import child_env

ROOT = Path(__file__).resolve().parents[2]


def environment(**changes):
    env = child_env(COLUMNS="80", LINES="25", TERM="xterm-256color")
    env.pop("NO_COLOR", None)
    env.pop("PYVORN_BATCH_TERMINAL", None)
    env.update(changes)
    return env


def vorn(cwd, *args):
    return subprocess.run([sys.executable, "-m", "pyvorn", *args], capture_output=True, env=environment(),
                          cwd=cwd, timeout=300)


def make_inputs(where, count):
    where.mkdir()
    kinds = [
        ("md", "# Heading {i}\n\nSome *text* for input {i}.\n"),
        ("json", '{{"input": {i}, "items": [1, 2, 3]}}\n'),
        ("py", "def f{i}(x):\n    return x * {i}\n"),
    ]
    for i in range(count):
        ext, body = kinds[i % len(kinds)]
        (where / f"in{i:02}.{ext}").write_text(body.format(i=i))


def snapshot(directory):
    return {p.name: p.read_bytes() for p in sorted(Path(directory).iterdir())}


def test_parallel_workers_make_the_same_files_and_output_as_one(tmp_path):
    make_inputs(tmp_path / "in", 50)
    runs = {}
    for jobs in ("1", "4"):
        out = tmp_path / f"out{jobs}"
        out.mkdir()
        done = vorn(tmp_path, "--batch", "--jobs", jobs, "--export-html", f"out{jobs}/page.html",
                    "--export-svg", f"out{jobs}/page.svg", "in")
        assert done.returncode == 0, done.stderr
        assert done.stderr == b""
        runs[jobs] = (snapshot(out), done.stdout)
    files, stdout = runs["1"]
    assert len(files) == 100
    assert runs["4"] == runs["1"]
    # Replayed in input order.
    assert stdout.index(b"Heading 0") < stdout.index(b"Heading 3") < stdout.index(b"Heading 48")


def test_ctrl_c_mid_batch_leaves_no_partial_file(tmp_path):
    make_inputs(tmp_path / "in", 40)
    reference = tmp_path / "ref"
    reference.mkdir()
    done = vorn(tmp_path, "--batch", "--export-html", "ref/page.html", "in")
    assert done.returncode == 0, done.stderr
    expected = snapshot(reference)
    out = tmp_path / "out"
    out.mkdir()
    for name in expected:
        (out / name).write_bytes(b"old")
    run = subprocess.Popen([sys.executable, "-m", "pyvorn", "--batch", "--overwrite", "--jobs", "3",
                            "--export-html", "out/page.html", "in"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=environment(), cwd=tmp_path)
    deadline = time.monotonic() + 120
    while sum((out / n).read_bytes() != b"old" for n in expected) < 3 and time.monotonic() < deadline:
        time.sleep(0.02)
    run.send_signal(signal.SIGINT)
    _, err = run.communicate(timeout=120)
    assert run.returncode == 130, err
    assert err == b"vorn: batch interrupted\n"
    after = snapshot(out)
    assert set(after) == set(expected)  # no temporary left behind
    replaced = [n for n in after if after[n] != b"old"]
    assert 3 <= len(replaced) < len(expected)
    for name in replaced:
        assert after[name] == expected[name], name


HOST_SCRIPT = textwrap.dedent("""
    import os, signal, sys, threading, time
    from pyvorn.__main__ import main

    # The host starts with Python's own Ctrl+C handler whatever it inherits: a
    # shell running the tests in the background leaves SIGINT ignored.
    signal.signal(signal.SIGINT, signal.default_int_handler)

    def batch(out, *extra):
        sys.argv = ["vorn", "--batch", "--jobs", "2", *extra, "--export-html", out + "/page.html", "in"]
        return main()

    # Ctrl+C during the first batch, once two of its files exist, ends that
    # batch only.
    def press():
        while len(os.listdir("slow")) < 2:
            time.sleep(0.01)
        os.kill(os.getpid(), signal.SIGINT)
    timer = threading.Thread(target=press)
    timer.start()
    first = batch("slow")
    timer.join()
    second = batch("fast")
    third = batch("fast", "--overwrite")
    restored = signal.getsignal(signal.SIGINT) is signal.default_int_handler
    try:
        os.kill(os.getpid(), signal.SIGINT)
        time.sleep(5)
        raised = False
    except KeyboardInterrupt:
        raised = True
    print(first, second, third, restored, raised, file=sys.stderr)
""")


def test_batches_in_one_python_process_each_have_their_own_interruption(tmp_path):
    inputs = tmp_path / "in"
    inputs.mkdir()
    for i in range(40):
        (inputs / f"d{i:02}.md").write_text(f"# {i}\n")
    for name in ("slow", "fast"):
        (tmp_path / name).mkdir()
    (tmp_path / "host.py").write_text(HOST_SCRIPT)
    done = subprocess.run([sys.executable, "host.py"], capture_output=True, env=environment(), cwd=tmp_path,
                          timeout=300)
    assert done.returncode == 0, done.stderr
    lines = done.stderr.decode().splitlines()
    assert lines[0] == "vorn: batch interrupted"
    assert lines[-1] == "130 0 0 True True"
    assert len(list((tmp_path / "fast").iterdir())) == 40
    assert len(list((tmp_path / "slow").iterdir())) < 40


@pytest.fixture
def planned(tmp_path):
    (tmp_path / "notes" / "sub").mkdir(parents=True)
    (tmp_path / "notes" / "a.md").write_text("# a\n")
    (tmp_path / "notes" / "sub" / "b.json").write_text("{}\n")
    (tmp_path / "out").mkdir()
    (tmp_path / "out" / "b.html").write_text("old")
    return tmp_path


def test_dry_run_text_lists_every_destination_and_error(planned):
    done = vorn(planned, "--batch", "--dry-run", "--export-html", "out/x.html", "--export-svg", "out/x.svg", "notes")
    assert done.returncode == 3
    assert done.stdout.decode() == (
        "notes/a.md\n"
        "  HTML: out/a.html\n"
        "  SVG: out/a.svg\n"
        "notes/sub/b.json\n"
        "  SVG: out/b.svg\n"
        "  Error (notes/sub/b.json): refusing to overwrite existing output: out/b.html (use --overwrite)\n"
        "Dry run: 2 file(s), 1 error(s); no files written.\n")
    assert sorted(p.name for p in (planned / "out").iterdir()) == ["b.html"]


def test_dry_run_json_with_preserved_directories(planned):
    done = vorn(planned, "--batch", "--dry-run", "--report", "json", "--batch-preserve-dirs",
                "--batch-input-root", "notes", "--export-html", "site", "notes")
    assert done.returncode == 0
    assert done.stdout == b""
    assert done.stderr.decode() == (
        '{"ok":true,"code":"success","exit_code":0,"result":{"dry_run":true,"planned":2,"attempted":0,'
        '"resources":[{"resource":"notes/a.md","html":"site/a.html","svg":null},'
        '{"resource":"notes/sub/b.json","html":"site/sub/b.html","svg":null}],'
        '"errors":[],"directories":["site","site/sub"]}}\n')
    assert not (planned / "site").exists()


def test_final_json_report_and_created_directories(planned):
    done = vorn(planned, "--batch", "--report", "json", "--batch-preserve-dirs", "--batch-input-root", "notes",
                "--export-html", "site", "notes")
    assert done.returncode == 0, done.stderr
    assert json.loads(done.stderr) == {
        "ok": True, "code": "success", "exit_code": 0,
        "result": {"planned": 2, "attempted": 2, "completed": 2, "failed": 0, "skipped": 0, "failures": []}}
    assert (planned / "site" / "sub" / "b.html").read_text().startswith("<!DOCTYPE html>")


@pytest.mark.parametrize("args, message", [
    (["ftp://user:secret@example.com/x.md"], "batch resource does not exist: ftp://***@example.com/x.md"),
    (["https://user:secret@example.com/x.md"], "batch resources must be local files or directories"),
    (["-"], "batch resources must be local files or directories"),
    (["notes/*/a.md"], 'batch glob "notes/*/a.md" may only use * and ? in the final path segment'),
])
def test_refused_resources_never_show_credentials(planned, args, message):
    done = vorn(planned, "--batch", "--export-html", "out/x.html", *args)
    assert done.returncode == 3
    assert done.stderr.decode() == f"vorn: {message}\n"
    assert b"secret" not in done.stderr
