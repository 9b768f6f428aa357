# The set-up scripts' tests' shared steps, sourced by each (bash, set -eu).
# A checkout is a folder holding copies of scripts/run, scripts/sql and the
# README, served by the build folder CORVANE_RUN_BUILD names, with none of
# the test's own Corvane settings in its environment.
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
# expect TEXT NEEDLE WHAT; absent TEXT NEEDLE WHAT
expect() {
  case "$1" in
    *"$2"*) ;;
    *) fail "$3: '$2' not in:"$'\n'"$1" ;;
  esac
}
absent() {
  case "$1" in
    *"$2"*) fail "$3: '$2' in:"$'\n'"$1" ;;
  esac
}
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
unset CORVANE CORVANE_IPCDIR CORVANE_PORT ODBCSYSINI ODBCINI
export ASAN_OPTIONS=detect_leaks=0

# make_checkout DIR SOURCE_DIR [SEED]: the checkout, its database a copy of
# SEED's (a database a stopped server left) when there is one.
make_checkout() {
  mkdir -p "$1/scripts"
  cp "$2/scripts/run" "$2/scripts/sql" "$1/scripts/"
  cp "$2/README.md" "$1/"
  if [ -n "${3:-}" ] && [ -d "$3/corvane" ]; then
    mkdir -p "$1/var"
    cp -R "$3/corvane" "$1/var/"
  fi
}

# start_run DIR PORT LOG: scripts/run in DIR on a private port, in the
# background (its process id in run_pid), until its ready line; 1 when it
# ended or never got there.
start_run() {
  (cd "$1" && CORVANE_PORT=$2 exec scripts/run >"$3" 2>&1) &
  run_pid=$!
  local _
  for _ in $(seq 600); do
    grep -q "Accepting connections" "$3" && return 0
    kill -0 "$run_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "FAILED: $1 does not serve:" >&2
  cat "$3" >&2
  return 1
}

# one_server_top NAME: the test's folder in top, removed at its exit with
# the server run_pid names (interrupted when still running).
one_server_top() {
  top=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  run_pid=
  trap one_server_cleanup EXIT
}
one_server_cleanup() {
  [ -n "$run_pid" ] && kill -INT "$run_pid" 2>/dev/null && wait "$run_pid" 2>/dev/null
  [ -n "${E2E_KEEP:-}" ] || rm -rf "$top"
  return 0
}

# stopped PID WHAT: waits for the server to end; its status must be 0.
stopped() {
  local status=0
  wait "$1" || status=$?
  [ "$status" = 0 ] || fail "$2: the server ended with $status"
}

finish() {
  if ((failures)); then
    echo "$failures failed" >&2
    exit 1
  fi
  echo "$1"
}
