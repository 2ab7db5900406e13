#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing Burnix need, only when they
# are missing. Uses sudo when not run as root.
set -euo pipefail

# What each group is for:
#   the build: compilers, CMake, Qt, GoogleTest, Google Benchmark, libusb-1.0's header
#     (the CH341A back-end of libEasyUSB.so loads libusb at run time);
#   the run journal: Qt's SQLite and PostgreSQL drivers, and a PostgreSQL server that the
#     journal tests start for themselves;
#   the fuzz build: clang and its libFuzzer runtime;
#   the tests: python3 with jsonschema (the report's schema check; the tests run the
#     system's /usr/bin/python3), binutils' readelf and nm (run paths, export lists;
#     in build-essential), xvfb for a display where a desktop session has none;
#   the install check (scripts/check-install.sh): desktop-file-validate, appstreamcli,
#     man, dpkg-deb and dpkg-shlibdeps, file, lintian.
packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-serialport-dev
  libqt6sql6-sqlite libqt6sql6-psql postgresql
  libgtest-dev libgmock-dev googletest
  libbenchmark-dev
  libusb-1.0-0-dev
  clang libclang-rt-14-dev
  python3 python3-jsonschema
  xvfb xauth
  desktop-file-utils appstream man-db dpkg-dev file lintian
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
