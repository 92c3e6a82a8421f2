#!/usr/bin/env bash
# Installs what is missing, builds everything (tests and benchmarks), and runs
# every test. Window and OpenGL tests run under a virtual X server when there
# is no display; audio tests use OpenAL's null device.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
build=${BUILD_DIR:-$root/build}
export ALSOFT_DRIVERS=null
cd "$build"
ctest_cmd=(ctest --output-on-failure -j "${JOBS:-$(nproc)}" --timeout 300)
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "${ctest_cmd[@]}"
fi
exec "${ctest_cmd[@]}"
