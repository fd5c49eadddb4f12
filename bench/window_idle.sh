#!/usr/bin/env bash
# The window with its software board started (Inicia Ramalix clicked; the default 4 simulated
# ports, a call every 20 s on each) under a virtual display: CPU over SECONDS after a 5 s warm-up,
# and its resident memory. Prints one table row.
# BINA_BENCH_BUILD=DIR (default build-bench) names the build; bash bench/window_idle.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BINA_BENCH_BUILD:-build-bench}
seconds=${1:-30}
command -v xdotool >/dev/null || { echo "$0: xdotool is missing (bash scripts/install-deps.sh installs it)" >&2; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export XDG_CONFIG_HOME=$dir XDG_DATA_HOME=$dir SECONDS_MEASURED=$seconds
BINA_PROGRAM=$(realpath "$build/bin/bina") bash scripts/with-window.sh bash -c '
    pid=$(xdotool getwindowpid "$BINA_WINDOW")
    # "Inicia Ramalix": 192+8 px, 8+16 px from the window corner (its twips / 15), 113 x 25 px.
    xdotool mousemove --window "$BINA_WINDOW" 256 36 click 1
    sleep 5
    ticks() { awk "{print \$14 + \$15}" "/proc/$pid/stat"; }
    start=$(ticks)
    sleep "$SECONDS_MEASURED"
    end=$(ticks)
    threads=$(ls "/proc/$pid/task" | wc -l)
    rss=$(awk "/^VmRSS/ {print \$2}" "/proc/$pid/status")
    awk -v t="$((end - start))" -v hz="$(getconf CLK_TCK)" -v s="$SECONDS_MEASURED" -v rss="$rss" -v th="$threads" \
        "BEGIN { printf \"| %d s | %.2f %% | %.1f MB | %d |\\n\", s, 100 * t / hz / s, rss / 1024, th }"
'
