#!/usr/bin/env bash
# Wall time of an Auto of a full 64 KB RV310 PRG image through burnix-cli, on the
# simulated USB adapter and on the simulated parallel port (clock 300, program delay 0),
# against the fixed waits that the PRG erase must spend: 50 waits of 2 ticks and one of
# 4 ticks, 104 ticks of 10 ms = 1.040 s. Each run is a whole program start (settings,
# adapter, checks, erase, program, verify), as a production line would run it.
#
#   bench/isp/auto_bench.sh [BUILD_DIR] [RUNS]      (defaults: build, 7)
#
# Prints per path the minimum and the median wall time of the runs and their ratio to the
# fixed waits. The simulated hardware comes from BUILD_DIR/sim, the settings from a
# temporary directory: no real port and no real profile is touched.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
runs=${2:-7}
cli="$build/bin/burnix-cli"
[ -x "$cli" ] || { echo "no $cli: build the targets burnix-cli and burnixsim_all first" >&2; exit 2; }
[ -e "$build/sim/libEasyUSB.so" ] || { echo "no simulated adapters in $build/sim" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# 64 KB with no 0xFF bytes, so that no block is skipped as blank.
head -c 65536 /dev/urandom | tr '\377' '\376' > "$work/prg.bin"

fixed_ms=1040

run_env() {
  env -i PATH="$PATH" HOME="$work" XDG_CONFIG_HOME="$work/config" \
    LD_LIBRARY_PATH="$build/sim:$build/lib" TARVIX_PORT_DRIVER="$build/sim/parport-sim" \
    TARVIX_SANDBOX=1 BURNIX_SIM_TARGET=RV310 "$@"
}

now_ns() { date +%s%N; }

measure() {
  local port=$1 times=() i start end status
  for ((i = 0; i < runs; i++)); do
    start=$(now_ns)
    set +e
    run_env "$cli" --port "$port" --clock 300 --prog-delay 0 --prg "$work/prg.bin" auto \
      > "$work/log.txt" 2>&1
    status=$?
    set -e
    end=$(now_ns)
    if [ $status -ne 0 ]; then
      echo "run failed ($status):" >&2
      cat "$work/log.txt" >&2
      exit 1
    fi
    times+=($(((end - start) / 1000000)))
  done
  local sorted
  sorted=$(printf '%s\n' "${times[@]}" | sort -n)
  local min median
  min=$(echo "$sorted" | head -1)
  median=$(echo "$sorted" | sed -n "$(((runs + 1) / 2))p")
  printf '%-4s runs %d  min %5d ms  median %5d ms  fixed waits %d ms  ratio min %s  median %s\n' \
    "$2" "$runs" "$min" "$median" "$fixed_ms" \
    "$(awk -v a="$min" -v b="$fixed_ms" 'BEGIN{printf "%.3f", a/b}')" \
    "$(awk -v a="$median" -v b="$fixed_ms" 'BEGIN{printf "%.3f", a/b}')"
  grep -E '^(Erasing|Programming|Verifying|Consumed)' "$work/log.txt" | sed 's/^/      last run: /'
}

measure USB USB
measure 0x378 LPT
