#!/usr/bin/env bash
# Installs what is missing, builds, and starts the client on the bundled
# sample work directory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
build=${BUILD_DIR:-$root/build}
cd "$root/data"
exec "$build/zaret" "$@"
