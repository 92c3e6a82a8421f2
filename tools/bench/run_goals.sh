#!/usr/bin/env bash
# Runs the programs that carry the speed goals three times, each pinned to
# the given cores, saving NAME-RUN.json in OUT for goals.py. The repetitions
# of a program's benchmarks run in random order, so that the machine slowing
# down or speeding up during a run falls on both sides of each ratio.
# usage: [DRAW_CORES=LIST] tools/bench/run_goals.sh BUILD OUT CORES [PROGRAM...]
#   CORES: two cores (such as 4,5): the dispatcher's goal is set for its
#   threads on two; the other programs run one thread.
#   PROGRAM: a name without "bench_" (default: every program goals.py reads).
#   DRAW_CORES: the cores of the programs that draw (map_view, game_widgets),
#   default CORES plus the next core: the software GL rasterises on a thread
#   of its own, standing for the card, and sharing the benchmark's one core
#   it would add its waits to the frame's CPU time.
set -u
build=$1 out=$2 cores=$3
shift 3
programs=("$@")
[ ${#programs[@]} -eq 0 ] && programs=(lua_binder lua_api lua_callout client_lua_api map protocol map_view ui html text
    http game_widgets event_dispatcher file_stream textures ksml net png)
here=$(dirname "$0")
mkdir -p "$out"
export ALSOFT_DRIVERS=null GLIBC_TUNABLES=glibc.malloc.hugetlb=1
# One display server for every run, outside the pinned cores: started by each
# run under taskset it would share the benchmark's cores.
display=:$((100 + RANDOM % 800))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp > /dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2> /dev/null' EXIT
export DISPLAY=$display
sleep 1
for run in 1 2 3; do
    for program in "${programs[@]}"; do
        # Only the benchmarks a goal names, as whole names.
        filter=$(python3 - "$here" "$program" <<'PY'
import re, sys
sys.path.insert(0, sys.argv[1])
import goals
names = set()
for prog, name, baseline, _, _ in goals.GOALS:
    if prog == sys.argv[2]:
        names.update(n.split('/')[0] for n in (name, baseline) if n)
print('^(' + '|'.join(sorted(re.escape(n) for n in names)) + ')(/|$)')
PY
)
        run_cores=$cores
        case $program in
            map_view | game_widgets) run_cores=${DRAW_CORES:-$cores,$((${cores##*[,-]} + 1))} ;;
        esac
        timeout 1200 taskset -c "$run_cores" "$build/bench/bench_$program" \
            --benchmark_filter="$filter" --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
            --benchmark_out_format=json \
            --benchmark_out="$out/$program-$run.json" > "$out/$program-$run.txt" 2>&1
        echo "$(date +%T) $program $run load$(uptime | sed 's/.*average://')"
    done
done
