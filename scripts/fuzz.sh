#!/usr/bin/env bash
# Builds the state reader's fuzz target with clang (libFuzzer, address and undefined-behaviour
# sanitizers) in build-fuzz, apart from the main build, and runs it.
# Usage: scripts/fuzz.sh [seconds=60] [more libFuzzer options...]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
shift || true

bash scripts/setup.sh

# Share compiled objects between checkouts in other folders.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
cmake -S fuzz -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 > /dev/null
cmake --build build-fuzz --target QuorrelStateFuzz -j "$(nproc)"

# New inputs go to build-fuzz/corpus; fuzz/corpus holds the seeds.
mkdir -p build-fuzz/corpus build-fuzz/findings
build-fuzz/QuorrelStateFuzz -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
    -dict=fuzz/xml.dict -artifact_prefix=build-fuzz/findings/ -print_final_stats=1 \
    "$@" build-fuzz/corpus fuzz/corpus
