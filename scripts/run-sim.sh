#!/usr/bin/env bash
# Starts Burnix on the simulated hardware, with its own settings folder:
#  1. installs the missing Debian packages and builds (build dir "build"),
#  2. sets the simulators up: the port library finds the simulated libDLPortIO.so and
#     libEasyUSB.so first on the library path, the port driver's device is the simulated
#     one, and a simulated RV310 answers at the default ISP address on both adapters,
#  3. starts the writer-box emulator on a pseudo-terminal and maps COM1 to it,
#  4. starts Burnix with the settings in build/run-sim/config (never your own profile):
#     on the first run the USB adapter is chosen and samples/demo-rv310.hex is the newest
#     PRG file, so clicking "Run" (Auto) programs and verifies the simulated chip.
# The emulator is stopped when Burnix exits. The simulated chips keep their contents in
# build/run-sim between runs; delete that folder to start from blank chips and defaults.
# Arguments, when given, name another program to run in this environment instead of
# Burnix (scripts/screenshots.sh runs the screenshot tool so); SIM_RUN_DIR names another
# folder for the settings and chips, SIM_PRG_FILE another first PRG file.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${BUILD_DIR:-$root/build}  # another build folder may be named in BUILD_DIR
run=${SIM_RUN_DIR:-$build/run-sim}
prg=${SIM_PRG_FILE:-$root/samples/demo-rv310.hex}

scripts/setup-deps.sh

echo "== building"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target Burnix burnixsim_dlportio burnixsim_easyusb \
  burnix-writer-sim

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: run this from a desktop session (or under xvfb-run)." >&2
  exit 1
fi

mkdir -p "$run/config/Velmora"
export XDG_CONFIG_HOME=$run/config
export LD_LIBRARY_PATH=$build/sim${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
export TARVIX_PORT_DRIVER=$build/sim/parport-sim
# Keep the port library away from the machine's own ports and modules even when run as
# root (for example after ticking "Direct Access"): only the simulators are reached.
export TARVIX_SANDBOX=1
export BURNIX_SIM_TARGET=${BURNIX_SIM_TARGET:-RV310}
export BURNIX_SIM_ISP_ADDR=${BURNIX_SIM_ISP_ADDR:-0xB4}
export BURNIX_SIM_CHIP_FILE=${BURNIX_SIM_CHIP_FILE:-$run/isp-chip.dat}
settings=$XDG_CONFIG_HOME/Velmora/Burnix.conf

# The writer box on a pseudo-terminal; its first line is the terminal's path.
writer_out=$run/writer-sim.out
: >"$writer_out"
"$build/sim/burnix-writer-sim" --no-stdin-watch --chip "$run/writer-chip.dat" \
  >"$writer_out" 2>"$run/writer-sim.err" &
writer_pid=$!
stop_writer() {
  kill "$writer_pid" 2>/dev/null || true
  wait "$writer_pid" 2>/dev/null || true
}
trap stop_writer EXIT
pty=
for _ in $(seq 100); do
  pty=$(head -n 1 "$writer_out" 2>/dev/null || true)
  [ -n "$pty" ] && break
  kill -0 "$writer_pid" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$pty" ]; then
  echo "The writer-box emulator did not start:" >&2
  cat "$run/writer-sim.err" >&2
  exit 1
fi

# First run: settings of the current version with the USB adapter first in the port list
# and the sample image as the newest PRG file. Integers are stored as "dword:" and eight
# hex digits; every other value keeps its default.
if [ ! -s "$settings" ]; then
  cat >"$settings" <<EOF
[General]
ADDROSD=dword:00000000
ADDRPRG=dword:00000000
ADDRUSR=dword:00000000
BASEADR0=USB
BASEADR1=0x378
BASEADR2=
BASEADR3=
BASEADR4=
CHIPOSD=dword:00000000
CHIPPRG=dword:00000000
CHIPUSR=dword:00000000
COMMCFG=dword:0000000c
EEPID=dword:000000a0
FLASHID=dword:00000000
ISPBASE=dword:00000001
ISPCFG=dword:00000004
ISPCLOCK=dword:00000096
ISPID=dword:000000b4
ISPMCUTYPE=dword:00000000
ISPRGDLY=dword:00000064
MERGEADDR=dword:0000a000
OSDNAME0=
PRGNAME0="$prg"
PRGNAME1=
REGVER=dword:00000202
RSBAUDRATE=dword:00000005
RSCFG=dword:00000004
RSPORTNO=dword:00000000
SLVCMD=dword:00000055
SLVID=dword:00000000
SLVTIME=dword:00000064
USRNAME0=
WINPOS=dword:00000000

[Ports]
EOF
fi

# COM1 is the emulator's terminal of this run; the rest of the file is Burnix's own.
awk -v pty="$pty" '
  /^\[/ { if (inports && !done) { print "COM1=" pty; done = 1 }
          inports = ($0 == "[Ports]") }
  inports && /^COM1=/ { next }
  { print }
  END { if (!done) { if (!inports) print "[Ports]"; print "COM1=" pty } }
' "$settings" >"$settings.new"
mv "$settings.new" "$settings"

echo "== Burnix on the simulated hardware"
echo "   settings:     $settings"
echo "   ISP target:   simulated $BURNIX_SIM_TARGET (USB and parallel-port adapters)"
echo "   WR310 writer: $pty (COM1)"
if [ $# -gt 0 ]; then
  "$@"
else
  "$build/bin/Burnix"
fi
