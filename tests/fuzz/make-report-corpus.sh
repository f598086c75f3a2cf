#!/usr/bin/env bash
# Makes the corpus of fuzz_report, tests/fuzz/corpus/report/: the seeds of
# model_seeds (the named worlds, each again with one failure or change at
# each of its calls, on other kernels and outputs) and the corpus as it is
# are fuzzed for SECONDS (default 600) in PROCESSES (default 8), then
# merged by the code they reach: one input for each edge that no other
# input reaches first, a few hundred small files.
#   tests/fuzz/make-report-corpus.sh [SECONDS] [PROCESSES]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-600} processes=${2:-8}
CXX=clang++ cmake -S . -B build-fuzz -DLSLINK_FUZZ=ON -DLSLINK_TESTS=OFF -DLSLINK_WERROR=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "$processes" --target fuzz_report model_seeds
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/seeds" "$scratch/found" "$scratch/old"
build-fuzz/tests/model_seeds "$scratch/seeds"
cp tests/fuzz/corpus/report/* "$scratch/old/" 2>/dev/null || true
build-fuzz/tests/fuzz_report -fork="$processes" -max_total_time="$seconds" -max_len=512 \
  "$scratch/found" "$scratch/old" "$scratch/seeds" >"$scratch/fuzz.log" 2>&1 ||
  { tail -n 40 "$scratch/fuzz.log"; exit 1; }
rm -f tests/fuzz/corpus/report/*
build-fuzz/tests/fuzz_report -merge=1 -use_counters=0 -max_len=512 tests/fuzz/corpus/report \
  "$scratch/seeds" "$scratch/old" "$scratch/found" 2>&1 | grep 'MERGE-OUTER: .* new files'
