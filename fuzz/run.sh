#!/usr/bin/env bash
# Builds the option scanner's fuzz target with clang and runs it for a
# bounded time over the seed corpus in fuzz/corpus/options.
# Usage: fuzz/run.sh [seconds]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=build-fuzz

# The tests are left out: this build only needs the fuzz target.
cmake -S . -B "$build" -DFRAGMOOR_FUZZ=ON -DFRAGMOOR_TESTS=OFF \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target options_fuzz -j2

# New inputs go to the build folder; the seed corpus in the repo is only read.
mkdir -p "$build/corpus/options" "$build/artifacts"
"$build/fuzz/options_fuzz" "$build/corpus/options" fuzz/corpus/options \
  -max_total_time="$seconds" -max_len=512 -timeout=10 \
  -artifact_prefix="$build/artifacts/" -print_final_stats=1
