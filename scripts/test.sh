#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the plain build, the
# render tool and unit tests built for 64-bit ARM and run under qemu-user against
# the plain build, the plain build run as x86-64 CPUs without FMA and with it
# under qemu-user against itself, the unit and panel tests under AddressSanitizer
# and UBSan, the threaded tests under ThreadSanitizer, and a bounded fuzzing run
# of the sequence-file reader.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
jobs=$(nproc 2>/dev/null || echo 2)
export QT_QPA_PLATFORM=offscreen
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

step() { printf '\n==== %s\n' "$*"; }

step "plain build and every test"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVIMBREL_GUI=ON -DVIMBREL_TESTS=ON \
  -DVIMBREL_BENCH=ON >/dev/null
cmake --build build -j "$jobs"
ctest --no-tests=error --test-dir build --output-on-failure -j "$jobs"

step "the render tool and unit tests on 64-bit ARM, and the plain build as older x86-64 CPUs, under qemu-user, against the plain build"
scripts/cross-check.sh build build-aarch64

step "unit and panel tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIMBREL_SANITIZE=address,undefined \
  -DVIMBREL_GUI=ON -DVIMBREL_TESTS=ON -DVIMBREL_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --no-tests=error --test-dir build-asan --output-on-failure -j "$jobs" -L 'unit|gui'

step "threaded tests and the audio end-to-end test under ThreadSanitizer"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIMBREL_SANITIZE=thread \
  -DVIMBREL_GUI=ON -DVIMBREL_TESTS=ON -DVIMBREL_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$jobs"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --no-tests=error --test-dir build-tsan --output-on-failure -j "$jobs" -L 'tsan|e2e' \
    -E '^(drum_machine|desktop)_end_to_end$'

step "fuzzing the sequence-file reader"
scripts/fuzz.sh "${VIMBREL_FUZZ_SECONDS:-60}"
step "all tests passed"
