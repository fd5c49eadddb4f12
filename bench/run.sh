#!/usr/bin/env bash
# Builds the benchmarks into build-bench/ and runs every one of them, printing their figures
# (markdown tables); nothing is asserted. Not part of the tests or CI. Takes about five minutes.
# BINA_BENCH_SKIP_PEERS=1 leaves out bench/peers.sh (which installs minimodem and multimon-ng).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-bench
bin=$build/bin
out=$build/results

cmake -S . -B "$build" -DBINA_BUILD_BENCH=ON -DBINA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
mkdir -p "$out"

# The window benchmarks need a display; xvfb-run gives them one when there is none.
display() {
    if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then "$@"; else xvfb-run -a "$@"; fi
}
section() { printf '\n## %s\n\n' "$1"; }

echo "date: $(date)"
echo "nproc: $(nproc)"
echo "commit: $(git rev-parse --short HEAD 2>/dev/null || echo none)"
echo "spandsp: $(pkg-config --modversion spandsp)"

section "1. Receiver throughput (one core)"
"$bin/bina_receiver_bench" --benchmark_color=false

section "2. Software board scaling (WAV sources, speed 0, all cores)"
"$bin/bina_board_scaling_bench"

section "3. Latency to the window's thread (real board, real time)"
"$bin/bina_latency_bench"

section "4. Log append cost"
display "$bin/bina_log_append_bench" --benchmark_color=false 2>&1 | grep -v XDG_RUNTIME_DIR

section "5. Memory"
idle=$(mktemp -d)
XDG_CONFIG_HOME=$idle display /usr/bin/time -v timeout -s TERM 5 "$bin/bina" 2>&1 |
    sed -n 's/^\s*Maximum resident set size (kbytes): /bina idle 5 s, not started (\/usr\/bin\/time -v): peak RSS KiB /p'
rm -rf "$idle"
for run in "0 5" "1 10" "1 10 --fsk" "1024 10" "1024 10 --fsk"; do
    # shellcheck disable=SC2086
    display "$bin/bina_memory_bench" $run 2>&1 | grep '^ports'
done

section "6. Detection quality sweep"
"$bin/bina_sweep_bench" --dat "$out/sweep_snr.dat"
if command -v gnuplot >/dev/null; then
    gnuplot -e "datafile='$out/sweep_snr.dat'; outfile='$out/sweep_snr.png'" bench/sweep_snr.gp
    echo
    echo "plot: $out/sweep_snr.png"
else
    echo "gnuplot not installed (apt-get install gnuplot-nox): no plot"
fi

if [ -z "${BINA_BENCH_SKIP_PEERS:-}" ]; then
    section "7. Peers side by side"
    bash bench/peers.sh
fi
