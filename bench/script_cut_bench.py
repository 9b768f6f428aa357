#!/usr/bin/env python3
"""Times Python's csv.reader over the rows bench_script_cut writes.

Usage: script_cut_bench.py ROWS_FILE. Prints "csv nanoseconds-per-row": the
best of three passes of csv.reader over the file's text (read once).
"""
import csv
import io
import sys
import time


def main():
    with open(sys.argv[1], newline="") as f:
        text = f.read()
    best = None
    rows = 0
    for _ in range(3):
        t = time.perf_counter()
        rows = 0
        for _row in csv.reader(io.StringIO(text, newline="")):
            rows += 1
        dt = time.perf_counter() - t
        best = dt if best is None or dt < best else best
    print("csv %.3f" % (best * 1e9 / rows))


main()
