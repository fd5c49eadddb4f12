#!/usr/bin/env bash
# bina-history on a big central database: CALLS calls (default 10 million) of 32 boards filled
# straight into the collector's own schema (the collector makes it, then stops), then the plans of
# the number lookups with their times, and, when bina-history reads the central database, the
# real `list --number` command (median of RUNS runs).
# Usage: bash bench/central_history.sh [CALLS] [RUNS]
set -euo pipefail
calls=${1:-10000000}
runs=${2:-5}
BINA_PG_OPTIONS="-c max_wal_size=8GB -c checkpoint_timeout=1h -c maintenance_work_mem=256MB" \
    source "$(dirname "$0")/central_bench_env.sh"
start_collector 1
kill -TERM "${collector_pid[1]}"
wait "${collector_pid[1]}" || true
echo "schema $(sql -c "SELECT version FROM collector_schema")"

# A caller for every ten calls or so, numbers of every area code there is, and one frequent caller (one
# call in 100: (48) 3222-1100); one call in 20 withheld, one in 100 a local number the board
# could not place (no E.164: its digits are the key). The indexes
# other than the key go while the table fills and are made again from their own definitions
# after it (much faster than growing them row by row).
fill_start=$(date +%s.%N)
sql <<SQL
SET synchronous_commit = off;
CREATE TEMP TABLE saved AS SELECT indexname, indexdef FROM pg_indexes
WHERE schemaname = 'public' AND tablename = 'calls' AND indexname NOT IN (SELECT conname FROM pg_constraint);
DO \$\$ DECLARE r record; BEGIN
    FOR r IN SELECT indexname FROM saved LOOP EXECUTE 'DROP INDEX ' || quote_ident(r.indexname); END LOOP;
END \$\$;
INSERT INTO calls (organisation, board, origin, call_id, port, started, ended, number, e164, national, kind, place,
                   reason, name, contact, signalling, rings, answered, missed, blocked)
SELECT 'bina', 'b' || lpad((g % 32 + 1)::text, 2, '0'), 'port', g / 32 + 1, g % 313 + 1,
       timestamptz '2026-01-01 08:00Z' + g * interval '3 s', timestamptz '2026-01-01 08:01Z' + g * interval '3 s',
       CASE WHEN g % 20 = 0 THEN '' WHEN g % 100 = 1 THEN right(n, 8) ELSE n END,
       CASE WHEN g % 20 = 0 OR g % 100 = 1 THEN '' ELSE '+55' || n END,
       CASE WHEN g % 20 = 0 OR g % 100 = 1 THEN '' ELSE n END,
       CASE WHEN g % 20 = 0 THEN 'none' WHEN g % 100 = 1 THEN 'unknown' ELSE 'mobile' END, '',
       CASE WHEN g % 20 = 0 THEN 'private' ELSE '' END, '', '', 'fsk', 2, g % 10 < 7, g % 10 >= 7, false
FROM generate_series(1, $calls) g,
     LATERAL (SELECT CASE WHEN g % 100 = 2 THEN '4832221100' ELSE (ARRAY[11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 22, 24, 27, 28, 31, 32, 33, 34, 35, 37, 38, 41, 42, 43, 44, 45, 46, 47, 48, 49, 51, 53, 54, 55, 61, 62, 63, 64, 65, 66, 67, 68, 69, 71, 73, 74, 75, 77, 79, 81, 82, 83, 84, 85, 86, 87, 88, 89, 91, 92, 93, 94, 95, 96, 97, 98, 99])[1 + c % 67]::text
                                || '9' || lpad(c::text, 8, '0') END AS n
              FROM (SELECT (g::bigint * 2654435761) % 1000003 AS c) x) caller;
DO \$\$ DECLARE r record; BEGIN
    FOR r IN SELECT indexdef FROM saved LOOP EXECUTE r.indexdef; END LOOP;
