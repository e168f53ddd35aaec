#!/usr/bin/env python3
"""Run json_bench one row at a time, each row in a process of its own.

A row (one library, one corpus, one operation) that runs after others in the same process meets
the heap those others left: glibc's free lists in another order, its mmap and trim thresholds
moved by the large blocks they freed. The tree and writing rows then move by 2-3x with the rows
run before them. Here every row starts in a fresh process, so its figure depends on nothing but
itself.

The rows are still interleaved: each round runs every row once, in an order shuffled anew for the
round (seeded, so a run can be repeated), and json_table.py takes the median of the rounds. Each
process runs one repetition of at least MIN_TIME seconds, after Google Benchmark's own warm-up
runs of the same row, pinned to one CPU.

To compare two builds, --also BINARY OUT_DIR FILTER adds the rows of another binary (those that
FILTER matches, e.g. velum's rows of the build before a change) to the same rounds, shuffled in
among the first binary's rows, so that both are measured in the same minutes.

Usage: json_rows.py JSON_BENCH OUT_DIR [--rounds N] [--min-time S] [--cpu C] [--filter REGEX]
                    [--seed N] [--also BINARY OUT_DIR FILTER]...
Writes OUT_DIR/ROUND-INDEX-ROW.json, one Google Benchmark JSON file per process, where ROW is
the row's name with "/" as "_".
"""

import argparse
import os
import random
import re
import subprocess
import sys


def list_rows(binary, pattern):
    out = subprocess.run([binary, "--benchmark_list_tests=true", "--benchmark_filter=" + pattern],
                         capture_output=True, text=True, check=True).stdout
    return [line.strip() for line in out.splitlines() if line.strip()]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("binary")
    parser.add_argument("out_dir")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--min-time", default="0.2")
    parser.add_argument("--cpu", default=None, help="the CPU every row runs on (taskset -c)")
    parser.add_argument("--filter", default=".")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--also", nargs=3, action="append", default=[],
                        metavar=("BINARY", "OUT_DIR", "FILTER"))
    args = parser.parse_args()

    rows = []
    for binary, out_dir, pattern in [(args.binary, args.out_dir, args.filter)] + args.also:
        found = list_rows(binary, pattern)
        if not found:
            sys.exit(f"no benchmark of {binary} matches {pattern!r}")
        os.makedirs(out_dir, exist_ok=True)
        for name in os.listdir(out_dir):
            if name.endswith(".json"):
                os.remove(os.path.join(out_dir, name))
        rows += [(binary, out_dir, row) for row in found]
    pin = ["taskset", "-c", args.cpu] if args.cpu is not None else []
    shuffle = random.Random(args.seed)
    for round_number in range(1, args.rounds + 1):
        order = list(rows)
        shuffle.shuffle(order)
        for index, (binary, out_dir, row) in enumerate(order, 1):
            print(f"\rround {round_number}/{args.rounds}, row {index}/{len(order)}: {row:<45}",
                  end="", file=sys.stderr, flush=True)
            name = row.replace("/", "_")
            out = os.path.join(out_dir, f"{round_number:02d}-{index:03d}-{name}.json")
            run = subprocess.run(pin + [binary, "--benchmark_filter=^" + re.escape(row) + "$",
                                        "--benchmark_min_time=" + args.min_time,
                                        "--benchmark_out=" + out, "--benchmark_out_format=json"],
                                 capture_output=True, text=True, check=False)
            if run.returncode != 0:
                sys.exit(f"\n{row} failed:\n{run.stdout}{run.stderr}")
    print(file=sys.stderr)


if __name__ == "__main__":
    main()
