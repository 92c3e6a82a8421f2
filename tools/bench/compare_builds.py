#!/usr/bin/env python3
"""Lists the benchmarks of compare_builds.sh's output whose least CPU time
over every round and repetition grew by more than THRESHOLD (default 1.10)."""
import collections, glob, json, os, sys

out = sys.argv[1]
threshold = float(sys.argv[2]) if len(sys.argv) > 2 else 1.10
units = {'ns': 1, 'us': 1e3, 'ms': 1e6, 's': 1e9}
best = collections.defaultdict(dict)
for path in glob.glob(os.path.join(out, '*.json')):
    program, side = os.path.basename(path).split('.')[:2]
    try:
        data = json.load(open(path))
    except ValueError:
        continue
    for run in data.get('benchmarks', []):
        if run.get('run_type') != 'iteration' or run.get('error_occurred'):
            continue
        key = (program, run['run_name'])
        cpu = run['cpu_time'] * units[run['time_unit']]
        best[key][side] = min(best[key].get(side, float('inf')), cpu)
rows = sorted(((s['new'] / s['old'], k, s) for k, s in best.items() if 'old' in s and 'new' in s), reverse=True)
print(f'{len(rows)} benchmarks compared')
for ratio, (program, name), s in rows:
    if ratio > threshold:
        print(f"{ratio:6.2f}  {program}  {name}  old {s['old']:.0f} ns  new {s['new']:.0f} ns")
print(f'{sum(1 for r, _, _ in rows if r < 1 / threshold)} faster by more than the threshold')
