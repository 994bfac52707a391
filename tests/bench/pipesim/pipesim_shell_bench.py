#!/usr/bin/env python3
"""Shell time of pipesim per frame set and its peak RSS, and the time of the
parameter loaders' per-frame steps.

Generates a 1920x1080 12-bit single-exposure RAW of 30 frames and a page with a
12-module flow of header-only fake modules, one AWB loop per frame set and the
CONV422 fake writing the gain table, no dumps; runs pipesim_fakes (Release,
no sanitizers) on it, warm cache, once over one frame set and once over all 30,
and prints the milliseconds per frame set (the difference over the 29 extra
sets, so the one-off start and set-up are not counted) and the peak resident
size against the budget.

Then the same flow with a full configuration: an IqStudio-shaped config.html,
the shipped default pages behind it, seven LSC tables and two LSC2 lights, with
AWB off and on; the difference to the shell-only run is the loaders' per-frame
time. A run without the LSC list gives the LSC map's share apart.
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
LOADER_BUDGET_MS = 30.0
FLOW = ["BLC", "DPC", "LSC2", "AWBG", "GIC", "VXDM", "CTK", "VXGAMMA", "CSM", "CONV422", "VXCNR", "Y_NR"]


def html_table(name, rows):
    body = "".join("<tr>" + "".join(f"<td>{c}</td>" for c in r) + "</tr>\n" for r in rows)
    return f'<table name="{name}"><tbody>{body}</tbody></table>'


def page(awb_on=True, full=False):
    rows = [["module", "pipeline_en", "version", "dbgpng", "dbgyuv"]]
    rows += [[m, "enable", "V1", "close", "close"] for m in FLOW]
    awb = ('<div id="STAT3A_AWB" name="ispmodule">' + html_table("frameChoose", [["0"]]) +
           html_table("stat3AawbEnable", [["1" if awb_on else "0"]]) +
           html_table("loopNumPerFrame", [["1"]]) + "</div>")
    extra = ""
    if full:
        # The sections IqStudio writes that these loaders read; the rest comes from config_full.html.
        isos = ["ISO"] + [str(50 << k) for k in range(14)]
        extra = ('<div id="BLC" name="ispmodule">' +
                 html_table("black_level", [["R_BLACK_LEVEL", 64], ["GR_BLACK_LEVEL", 64],
                                            ["GB_BLACK_LEVEL", 64], ["B_BLACK_LEVEL", 64]]) + "</div>" +
                 '<div id="DPCC" name="ispmodule">' +
                 html_table("sw_dpcc_mode", [isos, ["mode_vx_0_img_1"] + ["1"] * 14]) + "</div>" +
                 '<div id="LSC" name="ispmodule">' + html_table("LSC_param_path", [["LSC", "lsc\\list.txt"]]) +
                 html_table("LSC2_param_path", [["LSC2", "lsc2\\calib.txt"]]) + "</div>")
    return ('<div id="isp_parameters"><div id="PipeLine" name="ispmodule">' + html_table("pipeline", rows) +
            "</div>" + awb + extra + "</div>\n")


def write_shading(cfg, with_lsc=True):
    os.makedirs(os.path.join(cfg, "lsc"), exist_ok=True)
    os.makedirs(os.path.join(cfg, "lsc2"), exist_ok=True)
    if with_lsc:
        with open(os.path.join(cfg, "lsc", "list.txt"), "w") as f:
            for i in range(7):
                f.write(f"L{i} {1.0 + i / 8:.3f} {2.0 - i / 8:.3f} lsc\\t{i}.txt\n")
                with open(os.path.join(cfg, "lsc", f"t{i}.txt"), "w") as t:
                    for k in range(144):
                        v = 1024 + 4 * k + 10 * i
                        t.write(f"{v} {v} {v} {v}\n")
    with open(os.path.join(cfg, "lsc2", "calib.txt"), "w") as f:
        f.write("//light_num 2\n//rgain-bgain\n1.4 1.6\n2.0 1.1\n//lightname-path\n")
        for j in range(4):
            f.write(f"T{j}_{100 - 30 * (j % 2)} lsc2/t{j}.txt\n")
        f.write("//lsc2-damp-enable 1\n")
    for j in range(4):
        with open(os.path.join(cfg, "lsc2", f"t{j}.txt"), "w") as t:
            t.write("LSC_SECT_SIZE_X = [120 120 120 120 120 120 120 120]\n"
                    "LSC_SECT_SIZE_Y = [68 68 68 68 68 68 68 68]\n"
                    f"LSC_Compensation_Percentage = {100 - 30 * (j % 2)}\n")
            for kind in ("red", "greenAtRedLine", "greenAtBlueLine", "blue"):
                values = ", ".join(str(1024 + k + j) for k in range(289))
                t.write(f"LSC_SAMPLES_{kind} = [ {values} ];\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True, help="Release pipesim_fakes")
    parser.add_argument("--pages", help="folder of the shipped config_full.html and config_v2.html "
                        "(default: <build>/bin/pipesim_data beside the program's tests/bin)")
    args = parser.parse_args()
    pages = args.pages or os.path.join(os.path.dirname(os.path.abspath(args.bin)), "..", "..", "bin", "pipesim_data")
    work = tempfile.mkdtemp(prefix="pipesim_bench_")
    try:
        os.makedirs(os.path.join(work, "cfg"))
        with open(os.path.join(work, "cfg", "config.html"), "w") as f:
            f.write(page(awb_on=True))
        name = f"bench_{WIDTH}_{HEIGHT}_12_0_400_20_1500_1700.raw"
        row = b"".join(((x * 3) % 4096).to_bytes(2, "little") for x in range(WIDTH))
        with open(os.path.join(work, name), "wb") as f:
            block = row * HEIGHT
            for _ in range(FRAMES):
                f.write(block)
        env = dict(os.environ, PIPESIM_FAKES_HEADER_ONLY="1")

        def timed(frame_end, cfg="cfg"):
            start = time.perf_counter()
            done = subprocess.run([args.bin, name, cfg, "-frame_end", str(frame_end)], cwd=work, env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            if done.returncode != 0:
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

        def per_set(cfg):
            timed(FRAMES, cfg)
            one_set = min(timed(1, cfg) for _ in range(3))
            all_sets = min(timed(FRAMES, cfg) for _ in range(3))
            return (all_sets - one_set) * 1000.0 / (FRAMES - 1)

        results = {}
        for label, awb_on, with_lsc in (("AWB off", False, True), ("AWB on", True, True),
                                        ("AWB off, no LSC list", False, False)):
            cfg = os.path.join(work, "full_" + label.replace(" ", "_").replace(",", ""))
            os.makedirs(cfg)
            for shipped in ("config_full.html", "config_v2.html"):
                shutil.copy(os.path.join(pages, shipped), cfg)
            with open(os.path.join(cfg, "config.html"), "w") as f:
                f.write(page(awb_on=awb_on, full=True) if with_lsc else
                        page(awb_on=awb_on, full=True).replace("lsc\\list.txt", "lsc\\none.txt"))
            write_shading(cfg, with_lsc)
            results[label] = per_set(os.path.basename(cfg))
        shell = {True: ms, False: None}
        # The shell-only run above has AWB on; measure it with AWB off too.
        with open(os.path.join(work, "cfg", "config.html"), "w") as f:
            f.write(page(awb_on=False))
        shell[False] = per_set("cfg")
        for label, value in results.items():
            base = shell["AWB on" == label]
            extra = value - base
            print(f"loaders, {label}: {value:.2f} ms per frame set, {extra:.2f} ms over the shell-only run "
                  f"(budget {LOADER_BUDGET_MS:.0f} ms) {'OK' if extra <= LOADER_BUDGET_MS else 'OVER'}")
        print(f"LSC map and blend: {results['AWB off'] - results['AWB off, no LSC list']:.2f} ms per frame set")
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
