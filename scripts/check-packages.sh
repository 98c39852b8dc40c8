#!/usr/bin/env bash
# Makes the Debian packages from a build (cpack -G DEB) and installs them in a fresh
# Debian 12 root (../shared/fresh-root.sh, so: as root), where nothing else is installed:
# advsale-server must pull in everything it needs, make its user and settings, prepare its
# database, and its program, started as the service starts it, must answer /health; the
# desktop package's programs must start.
#
#   sudo bash scripts/check-packages.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
fresh=$(pwd)/../shared/fresh-root.sh
[ -x "$fresh" ] || fresh=/work/shared/fresh-root.sh
rm -f "$build"/advsale*_*.deb
(cd "$build" && cpack -G DEB >/dev/null)

# fresh-root.sh clones a checkout into the root: a throw-away one holding the packages.
stage=$(mktemp -d /tmp/advsale-packages.XXXXXX)
trap 'rm -rf "$stage"' EXIT
cp "$build"/advsale*_*.deb "$stage/"
cat >"$stage/check.sh" <<'CHECK'
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
stop_server() { sudo sh -c 'kill -TERM "$(cat /tmp/advsale-server.pid)"' 2>/dev/null || true; }
trap stop_server EXIT
export DEBIAN_FRONTEND=noninteractive
sudo -E apt-get update -qq
sudo -E apt-get install -y -qq ./advsale-server_*.deb >/dev/null
getent passwd advsale >/dev/null || fail "no advsale user"
sudo test -f /etc/advsale/server.ini || fail "no /etc/advsale/server.ini"
sudo test -f /var/lib/advsale-server/advsale.db || fail "postinst did not prepare the database"
test -f /usr/lib/systemd/system/advsale-server.service || fail "no unit"
# As the unit starts it: its user, its settings, its state folder (systemd does not run here).
sudo runuser -u advsale -- sh -c 'cd /var/lib/advsale-server && echo $$ >/tmp/advsale-server.pid &&
  exec /usr/bin/advsale-server serve --config /etc/advsale/server.ini' 2>serve.log &
answer=
for _ in $(seq 50); do
  if exec 3<>/dev/tcp/127.0.0.1/8211; then
    printf 'GET /health HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n' >&3
    answer=$(cat <&3)
    exec 3>&-
    break
  fi 2>/dev/null
  sleep 0.2
done
cat serve.log
grep -q '^HTTP/1.1 200' <<<"$answer" || fail "/health did not answer 200: $answer"
stop_server
wait
grep -q encerrando serve.log || fail "the server did not stop on SIGTERM"
echo "advsale-server: installed, /health answered 200, stopped on SIGTERM"
sudo -E apt-get install -y -qq ./advsale_*.deb >/dev/null
advsale --help | grep -q -- --server || fail "advsale --help"
advsale-report --help | grep -q advsale-report || fail "advsale-report --help"
# The package's upgrade path: installing again runs the schema's upgrade once, keeps data.
sudo -E apt-get install -y -qq --reinstall ./advsale-server_*.deb >/dev/null
sudo test -f /var/lib/advsale-server/advsale.db || fail "the database went with the reinstall"
echo "advsale: installed, its programs start"
CHECK
(cd "$stage" && git init -q && git add . && git -c user.name=check -c user.email=check@localhost \
  commit -qm packages)
cd "$stage" && bash "$fresh" bash check.sh
