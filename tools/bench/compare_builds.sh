#!/usr/bin/env bash
# Runs every benchmark program of two builds, alternating old and new on one
# core, so that a change can be checked for benchmarks it made slower.
# usage: tools/bench/compare_builds.sh OLD_BUILD NEW_BUILD OUT CORE [ROUNDS] [LIST]
#   LIST: lines "bench_name filter" to run only those programs and benchmarks.
# Then: python3 tools/bench/compare_builds.py OUT [THRESHOLD]
set -u
old=$1 new=$2 out=$3 core=$4 rounds=${5:-2} list=${6:-}
mkdir -p "$out"
export ALSOFT_DRIVERS=null GLIBC_TUNABLES=glibc.malloc.hugetlb=1
for path in "$new"/bench/bench_*; do
    b=$(basename "$path")
    [ -x "$old/bench/$b" ] || { echo "no $b in $old" >&2; continue; }
    filter=()
    if [ -n "$list" ]; then
        f=$(grep "^$b " "$list" | cut -d' ' -f2-)
        [ -z "$f" ] && continue
        filter=("--benchmark_filter=$f")
    fi
    for r in $(seq "$rounds"); do
        for side in old new; do
            dir=$old; [ $side = new ] && dir=$new
            timeout 1200 taskset -c "$core" xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$dir/bench/$b" "${filter[@]}" \
                --benchmark_repetitions=3 --benchmark_min_time=0.2 --benchmark_out_format=json \
                --benchmark_out="$out/$b.$side.$r.json" > "$out/$b.$side.$r.txt" 2>&1
        done
    done
    echo "$(date +%T) $b"
done
