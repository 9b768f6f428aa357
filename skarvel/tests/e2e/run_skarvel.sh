#!/usr/bin/env bash
# scripts/run-skarvel as a user meets it: the first run lays var/skarvel (the
# settings, the SkarEng link, a database made by one corvaned start) and
# serves it through the manager with a read engine and the update engine;
# the console creates a table, commits and reads it back; Ctrl-C stops the
# manager and both engines with status 0; a second run keeps the settings
# and the database. With "clone", a fresh clone of SOURCE_DIR's commit
# builds the programs itself (long).
# Usage: run_skarvel.sh SOURCE_DIR BUILD_DIR [clone]
set -euo pipefail
source_dir=$1
build_dir=$2
. "$source_dir/scripts/tests/lib.sh"
one_server_top corvskar
c=$top/checkout
if [ "${3:-}" = clone ]; then
  git clone -q "$source_dir" "$c"
  git -C "$c" checkout -q --detach "$(git -C "$source_dir" rev-parse HEAD)"
  build_dir=$c/build/release
else
  export CORVANE_RUN_BUILD=$build_dir
  mkdir -p "$c/scripts"
  cp "$source_dir/scripts/run-skarvel" "$c/scripts/"
fi
port=$(free_port)
export CORVANE_IPCDIR=$top/ipc
mkdir -m 0700 "$CORVANE_IPCDIR"
engine=$c/var/skarvel/support/SkarEng

# start LOG: the script in the background until the manager is ready. Its
# Ctrl-C trap needs SIGINT as a terminal leaves it: a launcher that runs
# this test as a background job passes it on ignored.
start() {
  (cd "$c" && SKARVEL_PORT=$port exec env --default-signal=INT scripts/run-skarvel >"$1" 2>&1) &
  run_pid=$!
  local _
  for _ in $(seq 36000); do
    grep -q "O0008I Skarvel Ready" "$1" && return 0
    kill -0 "$run_pid" 2>/dev/null || break
    sleep 0.05
  done
  fail "run-skarvel is not ready:"$'\n'"$(tail -n 40 "$1")"
  return 1
}
# sql SCRIPT: corvisql through the manager's port.
sql() {
  CORVANE="SUPPORT:$c/var/skarvel/support" "$build_dir/client/isql/corvisql" -b0 CORVANE corvane dba/ <<<"$1"$'\n.exit' 2>&1
}
engines() { pgrep -x -f "$engine CORVANE corvane.*" | wc -l; }
# two_engines LOG: both engines run. The manager is ready once it has
# started them, but one may be replaced meanwhile (a refresh, a recovery),
# so the count is polled; the manager's lines tell why when it stays short.
two_engines() {
  local _
  for _ in $(seq 600); do
    [ "$(engines)" = 2 ] && return 0
    sleep 0.1
  done
  fail "two engines: $(engines)"$'\n'"$(grep -v '^\[' "$1" | tail -n 40)"
}
stop() {
  kill -INT "$run_pid"
  stopped "$run_pid" "$1"
  run_pid=
  [ "$(engines)" = 0 ] || fail "$1: engines outlived the manager"
}

start "$top/run1.log"
run=$(cat "$top/run1.log")
expect "$run" "scripts/run-skarvel: skarvel serves var/skarvel/corvane on 127.0.0.1:$port with a read engine and the update engine" "the first run"
expect "$run" "[SKARVEL CORVANE] SkarRunMode         =PublicUpdate" "the echo"
expect "$run" "[SKARVEL CORVANE] Classes             =Q,U" "the echo"
for line in "O0002I Startup Skarvel Agent" "O0005I Master Services Started" "O0008I Skarvel Ready"; do
  expect "$run" "$line" "the log lines on the terminal"
done
two_engines "$top/run1.log"
out=$(sql "create table kept (k integer);
insert into kept values (7);
commit;")
expect "$out" "Snapshot" "the commit on the update engine"
read=
for _ in $(seq 40); do
  read=$(sql "select k from kept;")
  case "$read" in *"1 row fetched"*) break ;; esac
  sleep 0.25
done
expect "$read" "1 row fetched" "the row on the refreshed read engine"
sql "set update exclusive to dba;
insert into kept values (8);
commit;
set update keep change;" >/dev/null
ini=$(cat "$c/var/skarvel/support/corvane.ini")
stop "Ctrl-C"

start "$top/run2.log"
absent "$(cat "$top/run2.log")" "creating the database" "the second run"
[ "$ini" = "$(cat "$c/var/skarvel/support/corvane.ini")" ] || fail "the second run changed the settings"
read=$(sql "select k from kept order by k;")
expect "$read" "2 rows fetched" "the kept change after a restart"
stop "the second Ctrl-C"
finish "run-skarvel served, stopped and served again"