END \$\$;
ANALYZE calls;
SQL
fill_end=$(date +%s.%N)
python3 -c "print(f'filled $calls calls in {$fill_end-$fill_start:.1f} s')"
sql -c "SELECT pg_size_pretty(pg_total_relation_size('calls')) || ' (table and indexes)'"
sql -c "SELECT indexname || ': ' || indexdef FROM pg_indexes WHERE tablename = 'calls' ORDER BY 1"

# A caller with several calls, in each spelling: E.164, national, the local number alone.
read -r e164 national local < <(sql -F ' ' -c "SELECT e164, national, right(national, 8) FROM calls
    WHERE e164 <> '' AND board = 'b07' ORDER BY started DESC LIMIT 1")
echo "number looked up: $e164 ($(sql -c "SELECT count(*) FROM calls WHERE e164 = '$e164'") calls)"
explain() {
    echo "--- $1"
    sql -c "EXPLAIN (ANALYZE, BUFFERS, COSTS OFF) $2" | grep -v '^$'
}
has_column() {
    [ "$(sql -c "SELECT count(*) FROM information_schema.columns WHERE table_name = 'calls' AND column_name = '$1'")" = 1 ]
}
order="ORDER BY started DESC LIMIT 100"
has_column id && order="ORDER BY started DESC, id DESC LIMIT 100"
if has_column number_key; then
    # As the readers ask: a whole number by its key (or its digits, for a number not placed);
    # digits without an area code by the key's ending.
        explain "the frequent caller, (48) 3222-1100: its key or its digits" \
        "SELECT * FROM calls WHERE organisation = 'bina' AND number_key IN ('+554832221100', '4832221100') $order"
    explain "the frequent caller's last 4 digits, 1100" \
        "SELECT * FROM calls WHERE organisation = 'bina' AND right(number_key, 4) = '1100' $order"
    explain "E.164 or national spelling: the key or the digits as written" \
        "SELECT * FROM calls WHERE organisation = 'bina' AND number_key IN ('$e164', '$national') $order"
    explain "a local number not placed: its digits are its key" \
        "SELECT * FROM calls WHERE organisation = 'bina' AND number_key IN ('$local', '$local') $order"
    explain "the last 8 digits (no area code) by the key's ending" \
        "SELECT * FROM calls WHERE organisation = 'bina' AND right(number_key, 4) = '${local:4}'
         AND right(number_key, 8) = '$local' $order"
    explain "the last 4 digits" \
        "SELECT * FROM calls WHERE organisation = 'bina' AND right(number_key, 4) = '${local:4}' $order"
else
    explain "E.164" "SELECT * FROM calls WHERE organisation = 'bina' AND e164 = '$e164' $order"
    explain "national" "SELECT * FROM calls WHERE organisation = 'bina' AND national = '$national' $order"
    explain "the last 8 digits (no area code)" \
        "SELECT * FROM calls WHERE organisation = 'bina' AND national LIKE '%$local' $order"
fi

if "$build/bin/bina-history" --help 2>&1 | grep -qi -- 'postgres'; then
    for spelling in "$e164" "(${national:0:2}) ${national:2:5}-${national:7}" "0${national:0:2} ${national:2}" \
        "${national:2:5}-${national:7}" "(48) 3222-1100"; do
        times=()
        for _ in $(seq 1 "$runs"); do
            t0=$(date +%s.%N)
            lines=$("$build/bin/bina-history" --database "$database_url" list --number "$spelling" | wc -l)
            times+=("$(python3 -c "print($(date +%s.%N)-$t0)")")
        done
        python3 -c "import statistics; t=[float(x) for x in '${times[*]}'.split()]; print(f'bina-history --database ... list --number \"$spelling\": $lines lines, median {statistics.median(t)*1000:.0f} ms of $runs runs (least {min(t)*1000:.0f}, most {max(t)*1000:.0f})')"
    done
else
    echo "bina-history has no --database here: the command itself not timed"
fi
