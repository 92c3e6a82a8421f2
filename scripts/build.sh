#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR): the targets given, or
# everything (tests and benchmarks) when none is.
#
#   scripts/build.sh [TARGET...]
#
# UNITY=1 compiles each target's sources in batches (faster from cold, slower
# after an edit); UNITY=0 turns that off again in an existing build directory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/malloc_env.sh"
build=${BUILD_DIR:-$root/build}
jobs=${JOBS:-$(nproc)}
unity=()
[ -n "${UNITY:-}" ] && unity=("-DZARET_UNITY=$([ "$UNITY" = 0 ] && echo OFF || echo ON)")
cmake -S "$root" -B "$build" -G Ninja "${unity[@]}" ${CMAKE_ARGS:-} >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$build" -j "$jobs" "${targets[@]}"
