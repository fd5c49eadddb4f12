#!/usr/bin/env bash
# bina-collector under many boards: synthetic boards (bina_collector_load: real call shapes, the
# board's payloads, QoS 1, answering read-backs from what they sent) publish through one local
# mosquitto to COLLECTORS bina-collectors sharing the subscription, into a local PostgreSQL.
# Prints events per second stored, the lag from publish to commit (commit timestamps), each
# collector's CPU and peak RSS, and compares what is stored with what was sent, per board and
# event id: missing, stored but never sent, a different type, calls stored twice.
# With --kill-at S the first collector is killed (SIGKILL) S seconds into the run and started
# again --restart-after seconds later (default 3).
# Usage: bash bench/collector_throughput.sh [--collectors N] [--kill-at S] [--restart-after S]
#        [bina_collector_load options: --boards 32 --ports 10000 --seconds 120
#         --calls-per-port-hour 30 --speed 1 --seed 1]
set -euo pipefail
collectors=1
kill_at=
restart_after=3
load=()
while [ $# -gt 0 ]; do
    case "$1" in
    --collectors) collectors=$2 ;;
    --kill-at) kill_at=$2 ;;
    --restart-after) restart_after=$2 ;;
    *) load+=("$1" "$2") ;;
    esac
    shift 2
done
# Commit timestamps give each row's commit time: the lag is measured to when a reader can see it.
BINA_PG_OPTIONS="-c track_commit_timestamp=on" source "$(dirname "$0")/central_bench_env.sh"
for n in $(seq 1 "$collectors"); do start_collector "$n"; done

"$build/bin/bina_collector_load" --broker "mqtt://127.0.0.1:$mport" --out "$work" "${load[@]}" >"$work/load.log" 2>"$work/load.err" &
load_pid=$!
pids+=($load_pid)
until grep -q '^plan:' "$work/load.log"; do sleep 0.1; done
start=$(date +%s.%N)
server_before=$(server_cpu)
cat "$work/load.log"
if [ -n "$kill_at" ]; then
    sleep "$kill_at"
    kill -KILL "${collector_pid[1]}"
    echo "collector 1 killed (SIGKILL) at $(python3 -c "print(f'{$(date +%s.%N)-$start:.1f}')") s"
    sleep "$restart_after"
    start_collector 1
    echo "collector 1 started again at $(python3 -c "print(f'{$(date +%s.%N)-$start:.1f}')") s"
fi
until grep -q '^published:' "$work/load.log"; do sleep 0.2; done
grep '^published:' "$work/load.log"
sent=$(wc -l <"$work/sent.tsv")
# Everything sent must be stored; a few minutes at most for the last read-backs.
deadline=$(($(date +%s) + 300))
while [ "$(sql -c "SELECT count(*) FROM events")" -lt "$sent" ] && [ "$(date +%s)" -lt "$deadline" ]; do sleep 0.2; done
sleep 2  # a late duplicate would show now
server_after=$(server_cpu)
wall=$(python3 -c "print($(date +%s.%N) - $start)")
echo "PostgreSQL: CPU $(awk -v a="$server_before" -v b="$server_after" -v w="$wall" 'BEGIN{printf "%.1f s over %.0f s (%.0f%% of a core)", b - a, w, 100 * (b - a) / w}')"
for n in $(seq 1 "$collectors"); do
    pid=${collector_pid[$n]}
    read -r ut st start_ticks < <(awk '{print $14, $15, $22}' "/proc/$pid/stat")
    hz=$(getconf CLK_TCK)
    up=$(awk -v s="$start_ticks" -v hz="$hz" '{print $1 - s / hz}' /proc/uptime)
    echo "collector $n: CPU $(awk -v u="$ut" -v s="$st" -v hz="$hz" -v up="$up" 'BEGIN{printf "%.1f s over %.0f s (%.0f%% of a core)", (u+s)/hz, up, 100*(u+s)/hz/up}'),"\
        "peak RSS $(awk '/VmHWM/{print $2, $3}' "/proc/$pid/status")"
done
sql -c "CREATE TABLE sent (board text, id bigint, call_id bigint, type text)" -c "\copy sent FROM '$work/sent.tsv'"
sql -F ' ' <<'SQL'
SELECT 'stored ' || count(*) || ' events of ' || count(DISTINCT board) || ' boards, ' ||
       round(count(*) / extract(epoch FROM max(pg_xact_commit_timestamp(xmin)) - min(time))) || ' events/s from the ' ||
       'first publish to the last commit; lag publish to commit: median ' ||
       round(1000 * extract(epoch FROM percentile_cont(0.5) WITHIN GROUP (ORDER BY pg_xact_commit_timestamp(xmin) - time))) ||
       ' ms, p99 ' ||
       round(1000 * extract(epoch FROM percentile_cont(0.99) WITHIN GROUP (ORDER BY pg_xact_commit_timestamp(xmin) - time))) ||
       ' ms, most ' || round(1000 * extract(epoch FROM max(pg_xact_commit_timestamp(xmin) - time))) || ' ms'
FROM events;
SELECT 'sent but not stored: ' || count(*) FROM (SELECT board, id FROM sent EXCEPT SELECT board, id FROM events) x;
SELECT 'stored but not sent: ' || count(*) FROM (SELECT board, id FROM events EXCEPT SELECT board, id FROM sent) x;
SELECT 'stored with another call or type: ' || count(*) FROM sent s JOIN events e USING (board, id)
WHERE (s.call_id, s.type) <> (e.call_id, e.type);
SELECT 'events stored more than once: ' || count(*) FROM (SELECT 1 FROM events GROUP BY board, origin, id HAVING count(*) > 1) x;
SELECT 'calls: ' || (SELECT count(*) FROM calls) || ' stored, ' || (SELECT count(DISTINCT (board, call_id)) FROM sent) ||
       ' sent; ended calls stored ' || (SELECT count(*) FROM calls WHERE ended IS NOT NULL) || ', sent ' ||
       (SELECT count(*) FROM sent WHERE type = 'end');
SELECT 'boards whose mark is not their last id: ' || count(*) FROM boards b
WHERE complete_through <> (SELECT max(id) FROM sent s WHERE s.board = b.board);
SQL
kill -TERM "$load_pid"
wait "$load_pid" || true
grep '^read back:' "$work/load.log"
for n in $(seq 1 "$collectors"); do
    grep -v "MQTT: conectado\|Coletor iniciado\|Banco de dados central aberto" "$work/collector$n.log" | sed "s/^/collector $n: /" | head -5
done
