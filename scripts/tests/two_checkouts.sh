#!/usr/bin/env bash
# Two checkouts side by side, as two users of one machine (or one user with
# two clones) meet them: each checkout's scripts/run lays its own settings
# and serves on a private port under the same connection name, and both
# serve at once; scripts/sql, the README's isql and pyodbc lines connect; a
# second scripts/run in the same checkout is refused with a message naming
# the checkout's lock folder; the trace file the settings name exists;
# SIGTERM and Ctrl-C stop the two servers cleanly. Each checkout starts from
# a copy of the database SEED_DIR holds (a fresh one without).
# Usage: two_checkouts.sh SOURCE_DIR BUILD_DIR [SANITIZER_RUNTIME [SEED_DIR]]
# (the runtime goes before unixODBC's programs and python, which are built
# without the sanitizers).
set -euo pipefail
source_dir=$1
build=$2
runtime=${3:-}
seed=${4:-}
. "$source_dir/scripts/tests/lib.sh"
top=$(mktemp -d "${TMPDIR:-/tmp}/corvtwo.XXXXXX")
pids=()     # the subshells that start and wait for each server
servers=()  # the servers
cleanup() {
  for p in ${servers[@]+"${servers[@]}"}; do kill -INT "$p" 2>/dev/null || true; done
  for p in ${pids[@]+"${pids[@]}"}; do wait "$p" 2>/dev/null || true; done
  [ -n "${E2E_KEEP:-}" ] || rm -rf "$top"
}
trap cleanup EXIT
export CORVANE_RUN_BUILD=$build
preload=()
[ -n "$runtime" ] && preload=("LD_PRELOAD=$runtime")

for c in a b; do make_checkout "$top/$c" "$source_dir" "$seed"; done
port_a=$(free_port)
port_b=$(free_port)
while [ "$port_b" = "$port_a" ]; do port_b=$(free_port); done
# Both start at once; each waits for its own ready line.
(start_run "$top/a" "$port_a" "$top/a.log" && wait "$run_pid") &
pids+=($!)
(start_run "$top/b" "$port_b" "$top/b.log" && wait "$run_pid") &
pids+=($!)
for c in a b; do
  for _ in $(seq 600); do
    grep -q "Accepting connections" "$top/$c.log" 2>/dev/null && break
    if ! kill -0 "${pids[0]}" 2>/dev/null || ! kill -0 "${pids[1]}" 2>/dev/null; then break; fi
    sleep 0.05
  done
  if ! grep -q "Accepting connections" "$top/$c.log" 2>/dev/null; then
    echo "FAILED: checkout $c does not serve:" >&2
    cat "$top/$c.log" >&2
    exit 1
  fi
done
# The servers' own process ids, for the signals (the subshells wait for them).
for c in a b; do servers+=("$(sed -n 's/.*or kill \([0-9]*\)$/\1/p' "$top/$c.log")"); done
expect "$(cat "$top/a.log")" "connect: scripts/sql" "the start's connect line"
expect "$(cat "$top/a/var/support/corvane.ini")" "Port=$port_a" "a's port"
expect "$(cat "$top/b/var/support/corvane.ini")" "Port=$port_b" "b's port"
[ -f "$top/a/var/server.trc" ] || fail "the configured trace file $top/a/var/server.trc was not created"

# Each its own database: the same table, other rows.
out=$("$top/a/scripts/sql" -b0 <<<$'create table t (k integer not null);\ninsert into t values (1);\ncommit;\n.exit\n' 2>&1)
expect "$out" "SESSION  1:  CORVANE@corvane" "scripts/sql in a"
expect "$out" "1 row affected" "scripts/sql in a"
out=$("$top/b/scripts/sql" -b0 <<<$'create table t (k integer not null);\ninsert into t values (1);\ninsert into t values (2);\ncommit;\n.exit\n' 2>&1)
expect "$out" "1 row affected" "scripts/sql in b"
out=$("$top/a/scripts/sql" -b0 <<<$'select count(*) from t;\n.exit\n' 2>&1)
expect "$out" $'-------------------  \n                  1  ' "a's rows"
out=$("$top/b/scripts/sql" -b0 <<<$'select count(*) from t;\n.exit\n' 2>&1)
expect "$out" $'-------------------  \n                  2  ' "b's rows"
# The banner says what happens to work not committed.
out=$("$top/a/scripts/sql" <<<$'.exit\n' 2>&1)
expect "$out" "Autocommit is off" "the console's banner"

# A second server in the same checkout, beside the clients below (its
# refusal waits a second for the lock): refused, naming the name and the
# folder.
(
  status=0
  cd "$top/a" && CORVANE_PORT=$(free_port) scripts/run >"$top/second.log" 2>&1 || status=$?
  echo "$status" >"$top/second.status"
) &
second=$!

# The README's lines for unixODBC's isql and pyodbc: autocommit keeps each change.
if [ -x /usr/bin/isql ]; then
  out=$(. "$top/a/var/client.env" && env ${preload[@]+"${preload[@]}"} isql -b corvane DBA '' \
    <<<$'insert into t values (5)\n' 2>&1)
  expect "$out" "SQLRowCount returns 1" "isql"
  out=$(. "$top/a/var/client.env" && env ${preload[@]+"${preload[@]}"} isql -b corvane DBA '' \
    <<<$'select count(*) from t\n' 2>&1)
  expect "$out" "| 2 " "isql's insert kept"
else
  echo "unixODBC's isql is not installed: its lines are not checked" >&2
fi
if /usr/bin/python3 -c 'import pyodbc' 2>/dev/null; then
  out=$(. "$top/b/var/client.env" && env ${preload[@]+"${preload[@]}"} /usr/bin/python3 -c '
import pyodbc
c = pyodbc.connect("DSN=corvane;UID=DBA;PWD=", autocommit=True)
c.cursor().execute("insert into t values (7)")
c.close()
c = pyodbc.connect("DSN=corvane;UID=DBA;PWD=", autocommit=True)
print("rows", c.cursor().execute("select count(*) from t").fetchone()[0])
' 2>&1)
  expect "$out" "rows 3" "pyodbc with autocommit=True"
else
  echo "pyodbc is not installed: its lines are not checked" >&2
fi

wait "$second"
[ "$(cat "$top/second.status")" = 255 ] || fail "the second server in a exited with $(cat "$top/second.status")"
out=$(cat "$top/second.log")
expect "$out" "Attempting to load a second server. A server named CORVANE already runs" "the second server"
expect "$out" "its lock in $top/a/var/ipc" "the second server"

# SIGTERM stops one, Ctrl-C the other, at once.
kill -TERM "${servers[0]}"
kill -INT "${servers[1]}"
stopped "${pids[0]}" "SIGTERM"
stopped "${pids[1]}" "Ctrl-C"
pids=()
servers=()
finish "two checkouts served side by side"
