#!/usr/bin/env bash
# A new user's first load, as the README and the programs' help lead it,
# on a checkout whose database SEED_DIR holds (a fresh one without): the
# README's first load runs as written there (its block of commands taken
# from the README itself) and the check finds the rows; the loader from a
# pipe, into a keyed table, without the settings, with a file name in
# quotes and with --help, and the console's help and a refused login each
# say what to do next; SHUTDOWN; in scripts/sql stops the server cleanly.
# Usage: first_load.sh SOURCE_DIR BUILD_DIR [SEED_DIR]
set -euo pipefail
source_dir=$1
export CORVANE_RUN_BUILD=$2
. "$source_dir/scripts/tests/lib.sh"
one_server_top corvload
c=$top/checkout
make_checkout "$c" "$source_dir" "${3:-}"
start_run "$c" "$(free_port)" "$top/run.log"

cd "$c"
# The README's first load, as written there.
block=$(awk '/^```sh$/ {inside = 1; text = ""; next} /^```$/ {if (inside && text ~ /orders\.tyld/) {printf "%s", text; exit} inside = 0; next} inside {text = text $0 "\n"}' README.md)
expect "$block" "corvload -b -c -s 1 CORVANE corvane DBA orders.tyld" "the README's first load"
out=$(bash -euo pipefail -c "$block" 2>&1) || fail "the README's first load ended with $?:"$'\n'"$out"
expect "$out" "2 row(s) loaded into table 'orders'" "the README's load"
expect "$out" "Successful Completion" "the README's load"
expect "$out" $'\n          1  ann                   \n          2  bo                    \n2 rows fetched' "the README's check"

. var/client.env
# From a pipe the preview's question gets no answer: -b is named.
out=$(true | corvload CORVANE corvane DBA orders.tyld 2>&1 || true)
expect "$out" $'  No one answered (standard input ended): -b loads without the preview.\nERROR 30112: processing interrupted' "corvload from a pipe"
# A keyed table: the statement that lets the load in.
scripts/sql <<<'CREATE TABLE keyed (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20)); COMMIT;' >/dev/null ||
  fail "CREATE TABLE keyed"
sed 's/TABLE orders/TABLE keyed/' orders.tyld >keyed.tyld
out=$(corvload -b -c -s 1 CORVANE corvane DBA keyed.tyld 2>&1 || true)
expect "$out" $'  Cannot load into a table that has ENABLED constraints other than not null\n  ALTER TABLE keyed DISABLE CONSTRAINTS before the load; ENABLE CONSTRAINTS after it checks the rows.' "corvload into a keyed table"
scripts/sql <<<'ALTER TABLE keyed DISABLE CONSTRAINTS; COMMIT;' >/dev/null || fail "DISABLE CONSTRAINTS"
out=$(corvload -b -c -s 1 CORVANE corvane DBA keyed.tyld 2>&1 || true)
expect "$out" "2 row(s) loaded into table 'keyed'" "corvload after DISABLE CONSTRAINTS"
scripts/sql <<<'ALTER TABLE keyed ENABLE CONSTRAINTS; COMMIT;' >/dev/null || fail "ENABLE CONSTRAINTS"
# Without the settings, and with a file name in quotes.
out=$(env -u CORVANE corvload -b CORVANE corvane DBA orders.tyld 2>&1 || true)
expect "$out" $'Could not find keyword \'HOST\' in configuration settings\n  CORVANE is not set' "corvload without var/client.env"
echo "IMPORT 'orders.csv'" >quoted.tyld
out=$(corvload -b CORVANE corvane DBA quoted.tyld 2>&1 || true)
expect "$out" $'Missing file specification in file \'quoted.tyld\' at line 1 found string \'orders.csv\'.\n  A file name follows \'@\'' "a file name in quotes"
# corvload -h shows the README's control script.
help_script=$( (corvload -h || true) | sed -n '/^    IMPORT @orders.csv {$/,/^    }$/p' | sed 's/^    //')
readme_script=$(sed -n "/^cat > orders.tyld <<'END'$/,/^END$/p" README.md | sed '1d;$d')
[ -n "$help_script" ] && [ "$help_script" = "$readme_script" ] ||
  fail "corvload -h shows another script than the README:"$'\n'"$help_script"$'\n---\n'"$readme_script"
out=$(corvload --help 2>&1 || true)
expect "$out" $'ERROR 30121: - is not a valid TYLD option\n  corvload -h lists' "corvload --help"

# The console: the help says how its commands are typed and where the tables
# are; SQL after a refused login names what logs in, and -e1 says it failed.
out=$(scripts/sql <<<$'.help\nSELECT COUNT(*) FROM SYSTEM.TABLES WHERE Name = \'ORDERS\';\n.exit' 2>&1 || true)
expect "$out" "Type these commands with a leading dot (.exit" "corvisql's .help"
expect "$out" $'-------------------  \n                  1  ' "the tables as .help lists them"
set +e
out=$(scripts/sql DBA/wrong <<<'SELECT * FROM orders;' 2>&1)
status=$?
set -e
expect "$out" "No session is open: CONNECT connection database user[/password]; logs in" "a refused login"
expect "$out" "unrecognized SESSION command: 'SELECT'" "SQL after a refused login"
[ "$status" = 3 ] || fail "scripts/sql after a refused login exited with $status"

# Errors that say what to do: the token where the grammar stopped and what
# it could have taken, the unknown column, the violated key, the type the
# column takes.
out=$(scripts/sql <<<$'SELECT 1;\nSELECT id FROM orders ORDER id;\nSELECT nosuch FROM orders;\nINSERT INTO keyed VALUES (1, \'x\');\nINSERT INTO orders VALUES (\'abc\', \'x\');' 2>&1 || true)
expect "$out" $'Syntax error: \'SELECT 1<;>\'\n  expected: \',\', FROM' "SELECT without FROM"
expect "$out" $'Syntax error: \'...d FROM orders ORDER <id>;\'\n  expected: BY' "ORDER without BY"
expect "$out" $'Invalid use of a value\n  FIELD: NOSUCH\n  No table of the statement has a column of this name.' "an unknown column"
expect "$out" $'Unique constraint violated\n  Key: ' "a duplicate key"
expect "$out" "(ID)" "the duplicate key's column"
expect "$out" $'Invalid picture string or type mismatch\n  The column takes INTEGER values.' "a text into an INTEGER column"

# SHUTDOWN; stops the server cleanly.
scripts/sql <<<'SHUTDOWN;' >/dev/null 2>&1 || true
stopped "$run_pid" "SHUTDOWN;"
run_pid=
finish "the first load went as the README says"
