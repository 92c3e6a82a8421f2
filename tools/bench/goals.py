#!/usr/bin/env python3
"""The speed goals, each a ratio of two benchmarks of one program (or a time),
read from runs saved with --benchmark_out (with repetitions; see run_goals.sh).
usage: goals.py FILE.json...   Files named PROGRAM-RUN.json (as run_goals.sh
writes them) are grouped by program: every goal found prints the median of
the repetitions on each side and their ratio in each run, then the median of
the runs' values and whether it meets. The baseline's median time in each
run shows how fast the machine was in that run."""
import collections
import json
import os
import re
import sys

UNITS = {'ns': 1, 'us': 1e3, 'ms': 1e6, 's': 1e9}
# program, benchmark, baseline (None: an absolute time), kind, goal.
# kind: "le" ratio at most, "ge" ratio at least, "ms" / "us" milliseconds /
# microseconds at most; a leading "r" reads wall time instead of CPU time.
GOALS = [
    ('lua_binder', 'BM_BoundMemberAdd', 'BM_RawMemberAdd', 'le', 1.1),
    ('lua_binder', 'BM_CallbackCallInDispatch', 'BM_RawCallbackCall', 'le', 1.5),
    ('lua_api', 'BM_WidgetGetIdMethod', 'BM_WidgetGetIdPlainTable', 'le', 1.5),
    ('lua_api', 'BM_TextEditGetIdMethod', 'BM_WidgetGetIdMethod', 'le', 1.1),
    ('lua_callout', 'BM_CallGlobalFieldWithHandler', 'BM_BareGetFieldAndPcall', 'le', 1.3),
    ('client_lua_api', 'BM_GetSpectators200', 'BM_RawSpectators200', 'le', 1.3),
    # The peer: A* over the same grid held as arrays (costs, closed set),
    # one heap, a square expanded once, the route built.
    ('map', 'BM_FindPathOpenField', 'BM_GridAStarOpenField', 'le', 1.5),
    ('map', 'BM_FindPathMaze', 'BM_GridAStarMaze', 'le', 1.5),
    ('protocol', 'BM_ParseFullMap', None, 'ms', 0.5),
    ('protocol', 'BM_ParseFullMap', 'BM_DirectFullMap', 'le', 1.3),
    ('map_view', 'BM_MapFrame/manual_time', None, 'rms', 2.0),
    ('map_view', 'BM_MapFrame/manual_time', 'BM_MapFrameNoLight/manual_time', 'rle', 1.25),
    # A rebuild of every image against a frame re-recorded with the image
    # caches kept; an unchanged tree's frame records nothing.
    ('ui', 'BM_RenderRebuild1000', 'BM_RenderRecorded1000', 'ge', 3),
    ('ui', 'BM_RenderCached1000', None, 'us', 1),
    ('ui', 'BM_AnchorChain1000', 'BM_DirectRectsChain1000', 'le', 2),
    ('ui', 'BM_AnchorChain10000', 'BM_AnchorChain1000', 'le', 12),
    # Load and the layout passes after it on both sides.
    ('html', 'BM_BuildPage1000', 'BM_CreateWidgets1000', 'le', 3),
    ('html', 'BM_BuildPage4000', 'BM_BuildPage1000', 'le', 5),
    ('html', 'BM_BuildPage1000WithHandlers', 'BM_CreateWidgets1000', 'le', 3),
    ('html', 'BM_BuildPage4000WithHandlers', 'BM_BuildPage1000WithHandlers', 'le', 5),
    ('text', 'BM_WrapText4K', 'BM_NaiveWrap4K', 'le', 2),
    ('http', 'BM_HttpGet1MB/real_time', 'BM_BeastSyncGet1MB/real_time', 'rle', 1.5),
    ('game_widgets', 'BM_UIMapFrame', 'BM_MapViewFrame', 'le', 1.15),
    ('event_dispatcher', 'BM_MutexQueueAddEventPoll/8/real_time', 'BM_DispatcherAddEventPoll/8/real_time', 'rge', 2),
    ('file_stream', 'FileStreamCached/getU8', 'RawPointer/u8', 'le', 1.2),
    ('file_stream', 'FileStreamCached/getU16', 'RawPointer/u16', 'le', 1.2),
    ('file_stream', 'FileStreamCached/getU32', 'RawPointer/u32', 'le', 1.2),
    ('textures', 'BM_GetTextureCached/real_time/threads:1', 'BM_CacheLookupBaseline/real_time/threads:1', 'rle', 2),
    ('ksml', 'BM_YamlParseStyleFile/2000', 'BM_KSMLParseStyleFile/2000', 'ge', 5),
    ('ksml', 'BM_YamlParseStyleFile/20000', 'BM_KSMLParseStyleFile/20000', 'ge', 5),
    ('ksml', 'BM_YamlParseStyleFile/200000', 'BM_KSMLParseStyleFile/200000', 'ge', 5),
    # Linear: ten times the lines in at most fifteen times the time. A file
    # of 200,000 lines outgrows the caches and costs about a third more per
    # line for that alone; a parse that grew with the square would be 100.
    ('ksml', 'BM_KSMLParseStyleFile/200000', 'BM_KSMLParseStyleFile/20000', 'le', 15),
    ('net', 'XteaEncryptScalarReference', 'XteaEncrypt', 'ge', 2),
    ('net', 'XteaDecryptScalarReference', 'XteaDecrypt', 'ge', 2),
    ('png', 'BM_ReadPngStill512', 'BM_LibpngSimplifiedStill512', 'le', 1.2),
]


