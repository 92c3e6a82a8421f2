#!/usr/bin/env bash
# Installs what is missing, builds what the client needs (the program, the
# demo server and the demo data; scripts/test.sh builds the rest), and
# starts the client on the bundled sample work directory with the demo
# server beside it: the client gets the server's login address and the
# generated demo data, and the server stops when the client ends.
# --no-demo-server starts the client alone, for a real server from its
# settings or options. The exit status is the client's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
demo=1
args=()
for arg in "$@"; do
  if [ "$arg" = "--no-demo-server" ]; then demo=0; else args+=("$arg"); fi
done
"$root/scripts/deps.sh"
"$root/scripts/build.sh" zaret zaret-demo-server demo_data
build=${BUILD_DIR:-$root/build}
if [ -z "${DISPLAY:-}" ]; then
  echo "zaret needs an X display: DISPLAY is not set (try: ALSOFT_DRIVERS=null xvfb-run -a scripts/run.sh)" >&2
  exit 1
fi
cd "$root/data"
if [ "$demo" = 0 ]; then
  exec "$build/zaret" "${args[@]}"
fi

data="$build/demo-data"
coproc DEMO { exec "$build/zaret-demo-server" --login-port 0 --game-port 0 --data "$data"; }
demo_pid=$DEMO_PID
stop_demo() {
  kill -TERM "$demo_pid" 2>/dev/null || true
  wait "$demo_pid" 2>/dev/null || true
}
trap stop_demo EXIT
line=""
read -r -t 15 line <&"${DEMO[0]}" || true
if [[ ! $line =~ ^zaret-demo-server:\ login\ ([0-9.]+:[0-9]+)\ game\ [0-9.]+:[0-9]+$ ]]; then
  echo "run.sh: the demo server did not start (got: '$line')" >&2
  exit 1
fi
# The client runs in the background so that a signal to this script reaches
# it: the wait below returns at once for the trap, which passes it on.
# --demo-login: the address is this run's only, and is not saved.
"$build/zaret" "--demo-login=${BASH_REMATCH[1]}" "--demo-data=$data" "${args[@]}" &
client_pid=$!
trap 'kill -TERM "$client_pid" 2>/dev/null || true' TERM INT HUP
status=0
wait "$client_pid" || status=$?
while kill -0 "$client_pid" 2>/dev/null; do
  status=0
  wait "$client_pid" || status=$?
done
exit "$status"
