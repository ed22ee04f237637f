"""Turns the JSON results of one run of the benchmarks into docs/performance.md.

scripts/bench runs the benchmarks and then this module:

    python3 bench_report.py RESULTS CMAKE_CACHE OUTPUT PROGRAM MODELS REPETITIONS

RESULTS holds one BENCH.json per benchmark executable; PROGRAM is vellora-inspect,
MODELS the folder of the models bench_inspect_window wrote, which the inspector's
start-up is timed on (it needs the display the benchmarks ran on).
"""
import datetime
import json
import os
import re
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_batch import batch_section  # noqa: E402

UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
BENCHMARKS = ("bench_mesh", "bench_matrix", "bench_matrix_o2", "bench_shader_source", "bench_frame", "bench_startup",
              "bench_inspect", "bench_inspect_window", "bench_model_readers", "bench_large_models")
LARGE_MODELS = (("ply_binary_1M", "binary PLY", 1), ("ply_binary_5M", "binary PLY", 5),
                ("stl_binary_1M", "binary STL", 1), ("stl_binary_2M", "binary STL", 2),
                ("ply_ascii_1M", "ASCII PLY", 1), ("stl_ascii_1M", "ASCII STL", 1))


class BenchResults:
    """The figures of one benchmark executable: the median of every benchmark, by name."""

    def __init__(self, path):
        data = json.loads(path.read_text())
        self.context = data["context"]
        self.runs = {}
        for run in data["benchmarks"]:
            # A single repetition has no aggregates; its one run is then the figure.
            if run.get("run_type") == "aggregate" and run.get("aggregate_name") == "median":
                self.runs[run["run_name"]] = run
            elif run.get("run_type") == "iteration":
                self.runs.setdefault(run["run_name"], run)

    def find(self, name):
        """The median run named name (the library appends /real_time and the like)."""
        for run_name, run in self.runs.items():
            if run_name == name or run_name.startswith(name + "/"):
                return run
        raise SystemExit(f"benchmark result missing: {name}")

    def ns(self, name, field="real_time"):
        run = self.find(name)
        return run[field] * UNIT_NS[run["time_unit"]]

    def ms(self, name):
        return self.ns(name) / 1e6


def load_results(folder):
    return {bench: BenchResults(folder / f"{bench}.json") for bench in BENCHMARKS}


def verdict(ok):
    return "met" if ok else "missed"


def duration(value_ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("µs", 1e3)):
        if value_ns >= scale:
            return f"{value_ns / scale:.3g} {unit}"
    return f"{value_ns:.3g} ns"


def machine(results, cmake_cache):
    cpu = "unknown processor"
    for line in Path("/proc/cpuinfo").read_text().splitlines():
        if line.startswith("model name"):
            cpu = line.split(":", 1)[1].strip()
            break
    os_name = "unknown system"
    for line in Path("/etc/os-release").read_text().splitlines():
        if line.startswith("PRETTY_NAME="):
            os_name = line.split("=", 1)[1].strip('"')
    compiler = "unknown compiler"
    match = re.search(r"^CMAKE_CXX_COMPILER:\w+=(.*)$", cmake_cache.read_text(), re.M)
    if match:
        compiler = subprocess.run([match.group(1), "--version"], capture_output=True, text=True).stdout.splitlines()[0]
    frame = results["bench_frame"].context
    mesh = results["bench_mesh"].context
    repetitions = results["bench_matrix"].find("compose/MatrixR4")["repetitions"]
    figures = ("each figure is a single run" if repetitions == 1
               else f"each figure is the median of {repetitions} interleaved repetitions")
    return [
        f"- Processor: {cpu}, {mesh['num_cpus']} logical CPUs at {mesh['mhz_per_cpu']} MHz",
        f"- System: {os_name}; compiler: {compiler}, Release build",
        f"- OpenGL: {frame.get('gl_renderer', '?')}, {frame.get('gl_version', '?')}, on a virtual X server",
        f"- Run: {datetime.date.today().isoformat()}, host {mesh['host_name']}; {figures}",
    ]


