#!/usr/bin/env bash
# bina-board with its 4 simulated ports (a call every 20 s on each) publishing to a private
# mosquitto: CPU over SECONDS after a 5 s warm-up, and its resident memory. Prints one table row.
# BINA_BENCH_BUILD=DIR (default build-bench) names the build; bash bench/service_idle.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BINA_BENCH_BUILD:-build-bench}
seconds=${1:-30}
dir=$(mktemp -d)
trap 'kill $board $broker 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$dir"' EXIT
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\n%s' "$port" \
    "$([ "$(id -u)" = 0 ] && echo 'user root')" > "$dir/mosquitto.conf"
mosquitto -c "$dir/mosquitto.conf" >"$dir/broker.log" 2>&1 &
broker=$!
printf '[board]\nports=4\nid=ocioso\n[record]\ndatabase=%s/calls.sqlite\n[mqtt]\nurl=mqtt://127.0.0.1:%s\n' "$dir" "$port" \
    > "$dir/softboard.ini"
sleep 0.5
XDG_CONFIG_HOME=$dir XDG_DATA_HOME=$dir "$build/bin/bina-board" --settings "$dir/softboard.ini" 2>"$dir/board.log" &
board=$!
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
