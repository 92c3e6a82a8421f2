#!/usr/bin/env bash
# Runs every test executable as one process, shuffled and repeated, the way
# the client runs all its subsystems in one process: a test that leaves a
# global changed, or relies on running first, fails here although CTest (one
# process per test) passes it.
#
#   scripts/whole_tests.sh [SEED]
#
# SEED fixes the shuffle (CI passes one); without it a random seed is chosen
# and printed, so a failure can be replayed with the same order. Executables
# whose tests CTest runs serially run here one at a time, the others
# WHOLE_JOBS at once (default: the cores). WHOLE_REPEAT (default 2) and
# WHOLE_FILTER (a --gtest_filter) narrow a run by hand. Needs a display (the
# test command runs it under its Xvfb) and reads build/test_executables.txt,
# which CMake writes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
list="$build/test_executables.txt"
if [ ! -s "$list" ]; then
  echo "whole: $list is missing: build the tests first (scripts/build.sh)" >&2
  exit 2
fi
seed=${1:-$(( (RANDOM << 15 | RANDOM) % 99999 + 1 ))}
if ! [[ "$seed" =~ ^[0-9]+$ ]]; then
  echo "whole: SEED must be a whole number, not '$seed'" >&2
  exit 2
fi
repeat=${WHOLE_REPEAT:-2}
jobs=${WHOLE_JOBS:-$(nproc)}
logs="$build/whole"
rm -rf "$logs"
mkdir -p "$logs"
export ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:exitcode=66:suppressions=$root/tests/tsan_suppressions.txt}
export WHOLE_SEED=$seed WHOLE_REPEAT=$repeat WHOLE_LOGS=$logs WHOLE_FILTER=${WHOLE_FILTER:-*}

# One executable: its verdict goes to $logs/<name>.result, its output to
# $logs/<name>.log.
run_one() {
  local exe=$1 dir=$2 name
  name=$(basename "$exe")
  if [ ! -x "$exe" ]; then
    echo "missing" >"$WHOLE_LOGS/$name.result"
    return 0
  fi
  local status=0 started=$SECONDS
  # The braces take the shell's own line about a crashed child into the log.
  { (cd "$dir" && exec timeout -k 10 "${WHOLE_TIMEOUT:-1800}" "$exe" --gtest_shuffle \
    --gtest_random_seed="$WHOLE_SEED" --gtest_repeat="$WHOLE_REPEAT" \
    --gtest_filter="$WHOLE_FILTER") >"$WHOLE_LOGS/$name.log" 2>&1; } 2>>"$WHOLE_LOGS/$name.log" || status=$?
  if [ "$status" -eq 0 ]; then
    echo "passed $((SECONDS - started))" >"$WHOLE_LOGS/$name.result"
  else
    echo "failed $status" >"$WHOLE_LOGS/$name.result"
  fi
}
export -f run_one

echo "whole: every test executable as one process, --gtest_shuffle --gtest_random_seed=$seed --gtest_repeat=$repeat"
# The executables that start whole programs and wait on them run longest:
# they start first, so that the short ones fill the cores beside them
# instead of leaving one of them for the end.
awk -F'\t' '$3 == "parallel" { print ($2 ~ /\/tests\/(program|e2e|hostile|tools)$/ ? 0 : 1) "\t" $1 "\t" $2 }' "$list" |
  sort -s -n -k1,1 | cut -f2- |
  xargs -r -P "$jobs" -d '\n' -n 1 bash -c 'IFS=$'"'"'\t'"'"' read -r exe dir <<<"$1"; run_one "$exe" "$dir"' _
awk -F'\t' '$3 == "serial" { print $1 "\t" $2 }' "$list" |
  while IFS=$'\t' read -r exe dir; do run_one "$exe" "$dir"; done

passed=0 failed=()
total=0
while IFS=$'\t' read -r exe _ _; do
  [ -n "$exe" ] || continue
  name=$(basename "$exe")
  total=$((total + 1))
  read -r verdict detail <"$logs/$name.result" || verdict=missing
  case "$verdict" in
    passed) passed=$((passed + 1)) ;;
    missing) failed+=("$name (not built)") ;;
    *)
      failed+=("$name (exit $detail)")
      # The failing tests' names, and the test that was running when the
      # process died (its last RUN line without an end).
      grep -E '^\[  FAILED  \]|Sanitizer|runtime error:|terminate called' \
        "$logs/$name.log" | sort -u | head -n 20 | sed "s/^/whole: $name: /" >&2 || true
      if [ "$detail" -gt 1 ]; then
        last=$(grep -E '^\[ RUN      \]' "$logs/$name.log" | tail -n 1 || true)
        [ -n "$last" ] && echo "whole: $name: died in ${last#\[ RUN      \] }" >&2
      fi
      ;;
  esac
done <"$list"
echo "whole: $passed of $total test executables passed whole (seed $seed, logs in $logs)"
if ((${#failed[@]})); then
  printf 'whole: failed: %s\n' "${failed[@]}" >&2
  echo "whole: replay with scripts/whole_tests.sh $seed" >&2
  exit 1
fi
