#!/usr/bin/env bash
# Peers side by side: the same simulated calls (bina-linesim) decoded by bina-decode and by the
# field's open-source decoders from Debian: minimodem --rx callerid (Bell 202), multimon-ng
# CLIPFSK (V.23) and multimon-ng DTMF. Prints the share of calls decoded exactly per SNR step and
# each decoder's seconds per hour of audio (one process per file for every decoder).
# Figures only, nothing asserted. PEER_CALLS sets the calls per SNR step (default 50).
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
