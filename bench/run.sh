#!/usr/bin/env bash
# Builds the benchmarks into build-bench/ and runs every one of them, printing their figures
# (markdown tables); nothing is asserted. Not part of the tests or CI. Takes about five minutes.
# BINA_BENCH_SKIP_PEERS=1 leaves out bench/peers.sh (which installs minimodem and multimon-ng).
# bash bench/run.sh [N...] runs only the sections numbered N.
set -euo pipefail
sections=" $* "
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
# Prints the heading and says whether the section is wanted.
section() {
    [ "$sections" = "  " ] || [[ $sections == *" ${1%%.*} "* ]] || return 1
    printf '\n## %s\n\n' "$1"
}

echo "date: $(date)"
echo "nproc: $(nproc)"
echo "commit: $(git rev-parse --short HEAD 2>/dev/null || echo none)"
echo "spandsp: $(pkg-config --modversion spandsp)"

if section "1. Receiver throughput (one core)"; then
    "$bin/bina_receiver_bench" --benchmark_color=false
fi

if section "2. Software board scaling (WAV sources, speed 0, all cores)"; then
    "$bin/bina_board_scaling_bench"
fi

if section "3. Latency to the window's thread (real board, real time)"; then
    "$bin/bina_latency_bench"
fi

if section "4. Log append cost"; then
    display "$bin/bina_log_append_bench" --benchmark_color=false 2>&1 | grep -v XDG_RUNTIME_DIR
fi

if section "5. Memory"; then
    idle=$(mktemp -d)
    # timeout ends the program (status 124); only its peak resident set matters here.
    { XDG_CONFIG_HOME=$idle display /usr/bin/time -v timeout -s TERM 5 "$bin/bina" 2>&1 || true; } |
        sed -n 's/^\s*Maximum resident set size (kbytes): /bina idle 5 s, not started (\/usr\/bin\/time -v): peak RSS KiB /p'
    rm -rf "$idle"
    for run in "0 5" "1 10" "1 10 --fsk" "1024 10" "1024 10 --fsk"; do
        # shellcheck disable=SC2086
        display "$bin/bina_memory_bench" $run 2>&1 | grep '^ports'
    done
fi

if section "6. Detection quality sweep"; then
    "$bin/bina_sweep_bench" --dat "$out/sweep_snr.dat"
    if command -v gnuplot >/dev/null; then
        gnuplot -e "datafile='$out/sweep_snr.dat'; outfile='$out/sweep_snr.png'" bench/sweep_snr.gp
        echo
        echo "plot: $out/sweep_snr.png"
    else
        echo "gnuplot not installed (apt-get install gnuplot-nox): no plot"
    fi
fi

if [ -z "${BINA_BENCH_SKIP_PEERS:-}" ] && section "7. Peers side by side"; then
    bash bench/peers.sh
fi

if section "8. bina-decode memory against the file's length"; then
    BINA_BENCH_BUILD=$build bash bench/decode_memory.sh
fi

if section "9. MQTT publishing (private mosquitto)"; then
    echo "Throughput: events committed to the record by 1,024 ports, through the outbox and the broker to a subscriber."
    echo
    echo "| ports | events | committed in s | all at the subscriber in s | committed / s | delivered / s (end to end) | repeats |"
    echo "|---:|---:|---:|---:|---:|---:|---:|"
    "$bin/bina_mqtt_bench" throughput 1024 100000 2>/dev/null
    echo
    echo "Broker down for 10 minutes of line time on 256 busy ports (committed faster than real time), then back:"
    echo
    echo "| ports | outage | backlog (events) | record on disk | reconnect s | drain s | drained / s | at the subscriber |"
    echo "|---:|---|---:|---:|---:|---:|---:|---:|"
    "$bin/bina_mqtt_bench" outage 256 10 2>/dev/null
    echo
    "$bin/bina_mqtt_bench" latency 100 2>/dev/null
fi

if section "10. bina-board idle (4 simulated ports, publishing)"; then
    echo "| measured over | CPU (one core) | RSS | peak RSS | events logged | connected to the broker |"
    echo "|---:|---:|---:|---:|---:|---|"
    BINA_BENCH_BUILD=$build bash bench/service_idle.sh 30
fi

if section "11. NCID server: clients at once, caller ID to CID: line"; then
    "$bin/bina_ncid_bench"
fi

if section "13. Call record (SQLite)"; then
    "$bin/bina_record_bench"
    echo
    echo "latency with the record (above) and without it:"
    BINA_BENCH_RECORD=none "$bin/bina_latency_bench" 100
fi

if section "14. Remote board through mosquitto: round trip, caller-ID delay"; then
    "$bin/bina_remote_bench"
fi

if section "15. Numbers and blocking: parse cost, rule lookup, caller-ID end to the blocking decision"; then
    "$bin/bina_numbers_bench"
    echo
    "$bin/bina_block_bench" 1000
fi

if section "16. Webhooks: caller ID to receiver, a one-hour outage's backlog"; then
    "$bin/bina_webhook_bench" latency 200 2>/dev/null
    "$bin/bina_webhook_bench" outage 256 60 2>/dev/null
fi

if section "17. Talk-off: false caller IDs and rings on speech, music and noise"; then
    BINA_BENCH_BUILD=$build bash bench/talkoff.sh
fi

if section "18. Nothing on the line: ringing against silence"; then
    "$bin/bina_idle_cost_bench"
    bash bench/ringing_decode.sh "$build"
fi
