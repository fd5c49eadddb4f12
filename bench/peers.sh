#!/usr/bin/env bash
# Peers side by side: the same simulated calls (bina-linesim) decoded by bina-decode and by the
# field's open-source decoders from Debian: minimodem --rx callerid (Bell 202), multimon-ng
# CLIPFSK (V.23) and multimon-ng DTMF. Prints the share of calls decoded exactly per SNR step and
# each decoder's seconds per hour of audio (one process per file for every decoder).
# Then hour-long recordings of PEER_HOUR_CALLS calls each (default 180, one every 3600/N s) on a
# quiet line (white noise at -50 dBm0) and a noisy one (-30 dBm0, the default threshold), made
# here with bina-linesim and sox and never kept, go through every decoder in PEER_ROUNDS
# interleaved rounds (default 7): median CPU seconds and peak RSS (/usr/bin/time) per hour of
# audio, calls decoded exactly, and the ratios.
# Figures only, nothing asserted. PEER_CALLS sets the calls per SNR step (default 50);
# PEER_CALLS=0 leaves the per-SNR part out, PEER_HOUR_CALLS=0 the hour-long part.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BINA_BENCH_BUILD:-build-bench}
bin=$build/bin
calls=${PEER_CALLS:-50}

if ! command -v minimodem >/dev/null || ! command -v multimon-ng >/dev/null || ! command -v sox >/dev/null; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update
    # multimon-ng reads WAV files through sox.
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y minimodem multimon-ng sox
fi
if [ ! -x "$bin/bina-decode" ] || [ ! -x "$bin/bina-linesim" ]; then
    cmake -S . -B "$build" -DBINA_BUILD_BENCH=ON -DBINA_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build" -j"$(nproc)" --target bina-decode bina-linesim >/dev/null
fi

echo "minimodem: $(dpkg-query -W -f='${Version}' minimodem 2>/dev/null), multimon-ng: $(dpkg-query -W -f='${Version}' multimon-ng 2>/dev/null)"
# multimon-ng -h exits non-zero; only its list of demodulators matters.
help=$(multimon-ng -h 2>&1 || true)
if [[ $help != *CLIPFSK* ]]; then
    echo "this multimon-ng has no CLIPFSK demodulator: the V.23 peer column stays empty"
    clipfsk=no
else
    clipfsk=yes
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
snrs=(inf 30 20 15 12 10 8 6)
names=("JOSE DA SILVA" "MARIA SOUZA" "ANA PAULA COSTA" "JOAO PEREIRA" "FRANCISCO LIMA" "ANTONIO ALVES" "LUCIA FERREIRA" "PEDRO GOMES")
kinds=(bell202 v23 dtmf)
declare -A ok seconds audio

now() { date +%s.%N; }
add() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", a + b }'; }

# Each decoder's verdict on one file: 0 when it gave the call's number (and name for FSK) exactly.
decode_bina() { # file kind number name
    local fsk=()
    [ "$2" = dtmf ] || fsk=(--fsk)
    "$bin/bina-decode" "${fsk[@]}" "$1" | awk -F'\t' -v n="$3" -v m="$4" '$3 == "callerid" && $4 == n && $5 == m { f = 1 } END { exit !f }'
}
decode_minimodem() {
    minimodem --rx -q -f "$1" callerid 2>/dev/null | awk -v n="$3" -v m="$4" '
        /^Phone:/ { p = $0; sub(/^Phone: */, "", p); gsub(/[^0-9]/, "", p) }
        /^Name:/  { q = $0; sub(/^Name: */, "", q); if (p == n && q == m) f = 1 }
        END { exit !f }'
}
decode_clipfsk() {
    multimon-ng -q -m -t wav -a CLIPFSK "$1" 2>/dev/null | grep -qF "CID=$3 CNT=$4"
}
decode_mmdtmf() {
    [ "$(multimon-ng -q -m -t wav -a DTMF "$1" 2>/dev/null | sed -n 's/^DTMF: //p' | tr -d '\n')" = "A$3C" ]
}

peers_of() {
    case $1 in
    bell202) echo minimodem ;;
    v23) [ $clipfsk = yes ] && echo clipfsk ;;
    dtmf) echo mmdtmf ;;
    esac
}

