# Sourced by scripts/test.sh: starts a throw-away PostgreSQL cluster on a free loopback
# port as the postgres user and exports ADVSALE_TEST_PG (a postgresql:// URL) for the tests.
pg_cluster_start() {
  local bindir
  bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  if [ -z "$bindir" ]; then
    echo "PostgreSQL not installed; PostgreSQL tests will be skipped" >&2
    return 0
  fi
  PG_DIR=$(mktemp -d /tmp/advsale-pg.XXXXXX)
  chmod 755 "$PG_DIR"
  local run=""
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres:postgres "$PG_DIR"
    run="runuser -u postgres --"
  fi
  # UTF-8 whatever the caller's locale: in SQL_ASCII a column's length counts bytes, not letters.
  $run "$bindir/initdb" -D "$PG_DIR/data" -A trust -U postgres -E UTF8 --locale=C.UTF-8 >/dev/null
  # A port free when looked at may be taken by another cluster before this one binds it
  # (several suites run at once on a developer's machine): try a few ports.
  local try
  for try in 1 2 3 4 5; do
    PG_PORT=$(( 20000 + RANDOM % 20000 ))
    while (echo >/dev/tcp/127.0.0.1/$PG_PORT) 2>/dev/null; do PG_PORT=$(( PG_PORT + 1 )); done
    if $run "$bindir/pg_ctl" -D "$PG_DIR/data" -l "$PG_DIR/log" -w \
      -o "-p $PG_PORT -k $PG_DIR -c listen_addresses=127.0.0.1 -c max_connections=200 -c fsync=off" start >/dev/null; then
      break
    fi
    if [ "$try" -eq 5 ]; then
      echo "PostgreSQL cluster did not start; its log:" >&2
      cat "$PG_DIR/log" >&2
      return 1
    fi
  done
  $run "$bindir/createdb" -h 127.0.0.1 -p "$PG_PORT" -U postgres advsale_test
  export ADVSALE_TEST_PG="postgresql://postgres@127.0.0.1:$PG_PORT/advsale_test"
  PG_BINDIR=$bindir
  PG_RUN=$run
}

pg_cluster_stop() {
  if [ -n "${PG_DIR:-}" ]; then
    $PG_RUN "$PG_BINDIR/pg_ctl" -D "$PG_DIR/data" -m fast -w stop >/dev/null 2>&1 || true
    rm -rf "$PG_DIR"
  fi
}
