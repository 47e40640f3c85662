#!/usr/bin/env bash
# Runs every benchmark program that the build produced, then prints the table of the speed goals
# with today's figure beside each, read from the programs' JSON results.
set -euo pipefail
build=$1
results="$build/bench-results"
mkdir -p "$results"
found=0
for b in "$build"/*_bench; do
  [ -x "$b" ] || continue
  found=1
  name=$(basename "$b")
  echo "== $name"
  "$b" --benchmark_out="$results/$name.json" --benchmark_out_format=json || echo "bench: $name failed"
done
[ $found -eq 1 ] || { echo "bench: no benchmarks built"; exit 0; }

# One goal a line: goal|program|benchmark name|counter|at most. The counter is a ratio to the
# peer the benchmark runs beside ours, or a time where the goal is one; "real_time_ms" is the
# benchmark's own time per iteration in milliseconds, and "counter*k" scales a counter by k.
goals='
1 open, 100,000 strokes, vs simdjson DOM parse (new parser)|document_bench|BM_OpenDocument/iterations:3|vs_simdjson_dom_new_parser|3
2 save, 100,000 strokes, vs write and flush of the same bytes|document_bench|BM_SaveToFile/iterations:5|vs_write_and_flush|1.5
3 finishing a stroke, 100,000 strokes (ms)|eraser_bench|BM_BrushReleaseWhole/iterations:5|real_time_ms|1
3 eraser cut, 100,000 strokes (ms)|eraser_bench|BM_EraserStepCut|real_time_ms|1
3 eraser drag, per pointer move (ms)|eraser_bench|BM_EraserDragAcrossWindow/iterations:3|per_move*1000|0.5
4 mesh step while drawing, 10,000 strokes in view (ms CPU)|canvas_mesh_bench|BM_MeshStepWhileDrawing/iterations:2000|cpu_ms|1
4 mesh step while panning, 10,000 strokes, vs memcpy of the bytes it rewrites|canvas_mesh_bench|BM_MeshStepWhilePanning/iterations:200|vs_memcpy_of_rewritten|3
4 assembly, 10,000 strokes, vs memcpy of its bytes|canvas_mesh_bench|BM_AssembleFrameMesh/0|vs_memcpy|3
4 assembly, 100,000 strokes, vs memcpy of its bytes|canvas_mesh_bench|BM_AssembleFrameMesh/1|vs_memcpy|3
5 culling, 100,000 strokes in view (ms)|canvas_mesh_bench|BM_CollectVisibleStrokes/1|ms|5
5 first tessellation on the workers vs one thread|canvas_mesh_bench|BM_FirstTessellation/iterations:2|vs_one_thread|1
6 drawing window: main thread per frame over empty (ms)|drawing_window_bench|BM_DrawingWindow/iterations:1|cpu_over_empty_ms|2
6 drawing window: pointer to presented frame over empty, p50 (ms)|drawing_window_bench|BM_DrawingWindow/iterations:1|over_empty_ms|2
- pointer move, stroke in progress of 20,000 points (ms)|canvas_mesh_bench|BM_PointerMoveWhileDrawing/iterations:2000|long_ms|0.5
- pointer move, 20,000 points vs 20 points|canvas_mesh_bench|BM_PointerMoveWhileDrawing/iterations:2000|vs_20_points|2
- tessellation per point, 1,000,000-point stroke vs 50-point strokes|stroker_bench|BM_LongStrokePerPoint/tip:0/iterations:5|vs_50_point_strokes|2
- drawing, 10,000 strokes in view: pointer to presented frame p50 of 2x empty + 5 ms|drawing_window_bench|BM_DrawingWindow/iterations:1|p50_10k_of_allowed|1
- drawing, 100,000 strokes in view: pointer to presented frame p50 of 2x empty + 5 ms|drawing_window_bench|BM_DrawingWindow/iterations:1|p50_100k_of_allowed|1
- memory beyond start-up and GPU buffers, 100,000 strokes in view (MB)|drawing_window_bench|BM_DrawingWindow/iterations:1|rss_beyond_mb_100k|600
- layer moved up, 100,000 strokes, within a frame (ms)|big_drawing_actions_bench|BM_LayerEdit/1/iterations:5|edit_ms|16
- its undo with the next frame (ms)|big_drawing_actions_bench|BM_LayerEdit/1/iterations:5|undo_and_frame_ms|16
- layer deleted, 100,000 strokes (ms)|big_drawing_actions_bench|BM_LayerEdit/0/iterations:5|edit_ms|16
- colour picker click on the background (ms)|big_drawing_actions_bench|BM_ColorPicker/0|real_time_ms|16
- New on the open drawing (ms)|big_drawing_actions_bench|BM_NewDocument/iterations:3|new_ms|16
- RSS after New, 100,000 strokes that were whole in view, over start-up (MB)|big_drawing_actions_bench|BM_ResidentAfterNew/iterations:1|after_new_mb|150
- SVG export vs write and flush of the same bytes|big_drawing_actions_bench|BM_ExportSvg/iterations:5|vs_write_and_flush|1.5
- memory of 50 undo steps over the drawing itself|big_drawing_actions_bench|BM_UndoHistoryMemory/iterations:1|vs_drawing|0.5
'

python3 - "$results" "$goals" <<'EOF'
import json, os, sys

results, goals = sys.argv[1], sys.argv[2]
rows = []
for line in goals.strip().splitlines():
    goal, program, name, counter, most = line.split("|")
    today = "not run"
    path = os.path.join(results, program + ".json")
    if os.path.exists(path):
        with open(path) as f:
            runs = json.load(f).get("benchmarks", [])
        to_ms = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
        key, _, scale = counter.partition("*")
        for run in runs:
            if run.get("name") != name:
                continue
            if key == "real_time_ms":
                value = float(run["real_time"]) * to_ms[run.get("time_unit", "ns")]
            elif key in run:
                value = float(run[key]) * float(scale or 1)
            else:
                continue
            today = f"{value:.3g} ({'met' if value <= float(most) else 'not met'})"
    rows.append((goal, f"<= {most}", today))
width = max(len(r[0]) for r in rows)
print()
print(f"{'goal'.ljust(width)}  {'target':>8}  today")
for goal, target, today in rows:
    print(f"{goal.ljust(width)}  {target:>8}  {today}")
EOF
