#!/usr/bin/env bash
# Builds the plug-in and installs the VST3 bundle into ~/.vst3.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

# Share compiled objects between checkouts in other folders.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUORREL_BUILD_TESTS=OFF -DQUORREL_BUILD_BENCHMARKS=OFF > /dev/null
cmake --build build --target Quorrel_VST3 -j "$(nproc)"

bundle="build/Quorrel_artefacts/Release/VST3/Quorrel.vst3"
target="$HOME/.vst3/Quorrel.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$target"
cp -r "$bundle" "$target"
echo "Installed $target"
