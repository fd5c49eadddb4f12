#!/usr/bin/env bash
# bina-board's memory and a command's answer under a flood of EventsAfter queries (limit 500)
# from one client on the query topic: 4 simulated ports at 100 times real time fill the record
# first, then COUNT queries go in at once and a SetTwist right behind them. Prints one table row:
# record events, RSS before, RSS and peak after, answers the flooder got, the SetTwist's answer.
# BINA_BENCH_BUILD=DIR (default build-bench) names the build; bash bench/query_flood.sh [COUNT]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BINA_BENCH_BUILD:-build-bench}
count=${1:-3000}
dir=$(mktemp -d)
trap 'kill $board $broker ${listener:-} 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$dir"' EXIT
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\nmax_queued_messages 100000\n%s' "$port" \
    "$([ "$(id -u)" = 0 ] && echo 'user root')" > "$dir/mosquitto.conf"
mosquitto -c "$dir/mosquitto.conf" >"$dir/broker.log" 2>&1 &
broker=$!
printf '[board]\nports=4\nid=banco\n[record]\ndatabase=%s/calls.sqlite\n[mqtt]\nurl=mqtt://127.0.0.1:%s\n' "$dir" "$port" \
    > "$dir/softboard.ini"
sleep 0.5
XDG_CONFIG_HOME=$dir XDG_DATA_HOME=$dir "$build/bin/bina-board" --settings "$dir/softboard.ini" --speed 100 \
    2>"$dir/board.log" &
board=$!
sleep 20
kb() { awk -v k="$1" '$1 == k":" {print $2}' "/proc/$board/status"; }
before=$(kb VmRSS)
mosquitto_sub -V mqttv5 -h 127.0.0.1 -p "$port" -t 'bina/banco/reply/#' -v > "$dir/replies" &
listener=$!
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
