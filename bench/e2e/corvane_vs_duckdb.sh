#!/bin/sh
# Builds the optimised server and the end-to-end query benchmark, then runs
# it: corvaned over the loopback against DuckDB on the same data, medians of
# 7 interleaved repetitions and their ratios. Needs the DuckDB anchor
# (scripts/install-deps). Cores 0-1 stay free unless CORVANE_BENCH_CPUS says.
set -e
cd "$(dirname "$0")/../.."
[ -d build/release ] || scripts/build --configure-only release
cmake --build build/release --target bench_e2e_query corvaned -j"${CORVANE_BENCH_JOBS:-6}"
exec taskset -c "${CORVANE_BENCH_CPUS:-2-$(($(nproc) - 1))}" build/release/bench/bench_e2e_query "$@"
