#!/usr/bin/env bash
# Builds the fuzz harnesses (fuzz/<name>_fuzz.cpp) with clang, libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer in build-fuzz, and runs one,
# some or all of them for a given time.
#
#   scripts/fuzz.sh [-t SECONDS] [-j PARALLEL] [harness...]
#
# Defaults: 60 seconds each, one at a time, every harness. Each run grows a
# working corpus in build-fuzz/corpus/<name> from the seeds in fuzz/corpus/<name>
# and saves inputs that crash or break a property in fuzz/crashes/<name>/, which
# the ordinary build's replay tests then run. At the end each harness's
# executions are listed with, apart, its new findings (inputs saved by this
# run), the replay of the findings already there (each run once more under the
# sanitizers: one that fails again is not mended) and its slow units (inputs
# over libFuzzer's 10 seconds that stayed under the time-out, saved as
# slow-unit-*). The status is 1 when a new finding or a failing replay was
# found. Runs scripts/setup.sh first, as the
# other scripts do, so that a fresh clone has the build's packages and data;
# with --fuzz when the default clang++ or its libFuzzer runtime is missing, so
# that Debian's are installed too.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=60
PARALLEL=1
while getopts "t:j:" opt; do
  case "$opt" in
    t) SECONDS_EACH="$OPTARG" ;;
    j) PARALLEL="$OPTARG" ;;
    *) echo "usage: scripts/fuzz.sh [-t SECONDS] [-j PARALLEL] [harness...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

CC="${CC:-clang}"
CXX="${CXX:-clang++}"
# The libFuzzer runtime that clang links with -fsanitize=fuzzer.
has_libfuzzer() {
  local dir
  dir="$("$CXX" -print-resource-dir 2>/dev/null)" || return 1
  [ -n "$dir" ] && [ -n "$(find "$dir/lib" -name 'libclang_rt.fuzzer*.a' 2>/dev/null | head -1)" ]
}
# Debian's clang is installed when the default compiler is asked for.
if [ "$CXX" = clang++ ] && { ! command -v "$CXX" >/dev/null 2>&1 || ! has_libfuzzer; }; then
  echo "fuzz: installing Debian's clang and libFuzzer (scripts/setup.sh --fuzz)" >&2
  scripts/setup.sh --fuzz
else
  scripts/setup.sh
fi
if ! command -v "$CXX" >/dev/null 2>&1 || ! has_libfuzzer; then
  echo "fuzz: $CXX with libFuzzer not found; install clang (Debian: scripts/setup.sh --fuzz)" >&2
  exit 1
fi
BUILD_DIR="${FUZZ_BUILD_DIR:-build-fuzz}"
JOBS="${JOBS:-3}"
FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g"

if [ $# -gt 0 ]; then
  names=("$@")
else
  names=()
  for source in fuzz/*_fuzz.cpp; do
    name="$(basename "$source" _fuzz.cpp)"
    names+=("$name")
  done
fi

if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER="$CC" -DCMAKE_CXX_COMPILER="$CXX" \
    -DCMAKE_C_FLAGS="$FLAGS" -DCMAKE_CXX_FLAGS="$FLAGS" \
    -DVORN_FUZZ=ON -DVORN_BUILD_TESTS=OFF -DVORN_BUILD_PYTHON=OFF
fi
targets=()
for name in "${names[@]}"; do targets+=("${name}_fuzz"); done
cmake --build "$BUILD_DIR" -j "$JOBS" --target "${targets[@]}"

export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
mkdir -p "$BUILD_DIR/logs"

run_one() {
  local name="$1"
  mkdir -p "$BUILD_DIR/corpus/$name" "fuzz/crashes/$name"
  nice "$BUILD_DIR/${name}_fuzz" -max_total_time="$SECONDS_EACH" -timeout=20 -rss_limit_mb=2048 \
    -max_len=8192 -print_final_stats=1 -artifact_prefix="fuzz/crashes/$name/" \
    "$BUILD_DIR/corpus/$name" "fuzz/corpus/$name" >"$BUILD_DIR/logs/$name.log" 2>&1 || true
}

# The inputs each harness had saved before this run: the findings to replay.
mkdir -p "$BUILD_DIR/before"
for name in "${names[@]}"; do
  mkdir -p "fuzz/crashes/$name"
  find "fuzz/crashes/$name" -maxdepth 1 -type f ! -name '.gitkeep' | sort >"$BUILD_DIR/before/$name"
done

running=0
for name in "${names[@]}"; do
  run_one "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$PARALLEL" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

# The number of lines of a list, blank ones aside.
count() { printf '%s\n' "$1" | sed '/^$/d' | wc -l; }

status=0
for name in "${names[@]}"; do
  log="$BUILD_DIR/logs/$name.log"
  runs="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)"
  now="$(find "fuzz/crashes/$name" -maxdepth 1 -type f ! -name '.gitkeep' | sort)"
  added="$(comm -13 "$BUILD_DIR/before/$name" <(printf '%s\n' "$now" | sed '/^$/d'))"
  found="$(printf '%s\n' "$added" | grep -v '/slow-unit-' | sed '/^$/d' || true)"
  slow="$(printf '%s\n' "$added" | grep '/slow-unit-' || true)"
  # Each committed finding once more, its own artifacts kept out of the tree.
  replayed=0
  failing=()
  mkdir -p "$BUILD_DIR/replays/$name"
  while IFS= read -r input; do
    [ -n "$input" ] || continue
    replayed=$((replayed + 1))
    if ! "$BUILD_DIR/${name}_fuzz" -timeout=20 -rss_limit_mb=2048 -artifact_prefix="$BUILD_DIR/replays/$name/" \
        "$input" >"$BUILD_DIR/replays/$name.log" 2>&1; then
      failing+=("$input")
    fi
  done <"$BUILD_DIR/before/$name"
  echo "$name: ${runs:-?} executions, $(count "$found") new findings, $replayed committed findings replayed" \
    "(${#failing[@]} failing again), $(count "$slow") slow units (log $log)"
  while IFS= read -r f; do if [ -n "$f" ]; then echo "  new finding: $f"; fi; done <<<"$found"
  for f in "${failing[@]}"; do echo "  fails again: $f (log $BUILD_DIR/replays/$name.log)"; done
  while IFS= read -r f; do if [ -n "$f" ]; then echo "  slow unit: $f"; fi; done <<<"$slow"
  if [ -n "$found" ] || [ "${#failing[@]}" -gt 0 ]; then status=1; fi
  if grep -q "ERROR: \|property failed\|==ERROR\|runtime error" "$log"; then status=1; fi
done
exit "$status"
