#!/usr/bin/env bash
# Fuzzy ranking of path-like lines, side by side with `fzf --filter PATTERN`
# over 100,000 and 1,000,000 lines for three patterns. Ours is the
# BM_RankFile benchmark of interact_bench (reading the file, ranking, writing
# the lines best first to /dev/null), fzf the same file on stdin with its
# output to /dev/null. Both report wall and CPU time (fzf uses every core,
# so its CPU time is the honest figure on a busy machine); the best of RUNS
# runs is kept.
#
# Usage: bench/fuzzy_compare.sh [BUILD_DIR]   (default: build). Each line reads
#   LINES PATTERN: ours wall W s cpu C s (N matched), fzf wall W s cpu C s (N matched), cpu ratio R
# with R fzf's CPU time over ours (above 1: ours is faster).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build}"
BENCH="$BUILD_DIR/interact_bench"
FZF="${FZF:-/usr/bin/fzf}"
TIME=/usr/bin/time
RUNS="${RUNS:-3}"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
[ -x "$BENCH" ] || { echo "no $BENCH: build the benchmarks first" >&2; exit 1; }
[ -x "$FZF" ] || { echo "no $FZF (apt-get install fzf)" >&2; exit 1; }

# The same lines as the engine benchmark's generator, written by Python.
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

best() { sort -n | head -1; }

for count in 100000 1000000; do
  file="$WORK/lines-$count.txt"
  make_lines "$count" "$file"
  for pattern in "main" "srcfzm" "tests json"; do
    ours_wall=() ours_cpu=() fzf_wall=() fzf_cpu=()
    for _ in $(seq "$RUNS"); do
      # ours: the benchmark's own wall (real_time) and CPU (cpu_time) of one run
      read -r wall cpu matched < <(VORN_RANK_FILE="$file" VORN_RANK_PATTERN="$pattern" "$BENCH" \
          --benchmark_filter='BM_RankFile' --benchmark_format=csv 2>/dev/null |
          awk -F, '/BM_RankFile/ { printf "%.4f %.4f %d\n", $3/1000, $4/1000, $NF }')
      ours_wall+=("$wall"); ours_cpu+=("$cpu"); ours_matched="$matched"
      # fzf: wall, user + system
      "$TIME" -f "%e %U %S" -o "$WORK/time" "$FZF" --filter "$pattern" < "$file" > "$WORK/fzf.out"
      read -r fw fu fs < "$WORK/time"
      fzf_wall+=("$fw"); fzf_cpu+=("$(echo "$fu + $fs" | bc -l)")
      fzf_matched=$(wc -l < "$WORK/fzf.out")
    done
    ow=$(printf '%s\n' "${ours_wall[@]}" | best); oc=$(printf '%s\n' "${ours_cpu[@]}" | best)
    fw=$(printf '%s\n' "${fzf_wall[@]}" | best); fc=$(printf '%s\n' "${fzf_cpu[@]}" | best)
    ratio=$(echo "scale=2; $fc / $oc" | bc -l)
    echo "$count '$pattern': ours wall $ow s cpu $oc s ($ours_matched matched), fzf wall $fw s cpu $fc s ($fzf_matched matched), cpu ratio $ratio"
  done
done
