#!/usr/bin/env python3
"""The speed goals, each a ratio of two benchmarks of one program (or a time),
read from runs saved with --benchmark_out (with repetitions; see run_goals.sh).
usage: goals.py FILE.json...   Prints every goal found in each file: the
median of the repetitions on each side, their ratio and whether it meets."""
import json, sys, collections

UNITS = {'ns': 1, 'us': 1e3, 'ms': 1e6, 's': 1e9}
# program, benchmark, baseline (None: an absolute time), kind, goal.
# kind: "le" ratio at most, "ge" ratio at least, "ms" milliseconds at most;
# a leading "r" reads wall time instead of CPU time.
GOALS = [
    ('lua_binder', 'BM_BoundMemberAdd', 'BM_RawMemberAdd', 'le', 1.1),
    ('lua_binder', 'BM_CallbackCallInDispatch', 'BM_RawCallbackCall', 'le', 1.5),
    ('lua_api', 'BM_WidgetGetIdMethod', 'BM_WidgetGetIdPlainTable', 'le', 1.5),
    ('lua_api', 'BM_TextEditGetIdMethod', 'BM_WidgetGetIdMethod', 'le', 1.1),
    ('lua_callout', 'BM_CallGlobalFieldWithHandler', 'BM_BareGetFieldAndPcall', 'le', 1.3),
    ('client_lua_api', 'BM_GetSpectators200', 'BM_RawSpectators200', 'le', 1.3),
    ('map', 'BM_FindPathOpenField', 'BM_TextbookAStarOpenField', 'le', 1.5),
    ('map', 'BM_FindPathMaze', 'BM_TextbookAStarMaze', 'le', 1.5),
    ('protocol', 'BM_ParseFullMap', None, 'ms', 0.5),
    ('map_view', 'BM_MapFrame/manual_time', None, 'rms', 2.0),
    ('map_view', 'BM_MapFrame/manual_time', 'BM_MapFrameNoLight/manual_time', 'rle', 1.25),
    ('ui', 'BM_RenderRebuild1000', 'BM_RenderCached1000', 'ge', 3),
    ('ui', 'BM_AnchorChain1000', 'BM_DirectRectsChain1000', 'le', 2),
    ('ui', 'BM_AnchorChain10000', 'BM_AnchorChain1000', 'le', 12),
    ('html', 'BM_BuildPage1000', 'BM_CreateWidgets1000', 'le', 3),
    ('html', 'BM_BuildPage4000', 'BM_BuildPage1000', 'le', 5),
    ('html', 'BM_BuildPage1000WithHandlers', 'BM_CreateWidgets1000', 'le', 3),
    ('html', 'BM_BuildPage4000WithHandlers', 'BM_BuildPage1000WithHandlers', 'le', 5),
    ('text', 'BM_WrapText4K', 'BM_NaiveWrap4K', 'le', 2),
    ('http', 'BM_HttpGet1MB/real_time', 'BM_BeastSyncGet1MB/real_time', 'rle', 1.5),
    ('game_widgets', 'BM_UIMapFrame', 'BM_MapViewFrame', 'le', 1.15),
    ('event_dispatcher', 'BM_MutexQueueAddEventPoll/8/real_time', 'BM_DispatcherAddEventPoll/8/real_time', 'rge', 2),
    ('file_stream', 'FileStreamCached/getU8', 'RawPointer/u8', 'le', 1.3),
    ('file_stream', 'FileStreamCached/getU16', 'RawPointer/u16', 'le', 1.3),
    ('file_stream', 'FileStreamCached/getU32', 'RawPointer/u32', 'le', 1.3),
]


def median(values):
    return sorted(values)[len(values) // 2]


def main():
    for path in sys.argv[1:]:
        data = json.load(open(path))
        cpu = collections.defaultdict(list)
        real = collections.defaultdict(list)
        for b in data['benchmarks']:
            if b.get('run_type') != 'iteration' or b.get('error_occurred'):
                continue
            cpu[b['run_name']].append(b['cpu_time'] * UNITS[b['time_unit']])
            real[b['run_name']].append(b['real_time'] * UNITS[b['time_unit']])
        for _, name, baseline, kind, goal in GOALS:
            if name not in cpu or (baseline and baseline not in cpu):
                continue
            times = real if kind.startswith('r') else cpu
            kind = kind.lstrip('r')
            if kind == 'ms':
                value = median(times[name]) / 1e6
                met = value <= goal
            else:
                value = median(times[name]) / median(times[baseline])
                met = value <= goal if kind == 'le' else value >= goal
            sign = '>=' if kind == 'ge' else '<='
            print(f"{path.split('/')[-1]:32s} {name:38s} / {str(baseline):38s} {value:7.3f} "
                  f"goal {sign}{goal} {'met' if met else 'MISSED'}")


if __name__ == '__main__':
    main()