def median(values):
    values = sorted(values)
    middle = len(values) // 2
    return values[middle] if len(values) % 2 else (values[middle - 1] + values[middle]) / 2


def read(path):
    """Every benchmark's repetition times of one file, CPU and wall, in ns."""
    data = json.load(open(path))
    cpu = collections.defaultdict(list)
    real = collections.defaultdict(list)
    for b in data['benchmarks']:
        if b.get('run_type') != 'iteration' or b.get('error_occurred'):
            continue
        cpu[b['run_name']].append(b['cpu_time'] * UNITS[b['time_unit']])
        real[b['run_name']].append(b['real_time'] * UNITS[b['time_unit']])
    return cpu, real


def evaluate(times, name, baseline, kind):
    """The goal's value in one run and the baseline's median time (ns)."""
    if kind == 'ms':
        return median(times[name]) / 1e6, None
    if kind == 'us':
        return median(times[name]) / 1e3, None
    base = median(times[baseline])
    return median(times[name]) / base, base


def meets(value, kind, goal):
    return value >= goal if kind == 'ge' else value <= goal


def main():
    # program -> [(run label, cpu, real)], in the order given.
    runs = collections.defaultdict(list)
    for path in sys.argv[1:]:
        label = os.path.basename(path)
        match = re.match(r'(.+)-([^-]+)\.json$', label)
        program = match.group(1) if match else label
        cpu, real = read(path)
        runs[program].append((match.group(2) if match else label, cpu, real))
    for program, name, baseline, kind, goal in GOALS:
        values = []
        cells = []
        for label, cpu, real in runs.get(program, []):
            times = real if kind.startswith('r') else cpu
            if name not in times or (baseline and baseline not in times):
                continue
            value, base = evaluate(times, name, baseline, kind.lstrip('r'))
            values.append(value)
            cells.append(f"{label}: {value:.3f}" + (f" ({base:.4g} ns)" if base is not None else ""))
        if not values:
            continue
        plain = kind.lstrip('r')
        value = median(values)
        sign = '>=' if plain == 'ge' else '<='
        unit = {'ms': ' ms', 'us': ' us'}.get(plain, 'x')
        target = f"{name}" + (f" / {baseline}" if baseline else "")
        print(f"{program:16s} {target:80s} median {value:8.3f}{unit} goal {sign}{goal}{unit} "
              f"{'met' if meets(value, plain, goal) else 'MISSED'}  [{'; '.join(cells)}]")


if __name__ == '__main__':
    main()
