#!/usr/bin/env python3
"""Whole-process benchmark of pipesim against a plain OpenCV reference process.

Writes one realistic 12-bit RGGB capture per frame size (colour chart,
gradients, fine texture, shot and read noise, fixed seed; named as pipesim
reads captures), then runs, each pinned with taskset to 1 and to 4 CPUs of the
ones this process may use:
  - pipesim over the example pages (the README's run: the 14 stages of the
    example flow, a PNG and a 4:2:2 YUV file), the program ./run.sh builds;
  - opencv_reference_process on one thread (black level, white balance,
    bilinear demosaic, 3x3 colour matrix, sRGB curve, RGB to YUV, bilateral
    filter on luma, unsharp mask, PNG).
Prints the median wall time of each, their ratio against the budget and the
peak resident size of each process, then the hashes of pipesim's outputs (the
YUV file's bytes and the PNG's decoded pixels) per row, which must agree
between CPU counts. A pipesim run that fails is a failed row, not an error.

Run by hand, on a quiet machine if you can:
  <build>/tests/bench/pipesim_process/run_pipesim_process_bench.sh
      [--sizes 1920x1080,3840x2160] [--cpus 0-3] [--runs 3] [--keep DIR]
"""
import argparse
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# Wall time of pipesim over the reference's (one thread) per (size, CPUs); None: reported only.
RATIO_BUDGET = {("1920x1080", 4): 3.0, ("1920x1080", 1): 6.0, ("3840x2160", 4): 3.0}
RSS_BUDGET_MIB = {"1920x1080": 205.0}  # df71dea: 204 MiB


def parse_cpu_list(text):
    cpus = []
    for part in text.split(","):
        if "-" in part:
            a, b = part.split("-")
            cpus.extend(range(int(a), int(b) + 1))
        elif part:
            cpus.append(int(part))
    return cpus


def timed_run(command, cwd, log_path):
    """Runs command; returns (exit status, wall seconds, peak RSS in MiB)."""
    with open(log_path, "wb") as log:
        start = time.perf_counter()
        child = subprocess.Popen(command, cwd=cwd, stdout=log, stderr=subprocess.STDOUT)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    return child.returncode, wall, usage.ru_maxrss / 1024.0


def last_line(path):
    with open(path, "rb") as f:
        lines = [l.strip() for l in f.read().decode("latin-1").splitlines() if l.strip()]
    return lines[-1] if lines else "(no output)"


