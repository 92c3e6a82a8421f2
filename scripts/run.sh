#!/usr/bin/env bash
# Installs what is missing, builds, and starts the client on the bundled
# sample work directory. Closing the window ends it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
build=${BUILD_DIR:-$root/build}
if [ -z "${DISPLAY:-}" ]; then
  echo "zaret needs an X display: DISPLAY is not set (try: xvfb-run -a scripts/run.sh)" >&2
  exit 1
fi
cd "$root/data"
exec "$build/zaret" "$@"
