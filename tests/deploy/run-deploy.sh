#!/usr/bin/env bash
# A business's hosts on this machine, as network namespaces joined by a bridge: a database
# host (PostgreSQL), three server hosts (advsale-server over HTTPS), a balancer host
# (HAProxy, checking each server's /health) and a desktop host that nftables lets reach the
# balancer only. The desktop signs in once and drives saves and invoices through the
# balancer while one server is stopped in the middle. Then every acknowledged save is
# stored once, every acknowledged invoice is the sale's, and the invoice numbers have no gap.
#
#   run-deploy.sh BUILD_DIR       (root, or sudo without a password; exit 77: skipped)
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
skip() { echo "skipped: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

if [ "$(id -u)" -ne 0 ]; then
  sudo -n true 2>/dev/null ||
    skip "network namespaces need root (CAP_NET_ADMIN) and sudo asks for a password here"
  exec sudo -n -E bash "$0" "$@"
fi
for tool in ip nsenter nft haproxy curl openssl runuser; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -n "$pgbin" ] && id postgres >/dev/null 2>&1 || skip "PostgreSQL is not installed"
server=$build/bin/advsale-server

tag=adv$$
sw=$tag-sw
hosts=(db s1 s2 s3 lb desk)
declare -A addr=([db]=10.77.0.10 [s1]=10.77.0.11 [s2]=10.77.0.12 [s3]=10.77.0.13
                 [lb]=10.77.0.20 [desk]=10.77.0.30)
