#!/usr/bin/env bash
# bina-board with its 4 simulated ports (a call every 20 s on each) publishing to a private
# mosquitto: CPU over SECONDS after a 5 s warm-up, and its resident memory. Prints one table row.
# BINA_BENCH_BUILD=DIR (default build-bench) names the build; bash bench/service_idle.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
source bench/bench_board.sh
start_board ocioso
sleep 5
ticks() { awk '{print $14 + $15}' "/proc/$board/stat"; }
start=$(ticks)
sleep "$seconds"
end=$(ticks)
hz=$(getconf CLK_TCK)
rss=$(awk '/^VmRSS/ {print $2}' "/proc/$board/status")
hwm=$(awk '/^VmHWM/ {print $2}' "/proc/$board/status")
events=$(grep -c -e ' - Ring' -e 'Número Identificado' "$dir/board.log" || true)
published=$(grep -c 'conectado a' "$dir/board.log" || true)
awk -v t="$((end - start))" -v hz="$hz" -v s="$seconds" -v rss="$rss" -v hwm="$hwm" -v e="$events" -v c="$published" \
    'BEGIN { printf "| %d s | %.2f %% | %.1f MB | %.1f MB | %d | %s |\n", s, 100 * t / hz / s, rss / 1024, hwm / 1024, e, (c > 0 ? "yes" : "no") }'
