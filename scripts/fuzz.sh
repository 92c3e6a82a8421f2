#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang 14, ASan and UBSan into
# build-fuzz/ (or $FUZZ_BUILD_DIR), writes their seeds, and runs each chosen
# target: once over its seeds and its kept reproducers (fuzz/regressions/<target>/),
# then SECONDS of fuzzing (default 10; 0 only replays) from its corpus, its
# seeds and its kept reproducers of at most 64 KiB, with the target's
# dictionary of tokens (fuzz/dictionaries/<target>.dict) when it has one.
#
#   scripts/fuzz.sh --list                        the targets
#   scripts/fuzz.sh [TARGET[,TARGET...]|all] [SECONDS]
#
# What a run finds stays in the build directory: new inputs in
# fuzz/corpus/<target>/ (the next run starts from them), crashing inputs in
# fuzz/crashes/<target>/, each run's output in fuzz/logs/<target>.log.
# FUZZ_SEED fixes libFuzzer's random seed: a slower machine then runs a prefix
# of the same inputs, so a clean run stays clean elsewhere. FUZZ_JOBS targets
# run at once (default 1); FUZZ_TIMEOUT is the seconds after which one input
# counts as a hang (default 2; more on a loaded machine). UNITY=1 builds in
# unity batches, as scripts/build.sh does. FUZZ_PREBUILT=1 neither builds
# nor rewrites the seeds but runs what the build directory holds, so runs
# started one beside another (each on a core of its own) leave each other's
# seeds alone. Each result line gives the executions and libFuzzer's last
# coverage figures (cov: edges, ft: features).
#
# Every run, the replay of seeds and reproducers too, holds each target to
# the limits of its format (the table below): no input longer than the
# format's real maximum, no single allocation above a few times what the
# largest valid input needs, 512 MB resident at most. An input that costs
# more is a finding, as a crash is.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/malloc_env.sh"

