#!/usr/bin/env bash
# Talk-off: caller IDs and rings the receivers report on sound that holds none. About an hour of
# synthetic speech in ten languages (espeak-ng reading bench/talkoff/*.txt at six speeds, three
# pitches and two voices), a quarter of an hour of music synthesised with sox (plucked, organ,
# saw and triangle melodies over three octaves, chords, sweeps) and twelve minutes of white,
# pink and brown noise, each through two lines: telephone band (300-3400 Hz) at a loud level
# (peaks at -3 dBFS), and the same 12 dB lower under white noise at -50 dBFS. Decoded with
# bina-decode with every receiver on (DTMF or MFP, and FSK: Bell 202, V.23, Japanese), at the
# window's settings and the widest (--threshold -48 --twist1 10 --twist2 10). Every file is made
# with sox -R (no dither, fixed noise seeds), so each run hears the same sound.
# Figures only, nothing asserted. Installs espeak-ng and sox when they are missing.
#
# bash bench/talkoff.sh                 (BINA_BENCH_BUILD=DIR: another build's bina-decode;
#                                        TALKOFF_WORK=DIR keeps the sound files there)
set -euo pipefail
cd "$(dirname "$0")/.."
here=$(pwd)
build=${BINA_BENCH_BUILD:-build-bench}
bin=$build/bin
if [ ! -x "$bin/bina-decode" ]; then
    cmake -S . -B "$build" -DBINA_BUILD_BENCH=ON -DBINA_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build" -j"$(nproc)" --target bina-decode >/dev/null
fi
if ! command -v espeak-ng >/dev/null || ! command -v sox >/dev/null; then
    sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends espeak-ng sox >/dev/null
fi

work=${TALKOFF_WORK:-}
if [ -z "$work" ]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work/raw" "$work/line"

# Everything at 8 kHz mono 16-bit, so sox changes nothing but what it is asked to.
to8k() { sox -R -V1 "$1" -r 8000 -c 1 -b 16 "$2"; }