def viewer_sections(results, cmake_cache):
    """The machine, the viewer's libraries, its frame and its shader check."""
    meshes, matrix, matrix_o2 = results["bench_mesh"], results["bench_matrix"], results["bench_matrix_o2"]
    source, frames, startup = results["bench_shader_source"], results["bench_frame"], results["bench_startup"]
    lines = ["# Performance", "",
             "Written by `scripts/bench` from one run of the benchmarks in `bench/` on one machine; the ratios hold for "
             "that machine only. Run it again to refresh the figures.", "", "## Machine", ""]
    lines += machine(results, cmake_cache)

    lines += ["", "## Mesh generation", "",
              "Generated into plain memory in the program's layout (floor: position; the others: position and normal; "
              "32-bit indices). *Limit*: a memcpy of the same number of bytes between two preallocated buffers. "
              "*Upload*: the same mesh arriving in real GL buffers the way the program does it (floor and surface "
              "through their builders with glBufferData, the primitives through InitializeAttribLocations, which "
              "maps the buffers).", "",
              "| mesh | n | vertices | generate | per vertex | limit | generate / limit | upload | upload / generate |",
              "|---|---:|---:|---:|---:|---:|---:|---:|---:|"]
    misses = []
    for kind in ("floor", "surface", "sphere", "cylinder", "torus"):
        for n in (4, 20, 80):
            key = f"{kind}/{n}"
            generate = meshes.ns(f"generate/{key}")
            limit = meshes.ns(f"memcpy/{key}")
            upload = meshes.ns(f"upload/{key}")
            run = meshes.find(f"generate/{key}")
            per_vertex = run["per_vertex"] * 1e9
            ratio = generate / limit
            if n == 80 and ratio > 4.0:
                misses.append(f"{kind} ({ratio:.1f}x)")
            lines.append(f"| {kind} | {n} | {int(run['vertices'])} | {duration(generate)} | {per_vertex:.2f} ns | "
                         f"{duration(limit)} | {ratio:.1f}x | {duration(upload)} | {upload / generate:.2f}x |")
    lines += ["",
              "At n = 80 every generator should stay within 4x of its limit: "
              + ("all do." if not misses else "missed by " + ", ".join(misses) + ".")]

    surface_limit = meshes.ns("memcpy/surface/80")
    batches = sorted((int(name.split("/")[1].split("/")[0]), run) for name, run in meshes.runs.items()
                     if name.startswith("surface_batch/"))
    scalar_ns = next(meshes.ns(f"surface_batch/{width}") for width, _ in batches if width == 1)
    lines += ["", "### The surface's normals, several at a time", "",
              "Every unit normal of the surface costs a square root and three divisions in double precision. The "
              "generator forms the normals of a spoke two at a time with SSE2 (which every x86-64 processor has), with "
              "the same operations in the same order, so both widths write the same bits; `GenerateSurfaceMesh` takes "
              "the widest the build supports. The surface at n = 80 with each width:",
              "", "| normals at once | generate | per vertex | generate / limit | speed-up over one at a time |",
              "|---:|---:|---:|---:|---:|"]
    for width, run in batches:
        value = meshes.ns(f"surface_batch/{width}")
        lines.append(f"| {width} | {duration(value)} | {run['per_vertex'] * 1e9:.2f} ns | {value / surface_limit:.1f}x | "
                     f"{scalar_ns / value:.2f}x |")
    lines += ["", "Where the speed-up stays small, the processor's divider handles the lanes of a vector division "
              "little faster than as many scalar divisions."]

    ours_sphere = meshes.find("generate/sphere/80")
    lines += ["", "### A peer: assimp's sphere", "",
              "`Assimp::StandardShapes::MakeSphere` (libassimp, as Debian ships it) subdivides an icosahedron `tess` "
              "times and pushes it out onto the unit sphere. The meshes differ: assimp writes a triangle soup of "
              "positions only, three vertices of its own per triangle, with no normals and no indices, into a "
              "`std::vector` kept between runs; the sphere here is a latitude-longitude grid whose vertices, each with "
              "its normal, are shared by up to six triangles through 32-bit indices. Per vertex therefore favours "
              "assimp's soup (it writes 3 floats a vertex, the sphere 6 and about 6 indices); per triangle favours "
              "the shared grid.", "",
              "| mesh | vertices | triangles | generate | per vertex | per triangle |", "|---|---:|---:|---:|---:|---:|"]
    sphere_ns = meshes.ns("generate/sphere/80")
    sphere_triangles = 2 * 80 * (80 - 1)
    lines.append(f"| sphere, n = 80 (this program) | {int(ours_sphere['vertices'])} | {sphere_triangles} | "
                 f"{duration(sphere_ns)} | {ours_sphere['per_vertex'] * 1e9:.2f} ns | "
                 f"{sphere_ns / sphere_triangles:.2f} ns |")
    for tess in (3, 4):
        peer = meshes.find(f"peer/assimp_sphere/{tess}")
        peer_ns = meshes.ns(f"peer/assimp_sphere/{tess}")
        lines.append(f"| assimp MakeSphere, tess = {tess} | {int(peer['vertices'])} | {int(peer['triangles'])} | "
                     f"{duration(peer_ns)} | {peer['per_vertex'] * 1e9:.2f} ns | "
                     f"{peer_ns / peer['triangles']:.2f} ns |")

    lines += ["", "## Model-view composition", "",
              "One composition as the scene makes it for a bar of the figure: copy the view matrix, translate, "
              "rotate about a unit axis, scale, export 16 floats. The peer is GLM's `dmat4` with `glm::translate`, "
              "`glm::rotate` and `glm::scale`. Two builds of the same benchmark: the project's Release build, and a "
              "consumer built as distributions build one (-O2, no link-time optimisation, the matrix library a "
              "translation unit of its own, compiled at -O2 as well).", "",
              "| build | MatrixR4 | glm::dmat4 | MatrixR4 / GLM |", "|---|---:|---:|---:|"]
    ratios = {}
    for label, build, prefix in (("Release", matrix, "compose"), ("-O2, no LTO", matrix_o2, "compose_o2")):
        ours, peer = build.ns(f"{prefix}/MatrixR4"), build.ns(f"{prefix}/glm_dmat4")
        ratios[label] = ours / peer
        lines.append(f"| {label} | {duration(ours)} | {duration(peer)} | {ours / peer:.2f}x |")
    lines += ["", "Target: at most 1.25x in both builds ("
              + ("met" if all(r <= 1.25 for r in ratios.values()) else "missed") + ")."]

    lines += ["", "## Loading the shader source", "",
              "`GlShaderMgr::LoadShaderSource` into an empty registry, beside reading the same file line by line with "
              "getline and nothing else (the limit).", "",
              "| file | bytes | LoadShaderSource | line read | throughput: ours / limit |", "|---|---:|---:|---:|---:|"]
    for label in ("small", "large"):
        load, read = source.find(f"load/{label}"), source.find(f"read_lines/{label}")
        ratio = load["bytes_per_second"] / read["bytes_per_second"]
        lines.append(f"| {label} | {int(load['file_bytes'])} | {duration(source.ns(f'load/{label}'))} "
                     f"({load['bytes_per_second'] / 1e6:.0f} MB/s) | {duration(source.ns(f'read_lines/{label}'))} "
                     f"({read['bytes_per_second'] / 1e6:.0f} MB/s) | {ratio:.2f} |")
    large_ratio = source.find("load/large")["bytes_per_second"] / source.find("read_lines/large")["bytes_per_second"]
    lines += ["", f"Target on the large file: at least half the limit's throughput "
              f"({'met' if large_ratio >= 0.5 else 'missed'})."]

    lines += ["", "## One frame at n = 80", "",
              "`DrawScene` and then `glFinish`, so that the driver has rasterised the frame (*frame*; *CPU* is the "
              "CPU time of all the process's threads, the driver's rasteriser threads included). *Own code*: the same "
              "`DrawScene` with every GL call it makes replaced by a counting stub, which leaves the program's own "
              "work plus one indirect call per GL call; its allocations are the heap calls (malloc family and operator new) made from the program's code per frame.", "",
              "| mode | frame | CPU | own code | own share of the frame | GL calls | draw calls | allocations |",
              "|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for mode in (0, 1, 2):
        frame, own = frames.find(f"frame/mode:{mode}"), frames.find(f"own_code/mode:{mode}")
        frame_ns, own_ns = frames.ns(f"frame/mode:{mode}"), frames.ns(f"own_code/mode:{mode}")
        lines.append(f"| {mode} | {duration(frame_ns)} | {duration(frames.ns(f'frame/mode:{mode}', 'cpu_time'))} | "
                     f"{duration(own_ns)} | {100 * own_ns / frame_ns:.3f} % | {frame['gl_calls']:.0f} | "
                     f"{frame['draw_calls']:.0f} | {own['allocations']:.0f} |")

    check, first_frame = startup.ns("startup/check_shader_file"), startup.ns("startup/viewer_first_frame")
    lines += ["", "## Checking the shader file beside the viewer's start-up", "",
              "`vellora-glsl --viewer Vellora.glsl` beside the viewer from its start to its first frame "
              "on the virtual display (a preloaded library ends it right after its first buffer swap); each a whole "
              "process, started from the folder that holds the file.", "",
              "| vellora-glsl --viewer | viewer to first frame | check / viewer |", "|---:|---:|---:|",
              f"| {duration(check)} | {duration(first_frame)} | {check / first_frame:.2f} |", "",
              f"Target: at most 0.25 ({'met' if check / first_frame <= 0.25 else 'missed'}). Nearly all of the check is "
              "glslang building its tables of built-in functions for the files' GLSL version, once per run."]
    return lines


def inspector_section(results):
    """The inspector's import and analysis beside assimp's, and the check of the whole model."""
    inspect = results["bench_inspect"]
    lines = ["", "## Model inspector", "",
             "`vellora-inspect` on generated tori of 1 and 2 million triangles, written as binary PLY files with "
             "normals. *Import*: assimp's `ReadFile` with the steps the inspector took before it read PLY files "
             "itself (triangulation, joining identical vertices, sorting by primitive type). *Load*: the inspector's "
             "whole load as it is, by its direct PLY reader, without joining vertices. *Analysis*: every check of one mesh on the loaded arrays, welding, "
             "edges, components, duplicates and self-intersections included. *Assimp's checks*: `aiProcess_ValidateDataStructure | aiProcess_FindDegenerates | "
             "aiProcess_FixInfacingNormals` applied to the imported scene. *Extra memory*: the analysis's peak of "
             "heap memory beyond its input, beside the loaded vertex and index data.", "",
             "| triangles | import | load | analysis | assimp's checks | analysis / import | analysis / checks "
             "| extra memory | loaded data | extra / loaded |",
             "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    faster_than_import, faster_than_checks, memory_ratios = [], [], []
    for millions in (1, 2):
        size = f"{millions}M"
        imp, load, analysis, assimp = (inspect.ms(f"Inspect/{kind}/{size}") for kind in
                                       ("AssimpImport", "InspectorLoad", "Analysis", "AssimpChecks"))
        memory = inspect.find(f"Inspect/Analysis/{size}")
        extra, loaded = memory["extra_peak_bytes"], memory["loaded_bytes"]
        faster_than_import.append(analysis < imp)
        faster_than_checks.append(analysis < assimp)
        memory_ratios.append(extra / loaded)
        lines.append(f"| {millions} million | {imp:.0f} ms | {load:.0f} ms | {analysis:.0f} ms | {assimp:.0f} ms | "
                     f"{analysis / imp:.3f} | {analysis / assimp:.3f} | {extra / 2**20:.1f} MiB | "
                     f"{loaded / 2**20:.1f} MiB | {extra / loaded:.2f} |")
    growth = inspect.ms("Inspect/Analysis/2M") / inspect.ms("Inspect/Analysis/1M")
    worst = max(memory_ratios)
    lines += ["",
              f"Targets: the analysis takes less time than the import and than assimp's checks "
              f"({verdict(all(faster_than_import + faster_than_checks))}); the 2-million model at most 2.3x the "
              f"1-million one (it takes {growth:.2f}x: {verdict(growth <= 2.3)}). Extra memory: at most the loaded "
              f"vertex and index data was the target while the analysis counted normals, windings and edges only "
              f"({verdict(worst <= 1.0)} at {worst:.2f}x); with every check, self-intersections and components "
              f"included, the target is at most 1.5x ({verdict(worst <= 1.5)})."]
    lines += model_check_section(inspect)
    return lines


def model_check_section(inspect):
    """The check of the whole model beside assimp's bare ReadFile."""
    lines = ["", "### The whole model", "",
             "The same tori, checked as the inspector checks a whole model: every check, self-intersections "
             "included, on the loaded meshes as placed by the scene's nodes, on as many threads as the machine has "
             "(at most 16) and on one. *ReadFile*: assimp's `ReadFile` of the same file without any post-processing. "
             "*Extra memory*: the model check's peak of heap memory beyond its input, beside the loaded vertex and "
             "index data.", "",
             "| triangles | ReadFile | model check | one thread | check / ReadFile | extra memory | loaded data "
             "| extra / loaded |",
             "|---:|---:|---:|---:|---:|---:|---:|---:|"]
    faster, memory_within = [], []
    for millions in (1, 2):
        size = f"{millions}M"
        read, check, single = (inspect.ms(f"Inspect/{kind}/{size}") for kind in
                               ("AssimpReadFile", "ModelAnalysis", "ModelAnalysisOneThread"))
        memory = inspect.find(f"Inspect/ModelAnalysis/{size}")
        extra, loaded = memory["extra_peak_bytes"], memory["loaded_bytes"]
        faster.append(check < read)
        memory_within.append(extra <= 1.5 * loaded)
        lines.append(f"| {millions} million | {read:.0f} ms | {check:.0f} ms | {single:.0f} ms | {check / read:.3f} | "
                     f"{extra / 2**20:.1f} MiB | {loaded / 2**20:.1f} MiB | {extra / loaded:.2f} |")
    growth = inspect.ms("Inspect/ModelAnalysis/2M") / inspect.ms("Inspect/ModelAnalysis/1M")
    lines += ["",
              f"Targets: the model check takes less time than `ReadFile` ({verdict(all(faster))}); the 2-million "
              f"model at most 2.3x the 1-million one (it takes {growth:.2f}x: {verdict(growth <= 2.3)}); extra "
              f"memory at most 1.5x the loaded vertex and index data ({verdict(all(memory_within))})."]
    lines += crowded_model_section(inspect)
    return lines


def crowded_model_section(inspect):
    """A model of one stack of copies, which once made the self-intersection search quadratic."""
    load, check = (inspect.ms(f"Inspect/{kind}/600k") for kind in ("CrowdedLoad", "CrowdedModelAnalysis"))
    return ["",
            "A crowded model: a binary STL of the same 1000 torus triangles stacked 600 times "
            "(`Inspect/CrowdedLoad/600k`, `Inspect/CrowdedModelAnalysis/600k`), the inspector's whole load beside the "
            "model check with every check. Triangles of the same three points are searched for self-intersections "
            "as one, so the stack costs about what ordinary input of its size does (before that, each cell of the "
            "search held 600 copies of its triangles and the check took 34 s).", "",
            "| triangles | load | model check |", "|---:|---:|---:|",
            f"| 600 thousand | {load:.0f} ms | {check:.0f} ms |"]


def large_models_section(results):
    """Large models end to end: the real inspector beside assimp's bare import and admesh."""
    large, readers = results["bench_large_models"], results["bench_model_readers"]
    lines = ["", "## Large models", "",
             "The real `vellora-inspect --json FILE` on generated UV spheres with normals, from its start to its end "
             "(*inspect*), beside assimp's bare `ReadFile` of the same file (no post-processing, in the benchmark's "
             "process, the file in the page cache) and, for STL, beside `admesh -e FILE` (Debian's admesh, a process "
             "as well). PLY and STL files are read by the inspector's direct readers; the analysis runs every check "
             "(self-intersections included) on up to 16 threads. *Peak*: the process's peak resident set (the "
             "kernel's `ru_maxrss`).", "",
             "| file | triangles | size | inspect | assimp ReadFile | inspect / ReadFile | admesh -e | inspect / admesh "
             "| peak | peak / file | admesh's peak | peak / admesh's |",
             "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    figures = {}
    for name, kind, millions in LARGE_MODELS:
        ours = large.find(f"LargeModels/InspectJson/{name}")
        ours_ms, assimp_ms = large.ms(f"LargeModels/InspectJson/{name}"), large.ms(f"LargeModels/AssimpReadFile/{name}")
        row = {"ms": ours_ms, "assimp": assimp_ms, "peak": ours["peak_rss_MB"], "per_file": ours["peak_per_file"]}
        admesh = admesh_peak = "–"
        per_admesh = peak_per_admesh = "–"
        if "STL" in kind:
            peer = large.find(f"LargeModels/Admesh/{name}")
            row["admesh"], row["admesh_peak"] = large.ms(f"LargeModels/Admesh/{name}"), peer["peak_rss_MB"]
            admesh, admesh_peak = f"{row['admesh']:.0f} ms", f"{row['admesh_peak']:.0f} MB"
            per_admesh = f"{ours_ms / row['admesh']:.2f}"
            peak_per_admesh = f"{row['peak'] / row['admesh_peak']:.2f}"
        figures[name] = row
        lines.append(f"| {kind} | {millions} M | {ours['file_MB']:.0f} MB | {ours_ms:.0f} ms | {assimp_ms:.0f} ms | "
                     f"{ours_ms / assimp_ms:.2f} | {admesh} | {per_admesh} | {row['peak']:.0f} MB | "
                     f"{row['per_file']:.2f} | {admesh_peak} | {peak_per_admesh} |")
    ply = [figures["ply_binary_1M"], figures["ply_binary_5M"]]
    stl = [figures["stl_binary_1M"], figures["stl_binary_2M"]]
    ply_time = max(f["ms"] / f["assimp"] for f in ply)
    ply_memory = max(f["per_file"] for f in ply)
    stl_time = max(f["ms"] / f["admesh"] for f in stl)
    stl_memory = max(f["peak"] / f["admesh_peak"] for f in stl)
    growth_time = ply[1]["ms"] / ply[0]["ms"]
    growth_memory = ply[1]["peak"] / ply[0]["peak"]
    first = large.ms("LargeModels/InspectFirstFrame/ply_binary_1M")
    bare = large.ms("LargeModels/BareFirstFrame/ply_binary_1M")
    lines += ["",
              "Targets, binary files (the ASCII rows have none):",
              f"- PLY, 1 and 5 million: inspect at most 0.6x assimp's ReadFile (worst {ply_time:.2f}x: "
              f"{verdict(ply_time <= 0.6)}); peak at most 2.5x the file (worst {ply_memory:.2f}x: "
              f"{verdict(ply_memory <= 2.5)}).",
              f"- STL, 1 and 2 million: inspect no slower than admesh (worst {stl_time:.2f}x: "
              f"{verdict(stl_time <= 1.0)}); peak at most 2x admesh's (worst {stl_memory:.2f}x: "
              f"{verdict(stl_memory <= 2.0)}).",
              f"- Growth from 1 to 5 million (PLY): at most 5.5x in time ({growth_time:.2f}x: "
              f"{verdict(growth_time <= 5.5)}) and in memory ({growth_memory:.2f}x: {verdict(growth_memory <= 5.5)}).",
              "",
              "Where the time goes (measured by hand with a timer around each part, on the 1-million PLY, 15 threads, "
              "with the isolated child's allocator settings, in a busy period when assimp's ReadFile took 190 to 330 ms "
              "instead of about 115): the process start about 9 ms (half of it the dynamic loader binding, at load "
              "time, the symbols of GLEW, draco and libstdc++), the direct reader 11 to 15 ms in a quiet period (about "
              "60 % of it in the kernel, giving its 24 MB of fresh arrays their pages and mapping the file), the "
              "analysis 135 to 165 ms: the self-intersection search about half (its grid a third of that), the edges, "
              "points and components 29 %, the normals 10 % (their sums 5 to 16 ms, mostly the first touch of 12 MB), "
              "welding 6 %. A fresh page costs 1.5 to 3 µs on this machine and a run takes about 17,000 of them, so "
              "every pass that takes memory anew pays for it; the child keeps freed blocks for the next pass. The "
              "generated spheres store their triangles in an order unrelated to their vertices' (each block of 4,096 "
              "triangles uses vertices from nearly the whole range), so the passes by vertex find little of their data "
              "together. Of the 9.3 million pairs of overlapping boxes per million triangles about three quarters "
              "share a point or an edge, so the search has to look at them; a sphere's poles crowd fans of up to 2,142 "
              "thin triangles into single cells, whose pairs all threads take in parts. The peak memory is the "
              "analysis's: an STL file's arrays, a vertex per corner with its normal, are 1.7 times the file before "
              "any check.",
              "",
              "### The window's first frame", "",
              "`vellora-inspect FILE` on the 1-million binary PLY from its start to its first frame on the virtual "
              "display (FirstFrameExit ends it right after its first buffer swap), beside `bench_bare_model_window "
              "FILE`, a bare GLFW and GLEW program that reads the file with the same direct reader, uploads its "
              "positions, normals and triangles and draws them lit, ended the same way.", "",
              "| inspector to first frame | bare program to first frame | inspector / bare |", "|---:|---:|---:|",
              f"| {first:.0f} ms | {bare:.0f} ms | {first / bare:.2f} |", "",
              f"Target: at most 1.5x ({verdict(first / bare <= 1.5)}). The first frame shows the analysis's marks "
              "and the report is printed before the window shows, so the analysis is on the way to it; the rest runs "
              "beside it. The load's child is forked first; a thread takes the arrays back (the child leaves them in "
              "a shared memory file made before the fork, only their size crosses the pipe), analyses them and "
              "prints the report, while the main thread opens the window hidden, builds the programs, uploads the "
              "faces and draws them and the normals taken as sound into the back buffer, each flushed to the "
              "renderer as soon as it is drawn. After the report the marks are drawn over them (the whole frame "
              "again when a normal turned out broken), then the window is shown. Measured by hand with a timer "
              "around each part, on a quiet machine: the window and its context are ready 73 to 82 ms after the "
              "start, the faces are drawn by 170 to 185 ms and the provisional normal lines by 225 to 250 ms (the "
              "renderer's vertex stage runs on the drawing thread: about 80 ms for the faces and 55 for the lines); "
              "on the other way the arrays are back at 61 to 83 ms and the report is printed at 170 to 200 ms, so on "
              "a quiet machine the drawing is the longer way. Then the marks and the frame take under a millisecond "
              "for this sphere: the lines drawn ahead are kept where the report shows no broken normal, bad edge or "
              "point (they are then exactly the analysed ones), else they are built again with their flags (6 to 13 "
              "ms more). On a busy machine the analysis's way is the longer "
              "one. The peak resident set (about 300 MB) "
              "is above the report's, as the GL context and its buffers live while the analysis does.",
              "",
              "### The readers alone", "",
              "`bench_model_readers`: the direct reader and assimp's bare `ReadFile` into memory, in one process, "
              "beside reading the file's bytes; *first read*: one read that pays for its pages, and the peak resident "
              "set it added per byte of the file.", "",
              "| file | direct | assimp ReadFile | file bytes | direct / assimp | direct: first read | direct: peak / file "
              "| assimp: peak / file |", "|---|---:|---:|---:|---:|---:|---:|---:|"]
    for name, kind, millions in LARGE_MODELS:
        direct, assimp = readers.find(f"ModelReaders/Direct/{name}"), readers.find(f"ModelReaders/AssimpBare/{name}")
        direct_ms, assimp_ms = readers.ms(f"ModelReaders/Direct/{name}"), readers.ms(f"ModelReaders/AssimpBare/{name}")
        lines.append(f"| {kind}, {millions} M | {direct_ms:.0f} ms | {assimp_ms:.0f} ms | "
                     f"{readers.ms(f'ModelReaders/FileBytes/{name}'):.0f} ms | {direct_ms / assimp_ms:.2f} | "
                     f"{direct['first_read_ms']:.0f} ms | {direct['peak_per_file']:.2f} | "
                     f"{assimp['peak_per_file']:.2f} |")
    lines += ["",
              "OBJ files stay with assimp: Debian's tinyobjloader read a 1-million-triangle OBJ (86 MB) in 430 ms "
              "and 192 MB, assimp's bare ReadFile in 535 ms and 319 MB, only 1.25x faster, too little for a "
              "second OBJ reader whose results would have to match assimp's (measured once by hand, not part of "
              "this run)."]
    return lines


def start_to_first_frame(program, model):
    """Seconds from starting the program to its window first showing a picture, and the
    time one screenshot took (the measurement's resolution). The window is the one of
    this process, found by its id as well as its title."""
    title = "^Vellora Inspect: " + model.name + "$"
    start = time.monotonic()
    proc = subprocess.Popen([program, str(model)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    window = ""
    try:
        while not window:
            if proc.poll() is not None or time.monotonic() - start > 120:
                raise SystemExit(f"vellora-inspect showed no window for {model}")
            found = subprocess.run(["xdotool", "search", "--all", "--pid", str(proc.pid), "--name", title],
                                   capture_output=True, text=True)
            window = found.stdout.split("\n")[0]
        while True:
            shot_start = time.monotonic()
            shot = subprocess.run(["import", "-window", window, "-depth", "8", "rgb:-"], capture_output=True).stdout
            # The window is one colour until the first frame is in.
            if shot and shot != shot[:3] * (len(shot) // 3):
                return time.monotonic() - start, time.monotonic() - shot_start
            if time.monotonic() - start > 120:
                raise SystemExit(f"vellora-inspect drew no frame for {model}")
    finally:
        subprocess.run(["xdotool", "key", "--window", window or "0", "Escape"], capture_output=True)
        try:
            proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()


def inspector_window_section(results, program, models, repetitions):
    """The inspector's window: the benchmark's phases and the real program's start."""
    ours, viewer = results["bench_inspect_window"], results["bench_frame"]
    viewer_frames = [viewer.ms(f"frame/mode:{mode}") for mode in (0, 1, 2)]
    lines = ["", "## The inspector's window", "",
             "`vellora-inspect FILE` on UV spheres of 1 and 2 million triangles with every tenth normal turned "
             "inward (binary PLY), at the window's starting size of 1024 × 768, filled, back faces culled. *Start to "
             "first frame*: the real program started on this display until its window first shows a picture, found "
             "by taking screenshots (the last column gives one screenshot's time, the measurement's resolution; "
             f"median of {repetitions} runs). The phases are the benchmark's, in one process without the process "
             "start and the window's creation: the load (the direct PLY reader), the analysis, the window's geometry and normal "
             "lines, then the shader build, the upload and one frame to `glFinish`. *Frame*: one frame of the open "
             "window and `glFinish`, with every normal shown and with none.", "",
             "| triangles | start to first frame | screenshot | load | analysis | geometry | upload and first frame "
             "| frame | frame, no normals |",
             "|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for millions in (1, 2):
        size = f"triangles:{millions}M"
        first = ours.find(f"first_frame/{size}")
        timed = [start_to_first_frame(program, models / f"sphere_{millions}m.ply") for _ in range(repetitions)]
        real = statistics.median(t for t, _ in timed)
        shot = statistics.median(s for _, s in timed)
        lines.append(f"| {millions} M | {real:.2f} s | {shot * 1e3:.0f} ms | {first['import_s']:.2f} s | "
                     f"{first['analysis_s'] * 1e3:.0f} ms | {first['geometry_s'] * 1e3:.0f} ms | "
                     f"{first['upload_and_draw_s'] * 1e3:.0f} ms | {ours.ms(f'frame/{size}/normals:all'):.0f} ms | "
                     f"{ours.ms(f'frame/{size}/normals:none'):.0f} ms |")
    lines += ["",
              f"Beside it, the viewer's frame at resolution 80 took {min(viewer_frames):.1f} to "
              f"{max(viewer_frames):.1f} ms in this run (its three normal-display modes). The inspector draws only "
              "when something changes and draws one frame for all the input that arrived meanwhile, so a slow frame "
              "never queues up mouse movement."]
    return lines


def main(argv):
    results_dir, cmake_cache, output, program, models, repetitions = argv[1:7]
    results = load_results(Path(results_dir))
    lines = viewer_sections(results, Path(cmake_cache))
    lines += inspector_section(results)
    lines += inspector_window_section(results, program, Path(models), int(repetitions))
    lines += large_models_section(results)
    lines += batch_section(program, min(int(repetitions), 3))
    output = Path(output)
    output.parent.mkdir(parents=True, exist_ok=True)
    output.write_text("\n".join(lines) + "\n")
    print(f"wrote {output}")


if __name__ == "__main__":
    main(sys.argv)
