#!/usr/bin/env bash
# Installs, from Debian's packages, everything the build, the tests and the product need.
# Idempotent: only missing packages are fetched, so a second run does nothing.
# Installed without recommends, so every package a library's pkg-config or CMake file asks
# for at link time is named here too (xlsxwriter.pc asks for -lz: zlib1g-dev).
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
  libqt6sql6-sqlite libqt6sql6-psql libqt6opengl6-dev libgl-dev
  libboost-dev libsimdjson-dev libcurl4-openssl-dev libsqlite3-dev sqlite3
  libsodium-dev libssl-dev openssl
  libbenchmark-dev
  libxlsxwriter-dev zlib1g-dev poppler-utils unzip
  postgresql postgresql-client
  xvfb xauth fonts-dejavu-core curl
  qt6-translations-l10n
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
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
