#!/usr/bin/env bash
# Runs the Windows benchmark of the rare events' process() calls (QuorrelWindowsHostedCallbacks,
# built by scripts/test-windows.sh) under Wine, in a fresh Wine prefix on a virtual display, for
# the built DLL and, side by side, for another one (a Windows build of an earlier commit, say).
# Run by hand; on a shared machine, under flock /work/bench.lock.
#
#   scripts/windows-callbacks.sh [repetitions [other Quorrel.vst3 DLL]]
set -euo pipefail
cd "$(dirname "$0")/.."

repetitions="${1:-5}"
benchmark="$PWD/build-windows/windows-host/QuorrelWindowsHostedCallbacks.exe"
dll="$PWD/build-windows/Quorrel_artefacts/Release/VST3/Quorrel.vst3/Contents/x86_64-win/Quorrel.vst3"

[ -f "$benchmark" ] && [ -f "$dll" ] || { echo "build the Windows plug-in first: bash scripts/test-windows.sh" >&2; exit 1; }

work="$(mktemp -d)"
xvfb_pid=""

cleanup()
{
    WINEPREFIX="$work/prefix" wineserver -k > /dev/null 2>&1 || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

exec 9> "$work/display"
Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 9>&-

for _ in $(seq 1 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done

export DISPLAY=":$(head -n 1 "$work/display")"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
wineserver -p
WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i > "$work/wineboot.log" 2>&1

dlls=("$(winepath -w "$dll")")
[ $# -ge 2 ] && dlls+=("$(winepath -w "$(realpath "$2")")")

wine "$benchmark" "$repetitions" "${dlls[@]}"
