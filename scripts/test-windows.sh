#!/usr/bin/env bash
# Builds the Windows plug-in and our Windows VST3 host with MinGW-w64, then runs the host's
# checks under Wine in a fresh Wine prefix on a virtual display. Skips the checks, saying so,
# where Wine cannot run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-windows.sh

# Share compiled objects between checkouts in other folders.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
# The libraries that scripts/setup-windows.sh built, wherever QUORREL_WINDOWS_DEPS put them.
cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/MinGW64Toolchain.cmake -DCMAKE_BUILD_TYPE=Release \
    -DQUORREL_WINDOWS_DEPS="${QUORREL_WINDOWS_DEPS:-$PWD/build-windows-deps}/prefix" \
    -DQUORREL_BUILD_TESTS=OFF -DQUORREL_BUILD_BENCHMARKS=OFF > /dev/null
cmake --build build-windows -j "$(nproc)"

skip()
{
    echo
    echo "SKIPPED: the Windows checks under Wine: $*"
    echo "(the Windows plug-in was built: build-windows/Quorrel_artefacts/Release/VST3/Quorrel.vst3)"
    exit 0
}

command -v wine > /dev/null || skip "Wine is not installed"
command -v Xvfb > /dev/null || skip "Xvfb is not installed"

# A display of our own for the editor's windows, and a fresh Wine prefix whose server stays
# up for all the checks instead of starting anew for each.
source scripts/wine-session.sh
start_wine_session || skip "$wine_session_error"

ctest --test-dir build-windows --output-on-failure -j "$(nproc)"