# Speech.
if [ ! -s "$work/raw/speech-done" ]; then
    for text in "$here"/bench/talkoff/*.txt; do
        lang=$(basename "$text" .txt)
        parts=()
        n=0
        for speed in 120 145 170 195 220 250; do
            for pitch in 20 50 80; do
                n=$((n + 1))
                voice=$lang
                [ $((n % 2)) -eq 0 ] && voice=$lang+f3
                espeak-ng -v "$voice" -s "$speed" -p "$pitch" -f "$text" -w "$work/raw/tmp.wav" 2>/dev/null
                to8k "$work/raw/tmp.wav" "$work/raw/$lang-$n.wav"
                parts+=("$work/raw/$lang-$n.wav")
            done
        done
        sox -R -V1 "${parts[@]}" "$work/raw/speech-$lang.wav"
        rm -f "${parts[@]}" "$work/raw/tmp.wav"
    done
    touch "$work/raw/speech-done"
fi

# Music: notes of a fixed pseudo-random melody (a linear congruential sequence), in four timbres.
if [ ! -s "$work/raw/music-done" ]; then
    mkdir -p "$work/raw/notes"
    for timbre in pluck organ saw triangle; do
        for semitone in $(seq 0 36); do
            f=$(awk -v s="$semitone" 'BEGIN { printf "%.2f", 130.81 * 2 ^ (s / 12) }')
            case $timbre in
            pluck) synth=(synth 0.25 pluck "$f" pluck "$(awk -v f="$f" 'BEGIN { print f * 1.5 }')") ;;
            organ) synth=(synth 0.25 sine "$f" sine "$(awk -v f="$f" 'BEGIN { print f * 2 }')" square "$(awk -v f="$f" 'BEGIN { print f * 3 }')") ;;
            saw) synth=(synth 0.25 sawtooth "$f") ;;
            triangle) synth=(synth 0.25 triangle "$f" sine "$(awk -v f="$f" 'BEGIN { print f * 1.25 }')") ;;
            esac
            sox -R -V1 -n -r 8000 -c 1 -b 16 "$work/raw/notes/$timbre-$semitone.wav" "${synth[@]}" fade 0.01 0.25 0.05 gain -n -6
        done
        notes=()
        x=12345
        for _ in $(seq 720); do
            x=$(((x * 1103515245 + 12345) % 2147483648))
            notes+=("$work/raw/notes/$timbre-$(((x >> 16) % 37)).wav")
        done
        sox -R -V1 "${notes[@]}" "$work/raw/music-$timbre.wav"
    done
    # Chords held and swept across the band, with tremolo.
    sox -R -V1 -n -r 8000 -c 1 -b 16 "$work/raw/music-sweeps.wav" synth 180 sine 300-3000 sine 450-2600 triangle 200-1200 tremolo 5 40 gain -n -6
    rm -rf "$work/raw/notes"
    touch "$work/raw/music-done"
fi

# Noise.
for colour in white pink brown; do
    [ -s "$work/raw/noise-$colour.wav" ] || sox -R -V1 -n -r 8000 -c 1 -b 16 "$work/raw/noise-$colour.wav" synth 240 "${colour}noise" gain -n -10
done

# The two lines.
for f in "$work"/raw/*.wav; do
    name=$(basename "$f" .wav)
    [ -s "$work/line/loud-$name.wav" ] || sox -R -V1 "$f" "$work/line/loud-$name.wav" sinc 300-3400 gain -n -3
    if [ ! -s "$work/line/noisy-$name.wav" ]; then
        seconds=$(soxi -D "$f")
        sox -R -V1 -n -r 8000 -c 1 -b 16 "$work/line/hiss.wav" synth "$seconds" whitenoise gain -n -50
        sox -R -V1 "$f" "$work/line/quiet.wav" sinc 300-3400 gain -n -15
        sox -R -V1 -m "$work/line/quiet.wav" "$work/line/hiss.wav" "$work/line/noisy-$name.wav"
        rm -f "$work/line/hiss.wav" "$work/line/quiet.wav"
    fi
done

total=0
for f in "$work"/raw/*.wav; do total=$(awk -v t="$total" -v s="$(soxi -D "$f")" 'BEGIN { print t + s }'); done
speech=0
for f in "$work"/raw/speech-*.wav; do speech=$(awk -v t="$speech" -v s="$(soxi -D "$f")" 'BEGIN { print t + s }'); done
echo "commit: $(git rev-parse --short HEAD 2>/dev/null || echo none), bina-decode: $bin/bina-decode, date: $(date -u)"
awk -v t="$total" -v s="$speech" 'BEGIN { printf "sound: %.1f min (speech %.1f min), each through both lines: %.1f min decoded per configuration\n", t / 60, s / 60, 2 * t / 60 }'
echo
configs=(
    "DTMF + FSK, window's settings:--fsk"
    "MFP + FSK, window's settings:--signalling mfp --fsk"
    "DTMF + FSK, wide:--threshold -48 --twist1 10 --twist2 10 --fsk"
    "MFP + FSK, wide:--signalling mfp --threshold -48 --twist1 10 --twist2 10 --fsk"
)
echo "| configuration | sound | loud line: caller IDs | loud line: rings | noisy line: caller IDs | noisy line: rings |"
echo "|---|---|---:|---:|---:|---:|"
: >"$work/false-events.txt"
for c in "${configs[@]}"; do
    label=${c%%:*}
    options=${c#*:}
    for kind in speech music noise; do
        row="| $label | $kind |"
        for line in loud noisy; do
            # shellcheck disable=SC2086
            (cd "$work/line" && "$bin/bina-decode" $options -- "$line-$kind"-*.wav 2>/dev/null || true) >"$work/out.txt"
            ids=$(grep -c $'\tcallerid' "$work/out.txt" || true)
            rings=$(grep -c $'\tring$' "$work/out.txt" || true)
            row="$row $ids | $rings |"
            grep $'\tcallerid' "$work/out.txt" | sed "s/^/$label\t/" >>"$work/false-events.txt" || true
        done
        echo "$row"
    done
done
echo
if [ -s "$work/false-events.txt" ]; then
    echo "False caller IDs (configuration, file, seconds, callerid, number, name):"
    sed 's/^/    /' "$work/false-events.txt"
else
    echo "No false caller ID in any configuration."
fi
