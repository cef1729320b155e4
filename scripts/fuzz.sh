#!/usr/bin/env bash
# Fuzzes the sequence-file reader for a bounded time under AddressSanitizer and
# UndefinedBehaviorSanitizer, starting from the committed seed files; then the
# MIDI map's reader and the controller's messages, for a third of that time.
# Usage: scripts/fuzz.sh [SECONDS]   (default 60). Fails on any crash or finding.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=$(nproc 2>/dev/null || echo 2)

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVIMBREL_FUZZ=ON -DVIMBREL_GUI=OFF -DVIMBREL_TESTS=OFF -DVIMBREL_BENCH=OFF \
  -DVIMBREL_SANITIZE=address,undefined >/dev/null
cmake --build build-fuzz -j "$jobs" --target seqfile_reader_fuzz midi_map_fuzz

# The fuzzer adds what it finds to its corpus folder: give it a copy, so that
# the committed seeds stay small and fixed. A crashing input is kept in
# build-fuzz/ for a look afterwards.
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
cp seqfile/fuzz/corpus/* "$corpus/"
# 8 KiB inputs cross the stream reader's 4 KiB buffer; -timeout catches a hang.
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  build-fuzz/seqfile_reader_fuzz -max_total_time="$seconds" -max_len=8192 -timeout=10 \
  -rss_limit_mb=2048 -dict=seqfile/fuzz/seq.dict -artifact_prefix=build-fuzz/ \
  -print_final_stats=1 "$corpus"

maps=$(mktemp -d)
trap 'rm -rf "$corpus" "$maps"' EXIT
cp midi/fuzz/corpus/* "$maps/"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  build-fuzz/midi_map_fuzz -max_total_time="$(((seconds + 2) / 3))" -max_len=4096 -timeout=10 \
  -rss_limit_mb=2048 -dict=midi/fuzz/midimap.dict -artifact_prefix=build-fuzz/ \
  -print_final_stats=1 "$maps"
