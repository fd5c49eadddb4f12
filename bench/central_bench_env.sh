# The central database's benchmarks' set-up, sourced: a private PostgreSQL (as postgres when
# root) and mosquitto in a temporary folder on free ports, bina-collectors started on them, all
# stopped on exit. Extra server settings in $BINA_PG_OPTIONS (e.g. "-c track_commit_timestamp=on").
build=${BINA_BUILD:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build}
pgbin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
work=$(mktemp -d /tmp/bina-central-bench-XXXXXX)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; sleep 1; rm -rf "$work"; }
trap cleanup EXIT
as_pg=()
if [ "$(id -u)" -eq 0 ]; then chown postgres "$work"; as_pg=(setpriv --reuid=postgres --regid=postgres --init-groups --); fi
chmod 755 "$work"
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
port=$(free_port)
mport=$(free_port)
"${as_pg[@]}" "$pgbin/initdb" -D "$work/data" -U bina -A trust --no-sync -E UTF8 --locale=C >/dev/null
read -ra pg_options <<<"${BINA_PG_OPTIONS:-}"
"${as_pg[@]}" "$pgbin/postgres" -D "$work/data" -p "$port" -c listen_addresses= -c unix_socket_directories="$work" \
    "${pg_options[@]}" >"$work/pg.log" 2>&1 &
postgres_pid=$!
pids+=($!)
# CPU seconds the server has used so far: the postmaster, its live children and those gone.
server_cpu() {
    local ticks
    ticks=$( (awk '{print $14 + $15 + $16 + $17}' "/proc/$postgres_pid/stat"
        for c in $(pgrep -P "$postgres_pid"); do awk '{print $14 + $15}' "/proc/$c/stat" 2>/dev/null || true; done) |
        awk '{s += $1} END {print s}')
    awk -v t="$ticks" -v hz="$(getconf CLK_TCK)" 'BEGIN {print t / hz}'
}
printf 'listener %s 127.0.0.1\nallow_anonymous true\nmax_queued_messages 0\n' "$mport" >"$work/mosquitto.conf"
mosquitto -c "$work/mosquitto.conf" >"$work/mosquitto.log" 2>&1 &
pids+=($!)
until "$pgbin/pg_isready" -q -h "$work" -p "$port"; do sleep 0.1; done
sql() { psql -qtAX -h "$work" -p "$port" -U bina -d bina "$@"; }
database_url="postgresql://bina@/bina?host=$work&port=$port"
psql -q -h "$work" -p "$port" -U bina -d postgres -c "CREATE DATABASE bina"

# Collector N (its settings and log in the folder), returning once it has the database and the broker.
declare -A collector_pid
start_collector() {
    local n=$1
    printf '[collector]\ndatabase=%s\n[mqtt]\nurl=mqtt://127.0.0.1:%s\nclient_id=bench-collector-%s\n' \
        "$database_url" "$mport" "$n" >"$work/collector$n.ini"
    "$build/bin/bina-collector" --settings "$work/collector$n.ini" 2>>"$work/collector$n.log" &
    collector_pid[$n]=$!
    pids+=($!)
    until grep -qs "Banco de dados central aberto" "$work/collector$n.log" && grep -qs "MQTT: conectado" "$work/collector$n.log"; do
        sleep 0.1
    done
}
