"""Times vellora-inspect over trees of model files, the real program end to end.

    python3 bench_batch.py PROGRAM [REPETITIONS]

prints the section of docs/performance.md on checking many files (bench_report.py
calls batch_section). Two trees are made in a temporary folder: copies of Debian's
assimp-testmodels (at least 500 model files), checked with --jobs 1 and --jobs 8,
and 500 tiny binary PLY files of one triangle, checked with --jobs 1, whose time per
file bounds what isolating a file costs (fork, pipes, the child's import and
analysis, its result read back).
"""
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

MODELS = Path("/usr/share/assimp/models")
MIN_FILES = 500
TINY_FILES = 500


def tiny_ply():
    header = (b"ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
              b"property float z\nelement face 1\nproperty list uchar uint vertex_indices\nend_header\n")
    vertices = struct.pack("<9f", 0, 0, 0, 1, 0, 0, 0, 1, 0)
    return header + vertices + struct.pack("<B3I", 3, 0, 1, 2)


def model_count(program, tree):
    done = subprocess.run([program, "--format", "jsonl", "--jobs", "8", str(tree)], capture_output=True, text=True)
    return done.stdout.count("\n")


def make_trees(folder, program):
    copies = folder / "copies"
    copies.mkdir()
    shutil.copytree(MODELS, copies / "copy1")
    per_copy = model_count(program, copies)
    count = 1
    while count * per_copy < MIN_FILES:
        count += 1
        shutil.copytree(MODELS, copies / f"copy{count}")
    tiny = folder / "tiny"
    tiny.mkdir()
    body = tiny_ply()
    for i in range(TINY_FILES):
        (tiny / f"t{i:04d}.ply").write_bytes(body)
    return copies, count * per_copy, tiny


def seconds(program, tree, jobs):
    start = time.monotonic()
    subprocess.run([program, "--report", "--quiet", "--jobs", str(jobs), str(tree)], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return time.monotonic() - start


def median_seconds(program, tree, jobs, repetitions):
    return statistics.median(seconds(program, tree, jobs) for _ in range(repetitions))


def batch_section(program, repetitions):
    if not MODELS.is_dir():
        return ["", "## Checking many files, the real program", "", f"Not measured: {MODELS} is missing."]
    with tempfile.TemporaryDirectory(prefix="vellora-bench-batch-") as name:
        copies, files, tiny = make_trees(Path(name), program)
        one = median_seconds(program, copies, 1, repetitions)
        eight = median_seconds(program, copies, 8, repetitions)
        tiny_run = median_seconds(program, tiny, 1, repetitions)
        single = median_seconds(program, tiny / "t0000.ply", 1, repetitions)
    per_file_ms = (tiny_run - single) / (TINY_FILES - 1) * 1e3
    speedup = one / eight
    load = os.getloadavg()[0]
    return ["", "## Checking many files, the real program", "",
            f"`vellora-inspect --report --quiet --jobs N TREE`, started and timed end to end (median of "
            f"{repetitions} runs, load average {load:.1f} at the end). *Tree*: {files} model files, copies of "
            "Debian's assimp-testmodels (every format assimp reads, files that fail included). *Tiny files*: "
            f"{TINY_FILES} binary PLY files of one triangle with 1 job; the time per file beyond a run of one file "
            "is all a file costs, isolation included.", "",
            "| tree, 1 job | tree, 8 jobs | speed-up | tiny files, 1 job | per tiny file |",
            "|---:|---:|---:|---:|---:|",
            f"| {one:.2f} s | {eight:.2f} s | {speedup:.1f}x | {tiny_run:.2f} s | {per_file_ms:.2f} ms |", "",
            f"Targets: 8 jobs at least 5x faster than 1 ({'met' if speedup >= 5 else 'missed'}); isolation at "
            f"most 5 ms a tiny file ({'met' if per_file_ms <= 5 else 'missed'}, the whole check of the file "
            "counted)."]


if __name__ == "__main__":
    print("\n".join(batch_section(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 3)))