work=$(mktemp -d /tmp/advsale-deploy.XXXXXX)
chmod 755 "$work"
pids=()
made=()
# ip makes /run/netns a mount point of its own the first time; one made here goes again at
# the end (a chroot that is removed afterwards could not be otherwise).
netns_mounted=no
mountpoint -q /run/netns 2>/dev/null && netns_mounted=yes
cleanup() {
  set +e
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null; done
  [ -f "$work/pg/data/postmaster.pid" ] &&
    runuser -u postgres -- "$pgbin/pg_ctl" -D "$work/pg/data" -m immediate -w stop >/dev/null 2>&1
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  # Whatever still runs on these hosts was started here (a worker's call under way).
  for ns in "${made[@]}"; do
    for p in $(ip netns pids "$ns" 2>/dev/null); do kill -KILL "$p" 2>/dev/null; done
    ip netns del "$ns" 2>/dev/null
  done
  if [ "$netns_mounted" = no ] && [ -z "$(ip netns list 2>/dev/null)" ]; then
    umount /run/netns 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
# Runs in a namespace, entering its network only (`ip netns exec` and `ip -n` also remount
# /sys, which a chroot, whose root is no mount point, refuses). Daemons are started with
# nsenter itself, which becomes the command, so that `$!` is the daemon's pid.
inns() { local ns=$1; shift; nsenter --net="/run/netns/$ns" -- "$@"; }
on() { local h=$1; shift; inns "$tag-$h" "$@"; }

# The wire: a bridge in a namespace of its own, each host's eth0 a veth port on it.
ip netns add "$sw" 2>"$work/netns.err" ||
  skip "network namespaces cannot be made here: $(head -n 1 "$work/netns.err")"
made+=("$sw")
inns "$sw" true 2>"$work/netns.err" ||
  skip "network namespaces cannot be entered here: $(head -n 1 "$work/netns.err")"
inns "$sw" ip link add br0 type bridge
inns "$sw" ip link set br0 up
for h in "${hosts[@]}"; do
  ip netns add "$tag-$h"
  made+=("$tag-$h")
  inns "$sw" ip link add "$h" type veth peer name eth0 netns "$tag-$h"
  inns "$sw" ip link set "$h" master br0 up
  inns "$tag-$h" ip addr add "${addr[$h]}/24" dev eth0
  inns "$tag-$h" ip link set eth0 up
  inns "$tag-$h" ip link set lo up
done
# The desktop reaches the balancer's port and nothing else.
on desk nft -f - <<NFT
table inet desktop {
  chain output {
    type filter hook output priority 0; policy drop;
    oif "lo" accept
    ip daddr ${addr[lb]} tcp dport 8443 accept
  }
}
NFT

# One certificate for the service's name (the balancer's address) and the servers'.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -subj "/CN=advsale test CA" -keyout "$work/ca.key" -out "$work/ca.pem" 2>/dev/null
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -subj /CN=advsale -CA "$work/ca.pem" -CAkey "$work/ca.key" \
  -addext "subjectAltName=IP:${addr[lb]},IP:${addr[s1]},IP:${addr[s2]},IP:${addr[s3]}" \
  -keyout "$work/server.key" -out "$work/server.pem" 2>/dev/null
chmod 600 "$work/server.key"

# The database host.
mkdir "$work/pg" && chown postgres: "$work/pg"
runuser -u postgres -- "$pgbin/initdb" -D "$work/pg/data" -A trust -U postgres -E UTF8 --locale=C.UTF-8 >/dev/null
echo "host all all 10.77.0.0/24 trust" >>"$work/pg/data/pg_hba.conf"
on db runuser -u postgres -- "$pgbin/pg_ctl" -D "$work/pg/data" -l "$work/pg/log" -w \
  -o "-c listen_addresses=${addr[db]} -p 5432 -k $work/pg -c fsync=off -c max_connections=200" \
  start >/dev/null
on db runuser -u postgres -- "$pgbin/createdb" -h "${addr[db]}" -U postgres advsale
db=postgresql://postgres@${addr[db]}:5432/advsale
psql_db() { on db runuser -u postgres -- psql -qAt -h "${addr[db]}" -U postgres advsale -c "$1"; }
on s1 "$server" demo --db "$db" 2>/dev/null
# No date window: the sales are on days of their own, far from the demo's.
psql_db "UPDATE FILIAL SET DTPROCESSA = NULL" >/dev/null
IFS='|' read -r branch client service < <(psql_db "SELECT c.CDFILIAL, c.CDCLIENTE, c.CDSERVFILI
  FROM CLIESERV c JOIN OPERFILI o ON o.CDFILIAL = c.CDFILIAL AND o.CDOPERADOR = 'MARIA'
  ORDER BY 1, 2, 3 LIMIT 1")

# The server hosts: behind a balancer every connection comes from its address; a stopping
# server first tells the balancer's check so, and serves on while the calls move away.
for h in s1 s2 s3; do
  nsenter --net="/run/netns/$tag-$h" -- "$server" serve --db "$db" --listen "${addr[$h]}:8443" --tls-cert "$work/server.pem" \
    --tls-key "$work/server.key" --threads 2 --db-connections 4 --max-per-peer 256 --drain-seconds 1 2>"$work/$h.log" &
  pids+=($!)
  eval "pid_$h=$!"
done
# The balancer host.
sed -e "s/@LB@/${addr[lb]}/" -e "s/@S1@/${addr[s1]}/" -e "s/@S2@/${addr[s2]}/" \
  -e "s/@S3@/${addr[s3]}/" -e "s|@CA@|$work/ca.pem|" "$here/haproxy.cfg.in" >"$work/haproxy.cfg"
nsenter --net="/run/netns/$tag-lb" -- haproxy -q -db -f "$work/haproxy.cfg" 2>"$work/haproxy.log" &
pids+=($!)

# The desktop host: every call through the balancer, over HTTPS checked against the CA.
url=https://${addr[lb]}:8443
call() { # call PATH BODY OUTFILE -> prints the status (000: no answer)
  on desk curl -s --cacert "$work/ca.pem" --max-time 15 -o "$3" -w '%{http_code}' \
    -H 'Content-Type: application/json' ${token:+-H "Authorization: Bearer $token"} \
    -d "$2" "$url$1" || true
}
for _ in $(seq 100); do
  up=0
  for h in s1 s2 s3; do grep -q escutando "$work/$h.log" && up=$((up + 1)); done
  [ "$up" = 3 ] && [ "$(on desk curl -s -o /dev/null -w '%{http_code}' --cacert "$work/ca.pem" \
    "$url/health" || true)" = 200 ] && break
  sleep 0.1
done
[ "$up" = 3 ] || fail "the servers did not start: $(cat "$work"/s*.log)"
for target in "${addr[s1]}:8443" "${addr[db]}:5432"; do
  if on desk curl -s --connect-timeout 1 -o /dev/null "http://$target/" 2>/dev/null; then
    fail "the desktop reaches $target past the balancer"
  fi
done

# One sign-in; its session is valid on every server (sessions are in the database).
[ "$(call /session '{"operator":"MARIA","password":"maria"}' "$work/session")" = 200 ] ||
  fail "sign-in: $(cat "$work/session")"
token=$(sed -n 's/.*"token":"\([0-9a-f]*\)".*/\1/p' "$work/session")

rpc=/rpc/ZEL04200.rdmCtrlVendaAnt
fields='[{"name":"CDFILIAL","type":"string","size":4},{"name":"CDCLIENTE","type":"string","size":21},{"name":"CDSERVFILI","type":"string","size":5},{"name":"DTVENDA","type":"datetime"},{"name":"QTREFEICAO","type":"float"},{"name":"NRNOTAFISCAL","type":"string","size":20},{"name":"NRAPURACFAT","type":"string","size":10}]'
workers=4 rounds=15
# A worker saves a sale on a day of its own, then invoices it; it notes what was
# acknowledged and what was not (a write is never repeated blindly: it is reported).
worker() {
  local w=$1 i day status out=$work/w$w.out
  for i in $(seq "$rounds"); do
    day=$(date -u -d "2031-01-01 + $((w * 100 + i)) days" +%F)
    status=$(call "$rpc/SetVendaAntec" '{"args":[{"fields":'"$fields"',"changes":[{"op":"insert","new":["'"$branch"'","'"$client"'","'"$service"'","'"$day"'",'"$i"',null,null]}]}]}' "$out")
    if [ "$status" = 200 ] && grep -q '"result":""' "$out"; then
      echo "$day" >>"$work/saved"
    else
      echo "$day $status" >>"$work/unsaved"
      continue
    fi
    status=$(call "$rpc/GeraNF" '{"args":["'"$branch"'","'"$client"'","'"$service"'","'"$day"'",""]}' "$out")
    if [ "$status" = 200 ] && grep -q '"ok":true' "$out"; then
      echo "$day $(grep -o '"data":\["[^"]*","[^"]*"\]' "$out" | sed 's/[^0-9,]//g')" >>"$work/invoiced"
    else
      echo "$day $status" >>"$work/uninvoiced"
    fi
  done
}
: >"$work/saved" && : >"$work/unsaved" && : >"$work/invoiced" && : >"$work/uninvoiced"
wpids=()
for w in $(seq "$workers"); do
  worker "$w" &
  wpids+=($!)
  pids+=($!)
done
# One server stops in the middle: it finishes what it has under way, the balancer's check
# finds it gone, the calls go to the other two.
for _ in $(seq 300); do
  [ "$(wc -l <"$work/saved")" -ge $((workers * rounds / 3)) ] && break
  sleep 0.05
done
kill -TERM "$pid_s2"
wait "$pid_s2" || fail "s2 did not stop cleanly (status $?): $(tail -n 5 "$work/s2.log")"
for p in "${wpids[@]}"; do wait "$p"; done

saved=$(wc -l <"$work/saved")
echo "saves acknowledged: $saved of $((workers * rounds)); not: $(wc -l <"$work/unsaved")"
echo "invoices acknowledged: $(wc -l <"$work/invoiced"); not: $(wc -l <"$work/uninvoiced")"
cat "$work/unsaved" "$work/uninvoiced"
[ "$saved" -ge $((workers * rounds / 2)) ] || fail "too few saves went through: $(cat "$work/unsaved")"
for h in s1 s2 s3; do
  n=$(grep -c 'SetVendaAntec 200' "$work/$h.log" || true)
  echo "$h answered $n saves"
  [ "$n" -gt 0 ] || fail "$h answered no save (the balancer did not spread the calls)"
done

# Every acknowledged save stored once, nothing stored that was not attempted.
psql_db "SELECT to_char(DTVENDA, 'YYYY-MM-DD') FROM VENDAANTEC WHERE CDFILIAL = '$branch' AND
  CDCLIENTE = '$client' AND CDSERVFILI = '$service' AND DTVENDA >= '2031-01-01'" |
  sort >"$work/stored"
dups=$(uniq -d "$work/stored")
[ -z "$dups" ] || fail "sales stored twice: $dups"
missing=$(sort "$work/saved" | comm -23 - "$work/stored")
[ -z "$missing" ] || fail "acknowledged saves not stored: $missing"
extra=$( (cat "$work/saved"; cut -d' ' -f1 "$work/unsaved") | sort | comm -13 - "$work/stored")
[ -z "$extra" ] || fail "stored sales nobody sent: $extra"
# Every acknowledged invoice is its sale's; the branch's invoice numbers have no gap.
while read -r day numbers; do
  nf=${numbers#*,}
  stored=$(psql_db "SELECT NRNOTAFISCAL FROM VENDAANTEC WHERE CDFILIAL = '$branch' AND
    CDCLIENTE = '$client' AND CDSERVFILI = '$service' AND DTVENDA = '$day'")
  [ "$stored" = "$nf" ] || fail "the invoice $nf of $day is stored as '$stored'"
done <"$work/invoiced"
IFS='|' read -r count low high < <(psql_db "SELECT COUNT(*), MIN(CAST(NRNOTAFISCAL AS INTEGER)),
  MAX(CAST(NRNOTAFISCAL AS INTEGER)) FROM NOTAFISCAL WHERE CDFILIAL = '$branch'")
[ "$((high - low + 1))" = "$count" ] ||
  fail "invoice numbers of $branch have gaps: $count numbers from $low to $high"
echo "deploy: $count invoice numbers of $branch from $low to $high, no gap; every acknowledged save stored once"
