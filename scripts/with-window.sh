#!/usr/bin/env bash
# Starts bina ($BINA_PROGRAM) under a virtual display, waits for its window, runs COMMAND... there
# with the window's X id in $BINA_WINDOW, then ends bina. The exit status is COMMAND's.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: BINA_PROGRAM=PATH $0 COMMAND..." >&2; exit 2; }
: "${BINA_PROGRAM:?names the bina to start}"
for tool in xvfb-run xwininfo; do
    command -v "$tool" >/dev/null || { echo "$0: $tool is missing (bash scripts/install-deps.sh installs it)" >&2; exit 1; }
done
export BINA_PROGRAM
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    set -euo pipefail
    "$BINA_PROGRAM" & program=$!
    trap "kill $program 2>/dev/null || true" EXIT
    window=
    for _ in $(seq 100); do
        window=$(xwininfo -root -tree | awk "/\"Exemplo de Bina para placas QX1210\"/ { print \$1; exit }")
        [ -n "$window" ] && break
        kill -0 $program 2>/dev/null || { echo "bina exited before showing its window" >&2; exit 1; }
        sleep 0.1
    done
    [ -n "$window" ] || { echo "bina did not show its window within 10 s" >&2; exit 1; }
    sleep 1  # let the first paint finish
    BINA_WINDOW=$window "$@"
' with-window "$@"
