# Sourced by the bina-board benchmark scripts: a private mosquitto on a free loopback port and
# bina-board with 4 simulated ports publishing to it, all in a temporary folder ($dir) that goes
# at exit with everything in $bench_pids. BINA_BENCH_BUILD=DIR (default build-bench) names the build.
build=${BINA_BENCH_BUILD:-build-bench}
dir=$(mktemp -d)
bench_pids=()
trap 'kill "${bench_pids[@]}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$dir"' EXIT

# start_board ID [BROKER LINES [BINA-BOARD ARGUMENTS...]]: sets $port, $broker and $board; the
# board's stderr goes to $dir/board.log, its record to $dir/calls.sqlite.
start_board() {
    local id=$1 broker_lines=${2:-}
    shift 2 || shift $#
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
    printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\n%s%s' "$port" "$broker_lines" \
        "$([ "$(id -u)" = 0 ] && echo 'user root')" > "$dir/mosquitto.conf"
    mosquitto -c "$dir/mosquitto.conf" >"$dir/broker.log" 2>&1 &
    broker=$!
    bench_pids+=("$broker")
    printf '[board]\nports=4\nid=%s\n[record]\ndatabase=%s/calls.sqlite\n[mqtt]\nurl=mqtt://127.0.0.1:%s\n' \
        "$id" "$dir" "$port" > "$dir/softboard.ini"
    # The board's first connection then finds the broker up.
    for _ in $(seq 100); do
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
        sleep 0.1
    done
    XDG_CONFIG_HOME=$dir XDG_DATA_HOME=$dir "$build/bin/bina-board" --settings "$dir/softboard.ini" "$@" \
        2>"$dir/board.log" &
    board=$!
    bench_pids+=("$board")
}
