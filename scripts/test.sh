#!/usr/bin/env bash
# Installs what is missing, builds everything (tests and benchmarks), runs the
# fuzz targets over their seeds and kept reproducers with a few seconds of
# fuzzing each (FUZZ_SECONDS, default 3; FUZZ=0 leaves them out), and runs
# every test: through CTest, one process per test, then every test executable
# whole (scripts/whole_tests.sh). Window and OpenGL tests run under a virtual
# X server when there is no display; audio tests use OpenAL's null device.
#
#   scripts/test.sh --asan   ASan + UBSan build in build-asan/
#   scripts/test.sh --tsan   ThreadSanitizer build in build-tsan/
# build what the end-to-end session needs and run it (--asan also the Lua
# sweep of tests/program/lua_sweep_test.cpp); with TESTS (a ctest -R
# pattern) they build everything and run those tests through CTest, and with
# TESTS=. every executable whole as well. Neither runs the fuzz step.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/malloc_env.sh"
sanitizer=
case "${1:-}" in
  --asan|--tsan) sanitizer=${1#--} ;;
  "") ;;
  *) echo "usage: scripts/test.sh [--asan|--tsan]" >&2; exit 2 ;;
esac
tests_filter=
if [ -n "$sanitizer" ]; then
  export BUILD_DIR=${BUILD_DIR:-$root/build-$sanitizer}
  if [ "$sanitizer" = asan ]; then
    export CMAKE_ARGS="${CMAKE_ARGS:-} -DSANITIZE=ON -DSANITIZE_THREAD=OFF"
    # LuaJIT keeps its objects in an arena the leak checker does not scan;
    # Mesa's software renderer (its uninstrumented LLVM) frees with free()
    # what it allocated with new.
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:alloc_dealloc_mismatch=0}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  else
    export CMAKE_ARGS="${CMAKE_ARGS:-} -DSANITIZE=OFF -DSANITIZE_THREAD=ON"
    export TSAN_OPTIONS=${TSAN_OPTIONS:-second_deadlock_stack=1 suppressions=$root/tests/tsan_suppressions.txt}
  fi
  export ZARET_E2E_SLOW=1 FUZZ=0
  tests_filter=${TESTS:-EndToEnd}
fi
"$root/scripts/deps.sh"
build=${BUILD_DIR:-$root/build}
test_dir=$build
if [ -n "$sanitizer" ] && [ -z "${TESTS:-}" ]; then
  unity=()
  [ -n "${UNITY:-}" ] && unity=("-DZARET_UNITY=$([ "$UNITY" = 0 ] && echo OFF || echo ON)")
  cmake -S "$root" -B "$build" -G Ninja "${unity[@]}" ${CMAKE_ARGS:-} >/dev/null
  sweep_target=()
  # The Lua sweep (issue 82): every bound entry called the wrong ways by the
  # instrumented client.
  [ "$sanitizer" = asan ] && sweep_target=(program_tests)
  cmake --build "$build" -j "${JOBS:-$(nproc)}" --target zaret zaret-demo-server demo_data e2e_tests "${sweep_target[@]}"
  test_dir=$build/tests/e2e
else
  "$root/scripts/build.sh"
fi

# Before the tests, so that their summary stays the run's last word.
fuzz_status=0
if [ "${FUZZ:-1}" != 0 ]; then
  # A fixed seed keeps this step repeatable; scripts/fuzz.sh alone explores.
  # One target per core: each runs a fixed number of seconds.
  FUZZ_SEED=${FUZZ_SEED:-1} FUZZ_JOBS=${FUZZ_JOBS:-${JOBS:-$(nproc)}} \
    "$root/scripts/fuzz.sh" all "${FUZZ_SECONDS:-3}" || fuzz_status=$?
fi

export ALSOFT_DRIVERS=null
cd "$test_dir"
# Tests wait as well as compute (started programs, peers, timers): two at a
# time per core keep the cores busy (TEST_JOBS to change it). An
# instrumented build computes most of the time and keeps one per core.
test_jobs=${TEST_JOBS:-$((2 * ${JOBS:-$(nproc)}))}
ctest_cmd=(ctest --output-on-failure -j "$test_jobs" --timeout 300)
if [ -n "$sanitizer" ]; then
  test_jobs=${TEST_JOBS:-${JOBS:-$(nproc)}}
  ctest_cmd=(ctest --output-on-failure -j "$test_jobs" --timeout 1200 -R "$tests_filter")
fi
# After CTest (one process per test, in parallel), every executable once more
# as one process, shuffled and repeated: WHOLE=0 leaves that out, WHOLE_SEED
# picks the order (fixed here so that CI runs are repeatable).
# A sanitizer run does so when it runs every test (TESTS=.), with the same
# sanitizer options. WHOLE_JOBS follows TEST_JOBS.
whole_cmd=(true)
if [ "${WHOLE:-1}" != 0 ] && { [ -z "$sanitizer" ] || [ "${TESTS:-}" = . ]; }; then
  whole_cmd=(env BUILD_DIR="$build" WHOLE_JOBS="${WHOLE_JOBS:-$test_jobs}"
    "$root/scripts/whole_tests.sh" "${WHOLE_SEED:-1}")
fi
sweep_cmd=(true)
if [ "$sanitizer" = asan ] && [ -z "${TESTS:-}" ]; then
  sweep_cmd=("$build/tests/program/program_tests" --gtest_filter='LuaSweep.*')
fi
run_tests() {
  local status=0 whole_status=0
  "${ctest_cmd[@]}" || status=$?
  "${sweep_cmd[@]}" || status=$?
  "${whole_cmd[@]}" || whole_status=$?
  if [ "$status" -ne 0 ]; then
    echo "test: ctest failed (see its summary above)" >&2
  fi
  [ "$status" -ne 0 ] && return "$status"
  return "$whole_status"
}
test_status=0
if [ -z "${DISPLAY:-}" ]; then
  # xvfb-run is a POSIX shell script: the function and the arrays travel as
  # text in the command, not through the environment.
  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
    bash -c "$(declare -f run_tests); $(declare -p ctest_cmd sweep_cmd whole_cmd); run_tests" || test_status=$?
else
  run_tests || test_status=$?
fi
if [ "$fuzz_status" -ne 0 ]; then
  # Repeated here: a long test log pushes the fuzz lines out of view.
  summary="${FUZZ_BUILD_DIR:-$root/build-fuzz}/fuzz/failures.txt"
  [ -s "$summary" ] && cat "$summary" >&2
  echo "test: the fuzz targets failed (see the fuzz: lines above)" >&2
  exit "$fuzz_status"
fi
exit "$test_status"
