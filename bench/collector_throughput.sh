#!/usr/bin/env bash
# Events per second from many boards' worth of publishers through one broker into PostgreSQL by
# bina-collector: BOARDS publishers (mosquitto_pub -l, QoS 1) each send EVENTS synthetic events
# of a board of their own at once; the time is from the first publish to the last row stored.
# Usage: bash bench/collector_throughput.sh [BOARDS] [EVENTS]   (default 32 x 2000)
set -euo pipefail
boards=${1:-32}
events=${2:-2000}
build=${BINA_BUILD:-$(cd "$(dirname "$0")/.." && pwd)/build}
pgbin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
work=$(mktemp -d /tmp/bina-collector-bench-XXXXXX)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; sleep 1; rm -rf "$work"; }
trap cleanup EXIT
as_pg=()
if [ "$(id -u)" -eq 0 ]; then chown postgres "$work"; as_pg=(setpriv --reuid=postgres --regid=postgres --init-groups --); fi
chmod 755 "$work"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mport=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"${as_pg[@]}" "$pgbin/initdb" -D "$work/data" -U bina -A trust --no-sync -E UTF8 --locale=C >/dev/null
"${as_pg[@]}" "$pgbin/postgres" -D "$work/data" -p "$port" -c listen_addresses= -c unix_socket_directories="$work" \
    >"$work/pg.log" 2>&1 &
pids+=($!)
printf 'listener %s 127.0.0.1\nallow_anonymous true\nmax_queued_messages 0\n' "$mport" >"$work/mosquitto.conf"
mosquitto -c "$work/mosquitto.conf" >"$work/mosquitto.log" 2>&1 &
pids+=($!)
until "$pgbin/pg_isready" -q -h "$work" -p "$port"; do sleep 0.1; done
psql -q -h "$work" -p "$port" -U bina -d postgres -c "CREATE DATABASE bina"
printf '[collector]\ndatabase=postgresql://bina@/bina?host=%s&port=%s\n[mqtt]\nurl=mqtt://127.0.0.1:%s\nclient_id=bench-collector\n' \
    "$work" "$port" "$mport" >"$work/collector.ini"
"$build/bin/bina-collector" --settings "$work/collector.ini" 2>"$work/collector.log" &
pids+=($!)
until grep -q "Banco de dados central aberto" "$work/collector.log" && grep -q "MQTT: conectado" "$work/collector.log"; do sleep 0.1; done
sleep 0.5
for b in $(seq 1 "$boards"); do
    python3 - "$b" "$events" >"$work/board$b.txt" <<'PY'
import json, sys
b, n = int(sys.argv[1]), int(sys.argv[2])
for i in range(1, n + 1):
    print(json.dumps({"v": 1, "id": i, "board": f"b{b}", "port": i % 300 + 1, "call": (i + 4) // 5,
                      "type": ["ring", "callerid", "ring", "hangup", "end"][i % 5], "time": "2026-12-25T10:00:00.000Z",
                      "rings": 1, "number": "1130000000", "e164": "+551130000000", "national": "1130000000",
                      "kind": "fixed", "place": "São Paulo", "reason": "", "name": "", "contact": "",
                      "signalling": "fsk", "answered": False, "missed": False, "blocked": False}, separators=(",", ":")))
PY
done
total=$((boards * events))
start=$(date +%s.%N)
for b in $(seq 1 "$boards"); do
    mosquitto_pub -p "$mport" -q 1 -V mqttv5 -t "bina/b$b/port/1/event" -l <"$work/board$b.txt" &
done
wait_count() { psql -tA -h "$work" -p "$port" -U bina -d bina -c "SELECT count(*) FROM events" 2>/dev/null || echo 0; }
while [ "$(wait_count)" -lt "$total" ]; do sleep 0.05; done
end=$(date +%s.%N)
calls=$(psql -tA -h "$work" -p "$port" -U bina -d bina -c "SELECT count(*) FROM calls")
python3 -c "t=$end-$start; print(f'$total events of $boards boards stored in {t:.2f} s: {$total/t:,.0f} events/s; calls: $calls')"
