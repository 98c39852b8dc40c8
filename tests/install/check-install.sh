#!/usr/bin/env bash
# Installs the build into a temporary prefix, moves the tree elsewhere and runs the
# programs from there: the installed tree must find its libraries, module, translations
# and report definitions by itself, never through the build folder.
set -euo pipefail
build=$1
work=$(mktemp -d /tmp/advsale-install.XXXXXX)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/staged" >/dev/null
mv "$work/staged" "$work/moved"
dir=$work/moved

fail() { echo "FAIL: $*" >&2; exit 1; }

app=lib/advsale srv=lib/advsale-server
for f in $app/advsale $app/advsale-report $app/Pkg_ZEL04200.so $app/advsale_en.qm \
         $app/Pkg_ZEL04200_en.qm $srv/advsale-server share/advsale/schema/sqlite.sql \
         share/advsale/schema/postgresql.sql lib/systemd/system/advsale-server.service \
         share/advsale-server/server.ini; do
  [ -e "$dir/$f" ] || fail "$f not installed"
done
ls "$dir"/$app/reports/*.json >/dev/null 2>&1 || fail "no report definitions in $app/reports"
ls "$dir"/$srv/reports/*.json >/dev/null 2>&1 || fail "no report definitions in $srv/reports"
# bin/ holds links to the programs, relative so that they move with the tree.
for p in advsale advsale-report advsale-server; do
  [ -L "$dir/bin/$p" ] && [ -x "$dir/bin/$p" ] || fail "bin/$p is not a link to the program"
done

# Nothing may lean on the build tree: no run path into it, every library resolved; and
# nothing installed carries the test fixtures.
for f in "$dir"/$app/advsale "$dir"/$app/advsale-report "$dir"/$app/Pkg_ZEL04200.so \
         "$dir"/$app/libadvsale_*.so "$dir"/$srv/advsale-server "$dir"/$srv/libadvsale_*.so; do
  if readelf -d "$f" | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
    fail "$f has a run path into the build folder"
  fi
  if env -u LD_LIBRARY_PATH ldd "$f" | grep -q 'not found'; then
    env -u LD_LIBRARY_PATH ldd "$f" | grep 'not found' >&2
    fail "$f has unresolved libraries"
  fi
  if nm -C "$f" 2>/dev/null | grep 'adv::fixtures::' >/dev/null; then
    fail "$f carries the test fixtures"
  fi
done

cd /
env -u LD_LIBRARY_PATH "$dir/bin/advsale" --help | grep -q -- '--help' || fail "advsale --help"
env -u LD_LIBRARY_PATH "$dir/bin/advsale-report" --help | grep -q 'advsale-report' ||
  fail "advsale-report --help"
# The server's help lists its options and exits 0.
help=$(env -u LD_LIBRARY_PATH "$dir/bin/advsale-server" --help) || fail "advsale-server --help exit"
grep -q -- '--listen' <<<"$help" || fail "advsale-server --help"
echo "installed tree runs from $dir"
