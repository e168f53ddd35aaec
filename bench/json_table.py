#!/usr/bin/env python3
"""Turn the JSON outputs of json_bench into the Markdown tables of docs/benchmarks.md.

Reads every measured run in the files given (benchmark names "corpus/operation/library"; one
file per process as json_rows.py writes them, or one file of a run with repetitions) and prints,
per corpus, one row per operation: velum's median MB/s, then each peer's median MB/s with velum's
ratio to it. A second table gives the heap one tree holds.

Usage: json_table.py RESULTS.json...
"""

import json
import platform
import statistics
import subprocess
import sys

LIBRARIES = ["velum", "nlohmann", "RapidJSON", "Boost.JSON", "jsoncpp", "simdjson"]
OPERATIONS = [
    ("read_tree", "read into a tree"),
    ("read_events", "events, receiver does nothing"),
    ("read_events_virtual", "events, virtual receiver"),
    ("validate", "validate"),
    ("write_compact", "write compact"),
    ("write_pretty", "write pretty"),
]
CORPORA = ["twitter", "citm_catalog", "canada"]
PACKAGES = ["nlohmann-json3-dev", "rapidjson-dev", "libboost-json1.81-dev", "libjsoncpp-dev", "libsimdjson-dev",
            "libbenchmark-dev"]


def medians(runs):
    """{(corpus, operation, library): {figure: median}} over the measured runs (not aggregates)."""
    figures = {}
    for entry in runs:
        if entry.get("run_type", "iteration") != "iteration":
            continue
        key = tuple(entry["run_name"].split("/"))
        for figure in ("bytes_per_second", "tree_bytes"):
            if figure in entry:
                figures.setdefault(key, {}).setdefault(figure, []).append(entry[figure])
    return {key: {figure: statistics.median(values) for figure, values in entry.items()}
            | {"runs": len(entry["bytes_per_second"])} for key, entry in figures.items()}


def cpu_model():
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def package_versions():
    try:
        out = subprocess.run(["dpkg-query", "-W", "-f=${Package} ${Version}\\n"] + PACKAGES,
                             capture_output=True, text=True, check=False).stdout
    except OSError:
        return "unknown"
    return ", ".join(line for line in out.splitlines() if line)


def megabytes(entry):
    return entry["bytes_per_second"] / 1e6


def cell(figure, ours, library):
    """One table cell: the library's figure, and velum's over it (a ratio) for a peer."""
    if figure is None:
        return "n/a"
    if library == "velum" or ours is None:
        return f"{figure:.0f}"
    return f"{figure:.0f} ({ours / figure:.2f}×)"


def throughput_table(found, corpus):
    present = [lib for lib in LIBRARIES if any((corpus, op, lib) in found for op, _ in OPERATIONS)]
    lines = ["| " + corpus + " | " + " | ".join(present) + " |",
             "|---|" + "---:|" * len(present)]
    for operation, label in OPERATIONS:
        figures = {lib: found.get((corpus, operation, lib)) for lib in present}
        figures = {lib: megabytes(entry) if entry else None for lib, entry in figures.items()}
        cells = [cell(figures[lib], figures.get("velum"), lib) for lib in present]
        lines.append(f"| {label} | " + " | ".join(cells) + " |")
    return "\n".join(lines)


def memory_table(found):
    present = [lib for lib in LIBRARIES if any((c, "read_tree", lib) in found for c in CORPORA)]
    lines = ["| heap held by one tree, KiB (velum's over the peer's) | " + " | ".join(present) + " |",
             "|---|" + "---:|" * len(present)]
    for corpus in CORPORA:
        figures = {lib: found.get((corpus, "read_tree", lib)) for lib in present}
        figures = {lib: entry["tree_bytes"] / 1024 if entry and "tree_bytes" in entry else None
                   for lib, entry in figures.items()}
        cells = [cell(figures[lib], figures.get("velum"), lib) for lib in present]
        lines.append(f"| {corpus} | " + " | ".join(cells) + " |")
    return "\n".join(lines)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    contexts, runs = [], []
    for path in sys.argv[1:]:
        with open(path) as file:
            results = json.load(file)
        contexts.append(results["context"])
        runs += results["benchmarks"]
    contexts.sort(key=lambda context: context.get("date", ""))
    first, last = contexts[0], contexts[-1]
    found = medians(runs)
    rounds = min((entry["runs"] for entry in found.values()), default=0)
    processes = "one process per row, " if len(contexts) > 1 else ""
    print(f"- date: {first.get('date', 'unknown')} to {last.get('date', 'unknown')}")
    print(f"- machine: {cpu_model()}, {first.get('num_cpus', '?')} cores, load average at the start "
          f"{', '.join(f'{x:.2f}' for x in first.get('load_avg', []))}, at the end "
          f"{', '.join(f'{x:.2f}' for x in last.get('load_avg', []))}")
    print(f"- compiler: {first.get('compiler', 'unknown')}, flags: `{first.get('flags', 'unknown')}`")
    print(f"- packages: {package_versions()}")
    print(f"- {processes}medians of {rounds} runs, interleaved; MB/s is 10^6 bytes of the input "
          "document per second of CPU time, for writing too; (n×) is velum's throughput over the peer's")
    for corpus in CORPORA:
        if any(key[0] == corpus for key in found):
            print()
            print(throughput_table(found, corpus))
    print()
    print(memory_table(found))


if __name__ == "__main__":
    main()
