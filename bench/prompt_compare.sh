#!/usr/bin/env bash
# `vorn filter --value PATTERN` side by side with `fzf --filter PATTERN` over
# 1,000,000 path-like lines on standard input, output to /dev/null, for three
# patterns; then the growth of reading standard input (`vorn write` without a
# terminal reads all of it and writes it back, `vorn filter` reads, splits and
# ranks it) over 1x, 10x and 100x.
#
# Both programs run the same way, one after the other in each round, and each
# line gives wall and CPU (user + system) time, the best of RUNS rounds. Ours
# is the whole program as a user starts it, start-up included: the native
# program BUILD_DIR/vorn when it is built, else the python/vorn script under
# the Python the build was made for (bench/vorn_command.py); fzf uses every
# core, so CPU time is the honest figure on a busy machine.
#
# Usage: bench/prompt_compare.sh [BUILD_DIR]   (default: build)
#   LINES PATTERN: vorn wall W s cpu C s (N lines), fzf wall W s cpu C s (N lines), cpu ratio R, wall ratio Q
# with R and Q fzf's time over ours (above 1: ours is faster).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build}"
FZF="${FZF:-/usr/bin/fzf}"
TIME=/usr/bin/time
RUNS="${RUNS:-3}"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
[ -x "$FZF" ] || { echo "no $FZF (apt-get install fzf)" >&2; exit 1; }
export PYTHONPATH="$PWD/python" PYVORN_PROBE_DIR="$PWD/$BUILD_DIR/python_probe"
PYTHON="${PYTHON:-/usr/bin/python3}"
mapfile -t VORN < <("$PYTHON" bench/vorn_command.py "$BUILD_DIR")
echo "ours: ${VORN[*]}"

make_lines() {
  python3 - "$1" "$2" <<'PY'
import sys
count, path = int(sys.argv[1]), sys.argv[2]
dirs = ["src", "tests", "vorn", "interact", "bench", "docs", "lib", "core",
        "json", "markdown", "python", "fixtures", "util", "cli", "ext"]
names = ["main", "fuzzyMatch", "event_loop", "parser", "readme", "layout",
         "textBuffer", "scroll", "table", "segment", "mainTest", "config"]
exts = [".cpp", ".h", ".py", ".md", ".json", ".txt"]
x = 88172645463325252
M = (1 << 64) - 1
def nxt(n):
    global x
    x ^= (x << 13) & M; x ^= x >> 7; x ^= (x << 17) & M
    return x % n
with open(path, "w") as out:
    for _ in range(count):
        depth = 1 + nxt(4)
        line = "".join(dirs[nxt(15)] + "/" for _ in range(depth))
        line += names[nxt(12)] + str(nxt(1000)) + exts[nxt(6)]
        out.write(line + "\n")
PY
}

# timed FILE OUT CMD...: "wall cpu" of one run with FILE on stdin and its
# output in OUT.
timed() {
  local file="$1" out="$2"
  shift 2
  "$TIME" -f "%e %U %S" -o "$WORK/time" "$@" < "$file" > "$out"
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$WORK/time"
}

best() { sort -n | head -1; }

file="$WORK/lines-1000000.txt"
make_lines 1000000 "$file"
for pattern in "main" "srcfzm" "tests json"; do
  vw=() vc=() fw=() fc=()
  for _ in $(seq "$RUNS"); do
    read -r w c < <(timed "$file" "$WORK/vorn.out" "${VORN[@]}" filter --value "$pattern")
    vw+=("$w"); vc+=("$c")
    read -r w c < <(timed "$file" "$WORK/fzf.out" "$FZF" --filter "$pattern")
    fw+=("$w"); fc+=("$c")
  done
  vwall=$(printf '%s\n' "${vw[@]}" | best); vcpu=$(printf '%s\n' "${vc[@]}" | best)
  fwall=$(printf '%s\n' "${fw[@]}" | best); fcpu=$(printf '%s\n' "${fc[@]}" | best)
  vn=$(wc -l < "$WORK/vorn.out"); fn=$(wc -l < "$WORK/fzf.out")
  echo "1000000 \"$pattern\": vorn wall $vwall s cpu $vcpu s ($vn lines), fzf wall $fwall s cpu $fcpu s ($fn lines)," \
       "cpu ratio $(awk -v a="$fcpu" -v b="$vcpu" 'BEGIN { printf "%.2f", a / b }')," \
       "wall ratio $(awk -v a="$fwall" -v b="$vwall" 'BEGIN { printf "%.2f", a / b }')"
done

# Reading standard input: 1x, 10x, 100x.
for count in 5000 50000 500000; do
  part="$WORK/lines-$count.txt"
  head -n "$count" "$file" > "$part"
  for command in "write" "filter --value zzzzq"; do
    ws=() cs=()
    for _ in $(seq "$RUNS"); do
      # shellcheck disable=SC2086
      read -r w c < <(timed "$part" /dev/null "${VORN[@]}" $command)
      ws+=("$w"); cs+=("$c")
    done
    echo "stdin $count lines ($(wc -c < "$part") bytes) vorn $command: wall $(printf '%s\n' "${ws[@]}" | best) s" \
         "cpu $(printf '%s\n' "${cs[@]}" | best) s"
  done
done
