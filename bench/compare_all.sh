#!/usr/bin/env bash
# Runs every comparison with its peer in one go and prints the figures side by
# side, one line a row.
#
# Needs a build with the benchmarks, configured and built once with:
#   BUILD_DIR=build JOBS=2 scripts/build.sh -DVORN_BUILD_BENCH=ON
# (or, on an existing build dir: cmake -B build -DVORN_BUILD_BENCH=ON && cmake --build build -j2)
#
# Usage: bench/compare_all.sh [BUILD_DIR]   (default: build)
# A row whose peer is not installed says "peer missing"; a row whose script
# fails says so and the others still run.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build}"
PYTHON="${PYTHON:-/usr/bin/python3}"
export PYTHONPATH="$PWD/python${PYTHONPATH:+:$PYTHONPATH}"
# The rows that time the `vorn` command run the build's native program
# (BUILD_DIR/vorn) when it is built, else the python/vorn script
# (bench/vorn_command.py); each such script prints "ours: COMMAND" first.
export BUILD_DIR
LOG="$(mktemp -d)"
trap 'rm -rf "$LOG"' EXIT

declare -a ROWS=()

# run NAME COMMAND...: runs the comparison, keeps its whole output in the log
# and its result lines (those giving "ours", a missing peer or the import cost;
# the import row gives `vorn --version` too;
# a script may print several, as the syntax comparison does) as the row's
# figures, or its last line when it prints none.
run() {
  local name="$1"
  shift
  echo "== $name: $*" >&2
  local out="$LOG/$name.txt" status=0
  "$@" > "$out" 2>&1 || status=$?
  local last
  last="$(grep -v '^[[:space:]]*$' "$out" | tail -n 1)"
  if [ "$status" -ne 0 ]; then
    ROWS+=("$name: failed (status $status): ${last:-no output}")
  elif [ -z "$last" ]; then
    ROWS+=("$name: no output")
  else
    local found=0 line
    while IFS= read -r line; do
      ROWS+=("$line")
      found=1
    done < <(grep -E '^[a-z][^:]*: (ours |.*peer missing|\+)' "$out")
    [ "$found" -eq 1 ] || ROWS+=("$last")
  fi
}

# script_row NAME SCRIPT COMMAND...: runs COMMAND when SCRIPT exists; a missing one
# is reported, not fatal.
script_row() {
  local name="$1" script="$2"
  shift 2
  if [ ! -e "$script" ]; then
    ROWS+=("$name: $script missing")
    return
  fi
  run "$name" "$@"
}

script_row json bench/json_compare.sh bash bench/json_compare.sh "$BUILD_DIR"
script_row table bench/table_compare.py "$PYTHON" bench/table_compare.py "$BUILD_DIR"
script_row highlight bench/highlight_compare.sh bash bench/highlight_compare.sh "$BUILD_DIR"
script_row cpp bench/highlight_cpp_compare.py "$PYTHON" bench/highlight_cpp_compare.py
script_row cells bench/cells_compare.py "$PYTHON" bench/cells_compare.py
script_row print bench/print_compare.py "$PYTHON" bench/print_compare.py
script_row markup bench/print_compare.py "$PYTHON" bench/print_compare.py --markup
script_row shortprint bench/print_instructions.py "$PYTHON" bench/print_instructions.py
script_row import bench/import_time.py "$PYTHON" bench/import_time.py
script_row peers bench/cli_peer_compare.py "$PYTHON" bench/cli_peer_compare.py
script_row pythonroad bench/python_road_compare.py "$PYTHON" bench/python_road_compare.py
script_row diff bench/vorn_diff_compare.py "$PYTHON" bench/vorn_diff_compare.py
script_row textdiff bench/diff_compare.py "$PYTHON" bench/diff_compare.py
script_row list bench/interact_compare.py "$PYTHON" bench/interact_compare.py --list
script_row csv-first-screen bench/csv_first_screen.py "$PYTHON" bench/csv_first_screen.py

echo
echo "== results"
for row in "${ROWS[@]}"; do echo "$row"; done
