#!/usr/bin/env python3
"""Shell time of pipesim per frame set and its peak RSS.

Generates a 1920x1080 12-bit single-exposure RAW of 30 frames and a page with a
12-module flow of header-only fake modules, one AWB loop per frame set and the
CONV422 fake writing the gain table, no dumps; runs pipesim_fakes (Release,
no sanitizers) on it, warm cache, once over one frame set and once over all 30,
and prints the milliseconds per frame set (the difference over the 29 extra
sets, so the one-off start and set-up are not counted) and the peak resident
size against the budget.
"""
import argparse
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

WIDTH, HEIGHT, FRAMES = 1920, 1080, 30
BUDGET_MS, BUDGET_MB = 15.0, 256.0
FLOW = ["BLC", "DPC", "LSC2", "AWBG", "GIC", "VXDM", "CTK", "VXGAMMA", "CSM", "CONV422", "VXCNR", "Y_NR"]


def page():
    rows = [["module", "pipeline_en", "version", "dbgpng", "dbgyuv"]]
    rows += [[m, "enable", "V1", "close", "close"] for m in FLOW]
    table = "".join("<tr>" + "".join(f"<td>{c}</td>" for c in r) + "</tr>\n" for r in rows)
    awb = ('<div id="STAT3A_AWB" name="ispmodule">'
           '<table name="stat3AawbEnable"><tbody><tr><td>1</td></tr></tbody></table>'
           '<table name="loopNumPerFrame"><tbody><tr><td>1</td></tr></tbody></table></div>')
    return ('<div id="isp_parameters"><div id="PipeLine" name="ispmodule"><table name="pipeline"><tbody>'
            + table + "</tbody></table></div>" + awb + "</div>\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True, help="Release pipesim_fakes")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="pipesim_bench_")
    try:
        os.makedirs(os.path.join(work, "cfg"))
        with open(os.path.join(work, "cfg", "config.html"), "w") as f:
            f.write(page())
        name = f"bench_{WIDTH}_{HEIGHT}_12_0_400_20_1500_1700.raw"
        row = b"".join(((x * 3) % 4096).to_bytes(2, "little") for x in range(WIDTH))
        with open(os.path.join(work, name), "wb") as f:
            block = row * HEIGHT
            for _ in range(FRAMES):
                f.write(block)
        env = dict(os.environ, PIPESIM_FAKES_HEADER_ONLY="1")

        def timed(frame_end):
            start = time.perf_counter()
            done = subprocess.run([args.bin, name, "cfg", "-frame_end", str(frame_end)], cwd=work, env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            if done.returncode != 1:
                sys.stderr.write(done.stderr.decode(errors="replace"))
                raise SystemExit(f"pipesim_fakes exited with {done.returncode}")
            return time.perf_counter() - start

        timed(FRAMES)  # warms the cache
        one = min(timed(1) for _ in range(3))
        full = min(timed(FRAMES) for _ in range(3))
        elapsed = full - one
        peak_mb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024.0
        ms = elapsed * 1000.0 / (FRAMES - 1)
        print(f"frame sets: {FRAMES} of {WIDTH}x{HEIGHT} 12-bit, {len(FLOW)} modules, 1 AWB loop; "
              f"whole run {full * 1000.0:.0f} ms, one frame set {one * 1000.0:.0f} ms")
        print(f"shell time: {ms:.2f} ms per frame set (budget {BUDGET_MS:.0f} ms) "
              f"{'OK' if ms <= BUDGET_MS else 'OVER'}")
        print(f"peak RSS:   {peak_mb:.1f} MB (budget {BUDGET_MB:.0f} MB) "
              f"{'OK' if peak_mb <= BUDGET_MB else 'OVER'}")
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
