#!/usr/bin/env bash
# Builds the Windows plug-in and our Windows VST3 host with MinGW-w64, then runs the host's
# checks under Wine in a fresh Wine prefix on a virtual display. Skips the checks, saying so,
# where Wine cannot run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-windows.sh

# Share compiled objects between checkouts in other folders.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/MinGW64Toolchain.cmake -DCMAKE_BUILD_TYPE=Release \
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

work="$(mktemp -d)"
xvfb_pid=""

cleanup()
{
    WINEPREFIX="$work/prefix" wineserver -k > /dev/null 2>&1 || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A display of our own for the editor's windows.
exec 9> "$work/display"
Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 9>&-

for _ in $(seq 1 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || skip "Xvfb did not start ($(cat "$work/xvfb.log"))"

export DISPLAY=":$(head -n 1 "$work/display")"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all

# A fresh prefix, with no Mono or Gecko installer prompts, and a server that stays up for all
# the checks instead of starting anew for each.
mkdir -p "$WINEPREFIX"
wineserver -p || skip "wineserver does not start"
if ! WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i > "$work/wineboot.log" 2>&1; then
    skip "wineboot failed: $(tail -n 3 "$work/wineboot.log")"
fi

ctest --test-dir build-windows --output-on-failure -j "$(nproc)"