def file_hash(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()[:16]


def pixel_hash(tool, path):
    out = subprocess.run([tool, "--pixels", path], capture_output=True, text=True)
    return out.stdout.strip() if out.returncode == 0 else "undecodable"


class Row:
    def __init__(self, size, cpus):
        self.size, self.cpus = size, cpus
        self.sim = []  # (status, wall, rss)
        self.ref = []
        self.failure = ""
        self.outputs = ""


def median_wall(runs):
    return statistics.median(r[1] for r in runs)


def run_row(args, row, cpu_set, work, capture):
    pin = ["taskset", "-c", ",".join(str(c) for c in cpu_set)]
    folder = os.path.join(work, f"{row.size}_{row.cpus}cpu")
    os.makedirs(folder, exist_ok=True)
    # Relative, as a user names a capture beside the folder pipesim runs in.
    raw = os.path.join("..", row.size, capture)
    for _ in range(args.runs):
        shutil.rmtree(os.path.join(folder, "result"), ignore_errors=True)
        log = os.path.join(folder, "pipesim.txt")
        status, wall, rss = timed_run(pin + [args.pipesim, raw, args.pages, "-o", "result"], folder, log)
        row.sim.append((status, wall, rss))
        if status != 0:
            row.failure = f"exit {status}: {last_line(log)}"
            break
        log = os.path.join(folder, "reference.txt")
        ref = timed_run(pin + [args.reference, raw, os.path.join(folder, "reference.png")], folder, log)
        if ref[0] != 0:
            row.failure = f"reference exit {ref[0]}: {last_line(log)}"
            break
        row.ref.append(ref)
    if row.failure:
        return
    result = os.path.join(folder, "result")
    names = sorted(os.listdir(result))
    yuv = [n for n in names if n.endswith(".yuv")]
    png = [n for n in names if n.endswith(".png")]
    row.outputs = " ".join([f"yuv {file_hash(os.path.join(result, n))}" for n in yuv] +
                           [f"png pixels {pixel_hash(args.capture_tool, os.path.join(result, n))}" for n in png])


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--pipesim", required=True)
    p.add_argument("--pages", required=True, help="pipesim's configuration folder (the example pages)")
    p.add_argument("--capture-tool", required=True)
    p.add_argument("--reference", required=True)
    p.add_argument("--sizes", default="1920x1080,3840x2160")
    p.add_argument("--cpus", default="", help="CPUs to pin to (default: the first 4 this process may use)")
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--keep", default="", help="keep captures, logs and outputs in this folder")
    args = p.parse_args()
    for path in (args.pipesim, args.capture_tool, args.reference):
        if not os.access(path, os.X_OK):
            sys.exit(f"not a program: {path} (build it first; pipesim comes from ./run.sh's build/)")
    allowed = parse_cpu_list(args.cpus) if args.cpus else sorted(os.sched_getaffinity(0))
    if len(allowed) < 4:
        sys.exit(f"need 4 CPUs to pin to, have {allowed}")

    work = args.keep or tempfile.mkdtemp(prefix="pipesim_process_")
    os.makedirs(work, exist_ok=True)
    rows = []
    try:
        for size in args.sizes.split(","):
            os.makedirs(os.path.join(work, size), exist_ok=True)
            made = subprocess.run([args.capture_tool, size, os.path.join(work, size)], capture_output=True,
                                  text=True)
            if made.returncode != 0:
                sys.exit(f"capture {size}: {made.stderr.strip()}")
            capture = made.stdout.strip()
            for cpus in (1, 4):
                row = Row(size, cpus)
                run_row(args, row, allowed[:cpus], work, capture)
                rows.append(row)
                print(f"  ran {size} on {cpus} CPU(s)", file=sys.stderr)
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)

    print(f"pipesim {args.pipesim}, pages {args.pages}; reference on one thread; "
          f"median of {args.runs} run(s), CPUs {allowed[:4]}, load average {os.getloadavg()[0]:.1f}")
    print(f"{'size':<10} {'CPUs':>4} | {'pipesim s':>9} {'RSS MiB':>8} | {'reference s':>11} {'RSS MiB':>8} | "
          f"{'ratio':>6} {'budget':>6}  {'RSS budget':>10}")
    for row in rows:
        head = f"{row.size:<10} {row.cpus:>4} |"
        if row.failure:
            print(f"{head} failed: {row.failure}")
            continue
        sim, ref = median_wall(row.sim), median_wall(row.ref)
        sim_rss, ref_rss = max(r[2] for r in row.sim), max(r[2] for r in row.ref)
        ratio = sim / ref
        budget = RATIO_BUDGET.get((row.size, row.cpus))
        verdict = f"{budget:>5.1f}x {'ok' if ratio <= budget else 'OVER'}" if budget else f"{'-':>6}"
        rss_budget = RSS_BUDGET_MIB.get(row.size)
        rss_verdict = f"{rss_budget:.0f} {'ok' if sim_rss <= rss_budget else 'OVER'}" if rss_budget else "-"
        print(f"{head} {sim:>9.2f} {sim_rss:>8.0f} | {ref:>11.2f} {ref_rss:>8.0f} | {ratio:>5.1f}x {verdict}"
              f"  {rss_verdict:>10}")
    print("pipesim outputs (the same on every CPU count):")
    for row in rows:
        if not row.failure:
            print(f"  {row.size} {row.cpus} CPU(s): {row.outputs}")
    return 0 if all(not r.failure for r in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
