#!/usr/bin/env bash
# The pictures of the README's user guide, made again from the program as it is now:
#  1. builds the screenshot tool (build dir "build", or BUILD_DIR),
#  2. runs it through scripts/run-sim.sh on the simulated hardware, with fresh chips and
#     default settings in a folder of its own (/tmp/burnix-guide, removed afterwards) and
#     the offscreen platform: an Auto run on the USB adapter, every page and dialog, and
#     single-writer mode with an Auto run on the writer-box emulator,
#  3. draws the program's icon at every size into packaging/icons/hicolor.
# The pictures go to docs/screenshots/ (or the folder given as the first argument); look
# at them, then commit them.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${BUILD_DIR:-$root/build}
out=$(realpath -m "${1:-docs/screenshots}")

scripts/setup-deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target burnix-shell-shots

guide=/tmp/burnix-guide
rm -rf "$guide"
mkdir -p "$guide/samples"
trap 'rm -rf "$guide"' EXIT
# The sample image under a short, stable path: the pictures show it.
cp samples/demo-rv310.hex "$guide/samples/"
mkdir -p "$out"
export QT_QPA_PLATFORM=offscreen
SIM_RUN_DIR=$guide/run SIM_PRG_FILE=$guide/samples/demo-rv310.hex BUILD_DIR=$build \
  scripts/run-sim.sh "$build/tests/burnix-shell-shots" "$out" --auto
"$build/tests/burnix-shell-shots" --icons "$root/packaging/icons"
echo "== pictures in $out"
