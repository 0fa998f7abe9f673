#!/usr/bin/env bash
# Times syntax highlighting of one real Python module (default: the standard
# library's _pydecimal.py, about 6,400 lines) to a truecolor terminal, ours
# next to bat and Pygments, and prints each peer's time over ours.
#
#   bench/highlight_compare.sh [build-dir] [file]
#
# Ours is the `vorn` command a user runs (the build's native program when it is
# built, else the python/vorn script: bench/vorn_command.py) with a truecolor
# terminal forced; the engine alone is grammar_bench's
# BM_HighlightFile on the same file when the build has the benchmarks
# (-DVORN_BUILD_BENCH=ON). The peers are Debian's bat (/usr/bin/batcat) and
# python3-pygments (run as /usr/bin/python3 -m pygments); a missing one is
# reported and skipped. All use a Monokai theme. Times are the best of ROUNDS
# (default 5) runs, process start included. Run by hand.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build}"
FILE="${2:-/usr/lib/python3.11/_pydecimal.py}"
ROUNDS="${ROUNDS:-5}"
PYTHON=/usr/bin/python3
export COLORTERM=truecolor

if [ ! -r "$FILE" ]; then
  echo "no file $FILE" >&2
  exit 1
fi

# Best wall-clock seconds of ROUNDS runs of a command (output discarded), or
# "fail" when it does not run.
best() {
  "$PYTHON" - "$ROUNDS" "$@" <<'PY'
import subprocess, sys, time
rounds, argv = int(sys.argv[1]), sys.argv[2:]
best = None
for _ in range(rounds):
    start = time.perf_counter()
    done = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    t = time.perf_counter() - start
    if done.returncode != 0:
        print("fail")
        sys.exit(0)
    best = t if best is None else min(best, t)
print(f"{best:.3f}")
PY
}

ratio() { "$PYTHON" -c "import sys; print(f'{float(sys.argv[2]) / float(sys.argv[1]):.2f}')" "$1" "$2"; }

echo "file: $FILE ($(wc -l < "$FILE") lines), truecolor, Monokai, best of $ROUNDS"

mapfile -t VORN < <("$PYTHON" bench/vorn_command.py "$BUILD_DIR")
echo "ours: ${VORN[*]}"
ours=$(best env PYTHONPATH="$PWD/python" "${VORN[@]}" --force-terminal --code-theme monokai "$FILE")
echo "ours (vorn command): ${ours} s"
if [ "$ours" = fail ]; then
  echo "the vorn program failed: build the Python module first (scripts/build.sh)" >&2
  echo "syntax vs bat: ours - s, peer - s, ratio - (ours did not run)"
  echo "syntax vs pygments: ours - s, peer - s, ratio - (ours did not run)"
  exit 0
fi

if [ -x "$BUILD_DIR/grammar_bench" ]; then
  VORN_HIGHLIGHT_FILE="$FILE" "$BUILD_DIR/grammar_bench" --benchmark_filter='BM_HighlightFile' \
    --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null |
    awk '/_median/ { print "engine alone (grammar_bench BM_HighlightFile, median): " $2 " " $3 }' || true
else
  echo "engine alone: no $BUILD_DIR/grammar_bench (configure with -DVORN_BUILD_BENCH=ON)"
fi

bat_line="syntax vs bat: ours $ours s, peer - s, ratio - (bat not installed: apt-get install bat)"
if [ -x /usr/bin/batcat ]; then
  t=$(best /usr/bin/batcat --color=always --paging=never --style=plain --theme="Monokai Extended" -l python "$FILE")
  echo "bat: ${t} s"
  [ "$t" != fail ] && bat_line="syntax vs bat: ours $ours s, peer $t s, ratio $(ratio "$ours" "$t")"
fi

pyg_line="syntax vs pygments: ours $ours s, peer - s, ratio - (not installed: apt-get install python3-pygments)"
if "$PYTHON" -c 'import pygments' 2>/dev/null; then
  t=$(best "$PYTHON" -m pygments -f terminal16m -O style=monokai -l python "$FILE")
  echo "pygments: ${t} s"
  [ "$t" != fail ] && pyg_line="syntax vs pygments: ours $ours s, peer $t s, ratio $(ratio "$ours" "$t")"
fi

echo "$bat_line"
echo "$pyg_line"
