#!/usr/bin/env bash
# Every event a build decodes from a fixed set of inputs, written into one folder per build, to
# compare a change of the receive chain before and after it (diff -r the two folders):
#   events.txt        bina_event_dump
#   sweep.txt         bina_sweep_bench's tables, sweep-events.txt every event of its calls
#   decode-*.txt      bina-decode in five option sets over 256 bina-linesim files (4 signallings,
#                     4 seeds, SNR, level, twist and clock offset from easy to past the limits),
#                     the WAV fuzz seeds and 48 kHz stereo copies of a fifth of the calls (sox -R)
#   files.md5         the inputs themselves, which must come out the same from both builds
# Nothing is judged here.
#
# bash bench/event_compare.sh BUILD_DIR OUT_DIR   (BUILD_DIR built with -DBINA_BUILD_BENCH=ON)
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 BUILD_DIR OUT_DIR" >&2; exit 2; }
here=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "$1/bin" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
command -v sox >/dev/null || { echo "needs sox (apt-get install sox)" >&2; exit 1; }
# The sweep takes every core it sees; a shared machine gives it six.
cores=${BINA_COMPARE_CORES:-0-5}

"$bin/bina_event_dump" >"$out/events.txt" &
dump=$!
taskset -c "$cores" "$bin/bina_sweep_bench" --events "$out/sweep-events.txt" | grep -v '^50 calls a cell' >"$out/sweep.txt" &
sweep=$!

wav=$out/wav
rm -rf "$wav"
mkdir -p "$wav"
variants=(
    "--snr 30" "--snr 20" "--snr 15" "--snr 12" "--snr 10" "--snr 8" "--snr 6" "--snr 4"
    "--level -20" "--level -30" "--level -40" "--level -44"
    "--twist 6 --snr 20" "--twist -7 --snr 20" "--offset 1.5 --snr 20" "--offset -1.5 --snr 20"
)
n=0
for signalling in dtmf mfp bell202 v23; do
    for seed in 1 2 3 4; do
        for v in "${variants[@]}"; do
            n=$((n + 1))
            number=$(printf '11%08d' $((n * 7919 % 100000000)))
            extra=()
            # Some of the FSK calls as SDMF, and one call in sixteen with the number withheld.
            case $signalling in bell202 | v23) [ $((n % 3)) -eq 0 ] && extra+=(--format sdmf) ;; esac
            case $signalling in bell202 | v23) [ $((n % 4)) -eq 1 ] && extra+=(--name "NOME $n") ;; esac
            if [ $((n % 16)) -eq 5 ]; then who=(--reason private); else who=(--number "$number"); fi
            # shellcheck disable=SC2086
            "$bin/bina-linesim" --signalling "$signalling" "${who[@]}" "${extra[@]}" --seed "$seed" $v \
                -o "$wav/$(printf '%03d' $n)-$signalling.wav"
        done
    done
done
for f in "$wav"/*[08]-*.wav "$wav"/*[26]-*.wav; do
    case ${f##*/} in [0-9][02468][08]-* | [0-9][13579][26]-*) sox -R "$f" -r 48000 -c 2 "${f%.wav}-48k.wav" ;; esac
done
for f in "$here"/fuzz/corpus/wav_reader/*.wav; do cp "$f" "$wav/seed-$(basename "$f")"; done
(cd "$wav" && md5sum -- * >"$out/files.md5")

sets=(
    "default:"
    "fsk:--fsk"
    "mfp-fsk:--signalling mfp --fsk"
    "wide-fsk:--threshold -48 --twist1 10 --twist2 10 --fsk"
    "mfp-wide:--signalling mfp --threshold -48 --twist1 10 --twist2 10"
)
for s in "${sets[@]}"; do
    # shellcheck disable=SC2086
    (cd "$wav" && "$bin/bina-decode" ${s#*:} -- * >"$out/decode-${s%%:*}.txt" 2>/dev/null || true)
done
wait "$dump" "$sweep"
wc -l "$out"/*.txt | sed 's/^/  /'
