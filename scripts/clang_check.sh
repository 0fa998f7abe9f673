#!/usr/bin/env bash
# Compiles the native libraries' sources once more with clang, syntax only, so
# that code the build's compiler accepts and clang refuses (the fuzz build's
# compiler, scripts/fuzz.sh) is found before it lands. Reads the compile
# commands of an already configured build (BUILD_DIR, default build): each
# library's batch of sources is checked as it is compiled there, with clang.
#
#   scripts/clang_check.sh            # CLANGXX=clang++, JOBS=nproc
#
# The status is 1 when clang refuses a source (its messages are printed). A
# machine without clang skips the check with a note.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
CLANGXX="${CLANGXX:-clang++}"
JOBS="${JOBS:-$(nproc)}"
PYTHON="${PYTHON:-/usr/bin/python3}"
if ! command -v "$CLANGXX" >/dev/null 2>&1; then
  echo "clang check: $CLANGXX not found, skipped (Debian: apt-get install clang)"
  exit 0
fi
if [ ! -f "$BUILD_DIR/compile_commands.json" ]; then
  echo "clang check: $BUILD_DIR/compile_commands.json not found; build first (scripts/build.sh)" >&2
  exit 1
fi
exec "$PYTHON" - "$BUILD_DIR/compile_commands.json" "$CLANGXX" "$JOBS" <<'EOF'
import concurrent.futures
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

database, clang, jobs = sys.argv[1], sys.argv[2], int(sys.argv[3])
root = os.getcwd()
# The libraries the fuzz build compiles: the tests, the fuzz replays, the
# Python module (which the fuzz build leaves out) and the precompiled
# headers' own sources are not checked.
SKIPPED = ("/test_", "/fuzz_replay.dir/", "/tests/", "cmake_pch", "vorn_pch_anchor", "/pyvorn_native")


copies = {}
scratch = tempfile.mkdtemp(prefix="clang_check_")


def header_copy(path):
    if path not in copies:
        copy = os.path.join(scratch, f"pch_{len(copies)}.hxx")
        shutil.copyfile(path, copy)
        copies[path] = copy
    return copies[path]


def clang_command(entry):
    words = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    out = [clang, "-fsyntax-only", "-Wno-unknown-warning-option"]
    i = 1
    while i < len(words):
        w = words[i]
        if w in ("-o", "-MF", "-MT", "-MQ"):
            i += 2
            continue
        # The precompiled header is another compiler's: clang reads the
        # headers it holds from a copy with no compiled one beside it, as the
        # sources expect them.
        if w == "-include" and i + 1 < len(words) and "cmake_pch" in words[i + 1]:
            out += ["-include", header_copy(os.path.join(entry["directory"], words[i + 1]))]
            i += 2
            continue
        if w in ("-c", "-MD", "-MMD", "-Winvalid-pch") or w.startswith("-fdiagnostics-color"):
            i += 1
            continue
        out.append(w)
        i += 1
    return out


def check(job):
    entry, command = job
    done = subprocess.run(command, cwd=entry["directory"], capture_output=True, text=True)
    return entry["file"], done.returncode, done.stderr


with open(database) as f:
    entries = [e for e in json.load(f) if not any(s in e["file"] for s in SKIPPED)]
start = time.monotonic()
failed = 0
with concurrent.futures.ThreadPoolExecutor(max_workers=max(jobs, 1)) as pool:
    for name, status, errors in pool.map(check, [(e, clang_command(e)) for e in entries]):
        if status != 0:
            failed += 1
            print(f"clang check: {os.path.relpath(name, root)} failed:\n{errors}", flush=True)
shutil.rmtree(scratch, ignore_errors=True)
print(f"clang check: {len(entries)} sources, {failed} refused ({time.monotonic() - start:.0f} s)")
sys.exit(1 if failed else 0)
EOF
