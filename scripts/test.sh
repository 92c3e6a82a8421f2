#!/usr/bin/env bash
# Installs what is missing, builds everything (tests and benchmarks), runs the
# fuzz targets over their seeds and kept reproducers with a few seconds of
# fuzzing each (FUZZ_SECONDS, default 3; FUZZ=0 leaves them out), and runs
# every test. Window and OpenGL tests run under a virtual X server when there
# is no display; audio tests use OpenAL's null device.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
build=${BUILD_DIR:-$root/build}

# Before the tests, so that their summary stays the run's last word.
fuzz_status=0
if [ "${FUZZ:-1}" != 0 ]; then
  # A fixed seed keeps this step repeatable; scripts/fuzz.sh alone explores.
  FUZZ_SEED=${FUZZ_SEED:-1} "$root/scripts/fuzz.sh" all "${FUZZ_SECONDS:-3}" || fuzz_status=$?
fi

export ALSOFT_DRIVERS=null
cd "$build"
ctest_cmd=(ctest --output-on-failure -j "${JOBS:-$(nproc)}" --timeout 300)
test_status=0
if [ -z "${DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "${ctest_cmd[@]}" || test_status=$?
else
  "${ctest_cmd[@]}" || test_status=$?
fi
if [ "$fuzz_status" -ne 0 ]; then
  # Repeated here: a long test log pushes the fuzz lines out of view.
  summary="${FUZZ_BUILD_DIR:-$root/build-fuzz}/fuzz/failures.txt"
  [ -s "$summary" ] && cat "$summary" >&2
  echo "test: the fuzz targets failed (see the fuzz: lines above)" >&2
  exit "$fuzz_status"
fi
exit "$test_status"
