#!/usr/bin/env python3
"""The cost of each doubling in scale benchmarks (->Range with ->Complexity()).
usage: per_doubling.py DIR, where DIR holds NAME-RUN.json files written with
--benchmark_out (each run with --benchmark_repetitions=3). For every family it
takes the least CPU time of the repetitions at each size and prints the
average per doubling from the smallest size to the largest, the worst single
step and Google Benchmark's fitted BigO."""
import json, sys, glob, os, re, math
d = sys.argv[1]
rows = {}
for f in sorted(glob.glob(os.path.join(d, '*.json'))):
    run = re.search(r'-(\d+)\.json$', f).group(1)
    try: data = json.load(open(f))
    except Exception: continue
    fam = {}
    unit = {}
    bigo = {}
    for r in data['benchmarks']:
        name = r['name']
        if name.endswith('_BigO'): bigo.setdefault(r['run_name'].split('/')[0], [None, None])[0] = r.get('big_o'); continue
        if name.endswith('_RMS'): bigo.setdefault(r['run_name'].split('/')[0], [None, None])[1] = r.get('rms'); continue
        if r.get('run_type') == 'aggregate': continue
        if '/' not in r['run_name']: continue
        base, n = r['run_name'].split('/')[0], int(r['run_name'].split('/')[1])
        fam.setdefault(base, {}).setdefault(n, []).append(r['cpu_time'])
        unit[base] = r.get('time_unit')
    for base, per in fam.items():
        ns = sorted(per); mins = [min(per[n]) for n in ns]
        steps = [mins[i+1]/mins[i] for i in range(len(ns)-1)]
        dbl = math.log2(ns[-1]/ns[0])
        avg = (mins[-1]/mins[0]) ** (1/dbl)
        wi = max(range(len(steps)), key=lambda i: steps[i])
        rows.setdefault(base, []).append((run, avg, steps[wi], ns[wi], mins[0], mins[-1], ns[0], ns[-1], bigo.get(base), unit[base]))
for base, rs in rows.items():
    print(base)
    for run, avg, w, wn, t0, t1, n0, n1, bo, u in rs:
        print(f'  run {run}: {n0}->{n1} {t0:.4g}->{t1:.4g} {u}, {t1/t0:.0f}x, avg {avg:.2f}/doubling, worst {w:.2f} ({wn}->{2*wn}), BigO {bo}')
