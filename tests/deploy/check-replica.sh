#!/usr/bin/env bash
# Reports on a read replica: a primary PostgreSQL and a standby made from it by streaming
# replication (pg_basebackup -R), on loopback; the server writes to the primary and runs
# reports on the standby (--report-db). A save shows in the report once the standby has
# replayed it; with the standby's replay paused the report does not see the new save
# though the primary holds it (so the report did read the standby), and sees it again once
# replay goes on.
#
#   check-replica.sh BUILD_DIR        (exit 77: skipped, PostgreSQL not installed)
set -euo pipefail
build=$(cd "$1" && pwd)
server=$build/bin/advsale-server
skip() { echo "skipped: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }
pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -n "$pgbin" ] || skip "PostgreSQL is not installed"
as=""
if [ "$(id -u)" -eq 0 ]; then
  id postgres >/dev/null 2>&1 || skip "no postgres user"
  as="runuser -u postgres --"
fi
work=$(mktemp -d /tmp/advsale-replica.XXXXXX)
chmod 755 "$work"
[ -n "$as" ] && chown postgres: "$work"
pids=()
cleanup() {
  set +e
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  for d in standby primary; do
    [ -f "$work/$d/postmaster.pid" ] && $as "$pgbin/pg_ctl" -D "$work/$d" -m immediate -w stop >/dev/null 2>&1
  done
  rm -rf "$work"
}
trap cleanup EXIT

port() { local p=$((20000 + RANDOM % 20000)); while (echo >/dev/tcp/127.0.0.1/$p) 2>/dev/null; do p=$((p + 1)); done; echo $p; }
# start_pg DIR AVOID: starts the cluster in DIR on a free port other than AVOID and sets
# $pg_port. A port free when looked at may be taken by another suite's cluster before this
# one binds it (several suites run at once on a developer's machine), so a few are tried.
start_pg() {
  local try
  for try in 1 2 3 4 5; do
    pg_port=$(port)
    [ "$pg_port" = "$2" ] && pg_port=$((pg_port + 1))
    $as "$pgbin/pg_ctl" -D "$work/$1" -l "$work/$1.log" -w \
      -o "-p $pg_port -k $work -c listen_addresses=127.0.0.1 -c fsync=off" start >/dev/null && return 0
  done
  cat "$work/$1.log" >&2
  fail "the $1 cluster did not start"
}
$as "$pgbin/initdb" -D "$work/primary" -A trust -U postgres -E UTF8 --locale=C.UTF-8 >/dev/null
start_pg primary 0
p1=$pg_port
$as "$pgbin/createdb" -h 127.0.0.1 -p "$p1" -U postgres advsale
primary=postgresql://postgres@127.0.0.1:$p1/advsale
"$server" demo --db "$primary" 2>/dev/null
psql -qAt "$primary" -c "UPDATE FILIAL SET DTPROCESSA = NULL" >/dev/null
$as "$pgbin/pg_basebackup" -h 127.0.0.1 -p "$p1" -U postgres -D "$work/standby" -R -X stream -c fast
start_pg standby "$p1"
p2=$pg_port
standby=postgresql://postgres@127.0.0.1:$p2/advsale
[ "$(psql -qAt "$standby" -c 'SELECT pg_is_in_recovery()')" = t ] || fail "the standby is not one"

printf '%s\n' 0123456789abcdef0123456789abcdef >"$work/token"
chmod 600 "$work/token"
log=$work/server.log
: >"$log"
"$server" serve --db "$primary" --report-db "$standby" --listen 127.0.0.1:0 \
  --token-file "$work/token" 2>"$log" &
pids+=($!)
for _ in $(seq 100); do
  srv=$(sed -n 's/.*(porta \([0-9]*\).*/\1/p' "$log")
  [ -n "$srv" ] && break
  kill -0 "${pids[-1]}" 2>/dev/null || fail "serve did not start: $(cat "$log")"
  sleep 0.1
done
[ -n "$srv" ] || fail "serve did not start in time"
call() { # call MODULE/OPERATION BODY
  curl -s --max-time 20 -H 'Content-Type: application/json' \
    -H "Authorization: Bearer $(cat "$work/token")" -d "$2" "http://127.0.0.1:$srv/rpc/$1"
}
IFS='|' read -r branch client service < <(psql -qAt "$primary" -c \
  "SELECT CDFILIAL, CDCLIENTE, CDSERVFILI FROM CLIESERV ORDER BY 1, 2, 3 LIMIT 1")
fields='[{"name":"CDFILIAL","type":"string","size":4},{"name":"CDCLIENTE","type":"string","size":21},{"name":"CDSERVFILI","type":"string","size":5},{"name":"DTVENDA","type":"datetime"},{"name":"QTREFEICAO","type":"float"},{"name":"NRNOTAFISCAL","type":"string","size":20},{"name":"NRAPURACFAT","type":"string","size":10}]'
save() { # save DAY QUANTITY
  call ZEL04200.rdmCtrlVendaAnt/SetVendaAntec '{"args":[{"fields":'"$fields"',"changes":[{"op":"insert","new":["'"$branch"'","'"$client"'","'"$service"'","'"$1"'",'"$2"',null,null]}]}]}' |
    grep -q '"result":""' || fail "save of $1"
}
report() { # the report's first page for May 2035
  call Framework.dtmDBGeral/GetReportRun '{"args":["ZEL042","P_CDFILIAL","T","P_CDCLIENTE","T","P_CDSERVFILI","T","P_DTINICIO","2035-05-01","P_DTFIN","2035-05-31"]}'
}
until_report_has() { # until_report_has QUANTITY
  for _ in $(seq 50); do
    report | grep -Eq "[,[]$1(\.0*)?[],]" && return 0
    sleep 0.1
  done
  fail "the report never showed the sale of $1 meals: $(report | head -c 400)"
}

save 2035-05-05 777
until_report_has 777
psql -qAt "$standby" -c "SELECT pg_wal_replay_pause()" >/dev/null
save 2035-05-06 888
[ "$(psql -qAt "$primary" -c "SELECT COUNT(*) FROM VENDAANTEC WHERE QTREFEICAO = 888")" = 1 ] ||
  fail "the primary does not hold the second save"
sleep 0.5
if report | grep -Eq '[,[]888(\.0*)?[],]'; then
  fail "the report saw a save the paused standby has not replayed: it did not read the standby"
fi
psql -qAt "$standby" -c "SELECT pg_wal_replay_resume()" >/dev/null
until_report_has 888
echo "reports read the streaming replica; saves reach it"
