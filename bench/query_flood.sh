#!/usr/bin/env bash
# bina-board's memory and a command's answer under a flood of EventsAfter queries (limit 500)
# from one client on the query topic: 4 simulated ports at 100 times real time fill the record
# first, then COUNT queries go in at once and a SetTwist right behind them. Prints one table row:
# record events, RSS before, RSS and peak after, answers the flooder got, the SetTwist's answer.
# BINA_BENCH_BUILD=DIR (default build-bench) names the build; bash bench/query_flood.sh [COUNT]
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-3000}
source bench/bench_board.sh
start_board banco $'max_queued_messages 100000\n' --speed 100
sleep 20
kb() { awk -v k="$1" '$1 == k":" {print $2}' "/proc/$board/status"; }
before=$(kb VmRSS)
mosquitto_sub -V mqttv5 -h 127.0.0.1 -p "$port" -t 'bina/banco/reply/#' -v > "$dir/replies" &
bench_pids+=($!)
sleep 0.5
awk -v n="$count" 'BEGIN { for (i = 0; i < n; i++) print "{\"v\":1,\"op\":\"EventsAfter\",\"after\":0,\"limit\":500}" }' |
    mosquitto_pub -V mqttv5 -h 127.0.0.1 -p "$port" -t bina/banco/query -q 1 -l \
        -D publish response-topic bina/banco/reply/inundador
mosquitto_pub -V mqttv5 -h 127.0.0.1 -p "$port" -t bina/banco/command -q 1 \
    -D publish response-topic bina/banco/reply/atendente -m '{"v":1,"op":"SetTwist","port":1,"twist1":10,"twist2":0}'
sleep 5
after=$(kb VmRSS)
peak=$(kb VmHWM)
events=$(sqlite3 "$dir/calls.sqlite" 'select count(*) from events' 2>/dev/null || echo '?')
flood=$(grep -c '^bina/banco/reply/inundador ' "$dir/replies" || true)
twist=$(grep -c '^bina/banco/reply/atendente ' "$dir/replies" || true)
awk -v e="$events" -v n="$count" -v b="$before" -v a="$after" -v p="$peak" -v f="$flood" -v t="$twist" \
    'BEGIN { printf "| %s | %d | %.1f MB | %.1f MB | %.1f MB | %d | %s |\n", e, n, b / 1024, a / 1024, p / 1024, f, (t > 0 ? "answered" : "none") }'
