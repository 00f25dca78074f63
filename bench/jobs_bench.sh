#!/usr/bin/env bash
# Repairs one batch of small damaged drawings with -j 1 and with -j N, alternately, and prints
# the wall and CPU time of each run and the ratio -j N / -j 1 of the medians.
#   bench/jobs_bench.sh [DAMAGED_DIR [COPIES [JOBS [RUNS]]]]
# (default: ../shared/corpus/damaged, 200 copies, -j 2, 3 runs each). The batch is made of the
# directory's *small_shapes* and *svg_drawing* drawings copied under distinct names.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
damaged=$(cd "${1:-$repo/../shared/corpus/damaged}" && pwd)
copies=${2:-200}
jobs=${3:-2}
runs=${4:-3}
tool="$repo/build/cli/tarvel-draw"
[[ -x "$tool" ]] || { echo "build tarvel-draw first (scripts/setup.sh)"; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mapfile -t sources < <(ls "$damaged"/*small_shapes*.odg "$damaged"/*svg_drawing*.odg)
[[ ${#sources[@]} -gt 0 ]] || { echo "no small drawings in $damaged"; exit 2; }
mkdir "$work/in"
for ((i = 0; i < copies; i++)); do
    source=${sources[$((i % ${#sources[@]}))]}
    cp "$source" "$work/in/$(printf 'd%04d_' "$i")$(basename "$source")"
done

# One run: "wall user+system" in seconds.
measure() {
    rm -rf "$work/out"
    /usr/bin/time -f '%e %U %S' -o "$work/time" "$tool" -j "$1" -o "$work/out" "$work"/in/*.odg \
        >/dev/null 2>&1 || true
    awk '{ printf "%.2f %.2f\n", $1, $2 + $3 }' "$work/time"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "$copies drawings, $runs runs each; wall s, CPU s"
: >"$work/one"
: >"$work/many"
for ((r = 1; r <= runs; r++)); do
    one=$(measure 1)
    many=$(measure "$jobs")
    echo "-j 1: $one    -j $jobs: $many"
    echo "$one" >>"$work/one"
    echo "$many" >>"$work/many"
done
wallOne=$(cut -d' ' -f1 "$work/one" | median)
wallMany=$(cut -d' ' -f1 "$work/many" | median)
cpuOne=$(cut -d' ' -f2 "$work/one" | median)
cpuMany=$(cut -d' ' -f2 "$work/many" | median)
awk -v a="$wallMany" -v b="$wallOne" -v c="$cpuMany" -v d="$cpuOne" -v j="$jobs" \
    'BEGIN { printf "median -j %s / -j 1: wall %.2f, CPU %.2f\n", j, a / b, c / d }'
