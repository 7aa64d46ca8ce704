#!/usr/bin/python3
# Runs the script benchmark's three workloads in this engine, Tcl and Lua, each process pinned to one core, and prints the medians of their CPU times side by side.
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
# workload name in the peers' scripts -> Google Benchmark case of script_bench
WORKLOADS = [
    ("loopadd", "peerloopadd", "loop i 1000000 [x = (+ $x 1)]"),
    ("aliascall", "peeraliascall", "f 1 2 3, f = [+ $arg1 (+ $arg2 $arg3)]"),
    ("emptyloop", "peeremptyloop", "loop i 1000000 []"),
]


def pinned(cpu, command):
    return ["taskset", "-c", str(cpu)] + command


def runengine(bench, case, cpu):
    """One process of script_bench running one workload: its CPU milliseconds.
    The tiny minimum time makes it one timed run after the benchmark's own
    untimed one, as the peers' scripts do, so that every engine meets the
    machine's load alike and is timed by the same clock."""
    out = subprocess.run(pinned(cpu, [bench, "--benchmark_filter=^" + case + "$", "--benchmark_format=json", "--benchmark_min_time=0.001"]),
                         check=True, capture_output=True, text=True).stdout
    for b in json.loads(out)["benchmarks"]:
        if b.get("error_occurred"):
            sys.exit("script_bench: %s: %s" % (b["name"], b.get("error_message", "failed")))
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        return b["cpu_time"] * scale
    sys.exit("script_bench has no case %s" % case)


def runpeer(command, script, name, cpu):
    out = subprocess.run(pinned(cpu, [command, os.path.join(HERE, script), name]), check=True, capture_output=True, text=True).stdout
    return float(out.strip())


def main():
    parser = argparse.ArgumentParser(description="The script workloads in this engine, Tcl 8.6 and Lua 5.4, side by side.")
    parser.add_argument("--bench", default=os.path.join(HERE, "..", "..", "build-bench", "bench", "script_bench"), help="the script_bench program (Release build)")
    parser.add_argument("--runs", type=int, default=11, help="runs of each process; the median is shown")
    parser.add_argument("--cpu", type=int, default=os.cpu_count() - 1, help="the core every process is pinned to")
    parser.add_argument("--before", help="another script_bench (an older build) to show beside this one")
    args = parser.parse_args()

    peers = [("tcl", "tclsh8.6", "workloads.tcl"), ("lua", "lua5.4", "workloads.lua")]
    for _, command, _ in peers:
        if not shutil.which(command):
            sys.exit("%s is missing: sh bench/peers/deps.sh installs it" % command)
    if not os.access(args.bench, os.X_OK):
        sys.exit("%s is missing: configure with -DBUILD_BENCH=ON and build script_bench" % args.bench)

    engines = ("before", "this", "tcl", "lua") if args.before else ("this", "tcl", "lua")
    samples = {(engine, name): [] for engine in engines for name, _, _ in WORKLOADS}
    # the engines take turns on each workload in every run, so that they meet
    # the machine's load alike
    for _ in range(args.runs):
        for name, case, _ in WORKLOADS:
            samples[("this", name)].append(runengine(args.bench, case, args.cpu))
            if args.before:
                samples[("before", name)].append(runengine(args.before, case, args.cpu))
            for engine, command, script in peers:
                samples[(engine, name)].append(runpeer(command, script, name, args.cpu))

    print("medians of %d runs, pinned to core %d, CPU milliseconds for 10^6 iterations (each after an untimed run)" % (args.runs, args.cpu))
    before = ("%10s" % "before") if args.before else ""
    print("%-10s %s%10s %10s %10s %10s %10s" % ("workload", before, "this", "tcl", "lua", "this/tcl", "this/lua"))
    for name, _, text in WORKLOADS:
        this, tcl, lua = (statistics.median(samples[(engine, name)]) for engine in ("this", "tcl", "lua"))
        before = ("%10.2f" % statistics.median(samples[("before", name)])) if args.before else ""
        print("%-10s %s%10.2f %10.2f %10.2f %10.2f %10.2f    %s" % (name, before, this, tcl, lua, this / tcl, this / lua, text))


if __name__ == "__main__":
    main()
