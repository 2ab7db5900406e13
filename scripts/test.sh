#!/usr/bin/env bash
# Set-up, build and every test, as CI runs them:
#  1. installs the missing Debian packages,
#  2. the normal build, running every test, then the install check
#     (scripts/check-install.sh: cmake --install into a temporary folder, the tree, the
#     installed programs, desktop entry, manual pages, and the Debian package),
#  3. an AddressSanitizer + UndefinedBehaviorSanitizer build, running the unit and
#     engine tests,
#  4. a clang libFuzzer build of the fuzz targets, each run for FUZZ_SECONDS (30).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-30}

scripts/setup-deps.sh

echo "== normal build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== install check"
scripts/check-install.sh build

echo "== sanitizer build"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DBURNIX_SANITIZE=ON -DBURNIX_GUI=OFF \
  -DBURNIX_BENCH=OFF
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan --output-on-failure -j"$jobs" -L 'unit|engine'

echo "== fuzz build"
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBURNIX_FUZZ=ON \
  -DBURNIX_TESTS=OFF -DBURNIX_GUI=OFF -DBURNIX_BENCH=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build build-fuzz -j"$jobs" --target fuzz_targets
for target in build-fuzz/fuzz/*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="$root/build-fuzz/corpus-$name"
  mkdir -p "$corpus"
  seeds="$root/fuzz/seeds/$name"
  echo "-- $name for ${fuzz_seconds}s"
  # An input that runs for more than 20 s counts as a hang (libFuzzer's own bound is 20 min).
  if [ -d "$seeds" ]; then
    "$target" -max_total_time="$fuzz_seconds" -timeout=20 -print_final_stats=1 "$corpus" "$seeds"
  else
    "$target" -max_total_time="$fuzz_seconds" -timeout=20 -print_final_stats=1 "$corpus"
  fi
done
echo "== all tests passed"
