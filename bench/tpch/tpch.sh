#!/bin/sh
# Builds the optimised server, loader, driver and the TPC-H benchmark, then
# runs it: scale factor 1 (CORVANE_TPCH_SF sets another) generated, loaded
# with corvload into corvaned and into DuckDB, the 22 queries through
# pyodbc beside DuckDB, one worker and four. Needs the DuckDB anchor
# (scripts/install-deps). Cores 0-1 stay free unless CORVANE_BENCH_CPUS says.
set -e
cd "$(dirname "$0")/../.."
[ -d build/release ] || scripts/build --configure-only release
cmake --build build/release --target bench_tpch corvaned corvload vornodbc -j"${CORVANE_BENCH_JOBS:-6}"
exec taskset -c "${CORVANE_BENCH_CPUS:-2-$(($(nproc) - 1))}" build/release/bench/bench_tpch "$@"
