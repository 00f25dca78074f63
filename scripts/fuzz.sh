#!/usr/bin/env bash
# Builds the libFuzzer target tests/fuzz/repair_fuzzer with clang (into ./build-fuzz), makes its
# seed corpus and fuzzes whole repairs for SECONDS (default 120). Exits 1 on any crash, leak,
# timeout or out-of-memory, naming the input that did it; further arguments go to libFuzzer.
#   scripts/fuzz.sh [SECONDS] [LIBFUZZER_FLAG...]
set -euo pipefail
cd "$(dirname "$0")/.."

duration="${1:-120}"
if (($# > 0)); then shift; fi
if ! [[ "$duration" =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: scripts/fuzz.sh [SECONDS] [LIBFUZZER_FLAG...]" >&2
    exit 2
fi

# clang builds the fuzzer; libclang-rt-14-dev holds libFuzzer and the sanitizer runtimes.
packages=(cmake make clang libclang-rt-14-dev pkg-config zlib1g-dev libxml2-dev
          nlohmann-json3-dev python3)
scripts/install-packages.sh "${packages[@]}"

build=build-fuzz
started=$(date +%s)
cmake -S . -B "$build" -DTARVEL_FUZZ=ON -DTARVEL_BUILD_GUI=OFF -DTARVEL_BUILD_TESTS=OFF \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j 2 --target repair_fuzzer
echo "fuzz: fuzzer built in $(($(date +%s) - started)) s"

# The seeds: small sound drawings and damaged copies, the damaged samples, and the hostile
# inputs of the benchmark at a small scale when this checkout has them. The corpus the fuzzer
# grows, the findings and the temp folder start empty, so that a run with the same seed
# starts the same way.
seeds="$build/seeds"
corpus="$build/corpus"
findings="$build/findings"
tmp="$build/tmp"
rm -rf "$seeds" "$corpus" "$findings" "$tmp"
mkdir -p "$seeds" "$corpus" "$findings" "$tmp"
python3 tests/fuzz/make_seeds.py "$seeds"
cp examples/*.odg "$seeds/"
hostile="${HOSTILE_INPUTS:-bench/hostile_inputs.py}"
if [[ -f "$hostile" ]]; then
    if python3 "$hostile" "$build/hostile" --scale 0.01 --no-intact >/dev/null; then
        cp "$build/hostile"/*.odg "$seeds/"
        echo "fuzz: hostile seeds from $hostile added"
    else
        echo "fuzz: $hostile failed; its seeds are left out" >&2
    fi
    rm -rf "$build/hostile"
fi

# -max_len: 128 KiB holds every sample drawing and seed (the largest hostile seeds are cut to
#   it); longer inputs would only slow each run.
# -timeout: the sanitizers slow string-heavy code down up to 40 times (a 3 s repair takes 144 s
#   here), yet a drawing of 128 KiB with bounded work repairs in a few seconds even so; 60 s per
#   input catches a hang without failing a loaded machine.
# -rss_limit_mb: the sanitizers' quarantine and shadow memory take a few hundred MiB; a repair
#   that streams through fixed buffers stays far below 2 GiB.
# -seed: fixed, so a finding comes back with the same command.
# One process, one job, one worker, since the machine's two cores are shared: libFuzzer's
#   default. -jobs=1 -workers=1 would run the same single process as a child whose output goes
#   to fuzz-0.log instead of the terminal.
# The fuzzer itself fails a repair that leaves files behind or lets the temp folder pass
# 1 GiB (TARVEL_FUZZ_TEMP_LIMIT_MB); the temp folder is removed afterwards.
limits=(-max_len=131072 -timeout=60 -rss_limit_mb=2048)
status=0
TMPDIR="$PWD/$tmp" "$build/tests/fuzz/repair_fuzzer" "${limits[@]}" \
    -max_total_time="$duration" -seed=1 -dict=tests/fuzz/odf.dict \
    -artifact_prefix="$findings/" -print_final_stats=1 "$@" "$corpus" "$seeds" || status=$?
rm -rf "$tmp"
echo "fuzz: $(($(date +%s) - started)) s in all"

# libFuzzer also keeps inputs that took over 10 s as slow-unit-*; they are named, not failed.
shopt -s nullglob
for f in "$findings"/slow-unit-*; do
    echo "fuzz: slow input: $f"
done
found=("$findings"/{crash,leak,timeout,oom}-*)
if ((status != 0 || ${#found[@]} > 0)); then
    echo "fuzz: repair_fuzzer failed (exit status $status)" >&2
    for f in "${found[@]}"; do
        echo "fuzz: reproducer: $f" >&2
        echo "fuzz:   run it: $build/tests/fuzz/repair_fuzzer ${limits[*]} $f" >&2
    done
    exit 1
fi
echo "fuzz: no crash, leak, timeout or out-of-memory in ${duration} s"
