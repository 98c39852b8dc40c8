#!/usr/bin/env bash
# A version-1 database, with a business's data, meets today's server: `serve` refuses it
# naming both versions, `init` upgrades it once, every row of the old tables comes
# through unchanged, and the server then serves it. A database newer than the server is
# refused too. On SQLite, and on PostgreSQL when ADVSALE_TEST_PG names a cluster.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
server=$build/bin/advsale-server
work=$(mktemp -d /tmp/advsale-upgrade.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -n "${pgdb:-}" ] && psql -q "$pgadmin" -c "DROP DATABASE IF EXISTS $pgdb" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

tables=(FILIAL CLIENTE SERVFILI CLIESERV VENDAANTEC PARAMVDAFILI PARAMVDAGERAL APURACAOFAT
        NOTAFISCAL CONTADORNF OPERADOR OPERFILI)

# query SQL: one row per line, columns separated by |.
# columns TABLE: the table's columns, comma-separated, in their order.
sqlite_query() { sqlite3 -batch "$dbfile" "$1"; }
sqlite_columns() {
  sqlite3 -batch "$dbfile" "SELECT group_concat(name, ',') FROM pragma_table_info('$1')"
}
pg_query() { psql -qAt -v ON_ERROR_STOP=1 "$pgurl" -c "$1"; }
pg_columns() {
  pg_query "SELECT string_agg(column_name, ',' ORDER BY ordinal_position) FROM
            information_schema.columns WHERE table_name = lower('$1')
            AND table_schema = current_schema()"
}

# The rows of the version-1 tables, read through the version-1 columns only.
snapshot() {
  local engine=$1 t cols
  for t in "${tables[@]}"; do
    cols=${v1cols[$t]}
    echo "== $t"
    "${engine}_query" "SELECT $cols FROM $t ORDER BY $cols"
  done
}

# Starts `serve` on a free loopback port; sets port, or fails with the server's words.
serve() {
  local log=$work/serve.log
  : >"$log"
  "$server" serve --db "$1" --listen 127.0.0.1:0 2>"$log" &
  pids+=($!)
  for _ in $(seq 50); do
    port=$(sed -n 's/.*(porta \([0-9]*\).*/\1/p' "$log")
    [ -n "$port" ] && return 0
    kill -0 "${pids[-1]}" 2>/dev/null || fail "serve did not start: $(cat "$log")"
    sleep 0.1
  done
  fail "serve did not start in time"
}

check() {
  local engine=$1 db=$2
  declare -gA v1cols=()
  local t
  for t in "${tables[@]}"; do v1cols[$t]=$("${engine}_columns" "$t"); done
  local before
  before=$(snapshot "$engine")
  [ "$(grep -c . <<<"$before")" -gt 30 ] || fail "$engine: the fixture holds too little"

  # Not yet upgraded: refused, both versions named, nothing changed.
  local out
  if out=$("$server" serve --db "$db" --listen 127.0.0.1:0 2>&1); then
    fail "$engine: serve accepted a version-1 database"
  fi
  grep -Eq 'versão 1 do esquema e este servidor espera a versão [0-9]+' <<<"$out" ||
    fail "$engine: refusal does not name both versions: $out"
  [ "$("${engine}_query" "SELECT MAX(NRVERSAO) FROM VERSAOESQUEMA")" = 1 ] ||
    fail "$engine: the refused start changed the version"

  "$server" init --db "$db" 2>/dev/null || fail "$engine: init"
  local version
  version=$("${engine}_query" "SELECT MAX(NRVERSAO) FROM VERSAOESQUEMA")
  [ "$version" -gt 1 ] || fail "$engine: init left version $version"
  [ "$(snapshot "$engine")" = "$before" ] || {
    diff <(echo "$before") <(snapshot "$engine") >&2 || true
    fail "$engine: the upgrade changed the data"
  }
  # A second init (the package's next upgrade) changes nothing either.
  "$server" init --db "$db" 2>/dev/null || fail "$engine: second init"
  [ "$(snapshot "$engine")" = "$before" ] || fail "$engine: the second init changed the data"
  "$server" operator list --db "$db" 2>/dev/null | grep -q $'^MARIA\tMaria Vendas\t0001\t(sem senha)$' ||
    fail "$engine: the old operator is not listed as it was"

  serve "$db"
  [ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/health")" = 200 ] ||
    fail "$engine: /health after the upgrade"
  kill -TERM "${pids[-1]}" && wait "${pids[-1]}" || fail "$engine: serve did not stop cleanly"

  # A database newer than the server: refused, both versions named.
  "${engine}_query" "UPDATE VERSAOESQUEMA SET NRVERSAO = $((version + 1))" >/dev/null
  if out=$("$server" serve --db "$db" --listen 127.0.0.1:0 2>&1); then
    fail "$engine: serve accepted a newer database"
  fi
  grep -q "versão $((version + 1)) do esquema, mais nova do que a versão $version" <<<"$out" ||
    fail "$engine: refusal of a newer database: $out"
  echo "$engine: version 1 upgraded to $version with its data"
}

dbfile=$work/v1.db
sqlite3 -batch "$dbfile" <"$here/schema-v1/sqlite.sql"
sqlite3 -batch "$dbfile" <"$here/schema-v1/data.sql"
check sqlite "sqlite:$dbfile"

if [ -n "${ADVSALE_TEST_PG:-}" ]; then
  pgadmin=$ADVSALE_TEST_PG
  pgdb=advsale_upgrade_$$
  psql -q "$pgadmin" -c "CREATE DATABASE $pgdb" >/dev/null
  pgurl=${ADVSALE_TEST_PG%/*}/$pgdb
  psql -q -v ON_ERROR_STOP=1 "$pgurl" -f "$here/schema-v1/postgresql.sql" >/dev/null
  psql -q -v ON_ERROR_STOP=1 "$pgurl" -f "$here/schema-v1/data.sql" >/dev/null
  check pg "$pgurl"
else
  echo "PostgreSQL part skipped: ADVSALE_TEST_PG is not set"
fi
