#!/usr/bin/env bash
# Peak memory against the length of a recording, for bina-decode and for a board port playing it
# (bina_recording_port_bench, unpaced, until the recording's last caller ID): a call at the start
# and one at the end of a 1-minute, a 3-hour and a 24-hour recording, at 8 kHz mono and at 48 kHz
# stereo. The long files are sparse (the silence between the calls takes no disk) and removed
# afterwards; bina-decode's peak RSS and CPU from /usr/bin/time. 24 hours at 48 kHz stereo is past WAV's 4 GB, so it comes through a pipe from
# sox as it is made, only with DECODE_MEMORY_DAY_48K=1 (it takes about 20 CPU minutes).
# Figures only, nothing asserted.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BINA_BENCH_BUILD:-build-bench}
bin=$build/bin
if [ ! -x "$bin/bina-decode" ] || [ ! -x "$bin/bina-linesim" ] || [ ! -x "$bin/bina_recording_port_bench" ]; then
    cmake -S . -B "$build" -DBINA_BUILD_BENCH=ON -DBINA_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build" -j"$(nproc)" --target bina-decode bina-linesim bina_recording_port_bench >/dev/null
fi
command -v sox >/dev/null || { echo "needs sox (apt-get install sox)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))\\x$(printf %02x $((($1 >> 16) & 255)))\\x$(printf %02x $((($1 >> 24) & 255)))"; }
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))"; }
# A 16-bit PCM WAV of `seconds`: the first call's samples, sparse silence, the last call's.
sparse_wav() { # out rate channels seconds raw-first-call raw-last-call
    local out=$1 rate=$2 channels=$3 seconds=$4 raw=$5 last=$6
    local data=$((seconds * rate * channels * 2))
    {
        printf RIFF; le32 $((36 + data)); printf WAVEfmt; printf ' '; le32 16; le16 1; le16 "$channels"
        le32 "$rate"; le32 $((rate * channels * 2)); le16 $((channels * 2)); le16 16; printf data; le32 "$data"
        cat "$raw"
    } >"$out"
    truncate -s $((44 + data)) "$out"
    dd if="$last" of="$out" bs=4096 seek=$((44 + data - $(stat -c %s "$last"))) oflag=seek_bytes conv=notrunc status=none
}

"$bin/bina-linesim" --signalling dtmf --number 1133224455 -o "$work/call.wav"
"$bin/bina-linesim" --signalling dtmf --number 5544332211 -o "$work/last.wav"
for call in call last; do
    sox "$work/$call.wav" -t raw "$work/$call-8k-mono.raw"
    sox "$work/$call.wav" -t raw -r 48000 -c 2 "$work/$call-48k-stereo.raw"
done

echo "commit: $(git rev-parse --short HEAD 2>/dev/null || echo none), date: $(date)"
echo
echo "| input | length | bina-decode peak RSS, MB | CPU s | events | board port (bina_recording_port_bench) |"
echo "|---|---|---:|---:|---:|---|"
measure() { # label length file
    /usr/bin/time -f "%M %U %S" -o "$work/time" "$bin/bina-decode" "$3" >"$work/out" 2>/dev/null || true
    read -r kib user sys <"$work/time"
    local port="-"
    [ -p "$3" ] || port=$("$bin/bina_recording_port_bench" "$3" 5544332211 2>&1 | tail -n 1)
    awk -v l="$1" -v n="$2" -v k="$kib" -v u="$user" -v s="$sys" -v e="$(wc -l <"$work/out")" -v p="$port" \
        'BEGIN { printf "| %s | %s | %.1f | %.1f | %d | %s |\n", l, n, k / 1024, u + s, e, p }'
}
for shape in "8 kHz mono:8000:1:8k-mono" "48 kHz stereo:48000:2:48k-stereo"; do
    IFS=: read -r label rate channels raw <<<"$shape"
    for length in "1 minute:60" "3 hours:10800" "24 hours:86400"; do
        seconds=${length#*:}
        # Past 4 GB: through a pipe, made as it is read.
        if [ $((seconds * rate * channels * 2)) -ge 4294967000 ]; then
            [ "${DECODE_MEMORY_DAY_48K:-0}" = 1 ] || continue
            mkfifo "$work/line.fifo"
            sox -t raw -r "$rate" -c "$channels" -b 16 -e signed "$work/call-$raw.raw" -t wav - pad 0 "$seconds" \
                trim 0 "$seconds" >"$work/line.fifo" &
            measure "$label (pipe)" "${length%%:*}" "$work/line.fifo"
            wait
            rm -f "$work/line.fifo"
            continue
        fi
        sparse_wav "$work/line.wav" "$rate" "$channels" "$seconds" "$work/call-$raw.raw" "$work/last-$raw.raw"
        measure "$label" "${length%%:*}" "$work/line.wav"
        rm -f "$work/line.wav"
    done
done
