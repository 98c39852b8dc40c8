#!/usr/bin/env bash
# Installs, from Debian's packages, everything the build, the tests and the product need.
# Idempotent: only missing packages are fetched, so a second run does nothing.
# Installed without recommends, so every package a library's pkg-config or CMake file asks
# for at link time is named here too.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
  libqt6sql6-sqlite libqt6sql6-psql libqt6opengl6-dev libgl-dev
  libboost-dev libsimdjson-dev libcurl4-openssl-dev libsqlite3-dev sqlite3
  libsodium-dev libssl-dev openssl libpq-dev
  libbenchmark-dev
  zlib1g-dev poppler-utils qpdf unzip
  postgresql postgresql-client
  haproxy nftables iproute2
  xvfb xauth fonts-dejavu-core curl
  # a face with CFF outlines (not TrueType), for the PDF writer's tests
  fonts-cantarell
  qt6-translations-l10n
  clang-format git
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# Where no init system runs services (a container, a chroot), packages must not start their
# daemons (the balancer, the database): the tests start their own. Debian's policy-rc.d
# says so to the packages' scripts, for this install only.
policy=""
if [ ! -d /run/systemd/system ] && [ ! -e /usr/sbin/policy-rc.d ]; then
  policy=/usr/sbin/policy-rc.d
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
  $SUDO chmod 755 "$policy"
  trap '$SUDO rm -f "$policy"' EXIT
fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
