#!/usr/bin/env bash
# scripts/run on a fresh checkout, as a new user meets it: it creates the
# database at the first start, prints where it serves and how to connect,
# load and stop, and shows none of the server's trace lines (they are in
# var/server.out); Ctrl-C stops the server cleanly. The database it made
# becomes SEED_DIR, the starting database of the scripts' other tests.
# Usage: fresh_checkout.sh SOURCE_DIR BUILD_DIR SEED_DIR
set -euo pipefail
source_dir=$1
export CORVANE_RUN_BUILD=$2
seed=$3
. "$source_dir/scripts/tests/lib.sh"
one_server_top corvfresh
c=$top/checkout
make_checkout "$c" "$source_dir"
port=$(free_port)
start_run "$c" "$port" "$top/run.log"
run=$(cat "$top/run.log")
expect "$run" "scripts/run: corvaned serves var/corvane on 127.0.0.1:$port (its trace lines: var/server.out)" "the first line"
expect "$run" "  connect: scripts/sql (corvisql as DBA); after '. var/client.env' also isql corvane DBA ''" "the lines"
expect "$run" "  load:    after '. var/client.env', corvload -h shows a control script (README.md, Set-up)" "the lines"
expect "$run" "  stop:    Ctrl-C here, SHUTDOWN; in scripts/sql, or kill $run_pid" "the lines"
# The database's creation and the engine's start trace to standard output only.
for noise in "STARTUP: VMEM" "Creating new database catalog structure" "largest chunk"; do
  absent "$run" "$noise" "the terminal of scripts/run"
  expect "$(cat "$c/var/server.out")" "$noise" "var/server.out"
done
expect "$(cat "$c/var/client.env")" "export PATH=$CORVANE_RUN_BUILD/client/isql:$CORVANE_RUN_BUILD/loader/driver:\$PATH" "var/client.env"
kill -INT "$run_pid"
stopped "$run_pid" "Ctrl-C"
run_pid=
((failures)) || {
  rm -rf "$seed.new"
  mkdir -p "$seed.new"
  cp -R "$c/var/corvane" "$seed.new/"
  rm -rf "$seed"
  mv "$seed.new" "$seed"
}
finish "a fresh checkout served and stopped"