targets=()
for source in "$root"/fuzz/*_fuzzer.cpp; do
  name=$(basename "$source" .cpp)
  targets+=("${name%_fuzzer}")
done

if [ "${1:-}" = "--list" ]; then
  printf '%s\n' "${targets[@]}"
  exit 0
fi

chosen=${1:-all}
seconds=${2:-10}
if [ "$chosen" = all ]; then
  run=("${targets[@]}")
else
  IFS=, read -r -a run <<<"$chosen"
  for target in "${run[@]}"; do
    if ! printf '%s\n' "${targets[@]}" | grep -qx -- "$target"; then
      echo "fuzz: no target '$target' (scripts/fuzz.sh --list)" >&2
      exit 2
    fi
  done
fi
parallel=${FUZZ_JOBS:-1}
if ! [[ "$parallel" =~ ^[1-9][0-9]*$ ]]; then
  echo "fuzz: FUZZ_JOBS must be a positive whole number, not '$parallel'" >&2
  exit 2
fi
if ! [[ "$seconds" =~ ^[0-9]+$ ]]; then
  echo "fuzz: SECONDS must be a whole number, not '$seconds'" >&2
  exit 2
fi

# target, longest input (bytes), largest single allocation (MB), the input
limits_table='
appearances       8388608   64  appearances files of a few MB with their catalogue
archive           4194304   64  downloaded archives
binary_tree       1048576   64  node-tree files
config_ini          65536   16  "config.ini"
css_sheet          524288   64  style sheets of a page
dat               8388608   64  thing-type files of a few MB
fonts              524288   64  font descriptors and TrueType faces
html_page          524288   64  pages as modules ship them
html_text          524288   64  page text
http              1048576   64  replies and websocket frames
input_message       65535   64  one server message
ksml               524288   64  KSML documents
login_reply        262144   64  the login service reply
lzma              1048576   64  downloaded LZMA and XZ streams
minimap           4194304   64  minimap files
module              65536   16  module descriptors
ogg               4194304   64  sound files and the sound catalogue
packet_recording  4194304   64  packet recordings
particles          524288   64  particle files
png               4194304   64  PNG and APNG images
protocol           262144   64  a stream of framed packets, each at most 65,535 bytes
proxy_message      262144   64  a stream of proxy frames, each at most 65,535 bytes
satellite_chunk   4194304   64  satellite chunks: an LZMA-packed BMP
server_message      65556   64  one server message of 65,535 bytes after the version, feature and length bytes
settings           524288   64  settings files
sprite_sheet      1048576   64  sprite sheets: an LZMA-packed 384 x 384 BMP
sprites           8388608   64  sprite files of a few MB
ui_styles          524288   64  style and layout files
'
# The limits of one target as libFuzzer options.
limits_of() {
  local line
  line=$(awk -v t="$1" '$1 == t { print $2, $3 }' <<<"$limits_table")
  if [ -z "$line" ]; then
    echo "fuzz: no limits for target '$1' in scripts/fuzz.sh" >&2
    return 1
  fi
  set -- $line
  echo "-max_len=$1 -malloc_limit_mb=$2 -rss_limit_mb=512 -timeout=${FUZZ_TIMEOUT:-2}"
}
for target in "${run[@]}"; do
  limits_of "$target" >/dev/null || exit 2
done

build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
out="$build/fuzz"
# The failures again, kept apart so that a caller can print them last.
summary="$out/failures.txt"
if [ -n "${FUZZ_PREBUILT:-}" ]; then
  for target in "${run[@]}"; do
    if [ ! -x "$out/fuzz_$target" ] || [ ! -d "$out/seeds/$target" ]; then
      echo "fuzz: FUZZ_PREBUILT, but $out holds no fuzz_$target or no seeds of it" >&2
      exit 2
    fi
  done
  # Named by its targets: runs beside it write their own.
  summary="$out/failures-$(IFS=,; echo "${run[*]}").txt"
  built=$(date +%s)
else
  "$root/scripts/deps.sh"
  jobs=${JOBS:-$(nproc)}
  start=$(date +%s)
  mkdir -p "$out"
  echo "fuzz: the targets did not build or their seeds could not be written (see above)" >"$summary"
  unity=()
  [ -n "${UNITY:-}" ] && unity=("-DZARET_UNITY=$([ "$UNITY" = 0 ] && echo OFF || echo ON)")
  CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja "${unity[@]}" \
    -DZARET_FUZZ=ON -DZARET_TESTS=OFF -DZARET_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARET_SPLIT_DWARF=OFF \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" >/dev/null
  # Only what the targets link is built, not the program.
  cmake --build "$build" -j "$jobs" --target fuzz
  built=$(date +%s)
  echo "fuzz: built in $((built - start)) s"

  rm -rf "$out/seeds"
  "$out/fuzz_seeds" "$out/seeds"
fi

# A leak found after one input fails the target as a crash does. ASan holds
# freed memory back to catch late uses, 256 MB of it unless told otherwise,
# and the resident limit would count that as the target's own: 64 MB is held.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:quarantine_size_mb=64}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
mkdir -p "$out/logs"

# One target: its result line on stdout, and on failure the end of its log
# in $out/logs/<target>.failure.
fuzz_target() {
  local target=$1
  local exe="$out/fuzz_$target" corpus="$out/corpus/$target" crashes="$out/crashes/$target" log="$out/logs/$target.log"
  mkdir -p "$corpus" "$crashes"
  rm -f "$out/logs/$target.failure"
  local inputs=("$out/seeds/$target") kept=0 seeds status=0 runs figures
  if [ -d "$root/fuzz/regressions/$target" ]; then
    inputs+=("$root/fuzz/regressions/$target")
    kept=$(find "$root/fuzz/regressions/$target" -type f | wc -l)
  fi
  seeds=$(find "$out/seeds/$target" -type f | wc -l)

  local limits
  read -r -a limits <<<"$(limits_of "$target")"
  # Every seed and kept reproducer once, then the fuzzing, starting from the
  # corpus earlier runs grew. New inputs go to the first directory only.
  "$exe" -runs=0 "${limits[@]}" -artifact_prefix="$crashes/" "${inputs[@]}" >"$log" 2>&1 || status=$?
  # A target's dictionary names the tokens of its format (fuzz/dictionaries/).
  local dictionary=()
  [ -f "$root/fuzz/dictionaries/$target.dict" ] && dictionary=("-dict=$root/fuzz/dictionaries/$target.dict")
  # The fuzzing mutates the kept reproducers of at most 64 KiB only: the larger
  # ones are the structural shapes (long chains, deep nesting, many entries),
  # whose every mutation costs most of a second under the sanitizers, and the
  # seeds lead the fuzzers to the same shapes at a small part of the size.
  local starts=("$out/seeds/$target")
  if [ -d "$root/fuzz/regressions/$target" ]; then
    rm -rf "$out/kept/$target"
    mkdir -p "$out/kept/$target"
    find "$root/fuzz/regressions/$target" -type f -size -65537c -exec cp {} "$out/kept/$target/" \;
    starts+=("$out/kept/$target")
  fi
  if [ "$status" -eq 0 ] && [ "$seconds" -gt 0 ]; then
    "$exe" -max_total_time="$seconds" "${limits[@]}" "${dictionary[@]}" -print_final_stats=1 ${FUZZ_SEED:+-seed="$FUZZ_SEED"} \
      -artifact_prefix="$crashes/" "$corpus" "${starts[@]}" >>"$log" 2>&1 || status=$?
  fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1 || true)
  figures=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1 || true)
  if [ "$status" -eq 0 ]; then
    echo "fuzz: $target: $seeds seeds, $kept kept reproducers, ${runs:-0} runs in ${seconds} s${figures:+, $figures}: clean"
  else
    { echo "fuzz: $target: FAILED (status $status); the end of $log:"; tail -n 60 "$log"; } | tee "$out/logs/$target.failure"
  fi
}

: >"$summary"
running=0
for target in "${run[@]}"; do
  if [ "$parallel" -gt 1 ]; then
    fuzz_target "$target" &
    running=$((running + 1))
    if [ "$running" -ge "$parallel" ]; then
      wait -n || true
      running=$((running - 1))
    fi
  else
    fuzz_target "$target"
  fi
done
wait
failed=()
for target in "${run[@]}"; do
  if [ -f "$out/logs/$target.failure" ]; then
    cat "$out/logs/$target.failure" >>"$summary"
    failed+=("$target")
  fi
done

echo "fuzz: ran ${#run[@]} targets in $(($(date +%s) - built)) s after the build"
if ((${#failed[@]})); then
  echo "fuzz: failing targets: ${failed[*]} (crashing inputs in $out/crashes/)" >&2
  exit 1
fi
