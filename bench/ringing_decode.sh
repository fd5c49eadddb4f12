#!/usr/bin/env bash
# What bina-decode costs on four hours of the simulator's ringing (bina_idle_cost_bench's cadence:
# 25 Hz at -5 dBm0, 1 s on, 4 s off) against four hours of digital silence, both 8 kHz WAV files
# (sox -R), in several option sets: least CPU time (perf's task-clock, every thread, reading
# included) of RUNS runs each, the two files' runs alternating. Nothing is judged here.
#
# bash bench/ringing_decode.sh BUILD_DIR [RUNS]   (BUILD_DIR built with -DBINA_BUILD_BENCH=ON)
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [RUNS]" >&2; exit 2; }
bin=$(cd "$1/bin" && pwd)
runs=${2:-7}
for tool in sox perf; do command -v $tool >/dev/null || { echo "needs $tool" >&2; exit 1; }; done
work=$(mktemp -d "${TMPDIR:-/tmp}/bina-ringing.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$bin/bina_idle_cost_bench" --cadence "$work/period.wav"
sox -R "$work/period.wav" "$work/ringing.wav" repeat 2879
sox -R -n -r 8000 -b 16 -c 1 "$work/silent.wav" trim 0 14400

cpu() {
    # shellcheck disable=SC2086
    perf stat -x, -e task-clock -o "$work/stat.txt" "$bin/bina-decode" $1 "$work/$2.wav" >"$work/$2.txt" 2>/dev/null
    awk -F, '/task-clock/ { printf "%.3f", $1 / 1000 }' "$work/stat.txt"
}
least() { awk -v a="$1" -v b="$2" 'BEGIN { print (a < b) ? a : b }'; }

echo "| options | silent, CPU s | ringing, CPU s | ringing / silent | rings |"
echo "|---|---:|---:|---:|---:|"
sets=("" "--fsk" "--signalling mfp --fsk" "--threshold -48 --twist1 10 --twist2 10 --fsk"
    "--signalling mfp --threshold -48 --twist1 10 --twist2 10 --fsk")
for s in "${sets[@]}"; do
    silent=999 ringing=999
    for ((i = 0; i < runs; i++)); do
        silent=$(least "$(cpu "$s" silent)" "$silent")
        ringing=$(least "$(cpu "$s" ringing)" "$ringing")
    done
    label=${s:-"(window's settings)"}
    echo "| \`$label\` | $silent | $ringing | $(awk -v r="$ringing" -v s="$silent" 'BEGIN { printf "%.2f", r / s }') | $(grep -c $'\tring$' "$work/ringing.txt") |"
done
