#!/bin/sh
# Builds the optimised server, loader and the loader's end-to-end benchmark,
# then runs it: corvload row-wise, column at a time and -k 8 into corvaned
# over the loopback, DuckDB's read_csv and sqlite3's .import on the same
# generated CSV of about 1 GiB (CORVANE_LOADER_E2E_ROWS sets another row
# count). Needs the DuckDB anchor (scripts/install-deps) and the sqlite3
# program; each left out when absent. Cores 0-1 stay free unless
# CORVANE_BENCH_CPUS says.
set -e
cd "$(dirname "$0")/../.."
[ -d build/release ] || scripts/build --configure-only release
cmake --build build/release --target bench_loader_e2e corvaned corvload -j"${CORVANE_BENCH_JOBS:-6}"
exec taskset -c "${CORVANE_BENCH_CPUS:-2-$(($(nproc) - 1))}" build/release/bench/bench_loader_e2e "$@"
