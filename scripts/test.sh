#!/usr/bin/env bash
# Builds the plug-in and every test, then runs them all.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

# The README's first command: the end-to-end tests load the bundle it installs into ~/.vst3.
bash scripts/install.sh

# Share compiled objects between checkouts in other folders.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUORREL_BUILD_TESTS=ON -DQUORREL_BUILD_BENCHMARKS=ON > /dev/null
cmake --build build -j "$(nproc)"
ctest --test-dir build --output-on-failure -j "$(nproc)"

# A short run of the saved-state reader's fuzz target, built apart with clang.
bash scripts/fuzz.sh 45

# The Windows plug-in, cross-built with MinGW-w64 and checked by our Windows host under Wine.
bash scripts/test-windows.sh