[ "$calls" -gt 0 ] || snrs=()
for k in "${!kinds[@]}"; do
    kind=${kinds[$k]}
    for s in "${!snrs[@]}"; do
        snr=${snrs[$s]}
        for ((i = 0; i < calls; i++)); do
            number=$(printf '%d%d%07d' $((k + 1)) $((s + 1)) $(((i * 7919 + s * 104729) % 10000000)))
            file=$work/$kind-$snr-$i.wav
            args=(--signalling "$kind" --number "$number" --seed $((1000 * k + 100 * s + i + 1)) -o "$file")
            name=""
            if [ "$kind" != dtmf ]; then
                name=${names[$((i % ${#names[@]}))]}
                args+=(--name "$name")
            fi
            [ "$snr" = inf ] || args+=(--snr "$snr")
            "$bin/bina-linesim" "${args[@]}"
            bytes=$(stat -c %s "$file")
            audio[$kind]=$(add "${audio[$kind]:-0}" "$(awk -v b="$bytes" 'BEGIN { print (b - 44) / 16000 }')")
            for tool in bina $(peers_of "$kind"); do
                t0=$(now)
                if "decode_$tool" "$file" "$kind" "$number" "$name"; then
                    ok[$kind,$snr,$tool]=$((${ok[$kind,$snr,$tool]:-0} + 1))
                fi
                seconds[$kind,$tool]=$(add "${seconds[$kind,$tool]:-0}" "$(awk -v a="$t0" -v b="$(now)" 'BEGIN { print b - a }')")
            done
        done
    done
done

label() {
    case $1 in
    bina) echo "bina-decode" ;;
    minimodem) echo "minimodem --rx callerid" ;;
    clipfsk) echo "multimon-ng -a CLIPFSK" ;;
    mmdtmf) echo "multimon-ng -a DTMF" ;;
    esac
}

[ "$calls" -gt 0 ] && {
echo
echo "$calls calls per SNR step; % decoded exactly (number, and name for FSK)"
echo
header="| SNR |"
rule="|---|"
for kind in "${kinds[@]}"; do
    for tool in bina $(peers_of "$kind"); do
        header+=" $kind: $(label "$tool") |"
        rule+="---:|"
    done
done
echo "$header"
echo "$rule"
for snr in "${snrs[@]}"; do
    row="| $([ "$snr" = inf ] && echo ∞ || echo "$snr dB") |"
    for kind in "${kinds[@]}"; do
        for tool in bina $(peers_of "$kind"); do
            row+=" $((100 * ${ok[$kind,$snr,$tool]:-0} / calls)) |"
        done
    done
    echo "$row"
done

echo
echo "| signalling | decoder | audio decoded, s | wall s | seconds per hour of audio |"
echo "|---|---|---:|---:|---:|"
for kind in "${kinds[@]}"; do
    for tool in bina $(peers_of "$kind"); do
        awk -v k="$kind" -v t="$(label "$tool")" -v a="${audio[$kind]}" -v s="${seconds[$kind,$tool]}" \
            'BEGIN { printf "| %s | %s | %.0f | %.2f | %.1f |\n", k, t, a, s, s / a * 3600 }'
    done
done
}

hour_calls=${PEER_HOUR_CALLS:-180}
rounds=${PEER_ROUNDS:-7}
[ "$hour_calls" -gt 0 ] || exit 0

# Each decoder alone on one hour (what /usr/bin/time measures), then its output turned into one
# "NUMBER|NAME" per call heard (name empty for DTMF).
# The commands set `cmd`. bina: only the receiver the peer has (--signalling none --fsk MODEM
# for FSK, DTMF alone for DTMF); binaall: the chain as the per-SNR part runs it (DTMF, and both
# FSK modems for the FSK hours).
cmd_bina() { # file kind
    cmd=("$bin/bina-decode")
    [ "$2" = dtmf ] || cmd+=(--signalling none --fsk "$2")
    cmd+=("$1")
}
cmd_binaall() {
    cmd=("$bin/bina-decode")
    [ "$2" = dtmf ] || cmd+=(--fsk)
    cmd+=("$1")
}
cmd_minimodem() { cmd=(minimodem --rx -q -f "$1" callerid); }
cmd_clipfsk() { cmd=(multimon-ng -q -m -t wav -a CLIPFSK "$1"); }
cmd_mmdtmf() { cmd=(multimon-ng -q -m -t wav -a DTMF "$1"); }
heard_bina() { awk -F'\t' '$3 == "callerid" { print $4 "|" $5 }'; }
heard_binaall() { heard_bina; }
heard_minimodem() {
    awk '/^Phone:/ { p = $0; sub(/^Phone: */, "", p); gsub(/[^0-9]/, "", p) }
         /^Name:/  { q = $0; sub(/^Name: */, "", q); print p "|" q }'
}
heard_clipfsk() { sed -n 's/.* CID=\([0-9]*\) CNT=\(.*\)$/\1|\2/p'; }
heard_mmdtmf() { sed -n 's/^DTMF: //p' | tr -d '\n' | grep -o 'A[0-9]*C' | sed 's/^A//; s/C$/|/'; }

slot=$((3600 / hour_calls))
noise_rms() { sox "$1" -n stat 2>&1 | awk '/^RMS +amplitude/ { print $3 }'; }
echo
echo "Making the hour-long recordings: $hour_calls calls each, one every $slot s"
sox -D -n -r 8000 -c 1 -b 16 "$work/noise.wav" synth 3600 whitenoise
rms=$(noise_rms "$work/noise.wav")
hours=()
for k in "${!kinds[@]}"; do
    kind=${kinds[$k]}
    slots=()
    : >"$work/hour-$kind.expected"
    for ((i = 0; i < hour_calls; i++)); do
        number=$(printf '9%d%08d' $((k + 1)) $(((i * 7919 + k * 104729) % 100000000)))
        args=(--signalling "$kind" --number "$number" -o "$work/call.wav")
        name=""
        if [ "$kind" != dtmf ]; then
            name=${names[$((i % ${#names[@]}))]}
            args+=(--name "$name")
        fi
        "$bin/bina-linesim" "${args[@]}"
        sox -V1 -D "$work/call.wav" "$work/slot-$i.wav" pad 0 "$slot" trim 0 "$slot"
        slots+=("$work/slot-$i.wav")
        echo "$number|$name" >>"$work/hour-$kind.expected"
    done
    sox -D "${slots[@]}" "$work/hour-$kind.wav"
    rm -f "${slots[@]}"
    # White noise at the line's level: dBm0 = dBFS (RMS) + 6.15 (a full-scale sine is +3.14 dBm0).
    for line in quiet:-50 noisy:-30; do
        gain=$(awk -v d="${line#*:}" -v r="$rms" 'BEGIN { printf "%.6f", 10 ^ ((d - 6.15) / 20) / r }')
        sox -D -m -v 1 "$work/hour-$kind.wav" -v "$gain" "$work/noise.wav" "$work/hour-$kind-${line%%:*}.wav"
        cp "$work/hour-$kind.expected" "$work/hour-$kind-${line%%:*}.expected"
        hours+=("$kind-${line%%:*}")
    done
    rm -f "$work/hour-$kind.wav"
done
rm -f "$work/noise.wav"

# One interleaved run: every round takes every recording through every decoder once.
declare -A cpu rss got
for ((r = 0; r < rounds; r++)); do
    for h in "${hours[@]}"; do
        kind=${h%-*}
        for tool in bina binaall $(peers_of "$kind"); do
            "cmd_$tool" "$work/hour-$h.wav" "$kind"
            /usr/bin/time -f "%U %S %M" -o "$work/time" "${cmd[@]}" >"$work/raw" 2>/dev/null || true
            "heard_$tool" <"$work/raw" >"$work/heard" || true
            read -r user sys kib <"$work/time"
            cpu[$h,$tool]+="$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }') "
            rss[$h,$tool]+="$kib "
            got[$h,$tool]=$(sort -u "$work/heard" | comm -12 - <(sort -u "$work/hour-$h.expected") | wc -l)
        done
    done
done
median() { tr ' ' '\n' | sed '/^$/d' | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo
echo "Hour-long recordings, $hour_calls calls each; medians of $rounds interleaved rounds (/usr/bin/time: user + sys CPU s, peak RSS of the decoder and its children)"
echo
echo "bina-decode runs only the peer's receiver (FSK: --signalling none --fsk MODEM; DTMF: the DTMF"
echo "receiver); \"all\": the chain with DTMF and both FSK modems (--fsk), as the per-SNR part runs it."
echo
echo "| hour of audio | peer | calls exact, bina / all / peer | bina-decode CPU s | all CPU s | peer CPU s | CPU bina / peer | all / peer | peak RSS bina / peer, MB | RSS bina / peer |"
echo "|---|---|---:|---:|---:|---:|---:|---:|---|---:|"
for h in "${hours[@]}"; do
    kind=${h%-*}
    for tool in $(peers_of "$kind"); do
        bc=$(median <<<"${cpu[$h,bina]}")
        ac=$(median <<<"${cpu[$h,binaall]}")
        pc=$(median <<<"${cpu[$h,$tool]}")
        br=$(median <<<"${rss[$h,bina]}")
        pr=$(median <<<"${rss[$h,$tool]}")
        awk -v h="$h" -v t="$(label "$tool")" -v gb="${got[$h,bina]}" -v ga="${got[$h,binaall]}" -v gp="${got[$h,$tool]}" \
            -v n="$hour_calls" -v bc="$bc" -v ac="$ac" -v pc="$pc" -v br="$br" -v pr="$pr" 'BEGIN {
                printf "| %s | %s | %d / %d / %d of %d | %.2f | %.2f | %.2f | %.3f | %.3f | %.1f / %.1f | %.2f |\n",
                    h, t, gb, ga, gp, n, bc, ac, pc, bc / pc, ac / pc, br / 1024, pr / 1024, br / pr }'
    done
done
