#!/usr/bin/env bash
# Runs the Windows benchmark of the rare events' process() calls (QuorrelWindowsHostedCallbacks,
# built by scripts/test-windows.sh) under Wine, in a fresh Wine prefix on a virtual display, for
# the built DLL and, side by side, for another one (a Windows build of an earlier commit, say).
# Run by hand, on a machine that is otherwise idle.
#
#   scripts/windows-callbacks.sh [repetitions [other Quorrel.vst3 DLL]]
set -euo pipefail

repetitions="${1:-5}"
other="${2:+$(realpath "$2")}"
cd "$(dirname "$0")/.."
benchmark="$PWD/build-windows/windows-host/QuorrelWindowsHostedCallbacks.exe"
dll="$PWD/build-windows/Quorrel_artefacts/Release/VST3/Quorrel.vst3/Contents/x86_64-win/Quorrel.vst3"

[ -f "$benchmark" ] && [ -f "$dll" ] || { echo "build the Windows plug-in first: bash scripts/test-windows.sh" >&2; exit 1; }

source scripts/wine-session.sh
start_wine_session || { echo "$wine_session_error" >&2; exit 1; }

dlls=("$(winepath -w "$dll")")
[ -n "$other" ] && dlls+=("$(winepath -w "$other")")

wine "$benchmark" "$repetitions" "${dlls[@]}"
