#!/usr/bin/env bash
# Builds the plug-in and every test, then runs them all: in the normal build, and again
# under the address, undefined-behaviour and thread sanitizers.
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
# The unit tests again as one process, shuffled: none may depend on what ran before it.
# Brief output hides the order's seed, so it is printed here.
seed=$((RANDOM % 99000 + 1)) && echo "QuorrelTests in one process, shuffled: --gtest_random_seed=$seed"
build/tests/QuorrelTests --gtest_shuffle --gtest_random_seed="$seed" --gtest_repeat=3 --gtest_brief=1

# The tests again with everything (the bundle the host tests load included) built under
# AddressSanitizer and UndefinedBehaviorSanitizer. An allocation their allocator cannot
# serve gives null, as glibc's does, so the out-of-memory tests run here too. The bundle in
# ~/.vst3 is the Release build's, so the check that it is this build's is left out here.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORREL_SANITIZERS=address,undefined \
      -DQUORREL_BUILD_BENCHMARKS=OFF > /dev/null
cmake --build build-asan -j "$(nproc)"
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$(nproc)" -E 'BundleInstalledByTheInstallScript'

# The tests in which the audio thread meets the message thread, under ThreadSanitizer.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORREL_SANITIZERS=thread \
      -DQUORREL_BUILD_BENCHMARKS=OFF > /dev/null
cmake --build build-tsan -j "$(nproc)" --target QuorrelTests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir build-tsan --output-on-failure -j "$(nproc)" -R '^(ThreadStress|RealTimeThread)\.'

# A short run of the saved-state reader's fuzz target, built apart with clang.
bash scripts/fuzz.sh 45

# The Windows plug-in, cross-built with MinGW-w64 and checked by our Windows host under Wine.
bash scripts/test-windows.sh
